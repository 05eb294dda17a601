/*
 * Checks each request from the caller's side: what the USBCMD call returns, which error it leaves
 * and what changed on the disks. Most of the work is one table of calls run against a folder tree
 * that is rebuilt before each case, so a case never depends on the one before. Separate tests
 * cover what the table cannot: the events B's callback sees, searches that outlive a connection or
 * reach the limit, links inside a tree, and whole files sent both ways. Effects are read straight
 * from the folders that stand for the drives, not back through the bridge.
 */
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

#include "bridge_fixture.h"

namespace command {
namespace {

namespace fs = std::filesystem;

constexpr DWORD kAnyHandle = 0xABCDEF01;  // expected result: a find handle, whatever its value

// B's C: holds dir\f.txt ("hello"), dir\sub\, leaf\only.txt, empty\ and the file afile.
class Requests : public Bridge {
 protected:
  // Removes whatever a table case may have left, including new, copy.txt and moved.txt, before
  // building the tree again. A case that creates another name has to add it to this list, or the
  // name stays for the cases after it.
  void MakeTree() {
    for (const char* name : {"dir", "leaf", "empty", "afile", "new", "copy.txt", "moved.txt"}) {
      fs::remove_all(OnB(name));
    }
    fs::create_directories(OnB("dir/sub"));
    fs::create_directories(OnB("leaf"));
    fs::create_directories(OnB("empty"));
    std::ofstream(OnB("dir/f.txt")) << "hello";
    std::ofstream(OnB("leaf/only.txt")) << "1234567";
    std::ofstream(OnB("afile")) << "x";
    // This one is on A: the case with a missing source expects that no got.txt appears, so an
    // earlier copy must be gone.
    fs::remove(pcs.driveA() / "got.txt");
  }
};

TEST_F(Requests, EveryCodeWorksAndFailuresCarryThePeersError) {
  WIN32_FIND_DATAA found{};
  const auto findFirst = [&](const char* pattern) { return USBCMD_FindFirstFile(pattern, &found); };
  // Opens a search and hands its handle to the given step. If the search cannot be opened the
  // result is 0, which fails the case instead of trying the step on an invalid handle.
  const auto withSearch = [&](auto then) {
    const DWORD handle = USBCMD_FindFirstFile("C:\\dir\\*.*", &found);
    return handle == USBCMD_INVALID_FIND ? DWORD(0) : DWORD(then(handle));
  };
  // The total goes in as start and comes back with the tree added. For dir that is 10 + 5 bytes of
  // "hello" = 15. For leaf, 0xFFFFFFFC + 7 would wrap round to 3, so the total has to stop at
  // 0xFFFFFFFF. 0xDEAD marks a failed call, as 0 could be a real size.
  const auto sizeOf = [&](const char* path, const char* name, DWORD start) -> DWORD {
    WIN32_FIND_DATAA item{};
    item.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    std::strcpy(item.cFileName, name);
    DWORD total = start;
    return USBCMD_CalcTheFileSize(path, path, &item, &total) ? total : 0xDEAD;
  };
  // 303 letters, past the 259 a path may have.
  const std::string longPath = "C:\\" + std::string(300, 'a');
  struct Case {
    const char* what;
    std::function<DWORD()> call;
    DWORD result, error;
    // Cases that give no effect are judged by result and error alone.
    std::function<bool()> effect = [] { return true; };
  };
  // The number in front of each name is the request code. Drives come back as a bit mask, where
  // 0x4 is C:. A result of 0 is not always a fault: an existing folder without sub-folders answers
  // 0 with ERROR_NO_MORE_FILES, and an unmapped drive is a successful answer with error 0.
  const Case cases[] = {
      {"0 drives", [] { return USBCMD_GetLogicalDrives(); }, 0x4, 0},
      {"1 drive type", [] { return USBCMD_GetDriveType("C:\\"); }, DRIVE_FIXED, 0},
      {"1 unmapped drive", [] { return USBCMD_GetDriveType("Q:\\"); }, DRIVE_NO_ROOT_DIR, 0},
      {"2 find first", [&] { return findFirst("C:\\dir\\*.*"); }, kAnyHandle, 0},
      {"2 find first of a missing file", [&] { return findFirst("C:\\dir\\nothing.txt"); }, USBCMD_INVALID_FIND,
       ERROR_FILE_NOT_FOUND},
      {"3 find next", [&] { return withSearch([&](DWORD h) { return USBCMD_FindNextFile(h, &found); }); }, 1, 0},
      {"3 unknown handle", [&] { return USBCMD_FindNextFile(777, &found); }, 0, ERROR_INVALID_HANDLE},
      {"4 find close", [&] { return withSearch([](DWORD h) { return USBCMD_FindClose(h); }); }, 1, 0},
      {"4 unknown handle", [] { return USBCMD_FindClose(777); }, 0, ERROR_INVALID_HANDLE},
      {"5 folder inside", [] { return USBCMD_FolderInside("C:\\dir"); }, 1, 0},
      {"5 no sub-folder", [] { return USBCMD_FolderInside("C:\\leaf"); }, 0, ERROR_NO_MORE_FILES},
      {"6 create folder", [] { return USBCMD_CreateFolder("C:\\new"); }, 1, 0,
       [&] { return fs::is_directory(OnB("new")); }},
      {"6 folder exists", [] { return USBCMD_CreateFolder("C:\\dir"); }, 0, ERROR_ALREADY_EXISTS},
      {"6 a file has the name", [] { return USBCMD_CreateFolder("C:\\afile"); }, 0, ERROR_ALREADY_EXISTS},
      {"7 read file", [] { return USBCMD_ReadFile("C:\\dir\\f.txt", "C:\\got.txt"); }, 1, 0,
       [&] { return transfer::testing::ReadHostFile(pcs.driveA() / "got.txt") == "hello"; }},
      {"7 missing source", [] { return USBCMD_ReadFile("C:\\dir\\none", "C:\\got.txt"); }, 0, ERROR_FILE_NOT_FOUND,
       [&] { return !fs::exists(pcs.driveA() / "got.txt"); }},
      {"8 copy", [] { return USBCMD_RemoteToRemote("C:\\dir\\f.txt", "C:\\copy.txt"); }, 1, 0,
       [&] { return transfer::testing::ReadHostFile(OnB("copy.txt")) == "hello"; }},
      {"8 missing source", [] { return USBCMD_RemoteToRemote("C:\\none", "C:\\copy.txt"); }, 0,
       ERROR_FILE_NOT_FOUND},
      {"9 delete", [] { return USBCMD_DeleteFile("C:\\dir\\f.txt"); }, 1, 0,
       [&] { return !fs::exists(OnB("dir/f.txt")); }},
      {"9 missing", [] { return USBCMD_DeleteFile("C:\\none"); }, 0, ERROR_FILE_NOT_FOUND},
      {"9 wildcard", [] { return USBCMD_DeleteFile("C:\\dir\\*.txt"); }, 0, ERROR_INVALID_NAME,
       [&] { return fs::exists(OnB("dir/f.txt")); }},
      {"9 path too long", [&] { return USBCMD_DeleteFile(longPath.c_str()); }, 0, ERROR_FILENAME_EXCED_RANGE},
      {"10 remove folder", [] { return USBCMD_RemoveDirectory("C:\\empty"); }, 1, 0,
       [&] { return !fs::exists(OnB("empty")); }},
      {"10 not empty", [] { return USBCMD_RemoveDirectory("C:\\dir"); }, 0, ERROR_DIR_NOT_EMPTY},
      {"11 tree size", [&] { return sizeOf("C:\\dir", "dir", 10); }, 15, 0},
      {"11 total stops at the top", [&] { return sizeOf("C:\\leaf", "leaf", 0xFFFFFFFC); }, 0xFFFFFFFF, 0},
      {"11 missing folder", [&] { return sizeOf("C:\\none", "none", 0); }, 0xDEAD, ERROR_PATH_NOT_FOUND},
      {"14 begin session", [] { return USBCMD_BeginSession(); }, 1, 0},
      {"15 end session", [] { return USBCMD_EndSession(); }, 1, 0},
      {"16 refresh", [] { return USBCMD_RefreshDirectory(0x11, "C:\\dir", "sub"); }, 1, 0},
      {"17 attributes", [] { return USBCMD_SetFileAttributes("C:\\afile", FILE_ATTRIBUTE_HIDDEN); }, 1, 0},
      {"17 missing", [] { return USBCMD_SetFileAttributes("C:\\none", FILE_ATTRIBUTE_HIDDEN); }, 0,
       ERROR_FILE_NOT_FOUND},
      {"18 move", [] { return USBCMD_MoveFile("C:\\afile", "C:\\moved.txt"); }, 1, 0,
       [&] { return fs::exists(OnB("moved.txt")) && !fs::exists(OnB("afile")); }},
      {"18 missing", [] { return USBCMD_MoveFile("C:\\none", "C:\\moved.txt"); }, 0, ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    MakeTree();
    const DWORD result = c.call();
    // The table's value is tested here, not the call's: find handles cannot be known ahead, so any
    // handle except the invalid one passes.
    if (c.result == kAnyHandle) {
      EXPECT_NE(result, USBCMD_INVALID_FIND) << c.what;
    } else {
      EXPECT_EQ(result, c.result) << c.what;
    }
    // Checked after successes too: many cases follow a failed one, so a success that left the old
    // error standing would be caught.
    EXPECT_EQ(USBCMD_GetLastError(), c.error) << c.what;
    EXPECT_TRUE(c.effect()) << c.what;
  }
}

// What B's callback saw of the session requests, and when.
std::mutex seenMutex;
// Shared by the callback and the test; both take seenMutex before touching it.
std::vector<std::string> seen;
// Turns each event into a line of text. The refresh strings are copied at once, so nothing is kept
// that points into param, and param is read for no other event.
void SessionCallback(DWORD event, void* param) {
  std::lock_guard lock(seenMutex);
  if (event == USBCMD_EVENT_REFRESH_DIRECTORY) {
    const auto* info = static_cast<const USBCMD_REFRESH_INFO*>(param);
    seen.push_back("9 " + std::to_string(*info->changeCode) + " " + info->path + " " + info->name);
  } else {
    seen.push_back(std::to_string(event));
  }
}

class Sessions : public Bridge {
 protected:
  // Binds both ends here because B needs SessionCallback from the start.
  void SetUp() override {
    ASSERT_TRUE(Bind(pcs.a()));
    ASSERT_TRUE(Bind(pcs.b(), SessionCallback));
    ASSERT_TRUE(WaitForEvent(pcs.a(), USBCMD_EVENT_PEER_EXIST));
    onA.emplace(pcs.a());
  }
};

TEST_F(Sessions, ThePeerHearsOfSessionsAndRefreshesBeforeTheRequestReturns) {
  const auto last = [] {
    std::lock_guard lock(seenMutex);
    // Just the newest event counts, so others from connecting do not matter. An empty list gives
    // an empty string, which fails the comparison cleanly.
    return seen.empty() ? std::string() : seen.back();
  };
  ASSERT_TRUE(USBCMD_BeginSession());
  // There is no waiting before this check: B's callback must have run by the time the request
  // returns, and a callback run later would make the test fail.
  EXPECT_EQ(last(), "7");
  ASSERT_TRUE(USBCMD_RefreshDirectory(0x21, "C:\\from", "target"));
  // The change code is written in decimal, so 0x21 appears as 33.
  EXPECT_EQ(last(), "9 33 C:\\from target");
  ASSERT_TRUE(USBCMD_EndSession());
  EXPECT_EQ(last(), "8");
}

TEST_F(Requests, APeersFindHandlesCloseWhenThePeerQuits) {
  MakeTree();
  WIN32_FIND_DATAA found;
  const DWORD handle = USBCMD_FindFirstFile("C:\\dir\\*.*", &found);
  ASSERT_NE(handle, USBCMD_INVALID_FIND);
  transfer::UnplugCable(pcs.a(), 1);
  // B must notice the loss before the cable goes back in, since that is the moment it closes the
  // handles.
  ASSERT_TRUE(WaitForEvent(pcs.b(), USBCMD_EVENT_PEER_QUIT));
  transfer::PlugCable(pcs.a(), 1);
  ASSERT_TRUE(WaitForEvent(pcs.a(), USBCMD_EVENT_PEER_EXIST, 2));
  EXPECT_FALSE(USBCMD_FindNextFile(handle, &found));
  // This error comes from B, so the link works again and it is the old handle that is no longer
  // known.
  EXPECT_EQ(USBCMD_GetLastError(), ERROR_INVALID_HANDLE);
}

// Each open search holds a folder open on the peer: past 256 the peer refuses more.
TEST_F(Requests, APeerHoldsAtMost256SearchesOpen) {
  MakeTree();
  WIN32_FIND_DATAA found;
  std::vector<DWORD> handles;
  // Needs the whole allowance, so a search left open earlier would stop the loop before 256.
  for (int i = 0; i < 256; ++i) {
    handles.push_back(USBCMD_FindFirstFile("C:\\dir\\*.*", &found));
    ASSERT_NE(handles.back(), USBCMD_INVALID_FIND) << i;
  }
  EXPECT_EQ(USBCMD_FindFirstFile("C:\\dir\\*.*", &found), USBCMD_INVALID_FIND);
  EXPECT_EQ(USBCMD_GetLastError(), ERROR_NO_MORE_SEARCH_HANDLES);
  ASSERT_TRUE(USBCMD_FindClose(handles.back()));
  EXPECT_NE(USBCMD_FindFirstFile("C:\\dir\\*.*", &found), USBCMD_INVALID_FIND) << "a closed search makes room";
}

TEST_F(Requests, TreeSizesNeverFollowLinks) {
  MakeTree();
  transfer::testing::WritePatternFile(pcs.pcB().folder() / "outside" / "big.bin", 100000);
  // The link sits in the measured tree but its target lies outside it. Following the link would
  // add 100000 bytes to the 5 of f.txt.
  fs::create_directory_symlink(pcs.pcB().folder() / "outside", OnB("dir/link"));
  WIN32_FIND_DATAA item{};
  item.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
  DWORD total = 0;
  ASSERT_TRUE(USBCMD_CalcTheFileSize("C:\\dir", "C:\\dir", &item, &total));
  EXPECT_LT(total, 100000u);
}

TEST_F(Requests, PushesAndPullsWholeFiles) {
  MakeTree();
  transfer::testing::WritePatternFile(pcs.driveA() / "up.bin", 300000, 9);
  // USBCMD_WriteFile takes the find record of the source file, so A first looks the file up on its
  // own drive.
  WIN32_FIND_DATAA record{};
  HANDLE search = FindFirstFileA("C:\\up.bin", &record);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  FindClose(search);
  ASSERT_TRUE(USBCMD_WriteFile("C:\\up.bin", "C:\\dir\\up.bin", &record));
  EXPECT_EQ(transfer::testing::ReadHostFile(OnB("dir/up.bin")),
            transfer::testing::ReadHostFile(pcs.driveA() / "up.bin"));
  EXPECT_FALSE(USBCMD_WriteFile("C:\\up.bin", "C:\\missing\\up.bin", &record));
  // A push that fails gives the bridge's own error here, not a Win32 error from B as the table's
  // requests do.
  EXPECT_EQ(USBCMD_GetLastError(), USBCMD_ERR_SEND);
  EXPECT_EQ(USBCMD_ReadFile("C:\\dir\\up.bin", "C:\\back.bin"), 1u);
  EXPECT_EQ(transfer::testing::ReadHostFile(pcs.driveA() / "back.bin"),
            transfer::testing::ReadHostFile(pcs.driveA() / "up.bin"));
}

}  // namespace
}  // namespace command
