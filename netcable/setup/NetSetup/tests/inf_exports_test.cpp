// The INF file exports on a machine's Windows folder: copying an INF in, finding and removing the
// file-transfer package, removing this package's stored INF files.
#include <gtest/gtest.h>

#include "device_fixture.h"
#include "nicsetup/nicsetup.h"
#include "win32/files.h"

namespace {

using namespace nicsetup::testing;

// Writes small INF files into a temporary machine's folders, calls the INF exports and checks
// which files exist afterwards. Files that nearly match lie beside the real ones, so the tests
// show what must be kept as well as what must go.
class InfExportsTest : public SetupMachineTest {};

TEST_F(InfExportsTest, OnlyAPlainShortNameIsCopiedIn) {
  write("C:\\Package\\nvkusb.inf", kCableInf);
  write("C:\\Package\\" + std::string(31, 'n') + "", kCableInf);
  write("C:\\Package\\" + std::string(32, 'n') + "", kCableInf);
  write("C:\\WINDOWS\\x.inf", kCableInf);
  struct Case {
    std::string name;
    int result;
  };
  // The limit lies between 31 and 32 characters; both files exist, so only the length decides.
  // C:\WINDOWS\x.inf exists as well and is refused because the name holds a path.
  const Case cases[] = {
      {"nvkusb.inf", 1}, {std::string(31, 'n'), 1}, {std::string(32, 'n'), 0}, {"..\\x.inf", 0},
      {"C:\\WINDOWS\\x.inf", 0}, {"sub/x.inf", 0}, {"..", 0}, {"", 0}, {"missing.inf", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(HrCopyInfOem("C:\\Package", c.name.c_str()), c.result) << c.name;
  EXPECT_TRUE(exists("C:\\WINDOWS\\inf\\nvkusb.inf"));
  // Besides the copy under its own name, a stored one with an oem name appears.
  EXPECT_TRUE(exists("C:\\WINDOWS\\inf\\oem0.inf"));
  EXPECT_FALSE(exists("C:\\WINDOWS\\inf\\" + std::string(32, 'n')));
}

TEST_F(InfExportsTest, TheFileTransferPackageIsFoundByItsFirstLine) {
  // Only the line right after the section heading counts, and text after a comma does not matter.
  // In the second INF the id comes one line too late.
  const char* first = "[Version]\n[HalvernLogic]\nUSB\\VID_3D91&PID_0C47, cable\n";
  const char* second = "[Version]\n[HalvernLogic]\nother line\nUSB\\VID_3D91&PID_0C47\n";
  EXPECT_EQ(HrDetectFileTransfer(), 0);
  write("C:\\WINDOWS\\inf\\oem2.inf", second);
  write("C:\\WINDOWS\\inf\\oem3.inf", "[Version\n");  // damaged: passed over
  EXPECT_EQ(HrDetectFileTransfer(), 0);
  write("C:\\WINDOWS\\inf\\oem1.inf", first);
  EXPECT_EQ(HrDetectFileTransfer(), 1);
  // With oem1.inf still there the answer stays 1; the removal below must take both files.
  write("C:\\WINDOWS\\inf\\bridge.inf", "[Version]\n");
  EXPECT_EQ(HrDetectFileTransfer(), 1);

  EXPECT_EQ(HrRemoveFileTransfer(), 1);
  EXPECT_FALSE(exists("C:\\WINDOWS\\inf\\bridge.inf"));
  EXPECT_FALSE(exists("C:\\WINDOWS\\inf\\oem1.inf"));
  EXPECT_TRUE(exists("C:\\WINDOWS\\inf\\oem2.inf"));
  EXPECT_TRUE(exists("C:\\WINDOWS\\inf\\oem3.inf"));
  EXPECT_EQ(HrDetectFileTransfer(), 0);
}

TEST_F(InfExportsTest, ThisPackagesStoredInfsGoWithTheirPrecompiledFiles) {
  write("C:\\WINDOWS\\inf\\oem7.inf", kCableInf);
  write("C:\\WINDOWS\\inf\\oem7.pnf", "precompiled");
  // The id is on the section's second line, so this INF is not taken for the package's own.
  write("C:\\WINDOWS\\inf\\oem8.inf", "[Halvern]\nsomething else\nUSB\\VID_3D91&PID_0C47\n");
  ASSERT_TRUE(SetFileAttributesA("C:\\WINDOWS\\inf\\oem7.inf", FILE_ATTRIBUTE_READONLY));
  std::filesystem::create_directories(pc.hostPath("C:\\WINDOWS\\inf\\oem9.inf"));  // a folder: passed over
  HrDeleteOemInf2k();
  EXPECT_FALSE(exists("C:\\WINDOWS\\inf\\oem7.inf"));
  EXPECT_FALSE(exists("C:\\WINDOWS\\inf\\oem7.pnf"));
  EXPECT_TRUE(exists("C:\\WINDOWS\\inf\\oem8.inf"));
  EXPECT_TRUE(exists("C:\\WINDOWS\\inf\\oem9.inf"));
}

}  // namespace
