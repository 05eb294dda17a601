// TFileOperator: the lists it hands the shell, the flags and operation it keeps in its record, its
// defaults, and what Execute does on this machine's files.
#include "norvalis/FileOperator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/temp_machine.h"

namespace norvalis {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The shell reads a path list up to two NULs in a row. The setter turns each semicolon into a NUL
// and appends one more, and the string's own terminator comes last. So "a;b;" is stored as a, NUL,
// b, NUL, NUL, and text without a trailing semicolon still ends in two NULs.
TEST(FileOperator, ListsEndInTwoNulsWithEverySemicolonANul) {
  struct Case {
    std::string text;
    std::string list;  // without the string's own terminating NUL
  };
  // The s suffix keeps the literal's full length; without it the string would stop at the first
  // embedded NUL.
  const Case cases[] = {{"C:\\x.txt;", "C:\\x.txt\0\0"s}, {"C:\\x.txt", "C:\\x.txt\0"s}, {"a;b;", "a\0b\0\0"s}, {"", "\0"s}};
  for (const auto& c : cases) {
    TFileOperator fileOperator;
    const char* stored = fileOperator.SetSourceFiles(c.text);
    EXPECT_EQ(fileOperator.SourceList(), c.list) << c.text;
    // Reads one position past the counted characters, where the terminator must sit: for
    // "C:\\x.txt" the list has 9 characters, so stored[9] is the second NUL.
    EXPECT_EQ(stored[c.list.size()], '\0') << c.text;
    fileOperator.SetDestinationFiles(c.text);
    EXPECT_EQ(fileOperator.DestinationList(), c.list) << c.text;
  }
}

TEST(FileOperator, FlagsTouchTheirNineBitsOnly) {
  TFileOperator fileOperator;
  fileOperator.Record().fFlags = 0xFFFF;
  // Starting from all ones shows which bits SetFlags owns: the empty set clears 0x03DF and leaves
  // 0xFC20. Bit 0x20 of that remainder is the mapping handle, which has its own setter and does
  // not show up in Flags().
  fileOperator.SetFlags({});
  EXPECT_EQ(fileOperator.Record().fFlags, 0xFC20) << "the mapping-handle bit and the unknown bits stay";
  EXPECT_TRUE(fileOperator.WantMappingHandle());
  fileOperator.SetFlags({foAllowUndo, foConfirmMouse, foFilesOnly, foMultiDestFiles, foNoConfirmation,
                         foNoConfirmMkDir, foRenameOnCollision, foSilent, foSimpleProgress});
  EXPECT_EQ(fileOperator.Record().fFlags, 0xFFFF);
  fileOperator.Record().fFlags = 0;
  fileOperator.SetFlags({foSilent});
  EXPECT_EQ(fileOperator.Record().fFlags, FOF_SILENT);
  EXPECT_EQ(fileOperator.Flags(), TFileOperationFlags{foSilent});
  fileOperator.SetWantMappingHandle(true);
  EXPECT_EQ(fileOperator.Record().fFlags, FOF_SILENT | FOF_WANTMAPPINGHANDLE);
  EXPECT_EQ(fileOperator.Flags(), TFileOperationFlags{foSilent});
}

TEST(FileOperator, OperationsMapToShellCodesAndOthersReadAsCopy) {
  TFileOperator fileOperator;
  for (const auto& [operation, code] : {std::pair{foCopy, FO_COPY}, {foDelete, FO_DELETE}, {foMove, FO_MOVE}, {foRename, FO_RENAME}}) {
    fileOperator.SetOperation(operation);
    EXPECT_EQ(fileOperator.Record().wFunc, code);
    EXPECT_EQ(fileOperator.Operation(), operation);
  }
  // The values 0 and 5 lie just outside the shell's codes 1 to 4. Record() allows direct writes,
  // so Operation() has to cope with codes that SetOperation did not put there.
  for (const UINT other : {0u, 5u, 0xFFFFu}) {
    fileOperator.Record().wFunc = other;
    EXPECT_EQ(fileOperator.Operation(), foCopy) << other;
  }
}

TEST(FileOperator, DefaultsOfANewComponentAndOfTheMainWindowsOne) {
  const TFileOperator made;
  EXPECT_EQ(made.Flags(), (TFileOperationFlags{foAllowUndo, foNoConfirmMkDir}));
  EXPECT_EQ(made.ProgressTitle, "File Operation");
  EXPECT_EQ(made.ParentForm, nullptr);
  TFileOperator fileOperator1 = MakeFileOperator1();
  // 0x214 is FOF_NOCONFIRMMKDIR (0x200), FOF_NOCONFIRMATION (0x10) and FOF_SILENT (0x4).
  // FOF_ALLOWUNDO (0x40), which a new component has, is absent here, and the Execute tests depend
  // on that.
  EXPECT_EQ(fileOperator1.Record().fFlags, 0x214);
  EXPECT_EQ(fileOperator1.Record().wFunc, 0u);
  EXPECT_EQ(fileOperator1.ProgressTitle, "File Operation");
}

class FileOperatorExecute : public suite::MachineTest {
 protected:
  void SetUp() override {
    Write(C() / "x.txt");
    Write(C() / "y.txt");
    Write(C() / "Tree" / "inner" / "z.txt");
    Write(outside() / "keep.txt");
    // The link sits two levels down, so a recursive delete of Tree meets it on the way and must
    // remove the link without entering its target.
    fs::create_directory_symlink(outside(), C() / "Tree" / "inner" / "away");
    fs::create_directories(C() / "Other");
  }
  static void Write(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << file.filename().string();
  }
  fs::path C() const { return pc.driveC(); }
  fs::path outside() const { return pc.folder() / "outside"; }
  // Starts from MakeFileOperator1 because a default component asks for undo, and Execute then
  // returns false and deletes nothing.
  bool Run(TFileOperation operation, const std::string& from, const std::string& to = {}) {
    TFileOperator fileOperator = MakeFileOperator1();
    fileOperator.SetSourceFiles(from);
    fileOperator.SetDestinationFiles(to);
    fileOperator.SetOperation(operation);
    return fileOperator.Execute();
  }
};

TEST_F(FileOperatorExecute, DeletesAndRenamesAsTheFileCommandsAsk) {
  struct Case {
    const char* what;
    TFileOperation operation;
    const char* from;
    const char* to;
    bool done;
    const char* gone;     // relative to C:, or empty
    const char* present;  // relative to C:, or empty
  };
  // The cases share one disk and run in order, each on what the earlier ones left. The two refused
  // renames need y.txt, Tree and Other still in place, so the successful renames and the delete of
  // Tree come after them.
  const Case cases[] = {
      {"delete a file", foDelete, "C:\\x.txt;", "", true, "x.txt", "y.txt"},
      {"delete a missing path", foDelete, "C:\\missing.txt;", "", false, "", "y.txt"},
      {"rename onto an existing name", foRename, "C:\\y.txt", "C:\\Tree;", false, "", "y.txt"},
      {"rename into another folder", foRename, "C:\\y.txt", "C:\\Other\\y.txt;", false, "Other/y.txt", "y.txt"},
      {"rename a file", foRename, "C:\\y.txt", "C:\\w.txt;", true, "y.txt", "w.txt"},
      {"rename a folder", foRename, "C:\\Other", "C:\\Others;", true, "Other", "Others"},
      {"delete a tree holding a link to an outside folder", foDelete, "C:\\Tree;", "", true, "Tree", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.operation, c.from, c.to), c.done) << c.what;
    // symlink_status looks at the entry itself, so a dangling link left behind would still count
    // as present. For a refused rename, "gone" names the target that must not have appeared.
    if (*c.gone) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(C() / c.gone))) << c.what;
    }
    if (*c.present) {
      EXPECT_TRUE(fs::exists(C() / c.present)) << c.what;
    }
    // Matters most for the last case: a delete that followed the link would take keep.txt with it.
    EXPECT_TRUE(fs::exists(outside() / "keep.txt")) << c.what;
  }
}

TEST_F(FileOperatorExecute, TheListEntryPointTakesPathsWholeSemicolonsIncluded) {
  Write(C() / "a;b.txt");
  TFileOperator fileOperator = MakeFileOperator1();
  // Passed through SetSourceFiles, this first path would be split into "C:\\a" and "b.txt"; the
  // vector form keeps each element as one path.
  EXPECT_TRUE(fileOperator.Execute(foDelete, {"C:\\a;b.txt", "C:\\x.txt"}));
  EXPECT_FALSE(fs::exists(C() / "a;b.txt"));
  EXPECT_FALSE(fs::exists(C() / "x.txt"));
  EXPECT_TRUE(fileOperator.Execute(foRename, {"C:\\y.txt"}, {"C:\\v;w.txt"}));
  EXPECT_TRUE(fs::exists(C() / "v;w.txt"));
  EXPECT_FALSE(TFileOperator().Execute(foDelete, {"C:\\v;w.txt"})) << "with the recycle bin asked for, nothing goes";
  EXPECT_TRUE(fs::exists(C() / "v;w.txt"));
}

}  // namespace
}  // namespace norvalis
