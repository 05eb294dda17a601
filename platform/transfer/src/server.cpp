#include "server.h"

#include "link.h"
#include "win32/threads.h"

namespace transfer::detail {

void Server::Start() {
  thread_ = win32::StartThread([this] {
    for (;;) {
      auto frame = inbox_.Take(std::chrono::steady_clock::duration::max(), [this] { return stopping_.load(); },
                               TakeAny);
      if (!frame) break;
      if (frame->endOfSession) {
        Reset();
      } else if (!link_.SessionOver(frame->session)) {
        Handle(*frame);  // what a finished session still had queued is of no use to anyone
      }
      link_.Recycle(std::move(frame->body));
    }
  });
}

void Server::Stop() {
  stopping_ = true;
  inbox_.Wake();
  if (thread_.joinable()) thread_.join();
  Reset();
}

}  // namespace transfer::detail
