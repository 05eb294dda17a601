// GetModuleFileNameA: the program file lives in the machine's program folder, named after the host
// executable with ".exe" added.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "handles.h"
#include "win32/machine.h"
#include "win32/module.h"
#include "win32/sync.h"

namespace win32 {

// Takes the last component of the link's target; an unreadable link gives an error code instead of
// an exception, and the fallback name is used.
std::string ProgramName() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::string name = error ? std::string() : self.filename().string();
  return name.empty() ? "Program" : name;
}

std::string ProgramFolder() {
  const std::string& setting = Machine::current().settings().programDirectory;
  return setting.empty() ? "C:\\Program Files\\" + ProgramName() : setting;
}

}  // namespace win32

extern "C" {

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
  // A null buffer gets past this only with size 0, which returns before anything is written.
  if (module != nullptr || (fileName == nullptr && size > 0)) {
    win32::detail::SetError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::string path = win32::ProgramFolder() + "\\" + win32::ProgramName() + ".exe";
  if (size == 0) {
    win32::detail::SetError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // One byte is kept for the terminator; size 0 has already returned, so the subtraction cannot
  // wrap.
  const std::size_t copied = std::min<std::size_t>(path.size(), size - 1);
  std::memcpy(fileName, path.data(), copied);
  fileName[copied] = '\0';
  if (copied < path.size()) {
    win32::detail::SetError(ERROR_INSUFFICIENT_BUFFER);
    // A full copy returns at most size - 1, so size itself means truncation: size 4 stores three
    // characters and returns 4.
    return size;
  }
  return static_cast<DWORD>(copied);
}

}  // extern "C"
