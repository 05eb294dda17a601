// SHFileOperationA: deletes and renames touch exactly the named paths; links are removed, never
// followed; anything it does not offer fails and touches nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "file_test_support.h"
#include "testing/temp_machine.h"
#include "win32/shell_fileop.h"

namespace fs = std::filesystem;

namespace {

// Runs SHFileOperationA and MoveFileExA on a small folder tree and checks what is left on disk.
// Before each test the fixture lays down files, a nested tree and a symlink that leads out of the
// drive. The tests call the Windows functions with C: paths but look at the outcome through host
// paths, so a wrong path mapping cannot hide itself. Where a call must fail, the tests also check
// that the files kept their contents.
constexpr FILEOP_FLAGS kQuiet = FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_SILENT;

class ShellFileOperation : public suite::MachineTest {
 protected:
  void SetUp() override {
    WriteHostFile(C() / "a.txt", "a");
    WriteHostFile(C() / "b.txt", "b");
    WriteHostFile(C() / "Tree" / "Sub" / "deep.txt", "d");
    WriteHostFile(outside() / "precious.txt", "p");
    // The link lies two levels down, so a recursive delete of Tree meets it on the way. A delete
    // that followed it would take precious.txt, which is outside the drive.
    fs::create_directory_symlink(outside(), C() / "Tree" / "Sub" / "link");
    fs::create_directories(C() / "Other");
  }
  fs::path C() const { return pc.driveC(); }
  fs::path outside() const { return pc.folder() / "outside"; }
  // `list` with ';' standing for each NUL.
  static int Run(UINT function, std::string from, std::string to = {}, FILEOP_FLAGS flags = kQuiet) {
    // The strings come in by value, so the separators can be swapped in place.
    // "C:\\a.txt;C:\\Tree;;" becomes two paths, each ended by a NUL, and then the empty entry that
    // closes the list.
    for (auto* list : {&from, &to})
      for (char& c : *list)
        if (c == ';') c = '\0';
    from.push_back('\0');  // a list always ends in two NULs, the string's own one included
    to.push_back('\0');
    // Value-initialised, so the fields not set below are zero or null.
    SHFILEOPSTRUCTA operation{};
    operation.wFunc = function;
    operation.pFrom = from.c_str();
    operation.pTo = to.empty() ? nullptr : to.c_str();
    operation.fFlags = flags;
    return SHFileOperationA(&operation);
  }
};

TEST_F(ShellFileOperation, DeletesFilesAndTreesButNeverThroughALink) {
  // Without write permission the file shows as read-only, and the delete must succeed all the
  // same.
  ASSERT_EQ(chmod((C() / "a.txt").c_str(), 0444), 0);
  EXPECT_EQ(Run(FO_DELETE, "C:\\a.txt;C:\\Tree;;"), 0);
  EXPECT_FALSE(fs::exists(C() / "a.txt"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(C() / "Tree")));
  EXPECT_TRUE(fs::exists(C() / "b.txt"));
  EXPECT_EQ(ReadHostFile(outside() / "precious.txt"), "p");
}

TEST_F(ShellFileOperation, ALinkNamedItselfIsRemovedAsALink) {
  EXPECT_EQ(Run(FO_DELETE, "C:\\Tree\\Sub\\link;;"), 0);
  // A plain exists would follow the link and also answer false if only its target had gone.
  // symlink_status asks about the link entry itself.
  EXPECT_FALSE(fs::exists(fs::symlink_status(C() / "Tree" / "Sub" / "link")));
  EXPECT_EQ(ReadHostFile(outside() / "precious.txt"), "p");
}

TEST_F(ShellFileOperation, RefusedRequestsTouchNothing) {
  struct Case {
    const char* why;
    UINT function;
    const char* from;
    const char* to;
    FILEOP_FLAGS flags;
  };
  // The first case names a real file ahead of a missing one, and a.txt must survive, so the list
  // has to be checked before the first delete. "a question" leaves out FOF_NOCONFIRMATION, so the
  // call would have to ask the user.
  const Case cases[] = {
      {"a missing path in the list", FO_DELETE, "C:\\a.txt;C:\\missing.txt;;", "", kQuiet},
      {"a drive root", FO_DELETE, "C:\\;;", "", kQuiet},
      {"a wildcard", FO_DELETE, "C:\\*.txt;;", "", kQuiet},
      {"outside the drive", FO_DELETE, "C:\\..\\outside;;", "", kQuiet},
      {"the recycle bin", FO_DELETE, "C:\\a.txt;;", "", kQuiet | FOF_ALLOWUNDO},
      {"a question", FO_DELETE, "C:\\a.txt;;", "", FOF_SILENT},
      {"an empty list", FO_DELETE, ";", "", kQuiet},
      {"copy", FO_COPY, "C:\\a.txt;;", "C:\\c.txt;;", kQuiet},
      {"move", FO_MOVE, "C:\\a.txt;;", "C:\\c.txt;;", kQuiet},
      {"an unknown function", 9, "C:\\a.txt;;", "C:\\c.txt;;", kQuiet},
      {"rename onto an existing name", FO_RENAME, "C:\\a.txt;;", "C:\\b.txt;;", kQuiet},
      {"rename into another folder", FO_RENAME, "C:\\a.txt;;", "C:\\Other\\a.txt;;", kQuiet},
      {"rename to a name Windows cannot hold", FO_RENAME, "C:\\a.txt;;", "C:\\a?.txt;;", kQuiet},
      {"rename of two", FO_RENAME, "C:\\a.txt;C:\\b.txt;;", "C:\\c.txt;C:\\d.txt;;", kQuiet},
      {"rename without a target", FO_RENAME, "C:\\a.txt;;", "", kQuiet},
  };
  // SetUp runs once for the whole test, so the cases share one tree and damage done by one shows
  // up in the later ones too. The first `why` printed is the case to look at.
  for (const auto& c : cases) {
    EXPECT_NE(Run(c.function, c.from, c.to, c.flags), 0) << c.why;
    EXPECT_EQ(ReadHostFile(C() / "a.txt"), "a") << c.why;
    EXPECT_EQ(ReadHostFile(C() / "b.txt"), "b") << c.why;
    EXPECT_FALSE(fs::exists(C() / "c.txt")) << c.why;
    EXPECT_TRUE(fs::exists(C() / "Tree" / "Sub" / "deep.txt")) << c.why;
  }
}

TEST_F(ShellFileOperation, AFolderHoldingANameWindowsCannotHoldKeepsThatEntry) {
  // A question mark is legal in a host file name but not in a Windows one, so no C: path can name
  // this entry.
  WriteHostFile(C() / "Tree" / "what?", "host only");
  // Tree cannot be emptied while that entry stays, so the call has to report failure.
  EXPECT_NE(Run(FO_DELETE, "C:\\Tree;;"), 0);
  EXPECT_EQ(ReadHostFile(C() / "Tree" / "what?"), "host only");
  EXPECT_EQ(ReadHostFile(outside() / "precious.txt"), "p");
}

TEST_F(ShellFileOperation, RenamesAFileOrAFolderInsideItsFolder) {
  EXPECT_EQ(Run(FO_RENAME, "C:\\a.txt;;", "C:\\renamed.txt;;"), 0);
  EXPECT_EQ(ReadHostFile(C() / "renamed.txt"), "a");
  EXPECT_EQ(Run(FO_RENAME, "C:\\Tree;;", "C:\\Forest;;"), 0);
  EXPECT_TRUE(fs::exists(C() / "Forest" / "Sub" / "deep.txt"));
  // The target matches the source when case is ignored, yet it must not be refused as an existing
  // name. The source list has no ';;' here: the NUL added by Run and the string's own one end it.
  EXPECT_EQ(Run(FO_RENAME, "C:\\b.txt", "C:\\B.TXT;;"), 0) << "a change of case only";
  EXPECT_EQ(ReadHostFile(C() / "B.TXT"), "b");
}

TEST_F(ShellFileOperation, MoveFileExReplacesAFileInOneStepButNeverAReadOnlyFileOrAFolder) {
  EXPECT_TRUE(MoveFileExA("C:\\a.txt", "C:\\b.txt", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(ReadHostFile(C() / "b.txt"), "a");
  EXPECT_FALSE(fs::exists(C() / "a.txt"));
  // The new a.txt gets different text, so the later check can tell an untouched b.txt ("a") from a
  // replaced one ("a2").
  WriteHostFile(C() / "a.txt", "a2");
  ASSERT_EQ(chmod((C() / "b.txt").c_str(), 0444), 0);
  EXPECT_FALSE(MoveFileExA("C:\\a.txt", "C:\\b.txt", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Other is an empty folder, and even so the replace flag does not let a file take its place.
  EXPECT_FALSE(MoveFileExA("C:\\a.txt", "C:\\Other", MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(MoveFileExA("C:\\a.txt", "C:\\b.txt", 0));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Three moves have been refused by now, and b.txt still holds the text from the first one.
  EXPECT_EQ(ReadHostFile(C() / "b.txt"), "a");
  EXPECT_TRUE(MoveFileExA("C:\\a.txt", "C:\\c.txt", MOVEFILE_REPLACE_EXISTING)) << "no target: a plain move";
  EXPECT_EQ(ReadHostFile(C() / "c.txt"), "a2");
}

TEST_F(ShellFileOperation, MoveFileExCarriesTheHiddenAttribute) {
  ASSERT_TRUE(SetFileAttributesA("C:\\a.txt", FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(MoveFileExA("C:\\a.txt", "C:\\b.txt", MOVEFILE_REPLACE_EXISTING));
  // The comparison is exact: the hidden bit must arrive and no other attribute may be added.
  EXPECT_EQ(GetFileAttributesA("C:\\b.txt"), FILE_ATTRIBUTE_HIDDEN);
}

}  // namespace
