/*
 * Tests downloads in which A asks for files and folders that lie on B. The fixture connects both
 * ends, builds a tree on B and opens the request on A. A test then names a source and reads
 * headers one by one; a file header is answered with a decision, until write-all ends that, and
 * its data is pulled before the next header. An END header closes the item, after which the same
 * connection can be asked for another.
 */
#include <filesystem>
#include <fstream>
#include <map>

#include "cable_fixture.h"
#include "multifile_helpers.h"

namespace transfer {
namespace {

namespace fs = std::filesystem;

// The parts of a header that the tests compare, with equality and printing so that a mismatch in a
// whole list is readable.
struct Seen {
  BYTE kind, flag;
  std::string path;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
  // The casts print the bytes as numbers; a BYTE would otherwise come out as a character.
  return out << int(seen.kind) << '/' << int(seen.flag) << ' ' << seen.path;
}

// B holds C:\tree: a.txt (3 bytes), empty.txt, sub\b.bin (40,000 bytes), sub\deeper\.
class Download : public Cable {
 protected:
  void SetUp() override {
    Connect();
    std::ofstream(Make("tree/a.txt")) << "abc";
    std::ofstream(Make("tree/empty.txt"));
    testing::WritePatternFile(pcs.driveB() / "tree" / "sub" / "b.bin", 40000, 5);
    fs::create_directories(pcs.driveB() / "tree" / "sub" / "deeper");
    ASSERT_TRUE(ReadMulFile_Request(a));
  }
  void TearDown() override {
    // Must come before the base class closes the cable, which also sets the handle to null.
    ReadMulFile_Complete(a);
    Cable::TearDown();
  }
  fs::path Make(const std::string& relative) {
    fs::create_directories((pcs.driveB() / relative).parent_path());
    return pcs.driveB() / relative;
  }
  BOOL Ask(const char* source, const char* name) {
    return ReadMulFile_Parameters(a, MULTIFILE_PARAM_REQUEST, source, name, "C:\\dl");
  }
  std::optional<MULTIFILE_HEADER> Next() {
    MULTIFILE_HEADER header{};
    if (!ReadMulFile_Header(a, &header)) return std::nullopt;
    return header;
  }
  static Seen Describe(const MULTIFILE_HEADER& header) {
    return {header.kind, header.flag, RecordIn(header).cFileName};
  }
  // Pulls a file's data in blocks of at most `block`.
  std::string Pull(DWORD size, DWORD block = MULTIFILE_MAX_BLOCK) {
    std::string data;
    std::vector<char> buffer(block);
    while (data.size() < size) {
      DWORD got = 0;
      // A failed or empty read ends the loop, so the caller sees a short string instead of waiting
      // for bytes that never come.
      if (!ReadMulFile_Data(a, buffer.data(), block, &got) || got == 0) break;
      data.append(buffer.data(), got);
    }
    return data;
  }
};

TEST_F(Download, ATreeComesInPreOrderWithDestinationPathsAndADecisionAfterEachFile) {
  ASSERT_TRUE(Ask("C:\\tree", "tree"));
  std::vector<Seen> seen;
  std::map<std::string, std::string> files;
  // The tree yields seven headers; the bound stops a server that never sends END from keeping the
  // test running.
  for (int i = 0; i < 20; ++i) {
    auto header = Next();
    ASSERT_TRUE(header);
    seen.push_back(Describe(*header));
    if (header->kind == MULTIFILE_KIND_END) break;
    // Folders carry no data and take no decision, so the next header can be read straight away.
    if (header->kind != MULTIFILE_KIND_FILE) continue;
    ASSERT_TRUE(ReadMulFile_Check(a, MULTIFILE_WRITE));
    // For empty.txt the size is 0, so no data call is made and the next header must still follow.
    files[seen.back().path] = Pull(RecordIn(*header).nFileSizeLow);
  }
  // A folder comes before its contents, and deeper appears although it is empty. The closing END
  // header has kind 5 and no path.
  const std::vector<Seen> expected = {
      {1, 0, "C:\\dl\\tree"},         {0, 0, "C:\\dl\\tree\\a.txt"},
      {0, 0, "C:\\dl\\tree\\empty.txt"}, {1, 0, "C:\\dl\\tree\\sub"},
      {0, 0, "C:\\dl\\tree\\sub\\b.bin"}, {1, 0, "C:\\dl\\tree\\sub\\deeper"},
      {5, 0, ""},
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(files["C:\\dl\\tree\\a.txt"], "abc");
  EXPECT_EQ(files["C:\\dl\\tree\\sub\\b.bin"], testing::ReadHostFile(pcs.driveB() / "tree" / "sub" / "b.bin"));
}

TEST_F(Download, AfterWriteAllNoMoreDecisionsAreRead) {
  ASSERT_TRUE(Ask("C:\\tree\\sub", "sub"));
  ASSERT_EQ(Next()->kind, MULTIFILE_KIND_FOLDER);
  auto file = Next();
  ASSERT_EQ(Describe(*file).path, "C:\\dl\\sub\\b.bin");
  // The refused header read must not disturb the exchange: the decision for the same file is still
  // accepted below.
  EXPECT_FALSE(Next()) << "a decision is due first";
  ASSERT_TRUE(ReadMulFile_Check(a, MULTIFILE_WRITE_ALL));
  EXPECT_EQ(Pull(40000).size(), 40000u);
  // Ends the item without reading its END header. The write-all decision outlives this, so the
  // next item's file is pulled with no decision at all.
  ASSERT_TRUE(ReadMulFile_Parameters(a, MULTIFILE_PARAM_END, " ", " ", " "));
  ASSERT_TRUE(Ask("C:\\tree\\a.txt", "a.txt"));
  ASSERT_EQ(Describe(*Next()).path, "C:\\dl\\a.txt");
  EXPECT_FALSE(ReadMulFile_Check(a, MULTIFILE_WRITE)) << "no decision is expected any more";
  EXPECT_EQ(Pull(3), "abc");
  EXPECT_EQ(Next()->kind, MULTIFILE_KIND_END);
}

TEST_F(Download, SkipGoesOnAndCancelEndsWithOneMoreHeader) {
  ASSERT_TRUE(Ask("C:\\tree", "tree"));
  Next();  // the folder
  ASSERT_EQ(Describe(*Next()).path, "C:\\dl\\tree\\a.txt");
  // After a skip no data is pulled; the very next header is the following file.
  ASSERT_TRUE(ReadMulFile_Check(a, MULTIFILE_SKIP));
  ASSERT_EQ(Describe(*Next()).path, "C:\\dl\\tree\\empty.txt");
  ASSERT_TRUE(ReadMulFile_Check(a, MULTIFILE_CANCEL));
  // Cancelling leaves sub unvisited: an ABORTED header comes in place of the next item, and END
  // still follows it.
  EXPECT_EQ(Next()->kind, MULTIFILE_KIND_ABORTED);
  EXPECT_EQ(Next()->kind, MULTIFILE_KIND_END);
}

TEST_F(Download, AnItemThatCannotBeReadIsNamedWithFlagTwo) {
  struct Case {
    const char* source;
    const char* name;
  };
  // A missing file, a wildcard and a drive that B lacks all give the same answer. The path in the
  // header is built from the requested name, not the source, so "*.txt" is reported as C:\dl\wild.
  for (Case c : {Case{"C:\\tree\\missing", "missing"}, Case{"C:\\tree\\*.txt", "wild"}, Case{"Q:\\x", "x"}}) {
    ASSERT_TRUE(Ask(c.source, c.name));
    EXPECT_EQ(Describe(*Next()), (Seen{0, 2, std::string("C:\\dl\\") + c.name})) << c.source;
    EXPECT_EQ(Next()->kind, MULTIFILE_KIND_END);
  }
}

TEST_F(Download, AnAbandonedFileResetsTheServer) {
  ASSERT_TRUE(Ask("C:\\tree\\sub\\b.bin", "b.bin"));
  Next();
  ASSERT_TRUE(ReadMulFile_Check(a, MULTIFILE_WRITE));
  EXPECT_EQ(Pull(100, 100).size(), 100u);
  // Only 100 of the 40,000 bytes have been read. The other 39,900 must not turn up as the header
  // or data of the next item.
  ASSERT_TRUE(ReadMulFile_Parameters(a, MULTIFILE_PARAM_END, " ", " ", " "));
  ASSERT_TRUE(Ask("C:\\tree\\a.txt", "a.txt"));
  ASSERT_EQ(Describe(*Next()).path, "C:\\dl\\a.txt");
  ASSERT_TRUE(ReadMulFile_Check(a, MULTIFILE_WRITE));
  EXPECT_EQ(Pull(3), "abc");
}

TEST_F(Download, AShortBlockHookSendsLessThanAsked) {
  // The hook is set on B because B sends the data. A asks for a full block and gets 1,000 bytes,
  // so a reader must go by the returned count.
  pcs.hooksB()->ShortBlock(1000);
  ASSERT_TRUE(Ask("C:\\tree\\sub\\b.bin", "b.bin"));
  Next();
  ASSERT_TRUE(ReadMulFile_Check(a, MULTIFILE_WRITE));
  std::vector<char> buffer(MULTIFILE_MAX_BLOCK);
  DWORD got = 0;
  ASSERT_TRUE(ReadMulFile_Data(a, buffer.data(), MULTIFILE_MAX_BLOCK, &got));
  EXPECT_EQ(got, 1000u);
}

TEST_F(Download, AScriptedPeerSendsWhatTheTestChoosesAndOversizedBlocksAreRefused) {
  MULTIFILE_HEADER unterminated = Header(0, 0, "");
  // Fills all MAX_PATH characters of the name, leaving no terminating zero in it. The 2 skips the
  // kind and flag bytes before the record.
  std::memset(reinterpret_cast<BYTE*>(&unterminated) + 2 + offsetof(WIN32_FIND_DATAA, cFileName), 'x', MAX_PATH);
  // Each step is either a header or, with nullopt, a block of data, and the steps are used up in
  // order.
  pcs.hooksB()->ScriptDownload({
      {unterminated, {}},
      {Header(3, 0, "C:\\dl\\odd.bin", 4), {}},
      {std::nullopt, {1, 2, 3, 4, 5, 6}},
      {Header(4, 0, ""), {}},
  });
  ASSERT_TRUE(Ask("C:\\anything", "anything"));
  EXPECT_FALSE(Next()) << "a name without its end is refused";
  EXPECT_EQ(Describe(*Next()), (Seen{3, 0, "C:\\dl\\odd.bin"}));
  ASSERT_TRUE(ReadMulFile_Check(a, MULTIFILE_WRITE));
  char buffer[4];
  DWORD got = 0;
  EXPECT_FALSE(ReadMulFile_Data(a, buffer, sizeof buffer, &got)) << "six bytes do not fit in four";
  // The refused block is used up: the next read gives the header scripted after it, not the six
  // bytes again.
  EXPECT_EQ(Next()->kind, 4);
  EXPECT_EQ(Next()->kind, MULTIFILE_KIND_END) << "a finished script ends the item";
}

}  // namespace
}  // namespace transfer
