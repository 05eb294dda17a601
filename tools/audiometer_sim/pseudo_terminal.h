// A pseudo-terminal pair: this side keeps the master end; the slave's path is the "serial port" a
// program opens. The line starts raw, so nothing is echoed or changed before the program sets it up.
#pragma once

#include <termios.h>

#include <string>

namespace audiometer_sim {

class PseudoTerminal {
 public:
  // std::runtime_error when the host gives no pseudo-terminal.
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  const std::string& path() const { return path_; }
  int master() const { return master_; }
  // The line settings of the pair, as the program on the slave end set them.
  termios line() const;
  // Hangs the line up for the program on the slave end.
  void closeMaster();

 private:
  int master_ = -1;
  std::string path_;
};

}  // namespace audiometer_sim
