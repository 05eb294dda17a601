/*
 * Runs uploads from machine A to machine B over the test cable and judges them by what then lies
 * on B's drive. The fixture opens an upload before each test and completes it afterwards. In
 * between, a header names a folder or file, an optional check reports whether the file already
 * exists on B, and data packets carry the bytes with a write, skip or cancel decision.
 */
#include <filesystem>
#include <fstream>

#include "cable_fixture.h"
#include "multifile_helpers.h"

namespace transfer {
namespace {

namespace fs = std::filesystem;
using testing::ReadHostFile;

class Upload : public Cable {
 protected:
  void SetUp() override {
    Connect();
    ASSERT_TRUE(SendMultipleFiles_Request(a));
  }
  void TearDown() override {
    // Completes while the connection is still up. The result is ignored because a test may have
    // completed the upload itself.
    SendMultipleFiles_Complete(a);
    Cable::TearDown();
  }
  BOOL SendHeader(const MULTIFILE_HEADER& header) { return SendMultipleFiles_Header(a, &header); }
  void WriteOnB(const std::string& name, const std::string& content, DWORD attributes = 0) {
    testing::WritePatternFile(pcs.driveB() / name, 0);
    // The unnamed stream closes at the end of this statement, so the content is written before the
    // attributes, perhaps read-only, are set.
    std::ofstream(pcs.driveB() / name, std::ios::binary) << content;
    if (attributes) {
      win32::MachineScope scope(pcs.b());
      SetFileAttributesA(("C:\\" + name).c_str(), attributes);
    }
  }
};

TEST_F(Upload, OnlyAFileHeaderThatAsksGetsACheck) {
  MULTIFILE_CHECK check{};
  ASSERT_TRUE(SendHeader(Header(MULTIFILE_KIND_FOLDER, MULTIFILE_FLAG_CHECK, "C:\\up")));
  EXPECT_TRUE(fs::is_directory(pcs.driveB() / "up"));
  EXPECT_FALSE(SendMultipleFiles_Check(a, &check)) << "folder headers get none";

  // The same path is announced twice: the first check finds nothing, the second finds the three
  // bytes written in between.
  ASSERT_TRUE(SendHeader(Header(MULTIFILE_KIND_FILE, MULTIFILE_FLAG_CHECK, "C:\\up\\a.txt", 3)));
  ASSERT_TRUE(SendMultipleFiles_Check(a, &check));
  EXPECT_EQ(check.exists, 0);
  ASSERT_TRUE(SendData(a, MULTIFILE_WRITE, "abc"));

  ASSERT_TRUE(SendHeader(Header(MULTIFILE_KIND_FILE, MULTIFILE_FLAG_CHECK, "C:\\up\\a.txt", 3)));
  ASSERT_TRUE(SendMultipleFiles_Check(a, &check));
  EXPECT_EQ(check.exists, 1);
  EXPECT_EQ(check.findData.nFileSizeLow, 3u);
  EXPECT_STREQ(check.findData.cFileName, "a.txt");
  // Skipped bytes are dropped, which is why a.txt still reads "abc" at the end.
  ASSERT_TRUE(SendData(a, MULTIFILE_SKIP, "xyz"));

  ASSERT_TRUE(SendHeader(Header(MULTIFILE_KIND_FILE, 0, "C:\\up\\empty.txt", 0)));
  EXPECT_FALSE(SendMultipleFiles_Check(a, &check));
  // A file of size 0 still takes one data packet, with no bytes in it.
  ASSERT_TRUE(SendData(a, MULTIFILE_WRITE, ""));
  EXPECT_TRUE(SendHeader(Header(MULTIFILE_KIND_END, 0, "")));

  EXPECT_EQ(ReadHostFile(pcs.driveB() / "up" / "a.txt"), "abc");
  EXPECT_TRUE(fs::exists(pcs.driveB() / "up" / "empty.txt"));
  EXPECT_EQ(fs::file_size(pcs.driveB() / "up" / "empty.txt"), 0u);
}

TEST_F(Upload, DecisionsWriteSkipOrCancelAnExistingFile) {
  const std::string fresh(32768, 'n');  // two packets: 32,767 bytes and one more
  struct Case {
    BYTE first, second;
    const char* expected;
  };
  // A second status of 0 means no second packet; a null expectation means the new content. In the
  // last case 32,767 bytes are accepted before the cancel, yet the old file must survive whole.
  const Case cases[] = {
      {MULTIFILE_WRITE, MULTIFILE_WRITE, nullptr},
      {MULTIFILE_SKIP, 0, "old"},
      {MULTIFILE_CANCEL, 0, "old"},
      {MULTIFILE_WRITE, MULTIFILE_CANCEL, "old"},
  };
  for (const auto& c : cases) {
    WriteOnB("f.txt", "old", FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(SendHeader(Header(MULTIFILE_KIND_FILE, 0, "C:\\f.txt", DWORD(fresh.size()), FILE_ATTRIBUTE_HIDDEN)));
    ASSERT_TRUE(SendData(a, c.first, fresh.substr(0, MULTIFILE_MAX_DATA)));
    if (c.second) {
      ASSERT_TRUE(SendData(a, c.second, fresh.substr(MULTIFILE_MAX_DATA)));
    }
    EXPECT_EQ(ReadHostFile(pcs.driveB() / "f.txt"), c.expected ? c.expected : fresh) << int(c.first);
    EXPECT_EQ(std::distance(fs::directory_iterator(pcs.driveB()), fs::directory_iterator()), 2)
        << "WINDOWS and f.txt only: no partial file is left";
    win32::MachineScope scope(pcs.b());
    const DWORD attributes = GetFileAttributesA("C:\\f.txt");
    // The old file is read-only and the header says hidden, so the attributes tell which of the
    // two is in place: a replaced file takes the header's and keeps none of the old.
    EXPECT_EQ(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY),
              c.expected ? DWORD(FILE_ATTRIBUTE_READONLY) : DWORD(FILE_ATTRIBUTE_HIDDEN));
    // Clears what this round left before the next one rewrites the same file.
    SetFileAttributesA("C:\\f.txt", FILE_ATTRIBUTE_NORMAL);
  }
}

TEST_F(Upload, ADiskFailureOnThePeerFailsTheDataCall) {
  WriteOnB("f.txt", "old");
  // The header spells the name in small letters, so the hook has to match without regard to case.
  pcs.hooksB()->FailWriteOf("F.TXT");
  ASSERT_TRUE(SendHeader(Header(MULTIFILE_KIND_FILE, 0, "C:\\f.txt", 3)));
  EXPECT_FALSE(SendData(a, MULTIFILE_WRITE, "new"));
  EXPECT_EQ(ReadHostFile(pcs.driveB() / "f.txt"), "old");
}

TEST_F(Upload, BadRecordsAreRefusedBeforeTheyTravel) {
  auto packet = std::make_unique<MULTIFILE_DATA>();
  // Too short for the head, twice, then one byte past the largest packet.
  for (DWORD length : {0u, 4u, MULTIFILE_MAX_PACKET + 1}) {
    packet->length = length;
    packet->status = MULTIFILE_WRITE;
    EXPECT_FALSE(SendMultipleFiles_Data(a, packet.get())) << length;
  }
  MULTIFILE_HEADER unterminated = Header(MULTIFILE_KIND_FILE, 0, "");
  // Fills all MAX_PATH bytes of the name, leaving no terminating zero; the 2 steps over kind and
  // flag.
  std::memset(reinterpret_cast<BYTE*>(&unterminated) + 2 + offsetof(WIN32_FIND_DATAA, cFileName), 'x', MAX_PATH);
  EXPECT_FALSE(SendMultipleFiles_Header(a, &unterminated));
  EXPECT_FALSE(SendMultipleFiles_Header(a, nullptr));
  EXPECT_FALSE(SendData(a, MULTIFILE_WRITE, "data without a header"));
  // Either call may be the one that refuses the bad name; the data is sent only if the header was
  // accepted.
  EXPECT_FALSE(SendHeader(Header(MULTIFILE_KIND_FILE, 0, "C:\\bad|name.txt", 1)) &&
               SendData(a, MULTIFILE_WRITE, "x"));
  ASSERT_TRUE(SendMultipleFiles_Complete(a));
  EXPECT_FALSE(SendHeader(Header(MULTIFILE_KIND_FOLDER, 0, "C:\\late"))) << "no upload is open";
}

}  // namespace
}  // namespace transfer
