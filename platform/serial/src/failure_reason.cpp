#include "failure_reason.h"

#include <cstring>

#include "serial/port_map.h"
#include "win32/sync.h"

namespace serial {
namespace {
thread_local std::string lastReason;
}

std::string LastFailureReason() { return lastReason; }

namespace detail {

BOOL Fail(DWORD error, std::string reason) {
  lastReason = std::move(reason);
  SetLastError(error);
  return FALSE;
}

BOOL Succeed() {
  lastReason.clear();
  return TRUE;
}

std::string HostReason(const std::string& what, int error) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not live in `buffer`.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return what + ": " + text;
}

}  // namespace detail
}  // namespace serial
