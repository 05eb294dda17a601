// A tree goes to the other PC and comes back whole, in the packets the engine is meant to send.
#include "transfer_fixture.h"

namespace orvex::testing {
namespace {

constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

struct TreeFile {
  const char* path;  // below C:\tree
  std::size_t size;
  DWORD attributes;  // 0: as made
  int ageHours;
};
const TreeFile kTree[] = {
    {"zero.bin", 0, 0, 1},
    {"one.bin", 1, 0, 2},
    {"f1\\max.bin", 32767, FILE_ATTRIBUTE_READONLY, 3},
    {"f1\\block.bin", 32768, 0, 4},
    {"f2\\big.bin", 100000, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE, 5},
};

class RoundTripTest : public TransferTest {
 protected:
  void MakeTree() {
    unsigned seed = 1;
    for (const TreeFile& file : kTree) {
      const std::string path = std::string("C:\\tree\\") + file.path;
      transfer::testing::WritePatternFile(Host(kLocalSide, path), file.size, seed++);
      SetAge(kLocalSide, path, std::chrono::hours(file.ageHours));
      if (file.attributes) SetAttributes(kLocalSide, path, file.attributes);
    }
  }
  // Same bytes, last-write time and R/H/S/A attributes as A's C:\tree.
  void ExpectSameTree(LONG side, const std::string& copy) {
    EXPECT_EQ(FilesBelow(Host(side, copy)), FilesBelow(Host(kLocalSide, "C:\\tree")));
    for (const TreeFile& file : kTree) {
      SCOPED_TRACE(file.path);
      const WIN32_FIND_DATAA original = Record(kLocalSide, std::string("C:\\tree\\") + file.path);
      const WIN32_FIND_DATAA copied = Record(side, copy + "\\" + file.path);
      EXPECT_EQ(copied.dwFileAttributes & kKept, original.dwFileAttributes & kKept);
      EXPECT_EQ(copied.ftLastWriteTime.dwLowDateTime, original.ftLastWriteTime.dwLowDateTime);
      EXPECT_EQ(copied.ftLastWriteTime.dwHighDateTime, original.ftLastWriteTime.dwHighDateTime);
    }
  }
};

TEST_F(RoundTripTest, TreeGoesToThePeerAndComesBackTheSame) {
  MakeTree();
  MakeFolder(kRemoteSide, "C:\\up");
  Fresh();
  Upload("C:", {"tree"}, "C:\\up");
  EXPECT_EQ(state.TransferError, 0);
  EXPECT_TRUE(failed.Paths().empty());
  ExpectSameTree(kRemoteSide, "C:\\up\\tree");

  // Packets: a 5-byte head and at most 32,767 data bytes; an empty file still sends one.
  const auto lengths = PacketLengths();
  EXPECT_EQ(lengths.at("C:\\up\\tree\\zero.bin"), (std::vector<DWORD>{5}));
  EXPECT_EQ(lengths.at("C:\\up\\tree\\one.bin"), (std::vector<DWORD>{6}));
  EXPECT_EQ(lengths.at("C:\\up\\tree\\f1\\max.bin"), (std::vector<DWORD>{32772}));
  EXPECT_EQ(lengths.at("C:\\up\\tree\\f1\\block.bin"), (std::vector<DWORD>{32772, 6}));
  EXPECT_EQ(lengths.at("C:\\up\\tree\\f2\\big.bin"), (std::vector<DWORD>{32772, 32772, 32772, 100000 - 3 * 32767 + 5}));
  // A folder's header carries nothing but its destination; the list ends with kind 5.
  const auto headers = CallsOf("USBCMD_SendFileHeader");
  ASSERT_FALSE(headers.empty());
  int folders = 0;
  for (const CommandCall& call : headers) {
    const MULTIFILE_HEADER header = HeaderOf(call);
    if (header.kind != MULTIFILE_KIND_FOLDER) continue;
    ++folders;
    EXPECT_EQ(header.flag, MULTIFILE_FLAG_CHECK);
    WIN32_FIND_DATAA expected{};
    call.path.copy(expected.cFileName, sizeof expected.cFileName - 1);
    const WIN32_FIND_DATAA sent = FindDataOf(header);
    EXPECT_EQ(std::memcmp(&sent, &expected, sizeof sent), 0) << call.path;
  }
  EXPECT_EQ(folders, 3);  // tree, f1, f2
  EXPECT_EQ(HeaderOf(headers.back()).kind, MULTIFILE_KIND_END);

  Fresh();
  MakeFolder(kLocalSide, "C:\\back");
  Download("C:\\up", {"tree"}, "C:\\back");
  EXPECT_EQ(state.TransferError, 0);
  EXPECT_TRUE(failed.Paths().empty());
  ExpectSameTree(kLocalSide, "C:\\back\\tree");
  // Blocks of at most 32,768 bytes, each whole.
  std::uint64_t total = 0;
  for (const auto& [asked, received] : Reads()) {
    EXPECT_LE(asked, MULTIFILE_MAX_BLOCK);
    EXPECT_EQ(received, asked);
    total += received;
  }
  EXPECT_EQ(total, 32767u + 32768u + 100000u + 1u);
  // Each new file was asked about with a plain write; the requests end with code 5 and blanks.
  EXPECT_EQ(Decisions(), std::vector<BYTE>(5, MULTIFILE_WRITE));
  const auto parameters = CallsOf("USBCMD_SendReadMulFileParameters");
  ASSERT_EQ(parameters.size(), 2u);
  EXPECT_EQ(parameters.back().record, (std::vector<std::uint8_t>{5, ' ', 0, ' ', 0, ' ', 0}));
  EXPECT_EQ(dialogs.pending(), 0u);
}

}  // namespace
}  // namespace orvex::testing
