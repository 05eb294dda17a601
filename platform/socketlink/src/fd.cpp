/*
 * Closes the descriptor held, if any, and stores the new one.
 */
#include "socketlink/fd.h"

#include <unistd.h>

namespace socketlink {

void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

}  // namespace socketlink
