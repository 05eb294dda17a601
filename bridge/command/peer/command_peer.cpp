// command_peer: plays the other PC of a bridge cable for tests and benchmarks. It binds Command on
// the machine its settings name ($SUITE_MACHINE) and serves the peer's requests until SIGTERM or
// SIGINT.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "command/usbcmd.h"

namespace {

// The event whose callback never returns (0: none), so a test can see what that holds up: at the
// peer's session request, the peer's request; once the peer is seen, only later events.
DWORD hangOnEvent = 0;

void OnLinkEvent(DWORD event, void*) {
  if (event == USBCMD_EVENT_PEER_EXIST) std::printf("peer\n"), std::fflush(stdout);
  while (event == hangOnEvent) std::this_thread::sleep_for(std::chrono::hours(1));
}

int Usage(FILE* out) {
  std::fprintf(out,
               "usage: command_peer [--device PIPEDEV-<n>] [--hang-on-begin-session | --hang-on-peer]\n"
               "Binds the bridge cable (default PIPEDEV-1) as the machine $SUITE_MACHINE names and\n"
               "answers the other PC's requests until it is stopped (SIGTERM or SIGINT).\n"
               "The --hang options keep the event callback from returning at that event.\n");
  return out == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string device = "PIPEDEV-1";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return Usage(stdout);
    if (arg == "--device" && i + 1 < argc) {
      device = argv[++i];
    } else if (arg == "--hang-on-begin-session") {
      hangOnEvent = USBCMD_EVENT_BEGIN_SESSION;
    } else if (arg == "--hang-on-peer") {
      hangOnEvent = USBCMD_EVENT_PEER_EXIST;
    } else {
      std::fprintf(stderr, "command_peer: unknown argument '%s'\n", arg.c_str());
      return Usage(stderr);
    }
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before any thread starts, so all inherit it

  if (!USBCMD_InitService(device.c_str(), OnLinkEvent)) {
    std::fprintf(stderr, "command_peer: cannot bind %s (unplugged, or both ends taken)\n", device.c_str());
    return 1;
  }
  std::printf("bound %s\n", device.c_str());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop, &signal);
  USBCMD_ReleaseService();
  return 0;
}
