// TFileOperator (unit FileOperator): the shell's file operation as a small component. It holds one
// operation record, lets its owner choose the operation and the flags, takes source and destination
// lists as texts separated by ';' and runs the operation.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "win32/shell_fileop.h"

class QWidget;

namespace norvalis {

enum TFileOperation { foCopy, foDelete, foMove, foRename };

enum TFileOperationFlag {
  foAllowUndo,
  foConfirmMouse,
  foFilesOnly,
  foMultiDestFiles,
  foNoConfirmation,
  foNoConfirmMkDir,
  foRenameOnCollision,
  foSilent,
  foSimpleProgress,
};

// A set of TFileOperationFlag.
class TFileOperationFlags {
 public:
  TFileOperationFlags() = default;
  TFileOperationFlags(std::initializer_list<TFileOperationFlag> members);
  bool Contains(TFileOperationFlag member) const { return (members_ >> member) & 1u; }
  void Include(TFileOperationFlag member) { members_ = static_cast<std::uint16_t>(members_ | (1u << member)); }
  bool operator==(const TFileOperationFlags&) const = default;

 private:
  std::uint16_t members_ = 0;
};

class TFileOperator {
 public:
  static constexpr const char* kDefaultProgressTitle = "File Operation";

  // Flags foAllowUndo and foNoConfirmMkDir, operation code 0, ProgressTitle "File Operation".
  TFileOperator();
  // Empties both lists.
  ~TFileOperator();
  // A copy is a separate operation with its own lists.
  TFileOperator(const TFileOperator&) = default;
  TFileOperator& operator=(const TFileOperator&) = default;

  // From and to the record's operation code; a code that names none of the four reads as foCopy.
  TFileOperation Operation() const;
  void SetOperation(TFileOperation operation);
  // One record bit per member; setting touches those nine bits only.
  TFileOperationFlags Flags() const;
  void SetFlags(TFileOperationFlags flags);
  bool WantMappingHandle() const;
  void SetWantMappingHandle(bool want);
  std::string ProgressTitle = kDefaultProgressTitle;
  QWidget* ParentForm = nullptr;

  // Stores `text` with every ';' turned into a NUL and one more NUL after it, so "a;b;" becomes the
  // shell's list a, NUL, b, NUL, NUL; returns the stored characters.
  const char* SetSourceFiles(const std::string& text);
  const char* SetDestinationFiles(const std::string& text);
  // The stored list, the string's own terminating NUL not included.
  const std::string& SourceList() const { return source_; }
  const std::string& DestinationList() const { return destination_; }

  // Runs the operation on the stored lists: true exactly when the shell's call returns 0.
  bool Execute();
  // For local callers: runs `operation` on the given paths as they are (none is split at ';').
  bool Execute(TFileOperation operation, const std::vector<std::string>& sources,
               const std::vector<std::string>& destinations = {});

  // The operation record as it stands.
  SHFILEOPSTRUCTA& Record() { return record_; }

 private:
  SHFILEOPSTRUCTA record_{};
  std::string source_;
  std::string destination_;
};

// The main window's FileOperator1: foNoConfirmation, foNoConfirmMkDir and foSilent (0x214), code 0,
// "File Operation", no parent form.
TFileOperator MakeFileOperator1();

}  // namespace norvalis
