/*
 * Drives SHFileOperationA through one reusable record. The flag and operation setters write
 * straight into that record, while the source and destination setters keep NUL-separated path
 * lists in the object's own strings. Execute joins the two by pointing the record at those strings
 * just before the shell call, so operation, flags and lists must be set by then. The overload
 * taking vectors replaces both lists and the operation itself, but keeps the flags.
 */
#include "norvalis/FileOperator.h"

#include <algorithm>
#include <array>

namespace norvalis {
namespace {

// The record bit of each flag member, in the members' order.
constexpr std::array<FILEOP_FLAGS, 9> kFlagBits = {FOF_ALLOWUNDO,      FOF_CONFIRMMOUSE,   FOF_FILESONLY,
                                                   FOF_MULTIDESTFILES, FOF_NOCONFIRMATION, FOF_NOCONFIRMMKDIR,
                                                   FOF_RENAMEONCOLLISION, FOF_SILENT,      FOF_SIMPLEPROGRESS};
constexpr FILEOP_FLAGS kAllFlagBits = FOF_ALLOWUNDO | FOF_CONFIRMMOUSE | FOF_FILESONLY | FOF_MULTIDESTFILES |
                                      FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_RENAMEONCOLLISION | FOF_SILENT |
                                      FOF_SIMPLEPROGRESS;

// Indexed by TFileOperation, so the order must match that enum.
constexpr std::array<UINT, 4> kOperationCodes = {FO_COPY, FO_DELETE, FO_MOVE, FO_RENAME};

std::string ShellList(const std::string& text) {
  std::string list = text;
  // "a;b" becomes a, NUL, b, NUL; the terminator behind c_str() is the second NUL that ends the
  // shell's list.
  std::replace(list.begin(), list.end(), ';', '\0');
  list += '\0';
  return list;
}

std::string ShellList(const std::vector<std::string>& paths) {
  std::string list;
  for (const auto& path : paths) {
    list += path;
    list += '\0';
  }
  return list;
}

}  // namespace

TFileOperationFlags::TFileOperationFlags(std::initializer_list<TFileOperationFlag> members) {
  for (const auto member : members) Include(member);
}

TFileOperator::TFileOperator() { record_.fFlags = FOF_NOCONFIRMMKDIR | FOF_ALLOWUNDO; }

TFileOperator::~TFileOperator() {
  source_.clear();
  destination_.clear();
}

TFileOperation TFileOperator::Operation() const {
  for (std::size_t i = 0; i < kOperationCodes.size(); ++i)
    if (record_.wFunc == kOperationCodes[i]) return static_cast<TFileOperation>(i);
  // A code outside the table, such as the 0 set by MakeFileOperator1, reads as foCopy.
  return foCopy;
}

void TFileOperator::SetOperation(TFileOperation operation) { record_.wFunc = kOperationCodes.at(operation); }

TFileOperationFlags TFileOperator::Flags() const {
  TFileOperationFlags flags;
  for (std::size_t i = 0; i < kFlagBits.size(); ++i)
    if (record_.fFlags & kFlagBits[i]) flags.Include(static_cast<TFileOperationFlag>(i));
  return flags;
}

void TFileOperator::SetFlags(TFileOperationFlags flags) {
  // Bits outside the nine members, such as FOF_WANTMAPPINGHANDLE, survive; members not in `flags`
  // are cleared.
  FILEOP_FLAGS bits = record_.fFlags & static_cast<FILEOP_FLAGS>(~kAllFlagBits);
  for (std::size_t i = 0; i < kFlagBits.size(); ++i)
    if (flags.Contains(static_cast<TFileOperationFlag>(i))) bits |= kFlagBits[i];
  record_.fFlags = bits;
}

bool TFileOperator::WantMappingHandle() const { return record_.fFlags & FOF_WANTMAPPINGHANDLE; }

void TFileOperator::SetWantMappingHandle(bool want) {
  record_.fFlags = want ? (record_.fFlags | FOF_WANTMAPPINGHANDLE) : (record_.fFlags & ~FOF_WANTMAPPINGHANDLE);
}

// The returned pointer holds only until the source list next changes, and read as a plain C string
// it shows just the first path.
const char* TFileOperator::SetSourceFiles(const std::string& text) {
  source_ = ShellList(text);
  return source_.c_str();
}

const char* TFileOperator::SetDestinationFiles(const std::string& text) {
  destination_ = ShellList(text);
  return destination_.c_str();
}

bool TFileOperator::Execute() {
  // Set afresh on each call: a copied operator's record would otherwise still point into the
  // strings of the object it was copied from.
  record_.lpszProgressTitle = ProgressTitle.c_str();
  record_.pFrom = source_.c_str();
  record_.pTo = destination_.c_str();
  record_.hwnd = ParentForm;
  return SHFileOperationA(&record_) == 0;
}

bool TFileOperator::Execute(TFileOperation operation, const std::vector<std::string>& sources,
                            const std::vector<std::string>& destinations) {
  source_ = ShellList(sources);
  destination_ = ShellList(destinations);
  SetOperation(operation);
  return Execute();
}

TFileOperator MakeFileOperator1() {
  TFileOperator fileOperator;
  // Replaces the constructor's flags, so FOF_ALLOWUNDO is dropped: 0x240 becomes 0x214.
  fileOperator.SetFlags({foNoConfirmation, foNoConfirmMkDir, foSilent});
  fileOperator.Record().wFunc = 0;
  return fileOperator;
}

}  // namespace norvalis
