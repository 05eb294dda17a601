// The engine's side of its user-interface thread: notes and copy requests posted to the window,
// requests the engine runs there (Timer1, the fatal box), and pumping waiting messages, which only
// ever happens on that thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "formkit/messages.h"
#include "win32/types.h"

namespace norvalis {

class UiLink {
 public:
  // Made on the user-interface thread, and destroyed there. `window` receives the messages 0x040A
  // and 0x0432.
  explicit UiLink(formkit::PostTarget window);
  ~UiLink();
  UiLink(const UiLink&) = delete;
  UiLink& operator=(const UiLink&) = delete;

  // Post 0x040A (wParam = note, lParam 0) and 0x0432 (wParam = code, lParam = the engine's link
  // number), and return at once.
  void PostUiNote(int note);
  void PostCopyRequest(int code, std::uint32_t link);

  bool OnUiThread() const { return std::this_thread::get_id() == uiThread_; }
  // On the user-interface thread: runs its waiting messages. Elsewhere: nothing.
  void Pump();
  // The same, letting no user input through: for waits on the other PC.
  void PumpExceptInput();

  // Runs `request` on the user-interface thread from its message loop.
  void Post(std::function<void()> request);
  // Runs `request` there and waits for it up to `milliseconds` of machine time; false when it did
  // not finish in time (it may still run later).
  bool RunAndWait(std::function<void()> request, DWORD milliseconds);

 private:
  void Serve(WPARAM id);

  formkit::PostTarget window_;
  std::thread::id uiThread_;
  std::mutex mutex_;
  std::map<WPARAM, std::function<void()>> requests_;
  WPARAM nextRequest_ = 1;
  std::unique_ptr<formkit::MessagePort> port_;
};

}  // namespace norvalis
