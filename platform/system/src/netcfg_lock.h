// The machine's network configuration write lock: an exclusive lock on the machine's data folder,
// with the holder's description in "netcfg-lock-holder.txt" beside it while it is held.
#pragma once

#include <string>

#include "win32/types.h"

namespace winsys::detail {

class NetCfgWriteLock {
 public:
  ~NetCfgWriteLock() { release(); }
  // Waits on the machine's clock; false with the holder's description when the time ran out.
  bool acquire(DWORD timeoutMs, const std::string& description, std::string& holder);
  void release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace winsys::detail
