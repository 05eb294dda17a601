// Waiting for the command_peer program on the other end of the cable to answer. Started right after
// a benchmark wrote its files, it may take seconds to come up while the disk catches up.
#pragma once

#include <chrono>
#include <stdexcept>
#include <thread>

#include "command/usbcmd.h"

namespace bench {

// Returns once the peer answers a request of this thread's machine; throws after a minute.
inline void AwaitCommandPeer() {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!USBCMD_GetLogicalDrives()) {
    if (std::chrono::steady_clock::now() > giveUp) throw std::runtime_error("the command_peer program never answered");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace bench
