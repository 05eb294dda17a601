/*
 * Guards the network configuration across processes with an flock on the data folder itself, held
 * as long as fd_ stays open. acquire tries every 50 ms until the time is up, then reports who
 * holds the lock.
 */
#include "netcfg_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "win32/machine.h"
#include "win32/sync.h"

namespace winsys::detail {
namespace {

std::filesystem::path HolderFile() { return win32::Machine::current().settings().dataFolder / "netcfg-lock-holder.txt"; }

}  // namespace

bool NetCfgWriteLock::acquire(DWORD timeoutMs, const std::string& description, std::string& holder) {
  if (fd_ >= 0) return true;
  const auto folder = win32::Machine::current().settings().dataFolder;
  if (folder.empty()) return true;  // a machine without a data folder has no other programs
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const DWORD start = GetTickCount();
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Unsigned subtraction survives a wrap of the counter: from 0xFFFFFFF0 to 0x10 is 32 ms. A
    // timeout of 0 gives one try.
    if (GetTickCount() - start >= timeoutMs) {
      std::ifstream in(HolderFile());
      std::getline(in, holder);
      ::close(fd);
      return false;
    }
    Sleep(50);
  }
  fd_ = fd;
  std::ofstream(HolderFile(), std::ios::trunc) << description << '\n';
  return true;
}

void NetCfgWriteLock::release() {
  if (fd_ < 0) return;
  std::error_code error;
  // Removed before the unlock; afterwards it could be the next holder's file.
  std::filesystem::remove(HolderFile(), error);
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace winsys::detail
