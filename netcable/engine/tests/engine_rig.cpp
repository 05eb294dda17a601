/*
 * Builds a simulated PC whose engine lives on its own Qt thread, and records what that engine
 * does. TestPc plugs in a cable end, starts a UiThread and creates the window and the engine on
 * that thread. Notes the engine posts come back through the window's message port, are stored
 * under a lock and then passed to the test's callbacks, while tests on another thread poll the
 * records with Eventually. Teardown goes engine, window, thread, the first two on the
 * user-interface thread.
 */
#include "engine_rig.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <thread>

#include "cablelib/socket_cable.h"
#include "formkit/messages.h"
#include "testing/ui_test.h"
#include "win32/sync.h"

namespace norvalis::testing {
namespace {

class MachineThread : public QThread {
 public:
  explicit MachineThread(win32::Machine& machine) : machine_(machine) {}

 protected:
  void run() override {
    // The scope stays open around the whole event loop, so bodies handed to the thread run on this
    // machine.
    win32::MachineScope scope(machine_);
    exec();
  }

 private:
  win32::Machine& machine_;
};

}  // namespace

bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  return suite::Eventually(done, bound);
}

void RecordingReporter::Report(const std::string& text, int site) {
  // Called before the lock is taken, so the callback may call reports() without a deadlock.
  if (onReport) onReport();
  {
    std::lock_guard lock(mutex_);
    reports_.push_back({text, site});
  }
  throw FatalStop{};
}

std::vector<RecordingReporter::Entry> RecordingReporter::reports() const {
  std::lock_guard lock(mutex_);
  return reports_;
}

UiThread::UiThread(win32::Machine& machine) {
  suite::TestApplication();
  thread_ = std::make_unique<MachineThread>(machine);
  context_ = std::make_unique<QObject>();
  // A queued call runs on the thread its context object lives in, so this move is what sends
  // bodies to the new thread.
  context_->moveToThread(thread_.get());
  thread_->start();
}

UiThread::~UiThread() {
  // A QObject can only be moved away by the thread it lives in, so this runs there, while the
  // event loop still turns.
  Invoke([this] { context_->moveToThread(QCoreApplication::instance()->thread()); });
  thread_->quit();
  thread_->wait();
}

// Blocks until the body has run. A call from the user-interface thread itself would wait for ever.
void UiThread::Invoke(const std::function<void()>& body) {
  QMetaObject::invokeMethod(context_.get(), body, Qt::BlockingQueuedConnection);
}

void UiThread::Post(std::function<void()> body) {
  QMetaObject::invokeMethod(context_.get(), std::move(body), Qt::QueuedConnection);
}

void EventLog::Add(std::string event) {
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(event));
}

std::vector<std::string> EventLog::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

int EventLog::IndexOf(const std::string& event) const {
  std::lock_guard lock(mutex_);
  const auto found = std::find(events_.begin(), events_.end(), event);
  return found == events_.end() ? -1 : static_cast<int>(found - events_.begin());
}

// The window's side: records what the engine posts.
class TestPc::Window {
 public:
  Window(std::function<void(int note)> onNote, std::function<void(int code, std::uint32_t link)> onCopyRequest)
      : onNote_(std::move(onNote)),
        onCopyRequest_(std::move(onCopyRequest)),
        port_(nullptr, [this](const formkit::WindowMessage& message) {
          {
            std::lock_guard lock(mutex_);
            if (message.message == kUiNoteMessage) notes_.push_back(static_cast<int>(message.wParam));
            if (message.message == kCopyRequestMessage) copyRequests_.push_back(static_cast<int>(message.wParam));
          }
          // The lock is released by now, so a callback may read notes() or copyRequests().
          if (message.message == kUiNoteMessage && onNote_) onNote_(static_cast<int>(message.wParam));
          if (message.message == kCopyRequestMessage && onCopyRequest_)
            onCopyRequest_(static_cast<int>(message.wParam), static_cast<std::uint32_t>(message.lParam));
        }) {}
  formkit::PostTarget target() const { return port_.target(); }
  std::vector<int> notes() const {
    std::lock_guard lock(mutex_);
    return notes_;
  }
  std::vector<int> copyRequests() const {
    std::lock_guard lock(mutex_);
    return copyRequests_;
  }

 private:
  std::function<void(int note)> onNote_;
  std::function<void(int code, std::uint32_t link)> onCopyRequest_;
  mutable std::mutex mutex_;
  std::vector<int> notes_;
  std::vector<int> copyRequests_;
  // Declared last, so it is built after the lock and the lists its handler uses, and destroyed
  // before them.
  formkit::MessagePort port_;
};

TestPc::TestPc(std::string name, std::shared_ptr<cablelib::CableEnd> end, PcOptions options, EventLog* log)
    : name_(std::move(name)), pc_(name_, options.clockScale) {
  cablelib::PlugIn(pc_.machine(), std::move(end));
  ui_ = std::make_unique<UiThread>(pc_.machine());
  if (!options.fill) {
    options.fill = [log, name = name_] {
      if (log) log->Add(name + " fill start");
      Sleep(100);
      if (log) log->Add(name + " fill end");
    };
  }
  // Run waits for the body, so the locals captured by reference outlive it.
  ui_->Run([&] {
    window_ = std::make_unique<Window>(options.onNote, options.onCopyRequest);
    EngineOptions engineOptions;
    engineOptions.window = window_->target();
    engineOptions.fillRemotePane = options.fill;
    engineOptions.serveCommand = options.serve;
    engineOptions.localClock = [clock = options.clock] { return clock; };
    engineOptions.reporter = &reporter_;
    engineOptions.arbitrate = options.arbitrate;
    engine_ = std::make_unique<Engine>(std::move(engineOptions));
    if (options.start) engine_->Start();
  });
}

TestPc::~TestPc() {
  ui_->Run([this] {
    // The engine posts to the window's target, so it goes first.
    engine_.reset();
    window_.reset();
  });
  ui_.reset();
}

void TestPc::Shutdown() {
  ui_->Run([this] { engine_->Shutdown(); });
}

std::vector<int> TestPc::notes() const { return window_->notes(); }

std::vector<int> TestPc::copyRequests() const { return window_->copyRequests(); }

int TestPc::Count(int note) const {
  const auto all = notes();
  return static_cast<int>(std::count(all.begin(), all.end(), note));
}

bool TestPc::WaitForNote(int note, int times) {
  // Counts from the PC's start, so a test that waits for one more note passes the earlier count
  // plus one.
  return Eventually([&] { return Count(note) >= times; });
}

SocketCable::SocketCable() = default;

std::shared_ptr<cablelib::CableEnd> SocketCable::End() const { return cablelib::MakeSocketCableEnd(folder_); }

}  // namespace norvalis::testing
