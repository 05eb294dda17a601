/*
 * Carries work from the engine's threads to the thread that built this object. Notes and copy
 * requests go to the window as plain messages. A function is kept in a map under a number, only
 * the number is posted, and Serve looks it up and runs it when the message is handled.
 */
#include "norvalis/ui_link.h"

#include <condition_variable>
#include <utility>

#include "formkit/quiet_pump.h"
#include "norvalis/control_codes.h"
#include "win32/machine.h"

namespace norvalis {
namespace {

constexpr UINT kEngineRequest = WM_USER + 0x7E0;

}  // namespace

UiLink::UiLink(formkit::PostTarget window)
    : window_(std::move(window)),
      uiThread_(std::this_thread::get_id()),
      port_(std::make_unique<formkit::MessagePort>(nullptr, [this](const formkit::WindowMessage& message) {
        if (message.message == kEngineRequest) Serve(message.wParam);
      })) {}

UiLink::~UiLink() { port_->close(); }

void UiLink::PostUiNote(int note) { window_.post(kUiNoteMessage, static_cast<WPARAM>(note), 0); }

void UiLink::PostCopyRequest(int code, std::uint32_t link) {
  window_.post(kCopyRequestMessage, static_cast<WPARAM>(code), static_cast<LPARAM>(link));
}

void UiLink::Pump() {
  if (OnUiThread()) formkit::ProcessWaitingMessages();
}

void UiLink::PumpExceptInput() {
  if (OnUiThread()) formkit::ProcessMessagesExceptInput();
}

void UiLink::Post(std::function<void()> request) {
  WPARAM id;
  {
    std::lock_guard lock(mutex_);
    id = nextRequest_++;
    // Stored before the post, since Serve may run on the other thread at once.
    requests_.emplace(id, std::move(request));
  }
  if (!port_->target().post(kEngineRequest, id, 0)) {
    std::lock_guard lock(mutex_);
    requests_.erase(id);
  }
}

void UiLink::Serve(WPARAM id) {
  std::function<void()> request;
  {
    std::lock_guard lock(mutex_);
    auto found = requests_.find(id);
    if (found == requests_.end()) return;
    request = std::move(found->second);
    requests_.erase(found);
  }
  // Run outside the lock, so the request may itself call Post.
  request();
}

// False means only that the time ran out: the request stays queued and may run later, so it must
// not refer to the caller's locals. On the UI thread the wait would block the very messages it
// needs.
bool UiLink::RunAndWait(std::function<void()> request, DWORD milliseconds) {
  struct Done {
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
  };
  auto done = std::make_shared<Done>();
  Post([request = std::move(request), done] {
    request();
    std::lock_guard lock(done->mutex);
    done->finished = true;
    done->changed.notify_all();
  });
  std::unique_lock lock(done->mutex);
  return done->changed.wait_for(lock, win32::Machine::current().clock().toHost(milliseconds),
                                [&] { return done->finished; });
}

}  // namespace norvalis
