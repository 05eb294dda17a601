// The notes of copy sessions and the file exchange, and the values their poster fills in before it
// posts one (read by the window's note handler). The link notes (1 to 7, 701) are in control_codes.h.
//
// A poster may run on any thread, so every value is atomic and the texts go over under a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace norvalis {

enum CopyNote : int {
  noteCopyOpens = 301,        // a copy session started here opens "Copying....."
  noteCopyFinished = 302,     // ... shows "File copy is finished..." and closes it
  noteFileStarts = 303,       // CopyFileName, CopyFileSize
  noteProgress = 304,         // FileProgress, CountMode, ItemCounter, BytesCopied
  noteOverallRange = 305,     // OverallMax
  noteServeStarts = 401,      // a session served for the peer shows "Remote Copying"
  noteServeFinished = 402,    // ... and hides it
  noteOverwritePrompt = 801,  // NoteFileName; the answer lands in OverwriteAnswer
  noteAccessError = 802,      // NoteFileName
  noteDiskFull = 803,
};

class UiNoteValues {
 public:
  // 801, 802: the file named in the box.
  void SetNoteFileName(std::string name);
  std::string NoteFileName() const;
  // 303: the file that starts; the handler shortens it for its label and writes that back.
  void SetCopyFileName(std::string name);
  std::string CopyFileName() const;

  // 801: IDYES 6, IDNO 7, IDCANCEL 2 or All 8. The poster sets PromptPending, posts 801 and waits
  // until the handler has cleared it; the answer is then in OverwriteAnswer.
  std::atomic<std::int16_t> OverwriteAnswer{0};
  std::atomic<bool> PromptPending{false};

  // 303 and 304: bytes of the file, and how many of them went over.
  std::atomic<std::uint64_t> CopyFileSize{0};
  std::atomic<std::uint64_t> FileProgress{0};
  // 304: the overall bar counts items (ItemCounter) when set, else bytes (BytesCopied).
  std::atomic<bool> CountMode{false};
  std::atomic<std::uint32_t> ItemCounter{0};
  std::atomic<std::uint64_t> BytesCopied{0};
  // Set by whoever posts 304, cleared by the handler: at most one progress note waits.
  std::atomic<bool> ProgressNotePending{false};
  // 305: items or bytes in all.
  std::atomic<std::uint64_t> OverallMax{0};

  // 0 while a copy session started from this window runs (CopyDialogIdle) or one is served for
  // the peer (ServeDialogIdle); the window then keeps that session's dialog above itself and puts
  // off its own close until both are back to 1.
  std::atomic<bool> CopyDialogIdle{true};
  std::atomic<bool> ServeDialogIdle{true};

 private:
  mutable std::mutex textMutex_;
  std::string noteFileName_;
  std::string copyFileName_;
};

}  // namespace norvalis
