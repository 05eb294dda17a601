/*
 * Keeps two file names behind one mutex and hands them out by value, so a reader never holds a
 * string that another thread is replacing.
 */
#include "norvalis/ui_notes.h"

#include <utility>

namespace norvalis {

void UiNoteValues::SetNoteFileName(std::string name) {
  std::lock_guard lock(textMutex_);
  noteFileName_ = std::move(name);
}

std::string UiNoteValues::NoteFileName() const {
  std::lock_guard lock(textMutex_);
  return noteFileName_;
}

void UiNoteValues::SetCopyFileName(std::string name) {
  std::lock_guard lock(textMutex_);
  copyFileName_ = std::move(name);
}

std::string UiNoteValues::CopyFileName() const {
  std::lock_guard lock(textMutex_);
  return copyFileName_;
}

}  // namespace norvalis
