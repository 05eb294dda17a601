// File and folder calls: handles, dispositions, read-only, copy, move, remove, attributes, times.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <optional>

#include "file_test_support.h"
#include "testing/temp_machine.h"

namespace fs = std::filesystem;

namespace {

using FilesTest = suite::MachineTest;

// Makes a single read of at most 64 bytes, so the tests keep their contents shorter than that. A
// file that cannot be opened gives a marker text, which then fails the caller's comparison and
// shows up in its message.
std::string ReadAll(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "(cannot open)";
  std::string text(64, '\0');
  DWORD got = 0;
  ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &got, nullptr);
  CloseHandle(file);
  return text.substr(0, got);
}

// Opens with the default CREATE_ALWAYS, so earlier content is replaced. A failed ASSERT leaves
// only this helper; the calling test carries on.
void WriteAll(const char* path, const std::string& text) {
  HANDLE file = OpenForWriting(path);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  DWORD put = 0;
  ASSERT_TRUE(WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &put, nullptr));
  EXPECT_EQ(put, text.size());
  CloseHandle(file);
}

TEST_F(FilesTest, WriteSeekTruncateAndReadBack) {
  HANDLE file = OpenForWriting("C:\\io.bin");
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(file, "hello world", 11, &done, nullptr));
  // SetEndOfFile cuts at the file pointer, so seeking to 5 first turns "hello world" into "hello".
  EXPECT_EQ(SetFilePointer(file, 5, nullptr, FILE_BEGIN), 5u);
  ASSERT_TRUE(SetEndOfFile(file));
  EXPECT_EQ(GetFileSize(file, nullptr), 5u);
  // Two back from the new end, 5, is 3; the read from there gets "lo" and leaves the pointer at 5.
  EXPECT_EQ(SetFilePointer(file, -2, nullptr, FILE_END), 3u);
  char text[8] = {};
  ASSERT_TRUE(ReadFile(file, text, sizeof text, &done, nullptr));
  EXPECT_EQ(std::string(text, done), "lo");
  ASSERT_TRUE(ReadFile(file, text, sizeof text, &done, nullptr));  // at the end: success, nothing read
  EXPECT_EQ(done, 0u);
  // From position 5, ten back would be -5, before the start of the file, so the move is refused.
  EXPECT_EQ(SetFilePointer(file, -10, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  EXPECT_TRUE(FlushFileBuffers(file));
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ(ReadHostFile(pc.driveC() / "io.bin"), "hello");
}

TEST_F(FilesTest, CreationDispositions) {
  WriteHostFile(pc.driveC() / "old.txt", "old");
  // The rows run in order and share their files: old.txt keeps "old" until CREATE_ALWAYS empties
  // it, and new1.txt must still be absent at its second row. A null contentAfter skips the content
  // check.
  const struct {
    const char* path;
    DWORD disposition;
    bool opens;
    DWORD error;
    const char* contentAfter;
  } cases[] = {
      {"C:\\old.txt", CREATE_NEW, false, ERROR_FILE_EXISTS, "old"},
      {"C:\\old.txt", OPEN_EXISTING, true, ERROR_SUCCESS, "old"},
      {"C:\\old.txt", OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, "old"},
      {"C:\\old.txt", CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, ""},
      {"C:\\new1.txt", OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
      {"C:\\new1.txt", TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
      {"C:\\new2.txt", OPEN_ALWAYS, true, ERROR_SUCCESS, ""},
      {"C:\\new3.txt", CREATE_NEW, true, ERROR_SUCCESS, ""},
      {"C:\\WINDOWS", OPEN_EXISTING, false, ERROR_ACCESS_DENIED, nullptr},
      {"C:\\old.txt", 0, false, ERROR_INVALID_PARAMETER, nullptr},
  };
  for (const auto& c : cases) {
    // A value that no row expects, so the check below also shows that a successful open sets the
    // last error: ERROR_ALREADY_EXISTS when OPEN_ALWAYS or CREATE_ALWAYS met a file, ERROR_SUCCESS
    // otherwise.
    SetLastError(12345);
    HANDLE file = OpenForWriting(c.path, c.disposition);
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens) << c.path << " " << c.disposition;
    EXPECT_EQ(GetLastError(), c.error) << c.path << " " << c.disposition;
    // Closed before ReadAll opens the same path, because OpenForWriting asks for no sharing.
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (c.contentAfter) {
      EXPECT_EQ(ReadAll(c.path), c.contentAfter) << c.path << " " << c.disposition;
    }
  }
}

TEST_F(FilesTest, ReadOnlyFilesAreNotChanged) {
  WriteHostFile(pc.driveC() / "ro.txt", "keep");
  WriteHostFile(pc.driveC() / "other.txt", "other");
  ASSERT_TRUE(SetFileAttributesA("C:\\ro.txt", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesA("C:\\ro.txt"), FILE_ATTRIBUTE_READONLY);
  // The attribute has to reach the host as well: the owner's write permission is gone from the
  // file itself.
  EXPECT_EQ(fs::status(pc.driveC() / "ro.txt").permissions() & fs::perms::owner_write, fs::perms::none);

  EXPECT_FALSE(DeleteFileA("C:\\ro.txt"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(OpenForWriting("C:\\ro.txt", OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // CREATE_ALWAYS would empty the file, so the refusal must come before any truncation; the "keep"
  // read further down proves that it did.
  EXPECT_EQ(OpenForWriting("C:\\ro.txt", CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(CopyFileA("C:\\other.txt", "C:\\ro.txt", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadAll("C:\\ro.txt"), "keep");  // reading is still allowed

  // Setting NORMAL clears read-only, and the delete refused above now goes through.
  ASSERT_TRUE(SetFileAttributesA("C:\\ro.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(DeleteFileA("C:\\ro.txt"));
  EXPECT_FALSE(fs::exists(pc.driveC() / "ro.txt"));
}

TEST_F(FilesTest, CopyWithAndWithoutFailIfExists) {
  WriteAll("C:\\src.txt", "source");
  WriteAll("C:\\dst.txt", "target");
  ASSERT_TRUE(SetFileAttributesA("C:\\src.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  // The write time is set last, through a separate handle, since writing the content afterwards
  // would move it on again.
  HANDLE file = CreateFileA("C:\\src.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  const FILETIME past{0x12345600, 0x01C00000};  // some time in 1996
  ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &past));
  CloseHandle(file);

  EXPECT_FALSE(CopyFileA("C:\\src.txt", "C:\\dst.txt", TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(ReadAll("C:\\dst.txt"), "target");

  // One copy replaces a file and the other makes one; both must carry over content, attributes and
  // write time, so the loop checks them alike.
  ASSERT_TRUE(CopyFileA("C:\\src.txt", "C:\\dst.txt", FALSE));
  ASSERT_TRUE(CopyFileA("C:\\src.txt", "C:\\fresh.txt", TRUE));
  for (const char* copy : {"C:\\dst.txt", "C:\\fresh.txt"}) {
    EXPECT_EQ(ReadAll(copy), "source");
    EXPECT_EQ(GetFileAttributesA(copy), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE) << copy;
    const WIN32_FIND_DATAA data = FindOne(copy);
    EXPECT_EQ(CompareFileTime(&data.ftLastWriteTime, &past), 0) << copy;
  }
  // Source and target are one file here: emptying the target before noticing that would lose the
  // content, which is why it is read again.
  EXPECT_FALSE(CopyFileA("C:\\src.txt", "C:\\src.txt", FALSE));
  EXPECT_EQ(ReadAll("C:\\src.txt"), "source");
  // A missing source and a missing target folder are told apart by their errors: file not found
  // for the first, path not found for the second.
  EXPECT_FALSE(CopyFileA("C:\\missing.txt", "C:\\x.txt", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(CopyFileA("C:\\src.txt", "C:\\nofolder\\x.txt", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(FilesTest, MoveNeverReplacesAndMovesFolders) {
  WriteAll("C:\\a.txt", "a");
  WriteAll("C:\\b.txt", "b");
  // Unlike CopyFileA, MoveFileA has no flag to allow replacing; both files must come through the
  // refusal unchanged.
  EXPECT_FALSE(MoveFileA("C:\\a.txt", "C:\\b.txt"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(ReadAll("C:\\a.txt"), "a");
  EXPECT_EQ(ReadAll("C:\\b.txt"), "b");

  ASSERT_TRUE(MoveFileA("C:\\a.txt", "C:\\A.TXT"));  // a change of case renames the entry itself
  // The search ignores case, so it would also find a leftover "a.txt"; exactly two names show that
  // the entry was renamed and not doubled.
  EXPECT_EQ(ListNames("C:\\?.TXT"), (std::vector<std::string>{"A.TXT", "b.txt"}));

  ASSERT_TRUE(CreateDirectoryA("C:\\folder", nullptr));
  ASSERT_TRUE(CreateDirectoryA("C:\\folder\\inner", nullptr));
  WriteAll("C:\\folder\\inner\\f.txt", "f");
  // Set on a file two levels down, to show that attributes inside a moved folder travel with it
  // and not just those of the folder named in the call.
  ASSERT_TRUE(SetFileAttributesA("C:\\folder\\inner\\f.txt", FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(MoveFileA("C:\\folder", "C:\\WINDOWS\\moved"));
  EXPECT_EQ(GetFileAttributesA("C:\\folder"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(ReadAll("C:\\WINDOWS\\moved\\inner\\f.txt"), "f");
  EXPECT_EQ(FindOne("C:\\WINDOWS\\moved\\inner\\f.txt").dwFileAttributes, FILE_ATTRIBUTE_SYSTEM);

  // A folder cannot move into its own subtree. Only the failure is checked here, not which error
  // it gives.
  EXPECT_FALSE(MoveFileA("C:\\WINDOWS", "C:\\WINDOWS\\moved\\inside"));
  EXPECT_FALSE(MoveFileA("C:\\missing", "C:\\x"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(MoveFileA("C:\\b.txt", "C:\\nofolder\\b.txt"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(FilesTest, FoldersAreMadeOnceAndRemovedOnlyWhenEmpty) {
  ASSERT_TRUE(CreateDirectoryA("C:\\dir", nullptr));
  // Names are looked up without regard to case, so "DIR" is the folder just made as "dir".
  EXPECT_FALSE(CreateDirectoryA("C:\\DIR", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateDirectoryA("C:\\", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  WriteAll("C:\\dir\\f.txt", "f");
  // The folder still holds f.txt; the same call succeeds further down, once that file is deleted.
  EXPECT_FALSE(RemoveDirectoryA("C:\\dir"));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  // Each call refuses the other's kind of entry with its own error: ERROR_DIRECTORY for removing a
  // file as a folder, ERROR_ACCESS_DENIED for deleting a folder as a file.
  EXPECT_FALSE(RemoveDirectoryA("C:\\dir\\f.txt"));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_FALSE(DeleteFileA("C:\\dir"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(RemoveDirectoryA("C:\\"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  ASSERT_TRUE(DeleteFileA("C:\\dir\\f.txt"));
  EXPECT_TRUE(RemoveDirectoryA("C:\\dir"));
  EXPECT_FALSE(RemoveDirectoryA("C:\\dir"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FilesTest, AttributesRoundTrip) {
  WriteAll("C:\\f.txt", "x");
  ASSERT_TRUE(CreateDirectoryA("C:\\d", nullptr));
  // The rows run in order on the same two entries, so each also shows that a set replaces the
  // earlier attributes instead of adding to them. A folder reads back with
  // FILE_ATTRIBUTE_DIRECTORY although no row sets it.
  const struct {
    const char* path;
    DWORD set;
    DWORD read;
  } cases[] = {
      {"C:\\f.txt", FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN},
      {"C:\\f.txt", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE},
      {"C:\\f.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM,
       FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
      {"C:\\f.txt", FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_NORMAL},
      {"C:\\f.txt", FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_ARCHIVE},
      {"C:\\d", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
      {"C:\\d", FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_DIRECTORY},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(SetFileAttributesA(c.path, c.set)) << c.path << " " << c.set;
    EXPECT_EQ(GetFileAttributesA(c.path), c.read) << c.path << " " << c.set;
    // The search record must agree with the direct query.
    EXPECT_EQ(FindOne(c.path).dwFileAttributes, c.read) << c.path << " " << c.set;
  }
  EXPECT_FALSE(SetFileAttributesA("C:\\missing", FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FilesTest, TimesRoundTrip) {
  HANDLE file = OpenForWriting("C:\\t.txt");
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The third field is the day of the week, which the conversion ignores; the rest reads 14 July
  // 2003, 09:30:15.250.
  SYSTEMTIME when{2003, 7, 0, 14, 9, 30, 15, 250};
  FILETIME written{}, accessed{};
  ASSERT_TRUE(SystemTimeToFileTime(&when, &written));
  // A year's difference between the two times makes a mix-up of access and write time visible in
  // the checks.
  when.wYear = 2004;
  ASSERT_TRUE(SystemTimeToFileTime(&when, &accessed));
  // The null first time leaves the creation time as it is.
  ASSERT_TRUE(SetFileTime(file, nullptr, &accessed, &written));
  FILETIME readAccess{}, readWrite{};
  ASSERT_TRUE(GetFileTime(file, nullptr, &readAccess, &readWrite));
  EXPECT_EQ(CompareFileTime(&readWrite, &written), 0);
  EXPECT_EQ(CompareFileTime(&readAccess, &accessed), 0);
  CloseHandle(file);
  // Looked up by name after the handle is closed, so the time must be stored with the file and not
  // just with the handle.
  const WIN32_FIND_DATAA data = FindOne("C:\\t.txt");
  EXPECT_EQ(CompareFileTime(&data.ftLastWriteTime, &written), 0);

  // Setting times needs write access on the handle; one opened with GENERIC_READ alone is refused.
  HANDLE readOnly = CreateFileA("C:\\t.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_FALSE(SetFileTime(readOnly, nullptr, nullptr, &written));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(readOnly);
}

TEST_F(FilesTest, SparseFileOverFourGigabytesReportsItsFullSize) {
  HANDLE file = OpenForWriting("C:\\big.bin");
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The high part counts units of 4 GiB: 1 with a low part of 0x10 is position 4294967312, and the
  // new high part comes back in the same variable.
  LONG high = 1;
  EXPECT_EQ(SetFilePointer(file, 0x10, &high, FILE_BEGIN), 0x10u);
  EXPECT_EQ(high, 1);
  // Extends the file to the pointer without writing data, so the test need not fill four
  // gigabytes.
  ASSERT_TRUE(SetEndOfFile(file));
  DWORD sizeHigh = 0;
  EXPECT_EQ(GetFileSize(file, &sizeHigh), 0x10u);
  EXPECT_EQ(sizeHigh, 1u);
  // Without a high part a position beyond 32 bits cannot be given back.
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CloseHandle(file);
  // The search record splits the size the same way, into a high part of 1 and a low part of 0x10.
  const WIN32_FIND_DATAA data = FindOne("C:\\big.bin");
  EXPECT_EQ(data.nFileSizeHigh, 1u);
  EXPECT_EQ(data.nFileSizeLow, 0x10u);
}

TEST_F(FilesTest, InvalidHandlesAreRefused) {
  WIN32_FIND_DATAA data{};
  HANDLE search = FindFirstFileA("C:\\*", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  HANDLE file = OpenForWriting("C:\\h.txt");
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Opened and closed after the other two, and nothing is opened later in the test, so no live
  // handle can take over its value.
  HANDLE closed = OpenForWriting("C:\\closed.txt");
  CloseHandle(closed);

  char buffer[4] = {};
  DWORD done = 0;
  // Covers null, the invalid value, a number not obtained from any call, a closed handle, and a
  // live handle of the wrong kind: file calls must refuse a search.
  for (HANDLE handle : {HANDLE{nullptr}, INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(0x7654320), closed, search}) {
    // Cleared so that the first check cannot pass on an error left by the previous handle.
    SetLastError(0);
    EXPECT_FALSE(ReadFile(handle, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(WriteFile(handle, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetFileSize(handle, nullptr), INVALID_FILE_SIZE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(SetFilePointer(handle, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetEndOfFile(handle));
    EXPECT_FALSE(GetFileTime(handle, nullptr, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  // The reverse of the loop above: here the live handle of the wrong kind is a file, which the
  // find calls must refuse.
  for (HANDLE handle : {HANDLE{nullptr}, INVALID_HANDLE_VALUE, closed, file}) {
    EXPECT_FALSE(FindNextFileA(handle, &data));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FindClose(handle));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  EXPECT_FALSE(CloseHandle(closed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // The refused calls must not have closed or damaged the live handles, so each still closes
  // through its proper call.
  EXPECT_TRUE(FindClose(search));
  EXPECT_TRUE(CloseHandle(file));
}

// A machine whose folder C:\SHM lives on another host file system, where the host has one.
class OtherFileSystemTest : public suite::MachineTest {
 protected:
  // Builds a second machine from the fixture's settings plus one mount. Each early return leaves
  // scope_ empty, which is the sign for a test to skip.
  OtherFileSystemTest() {
    std::string pattern = "/dev/shm/win32-files-XXXXXX";
    struct stat here {}, there {};
    // mkdtemp fills in the X's in place, so the path is stored in other_ only once it names a real
    // folder.
    if (!mkdtemp(pattern.data())) return;
    other_ = pattern;
    // Equal device numbers mean one file system, where a move could be a plain rename and the test
    // would prove nothing. other_ is already set, so the destructor still removes the folder.
    if (stat(other_.c_str(), &there) != 0 || stat(pc.folder().c_str(), &here) != 0 || here.st_dev == there.st_dev) return;
    win32::MachineSettings settings = pc.settings();
    settings.mounts["C:\\SHM"] = other_;
    machine_.emplace(settings);
    scope_.emplace(*machine_);
  }
  ~OtherFileSystemTest() override {
    // The scope ends while its machine still exists; machine_ itself goes only after this body has
    // run.
    scope_.reset();
    if (!other_.empty()) suite::RemoveTree(other_);
  }

  fs::path other_;
  std::optional<win32::Machine> machine_;
  // Declared after machine_, which it refers to, so that it is also destroyed first.
  std::optional<win32::MachineScope> scope_;
};

TEST_F(OtherFileSystemTest, MoveCopiesThenRemovesTheSource) {
  if (!scope_) GTEST_SKIP() << "no second host file system";
  WriteAll("C:\\a.txt", "a");
  ASSERT_TRUE(SetFileAttributesA("C:\\a.txt", FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(CreateDirectoryA("C:\\tree", nullptr));
  ASSERT_TRUE(CreateDirectoryA("C:\\tree\\sub", nullptr));
  WriteAll("C:\\tree\\sub\\g.txt", "g");
  WriteHostFile(pc.folder() / "outside" / "keep.txt", "precious");
  // A link to a folder outside the tree: a move that followed it would copy keep.txt and then
  // delete the original.
  fs::create_directory_symlink(pc.folder() / "outside", pc.driveC() / "tree" / "link");

  // The host cannot rename across file systems, so these moves must copy to the target and then
  // remove the source.
  ASSERT_TRUE(MoveFileA("C:\\a.txt", "C:\\SHM\\a.txt"));
  ASSERT_TRUE(MoveFileA("C:\\tree", "C:\\SHM\\tree"));
  EXPECT_EQ(ReadHostFile(other_ / "a.txt"), "a");
  EXPECT_EQ(GetFileAttributesA("C:\\SHM\\a.txt"), FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(ReadHostFile(other_ / "tree" / "sub" / "g.txt"), "g");
  // The link arrives as a link, not as a copy of the folder it points to.
  EXPECT_TRUE(fs::is_symlink(other_ / "tree" / "link"));
  EXPECT_FALSE(fs::exists(pc.driveC() / "a.txt"));
  EXPECT_FALSE(fs::exists(pc.driveC() / "tree"));
  EXPECT_EQ(ReadHostFile(pc.folder() / "outside" / "keep.txt"), "precious");
}

}  // namespace
