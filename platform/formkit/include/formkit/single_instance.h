// One running program per machine and title. The first start holds a lock and listens on a local
// socket; a later start on the same machine finds the lock taken, connects to that socket, which
// brings the first program forward, and ends. The lock and the socket live in a folder only this
// user can enter, and a connection from another user is refused; a start that died leaves nothing
// that blocks the next one.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QSocketNotifier;

namespace socketlink {
class Rendezvous;
}

namespace formkit {

class SingleInstance {
 public:
  enum class Outcome { First, HandedOver, Failed };

  struct Claim {
    Outcome outcome = Outcome::Failed;
    std::unique_ptr<SingleInstance> instance;  // the held instance, for First
    std::string why;                           // for Failed
  };

  // Claims the instance named by `machineKey` and `title` among those whose rendezvous live in
  // `folder`. Retries for a moment on the calling thread's machine clock while another start is
  // handing over at the same time.
  static Claim ClaimIn(const std::filesystem::path& folder, std::string_view machineKey, std::string_view title);
  // The same for the calling thread's machine, in the user's runtime folder.
  static Claim ClaimForMachine(std::string_view title);
  // $XDG_RUNTIME_DIR/norsuite-instances, else /tmp/norsuite-instances-<uid>.
  static std::filesystem::path DefaultFolder();

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Runs on this thread's event loop each time a later start hands over.
  void SetOnActivate(std::function<void()> onActivate) { onActivate_ = std::move(onActivate); }

 private:
  explicit SingleInstance(std::unique_ptr<socketlink::Rendezvous> rendezvous);
  void AcceptHandovers();

  std::unique_ptr<socketlink::Rendezvous> rendezvous_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::function<void()> onActivate_;
};

}  // namespace formkit
