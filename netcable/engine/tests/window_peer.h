// The other PC for a Norvalis window or program: a test engine on a machine of its own whose
// receiver serves the window's remote commands, counting them by code.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "engine_rig.h"
#include "norvalis/remote_commands.h"

namespace norvalis::testing {

class ServingPeer {
 public:
  explicit ServingPeer(std::shared_ptr<cablelib::CableEnd> end, std::string name = "PC-B")
      : pc_(std::move(name), std::move(end), Serving()) {
    server_ = std::make_unique<RemoteCommandServer>(pc_.engine());
    state_->server = server_.get();
  }
  ~ServingPeer() { pc_.Shutdown(); }

  TestPc& pc() { return pc_; }
  // How many commands with `code` the peer has served.
  int Served(std::uint8_t code) const { return state_->served[code]; }
  // Runs instead of serving a command while it returns true.
  void Intercept(std::function<bool(std::uint8_t code)> intercept) {
    std::lock_guard lock(state_->mutex);
    state_->intercept = std::move(intercept);
  }

 private:
  struct State {
    std::atomic<RemoteCommandServer*> server{nullptr};
    std::array<std::atomic<int>, 256> served{};
    std::mutex mutex;
    std::function<bool(std::uint8_t code)> intercept;
  };
  PcOptions Serving() {
    PcOptions options = WithClock(2000);
    options.serve = [state = state_](std::uint8_t code) {
      std::function<bool(std::uint8_t)> intercept;
      {
        std::lock_guard lock(state->mutex);
        intercept = state->intercept;
      }
      if (intercept && intercept(code)) return;
      ++state->served[code];
      if (RemoteCommandServer* server = state->server.load()) server->ExecMB(code);
    };
    return options;
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::unique_ptr<RemoteCommandServer> server_;
  TestPc pc_;
};

}  // namespace norvalis::testing
