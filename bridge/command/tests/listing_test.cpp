// Listing B's folders from A in batches, as the file manager does: the first entry by find-first,
// the rest 60 at a time until a batch comes back short.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <map>
#include <set>

#include "bridge_fixture.h"

namespace command {
namespace {

namespace fs = std::filesystem;

class Listing : public Bridge {
 protected:
  // Every name of a remote listing, and the batch sizes it came in.
  struct Result {
    // A set, because the tests compare which names arrive and not their order; a name delivered
    // twice would not show here.
    std::set<std::string> names;
    // Counts from the batch calls alone: the entry from find-first is in names but in no batch,
    // and it gets no state either.
    std::vector<DWORD> batches;
    std::map<std::string, BYTE> states;
  };
  // The folder must end in a backslash, since the pattern is made by appending *.* to it. A batch
  // call that fails ends the loop quietly, so a caller notices it through missing names or
  // batches.
  Result List(const std::string& folder, bool withStates) {
    Result result;
    WIN32_FIND_DATAA record{};
    const DWORD handle = USBCMD_FindFirstFile((folder + "*.*").c_str(), &record);
    EXPECT_NE(handle, USBCMD_INVALID_FIND);
    result.names.insert(record.cFileName);
    std::vector<WIN32_FIND_DATAA> batch(60);
    std::vector<BYTE> states(60);
    // The starting 60 just lets the loop begin. A full batch means more may follow, so with
    // exactly 60 entries left a further call is made and batches ends in 0.
    for (DWORD count = 60; count == 60;) {
      const BOOL ok = withStates
                          ? USBCMD_FindNextNStates(handle, 60, &count, batch.data(), folder.c_str(), states.data())
                          : USBCMD_FindNextNFiles(handle, 60, &count, batch.data());
      if (!ok) break;
      result.batches.push_back(count);
      for (DWORD i = 0; i < count; ++i) {
        result.names.insert(batch[i].cFileName);
        if (withStates) result.states[batch[i].cFileName] = states[i];
      }
    }
    USBCMD_FindClose(handle);
    return result;
  }
};

TEST_F(Listing, ABatchWithThreeLeftReturnsThreeThenNone) {
  fs::create_directories(OnB("four"));
  for (const char* name : {"a", "b", "c", "d"}) std::ofstream(OnB("four") / name);
  WIN32_FIND_DATAA record{}, batch[60];
  const DWORD all = USBCMD_FindFirstFile("C:\\four\\*", &record);
  ASSERT_NE(all, USBCMD_INVALID_FIND);
  while (std::strcmp(record.cFileName, "a") != 0) ASSERT_TRUE(USBCMD_FindNextFile(all, &record));
  // A value no batch of 60 can return, so a call that succeeds without setting count is caught.
  DWORD count = 99;
  ASSERT_TRUE(USBCMD_FindNextNFiles(all, 60, &count, batch));
  EXPECT_EQ(count, 3u);
  ASSERT_TRUE(USBCMD_FindNextNFiles(all, 60, &count, batch));
  EXPECT_EQ(count, 0u);
  USBCMD_FindClose(all);
}

TEST_F(Listing, LongNamesAreAllListedInPacketsThatFit) {
  fs::create_directories(OnB("long/sub"));
  std::set<std::string> expected{".", "..", "sub"};
  for (int i = 0; i < 60; ++i) {
    std::string name = std::to_string(i) + std::string(250, 'n');
    name.resize(250);
    std::ofstream(OnB("long") / name);
    expected.insert(name);
  }
  for (bool withStates : {false, true}) {
    pcs.hooksB()->ClearLog();
    const Result result = List("C:\\long\\", withStates);
    EXPECT_EQ(result.names, expected) << withStates;
    // The folder has 63 entries: 60 files, sub, "." and "..". Find-first takes one and leaves 62,
    // hence 60 and 2. A 250-letter name needs at least 36 + 251 = 287 bytes, so a 6144-byte reply
    // holds at most 21 of them and one batch of 60 spans several replies.
    EXPECT_EQ(result.batches, (std::vector<DWORD>{60, 2})) << "a batch cut short for room is not the end";
    std::uint32_t longest = 0;
    for (const auto& entry : pcs.hooksB()->Log()) longest = std::max(longest, entry.length);
    EXPECT_LE(longest, 6144u);
  }
}

TEST_F(Listing, FolderStatesFollowTheBackslashRule) {
  fs::create_directories(OnB("tree/withsub/inner"));
  fs::create_directories(OnB("tree/bare"));
  std::ofstream(OnB("tree/file"));
  // The second folder ends in two backslashes and must give the same states as the first.
  for (const std::string folder : {"C:\\tree\\", "C:\\tree\\\\"}) {
    const Result result = List(folder, true);
    ASSERT_EQ(result.names.size(), 5u) << folder;
    EXPECT_EQ(result.states.at("bare"), 0) << folder;
    EXPECT_EQ(result.states.at("file"), 0) << folder;
    EXPECT_EQ(result.states.at("withsub"), 1) << folder;
  }
  EXPECT_TRUE(USBCMD_FolderInside("C:\\"));
  EXPECT_TRUE(USBCMD_FolderInside("C:\\tree\\"));
  EXPECT_FALSE(USBCMD_FolderInside("C:\\tree\\bare"));
}

}  // namespace
}  // namespace command
