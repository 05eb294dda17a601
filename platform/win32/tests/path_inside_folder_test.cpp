// The one check every program runs on a path a peer sends before writing there.
#include <gtest/gtest.h>

#include "testing/temp_machine.h"
#include "win32/machine.h"
#include "win32/paths.h"
#include "win32/sync.h"

namespace win32 {
namespace {

// Checks a path against a folder by its folded form and gets back the part below that folder.
// Dots, doubled separators and letter case are settled first, so `C:\dst\..\dst2\a.txt` is judged
// as `C:\dst2\a.txt` and lies outside. The match ends at a separator: `C:\dstx` shares the text
// `C:\dst` but is another folder. Relative paths and names Windows cannot hold give no result.
TEST(PathInsideFolder, HostileNamesLeadNowhereButWhereTheyFold) {
  struct Case {
    std::string path;
    const char* folder;
    const char* below;  // nullptr: outside
  };
  const Case cases[] = {
      {"C:\\dst\\a.txt", "C:\\dst", "a.txt"},
      {"c:\\DST\\Sub\\a.txt", "C:\\dst\\", "Sub\\a.txt"},
      {"C:/dst/sub/a.txt", "C:\\dst", "sub\\a.txt"},
      {"C:\\dst\\\\a.txt", "C:\\dst", "a.txt"},
      {"C:\\dst", "C:\\dst", ""},
      {"C:\\dst\\.", "C:\\dst", ""},
      {"C:\\dst\\sub\\..\\a.txt", "C:\\dst", "a.txt"},
      {"C:\\a.txt", "C:\\", "a.txt"},
      {"C:\\dst\\..", "C:\\dst", nullptr},
      {"C:\\dst\\..\\..\\..\\a.txt", "C:\\dst", nullptr},
      {"C:\\dst\\..\\dst2\\a.txt", "C:\\dst", nullptr},
      {"C:\\dstx\\a.txt", "C:\\dst", nullptr},
      {"C:\\ds", "C:\\dst", nullptr},
      {"D:\\dst\\a.txt", "C:\\dst", nullptr},
      {"dst\\a.txt", "C:\\", nullptr},
      {"\\dst\\a.txt", "C:\\dst", nullptr},
      {"\\\\server\\share\\a.txt", "C:\\", nullptr},
      {"C:dst\\a.txt", "C:\\", nullptr},
      {"C:\\dst\\a*.txt", "C:\\dst", nullptr},
      {"C:\\dst\\a\x01", "C:\\dst", nullptr},
      {"C:\\dst\\a:b", "C:\\dst", nullptr},
      {"C:\\dst\\" + std::string(300, 'n'), "C:\\dst", nullptr},
      {"", "C:\\dst", nullptr},
      {"C:\\dst\\a.txt", "", nullptr},
      {"C:\\dst\\a.txt", "dst", nullptr},
  };
  suite::TempMachine pc;
  MachineScope scope{pc.machine()};
  // A value set beforehand shows, after the loop, that the check leaves the thread's last error
  // alone.
  SetLastError(ERROR_ACCESS_DENIED);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " in " + c.folder);
    // An empty string means the folder itself, which differs from no value, meaning outside.
    EXPECT_EQ(PathInsideFolder(c.path, c.folder), c.below ? std::optional<std::string>(c.below) : std::nullopt);
  }
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

}  // namespace
}  // namespace win32
