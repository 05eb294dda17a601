/*
 * Opens the master end, unlocks the slave and keeps its path, then owns the descriptor until
 * closeMaster() or the destructor.
 */
#include "pseudo_terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace audiometer_sim {

PseudoTerminal::PseudoTerminal() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128] = {};
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname_r(master_, name, sizeof name) != 0) {
    // Saved first because close() may change errno. The destructor does not run after a throwing
    // constructor, hence the explicit close.
    const int error = errno;
    closeMaster();
    throw std::runtime_error(std::string("no pseudo-terminal: ") + std::strerror(error));
  }
  path_ = name;
  termios raw{};
  if (::tcgetattr(master_, &raw) == 0) {
    ::cfmakeraw(&raw);
    ::tcsetattr(master_, TCSANOW, &raw);
  }
}

PseudoTerminal::~PseudoTerminal() { closeMaster(); }

termios PseudoTerminal::line() const {
  termios settings{};
  ::tcgetattr(master_, &settings);
  return settings;
}

void PseudoTerminal::closeMaster() {
  if (master_ >= 0) ::close(master_);
  // Makes a second call harmless, such as the destructor's after an early hang-up.
  master_ = -1;
}

}  // namespace audiometer_sim
