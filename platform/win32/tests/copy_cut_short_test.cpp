// A copy that fails midway, here because the process may write no file past a size limit: the
// target is gone afterwards, whether the copy made it or was replacing it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "file_test_support.h"
#include "testing/temp_machine.h"

namespace fs = std::filesystem;

namespace {

using CopyCutShortTest = suite::MachineTest;

// While it lives, no file of this process may grow past `bytes`; a write past it fails with EFBIG
// rather than ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, oldHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  sighandler_t oldHandler_ = SIG_DFL;
  bool ok_ = false;
};

TEST_F(CopyCutShortTest, NoFileCutShortStaysUnderTheTargetName) {
  constexpr std::size_t kLimit = 16 * 1024;
  WriteHostFile(pc.driveC() / "big.bin", std::string(4 * kLimit, 'x'));
  WriteHostFile(pc.driveC() / "old.bin", "the replaced file");
  ASSERT_TRUE(SetFileAttributesA("C:\\old.bin", FILE_ATTRIBUTE_HIDDEN));
  WriteHostFile(pc.driveC() / "small.bin", "fits");

  struct Case {
    const char* target;
    const char* hostName;
  };
  for (const Case& c : {Case{"C:\\new.bin", "new.bin"}, Case{"C:\\old.bin", "old.bin"}}) {
    {
      FileSizeLimit limit(kLimit);
      ASSERT_TRUE(limit.ok());
      SetLastError(ERROR_SUCCESS);
      EXPECT_FALSE(CopyFileA("C:\\big.bin", c.target, FALSE)) << c.target;
      EXPECT_EQ(GetLastError(), ERROR_DISK_FULL) << c.target;
    }
    EXPECT_FALSE(fs::exists(pc.driveC() / c.hostName)) << c.target;
    EXPECT_EQ(GetFileAttributesA(c.target), INVALID_FILE_ATTRIBUTES) << c.target;
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << c.target;
    // The name is free again, and a copy that fits takes it with nothing left from before.
    ASSERT_TRUE(CopyFileA("C:\\small.bin", c.target, TRUE)) << c.target;
    EXPECT_EQ(ReadHostFile(pc.driveC() / c.hostName), "fits") << c.target;
    EXPECT_EQ(GetFileAttributesA(c.target), FILE_ATTRIBUTE_ARCHIVE) << c.target;
  }
  EXPECT_EQ(ReadHostFile(pc.driveC() / "big.bin").size(), 4 * kLimit);
}

}  // namespace
