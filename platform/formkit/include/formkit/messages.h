// Window messages posted from any thread: a worker holds a PostTarget (what it knows as the window)
// and posts numbered messages; the window's handler runs them on the user-interface thread. A post
// after the window is gone is dropped.
#pragma once

#include <functional>
#include <memory>

#include "win32/types.h"

class QObject;
class QWidget;

namespace formkit {

struct WindowMessage {
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

namespace detail {
struct PostGate;
class MessageReceiver;
}  // namespace detail

// A handle a worker may copy and keep. Posting through it never touches the window itself.
class PostTarget {
 public:
  PostTarget() = default;
  // Queues the message for the window; false (and dropped) when the window is gone.
  bool post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  bool alive() const;

 private:
  friend class MessagePort;
  explicit PostTarget(std::shared_ptr<detail::PostGate> gate) : gate_(std::move(gate)) {}
  std::shared_ptr<detail::PostGate> gate_;
};

// Owned by a window: receives its posted messages on the thread that made it and runs `handler`
// guarded (an exception is shown with `window` as parent). Destroying the port closes it.
class MessagePort {
 public:
  MessagePort(QWidget* window, std::function<void(const WindowMessage&)> handler);
  ~MessagePort();
  MessagePort(const MessagePort&) = delete;
  MessagePort& operator=(const MessagePort&) = delete;

  PostTarget target() const { return PostTarget(gate_); }
  // From now on posts are dropped, also those already queued.
  void close();

 private:
  std::shared_ptr<detail::PostGate> gate_;
  std::unique_ptr<detail::MessageReceiver> receiver_;
};

// Win32's PostMessage for our windows: false when the window is gone.
bool PostMessage(const PostTarget& window, UINT message, WPARAM wParam, LPARAM lParam);

// Runs the calling thread's waiting events and posted messages, then returns.
void ProcessWaitingMessages();
// Takes what waits for the calling thread now, without waiting for more: one turn of its event
// loop. Qt hands out no single message, so this is the nearest to taking one.
void ProcessOneWaitingMessage();

}  // namespace formkit
