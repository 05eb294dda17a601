#include "formkit/messages.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <mutex>

#include "formkit/error_boundary.h"

namespace formkit {
namespace detail {
namespace {

QEvent::Type messageEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

class MessageEvent : public QEvent {
 public:
  explicit MessageEvent(const WindowMessage& message) : QEvent(messageEventType()), message_(message) {}
  const WindowMessage& message() const { return message_; }

 private:
  WindowMessage message_;
};

}  // namespace

// The receiver lives while the port is open; posters take the lock so it cannot go away mid-post.
struct PostGate {
  std::mutex mutex;
  QObject* receiver = nullptr;
};

class MessageReceiver : public QObject {
 public:
  MessageReceiver(QWidget* window, std::function<void(const WindowMessage&)> handler)
      : window_(window), handler_(std::move(handler)) {}

  bool event(QEvent* event) override {
    if (event->type() != messageEventType()) return QObject::event(event);
    const WindowMessage message = static_cast<MessageEvent*>(event)->message();
    if (handler_) RunGuarded(window_.data(), [&] { handler_(message); });
    return true;
  }

  void silence() { handler_ = nullptr; }

 private:
  QPointer<QWidget> window_;
  std::function<void(const WindowMessage&)> handler_;
};

}  // namespace detail

bool PostTarget::post(UINT message, WPARAM wParam, LPARAM lParam) const {
  if (!gate_) return false;
  std::lock_guard lock(gate_->mutex);
  if (!gate_->receiver) return false;
  QCoreApplication::postEvent(gate_->receiver, new detail::MessageEvent({message, wParam, lParam}));
  return true;
}

bool PostTarget::alive() const {
  if (!gate_) return false;
  std::lock_guard lock(gate_->mutex);
  return gate_->receiver != nullptr;
}

MessagePort::MessagePort(QWidget* window, std::function<void(const WindowMessage&)> handler)
    : gate_(std::make_shared<detail::PostGate>()),
      receiver_(std::make_unique<detail::MessageReceiver>(window, std::move(handler))) {
  gate_->receiver = receiver_.get();
}

MessagePort::~MessagePort() { close(); }

void MessagePort::close() {
  {
    std::lock_guard lock(gate_->mutex);
    gate_->receiver = nullptr;
  }
  if (receiver_) {
    receiver_->silence();
    QCoreApplication::removePostedEvents(receiver_.get());
  }
}

bool PostMessage(const PostTarget& window, UINT message, WPARAM wParam, LPARAM lParam) {
  return window.post(message, wParam, lParam);
}

void ProcessWaitingMessages() {
  // Inside a handler of a posted message the event loop's own source of posted events is still
  // being dispatched, and a nested turn of the loop may skip it; a message posted meanwhile would
  // then wait until the handler returns. Sending them here delivers them as a message loop would.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void ProcessOneWaitingMessage() {
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
    dispatcher->processEvents(QEventLoop::AllEvents);
}

}  // namespace formkit
