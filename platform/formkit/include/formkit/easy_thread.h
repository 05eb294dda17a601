// The form library's thread component: its Exec event runs once on a thread of its own, started
// through the win32 layer so it runs on the starter's machine.
//
// Start is refused while the thread runs or when no Exec event is set. Stop only flags the thread;
// Exec reads Terminated() and returns. When Exec returns, or an exception escapes it, the thread
// ends without a report; the exception's text is kept for whoever asks. After the thread has ended
// the component may be started again.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "win32/types.h"

namespace formkit {

class EasyThread {
 public:
  using ExecEvent = std::function<void(EasyThread& sender)>;

  EasyThread() = default;
  // Stops the thread and waits for it to end.
  ~EasyThread();
  EasyThread(const EasyThread&) = delete;
  EasyThread& operator=(const EasyThread&) = delete;

  void setOnExecute(ExecEvent exec);
  // False while the thread runs or without an Exec event.
  bool Start();
  // Asks the thread to end.
  void Stop();
  bool Terminated() const;
  bool Running() const;
  // Waits up to `milliseconds` of the calling thread's machine time for the thread to end; true
  // when it has ended (or never ran).
  bool Join(DWORD milliseconds);
  // The text of the exception that ended the last run, if one did.
  std::optional<std::string> EscapedError() const;

 private:
  void Run(const ExecEvent& exec);
  void Reap();

  mutable std::mutex mutex_;
  std::condition_variable ended_;
  ExecEvent exec_;
  bool running_ = false;
  bool terminated_ = false;
  std::optional<std::string> escaped_;
  std::thread thread_;
};

}  // namespace formkit
