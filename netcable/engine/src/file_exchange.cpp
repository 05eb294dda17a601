/*
 * Moves one file at a time between the PCs, with SendFile and ReceiveFile as the two halves of one
 * dialogue. The sender announces size and destination, the receiver answers with an overwrite
 * verdict and a create result, then frames follow, and date and attributes close the file. Pull()
 * decides which side asks the user and shows progress: the receiver in a pull, the sender in a
 * push. Data goes into a temporary file that replaces the destination only when complete.
 * SessionVariables carry answers and abort flags from one file to the next.
 */
#include "norvalis/file_exchange.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include "formkit/file_routines.h"
#include "frame_pipeline.h"
#include "norvalis/engine.h"
#include "norvalis/frame_io.h"
#include "norvalis/frames.h"
#include "norvalis/wire_text.h"
#include "win32/files.h"
#include "win32/paths.h"
#include "win32/sync.h"
#include "win32/unique_handle.h"

namespace norvalis {
namespace {

constexpr CallSites kExchangeSites{siteExchangeSendText, siteExchangeReceiveText, siteExchangeSendRecord};
// What the receiver applies of the source's attributes.
constexpr DWORD kCopiedAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
// The pauses of the prompt loop, in machine time.
constexpr DWORD kPromptSleepBeforeMs = 1;
constexpr DWORD kPromptSleepAfterMs = 7;
constexpr int kTemporaryNameTries = 16;
// Waiting messages are let in before the first frame of a file and then every this many frames
// (512 KiB): often enough for the dialogs and Cancel, rarely enough that a fast cable is not held
// up by the event loop.
constexpr std::uint64_t kFramesPerPump = 8;

bool AllZero(const std::uint8_t* data, std::uint32_t count) {
  // Compares the buffer with itself shifted by one byte: if the first byte is 0 and each byte
  // equals the next, all are 0. For 0 0 5 the pairs are (0,0) and (0,5), so the result is false. A
  // count of 0 is tested first, as count - 1 would wrap.
  return count == 0 || (data[0] == 0 && std::memcmp(data, data + 1, count - 1) == 0);
}

bool Seek(HANDLE file, std::int64_t distance, DWORD method) {
  LONG high = static_cast<LONG>(distance >> 32);
  // INVALID_SET_FILE_POINTER can also be the low half of a valid position, so only the last error
  // tells a failure apart, and it has to be cleared beforehand.
  SetLastError(ERROR_SUCCESS);
  const DWORD low = SetFilePointer(file, static_cast<LONG>(distance & 0xFFFFFFFF), &high, method);
  return !(low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS);
}

}  // namespace

void SessionVariables::SetTargetFolder(std::string folder) {
  std::lock_guard lock(mutex_);
  targetFolder_ = std::move(folder);
}

std::string SessionVariables::TargetFolder() const {
  // Copied under the mutex, so a reader does not see a string that SetTargetFolder is just
  // replacing.
  std::lock_guard lock(mutex_);
  return targetFolder_;
}

// The file being received: a hidden temporary file in the destination's folder, holes where the
// data is all zeros, put in the destination's place in one step when complete.
class FileExchange::Destination : public exchange::FrameSink {
 public:
  Destination(std::string destination, std::mt19937& names) : destination_(std::move(destination)), names_(names) {}
  // Removes the temporary file on every way out that did not complete it; after a successful
  // Complete the name is empty and nothing is deleted.
  ~Destination() { Discard(); }

  bool Create() {
    // The temporary file lies in the destination's own folder, so the final move is a rename and
    // not a copy between drives.
    const std::string folder = destination_.substr(0, destination_.find_last_of('\\') + 1);
    for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
      char name[20];
      // Eight hex digits with leading zeros: 0x1a2b gives ~nvx00001a2b.tmp, the 16 characters that
      // IsTemporaryName looks for.
      std::snprintf(name, sizeof name, "~nvx%08x.tmp", static_cast<unsigned>(names_()));
      const std::string candidate = folder + name;
      file_.Reset(CreateFileA(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
      if (file_.valid()) {
        temporary_ = candidate;
        return true;
      }
      // Only a name already in use is worth another draw; other errors end the attempts.
      if (GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    return false;
  }

  bool Write(const std::uint8_t* data, std::uint32_t count) override {
    // A block of zeros only moves the file pointer. The gap reads as zeros once later data or the
    // final length in Complete extends the file past it.
    if (AllZero(data, count)) return Seek(file_.get(), count, FILE_CURRENT);
    DWORD written = 0;
    return WriteFile(file_.get(), data, count, &written, nullptr) && written == count;
  }

  // Gives the file its length, date and attributes and puts it at the destination. False (the
  // temporary file gone, the destination as it was) when that fails.
  bool Complete(std::uint64_t size, std::optional<std::int64_t> age, DWORD attributes) {
    // Zeros at the end were skipped and not written, so the length is set explicitly. A file of
    // 100 zero bytes gets its whole length here.
    const bool sized = Seek(file_.get(), static_cast<std::int64_t>(size), FILE_BEGIN) && SetEndOfFile(file_.get());
    // A value that is no DOS date-time leaves the time as written.
    if (sized && age && std::in_range<int>(*age)) formkit::FileSetDate(file_.get(), static_cast<int>(*age));
    // The file was opened without sharing, so it must be closed before it can be moved.
    file_.Close();
    if (!sized || !SetFileAttributesA(temporary_.c_str(), attributes)) return Discard(), false;
    const DWORD previous = GetFileAttributesA(destination_.c_str());
    const bool readOnly = previous != INVALID_FILE_ATTRIBUTES && (previous & FILE_ATTRIBUTE_READONLY);
    // A read-only destination cannot be replaced, so the attribute is lifted for the move and put
    // back below if the move fails.
    if (readOnly) SetFileAttributesA(destination_.c_str(), previous & ~FILE_ATTRIBUTE_READONLY);
    if (MoveFileExA(temporary_.c_str(), destination_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      // An empty name tells Discard that there is no temporary file left to delete.
      temporary_.clear();
      return true;
    }
    if (readOnly) SetFileAttributesA(destination_.c_str(), previous);
    Discard();
    return false;
  }

  void Discard() {
    file_.Close();
    if (temporary_.empty()) return;
    // Complete may already have made the file read-only, and DeleteFileA refuses such a file.
    SetFileAttributesA(temporary_.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(temporary_.c_str());
    temporary_.clear();
  }

 private:
  std::string destination_;
  std::mt19937& names_;
  std::string temporary_;
  win32::UniqueHandle file_;
};

FileExchange::FileExchange(Engine& engine, SessionVariables& session, std::function<bool()> progressShowing)
    : engine_(engine),
      session_(session),
      progressShowing_(std::move(progressShowing)),
      frame_(kDataFrameSize),
      names_(std::random_device{}()) {}

FileExchange::~FileExchange() = default;

void FileExchange::StartSession(bool pull, std::string targetFolder) {
  engine_.CancelRequested = false;
  session_.PullSession = pull;
  session_.SessionAborted = false;
  session_.OverwriteAll = false;
  session_.WriteFailed = false;
  session_.CreateFailed = false;
  session_.FrameTick = 0;
  session_.SetTargetFolder(std::move(targetFolder));
}

void FileExchange::FinishSession() {
  engine_.CancelRequested = false;
  session_.WriteFailed = false;
}

bool FileExchange::IsTemporaryName(const std::string& name) {
  // Four characters of prefix, eight hex digits and four of extension make 16. The search from
  // position 4 must stop at 12, the dot. Upper-case digits do not match, since Create prints lower
  // case.
  return name.size() == 16 && name.compare(0, 4, "~nvx") == 0 && name.compare(12, 4, ".tmp") == 0 &&
         name.find_first_not_of("0123456789abcdef", 4) == 12;
}

bool FileExchange::LinkLost() const { return WaitForSingleObject(engine_.sync().LinkLostEvent, 0) == WAIT_OBJECT_0; }

bool FileExchange::WaitForReply(HANDLE event, std::uint8_t code, std::int32_t& value) {
  // Inside a copy session: its own loss signal also ends the wait (CopySessions' boundary).
  if (!engine_.WaitForPeer(event, engine_.sync().SessionLinkLost)) return false;
  value = engine_.ReplyValue.Take(code);
  return true;
}

// Posts the prompt and pumps messages until it is answered or LinkClosing is set. False means the
// link was lost, and callers then abort without using the answer.
bool FileExchange::AskOverwrite(const std::string& file, int& answer) {
  UiNoteValues& notes = engine_.Notes;
  notes.SetNoteFileName(file);
  // Set before the post; otherwise a quick answer could be overwritten and the loop would wait for
  // one that has already come.
  notes.PromptPending = true;
  engine_.PostUiNote(noteOverwritePrompt);
  while (notes.PromptPending && !engine_.LinkClosing) {
    Sleep(kPromptSleepBeforeMs);
    engine_.ui().Pump();
    Sleep(kPromptSleepAfterMs);
  }
  // A prompt still pending here was cut short by LinkClosing and counts as Cancel.
  answer = notes.PromptPending ? kAnswerCancel : notes.OverwriteAnswer.load();
  return !LinkLost();
}

void FileExchange::Progress(std::uint64_t fileBytes, std::uint32_t frameBytes) {
  UiNoteValues& notes = engine_.Notes;
  notes.FileProgress = fileBytes;
  notes.BytesCopied += frameBytes;
  // Two of three frames only count: the tick goes to 1 and 2 and returns, and the third goes on to
  // the note.
  if (++session_.FrameTick < 3) return;
  const bool showing = progressShowing_ && progressShowing_();
  // The puller keeps counting while the dialog is hidden, so the note goes out once it shows.
  if (Pull() && !showing) return;
  // The exchange returns the old value, so no second progress note is posted while one is still
  // pending.
  if (showing && !notes.ProgressNotePending.exchange(true)) engine_.PostUiNote(noteProgress);
  session_.FrameTick = 0;
}

// Plays the sender's half: announcement, verdict, create result, frames, date and attributes. Each
// return before the end matches a point where ReceiveFile stops reading too, which keeps the
// stream in step for the next file.
void FileExchange::SendFile(const std::string& source, const std::string& destination) {
  FrameIo io(engine_.link(), engine_.fatal(), kExchangeSites);
  win32::UniqueHandle file(CreateFileA(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file.valid()) {
    io.SendText(tkFileMissing);
    io.SendText(destination);
    return;
  }
  DWORD high = 0;
  const DWORD low = GetFileSize(file.get(), &high);
  const std::uint64_t size = (std::uint64_t{high} << 32) | low;
  io.SendText(tkFileFollows);
  io.SendText(DecimalText(static_cast<std::int64_t>(size)));
  io.SendText(destination);
  if (!Pull()) {
    engine_.Notes.SetCopyFileName(destination);
    engine_.Notes.CopyFileSize = size;
    engine_.PostUiNote(noteFileStarts);
  }

  std::int32_t verdict = 0;
  if (!WaitForReply(engine_.sync().VerdictEvent, ccOverwriteVerdict, verdict)) {
    session_.SessionAborted = true;
    return;
  }
  // In a pull the receiver has already asked its user, so the verdict is final and no choice is
  // sent back.
  if (Pull()) {
    if (verdict == vdStopAll) session_.SessionAborted = true;
    if (verdict == vdStopAll || verdict == vdSkip) return;
  } else if (verdict == vdStopAll) {
    // In a push vdStopAll means that the destination exists and the question is asked here. The
    // answer starts as Yes, so an earlier answer for all files skips the prompt and leads to the
    // overwrite token.
    int answer = kAnswerYes;
    if (!session_.OverwriteAll && !AskOverwrite(destination, answer)) {
      session_.SessionAborted = true;
      return;
    }
    if (answer == kAnswerCancel) {
      session_.SessionAborted = true;
      io.SendText(tkChoiceStop);
      return;
    }
    if (answer == kAnswerAll) session_.OverwriteAll = true;
    // Cancel and All are handled above, so an answer other than Yes that reaches this line means
    // skip.
    if (answer != kAnswerYes && !session_.OverwriteAll) {
      io.SendText(tkChoiceSkip);
      return;
    }
    io.SendText(tkChoiceOverwrite);
  }

  std::int32_t created = 0;
  if (!WaitForReply(engine_.sync().CreateResultEvent, ccCreateResult, created)) {
    session_.SessionAborted = true;
    return;
  }
  // No frame has been sent yet, so both sides can leave here without data left in the stream.
  if (created == crCannotCreate) {
    session_.SessionAborted = true;
    engine_.Notes.SetNoteFileName(destination);
    session_.CreateFailed = true;
    return;
  }

  // Exactly the frames the announced size implies, whatever the file does meanwhile.
  std::uint64_t sent = 0;
  exchange::FrameReader reader(file.get(), size);
  for (std::uint64_t left = size, frame = 0; left > 0; ++frame) {
    // With a payload limit of P, a file of P + 1 bytes takes two frames, and the second has n = 1.
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, kMaxFramePayload));
    if (frame % kFramesPerPump == 0) engine_.ui().Pump();
    std::uint32_t got = 0;
    std::uint8_t* const data = reader.Next(got);
    // The announced size can no longer be met when the file yields less than n bytes, so the
    // transfer is called off through the flag.
    const bool shortRead = got != n;
    const bool cancelled = engine_.CancelRequested.exchange(false);
    // The flag byte sits right behind the n data bytes. The receiver derives the same n from the
    // announced size and so knows where to look, although each frame is sent at its full fixed
    // size.
    data[n] = shortRead || cancelled ? kFrameCancelled : kFrameData;
    engine_.fatal().CheckBulkWrite(engine_.link().BulkSend(BulkMode::Raw, static_cast<int>(kDataFrameSize), data, io.opening()),
                                   siteExchangeSendFrame);
    if (data[n] == kFrameCancelled) {
      session_.SessionAborted = true;
      // In a push the user sits at this PC and sees the error here; in a pull the receiver reports
      // it when it finds the flag.
      if (shortRead && !Pull()) {
        engine_.Notes.SetNoteFileName(source);
        engine_.PostUiNote(noteAccessError);
      }
      return;
    }
    sent += n;
    left -= n;
    if (!Pull()) Progress(sent, n);
  }
  reader.Stop();
  file.Close();
  // An empty file sends no frame and comes straight here; FinishFile reads both texts in this
  // order.
  io.SendText(DecimalText(formkit::FileAge(source)));
  io.SendText(DecimalText(formkit::FileGetAttr(source)));
}

bool FileExchange::AcceptableDestination(const std::string& destination) const {
  const bool absolute = destination.size() >= 3 && destination[1] == ':' && destination[2] == '\\';
  const auto normal = absolute ? win32::NormalizePath(destination) : std::nullopt;
  // Up to 3 characters is only a drive root, and the upper limit leaves room for the terminating
  // null within MAX_PATH.
  if (!normal || normal->size() <= 3 || normal->size() > MAX_PATH - 1) return false;
  const char drive = win32::UpperAscii(normal->substr(0, 1))[0];
  // GetLogicalDrives has one bit for each letter, A being bit 0, so drive C is tested by shifting
  // right by 2.
  if (drive < 'A' || drive > 'Z' || !(GetLogicalDrives() >> (drive - 'A') & 1u)) return false;
  if (!Pull()) return true;
  // A pull's files go only into the folder the puller named.
  const auto below = win32::PathInsideFolder(*normal, session_.TargetFolder());
  return below && !below->empty();
}

std::optional<FileExchange::Announced> FileExchange::ReceiveAnnouncement(FrameIo& io) {
  const auto header = io.ReceiveText();
  if (header == tkFileMissing) {
    // The sender names the destination after this token too; it is read and dropped to keep the
    // stream in step.
    io.ReceiveText();
    return std::nullopt;
  }
  if (header != tkFileFollows) io.ProtocolError(siteExchangeProtocol);
  const auto sizeText = io.ReceiveText();
  const auto size = sizeText ? ParseDecimal(*sizeText) : std::nullopt;
  // A size that is missing, unreadable or negative is rejected before the conversion to an
  // unsigned value.
  if (!size || *size < 0) io.ProtocolError(siteExchangeProtocol);
  Announced announced{static_cast<std::uint64_t>(*size), io.ReceiveText().value_or(std::string())};
  if (Pull()) {
    engine_.Notes.SetCopyFileName(announced.destination);
    engine_.Notes.CopyFileSize = announced.size;
    engine_.PostUiNote(noteFileStarts);
  }
  return announced;
}

// Settles whether the file is to be written; true means go on to create it. In a pull the user is
// asked here and the verdict is the result. In a push an existing file is only reported, and the
// sender's choice comes back as text.
bool FileExchange::AgreeOverwrite(FrameIo& io, const std::string& destination, DWORD existing) {
  if (Pull()) {
    int answer = kAnswerYes;
    // The prompt comes up only for an existing file with no answer for all in force; otherwise the
    // initial Yes stands.
    if (existing != INVALID_FILE_ATTRIBUTES && !session_.OverwriteAll && !AskOverwrite(destination, answer)) {
      session_.SessionAborted = true;
      return false;
    }
    if (answer == kAnswerCancel) {
      session_.SessionAborted = true;
      io.SendRecord(ccOverwriteVerdict, vdStopAll);
      return false;
    }
    if (answer == kAnswerAll) session_.OverwriteAll = true;
    if (answer != kAnswerYes && !session_.OverwriteAll) {
      // Sent even though nothing will be written, because SendFile is waiting for a verdict.
      io.SendRecord(ccOverwriteVerdict, vdSkip);
      return false;
    }
    io.SendRecord(ccOverwriteVerdict, vdOverwrite);
    return true;
  }
  if (existing == INVALID_FILE_ATTRIBUTES) {
    io.SendRecord(ccOverwriteVerdict, vdNewFile);
    return true;
  }
  io.SendRecord(ccOverwriteVerdict, vdStopAll);
  const auto choice = io.ReceiveText();
  if (choice == tkChoiceStop) session_.SessionAborted = true;
  if (choice == tkChoiceStop || choice == tkChoiceSkip) return false;
  if (choice != tkChoiceOverwrite) io.ProtocolError(siteExchangeProtocol);
  return true;
}

bool FileExchange::CreateTemporary(FrameIo& io, Destination& file, const std::string& destination, bool acceptable,
                                   DWORD existing) {
  // A folder at the destination is never replaced, nor are its attributes touched.
  const bool folder = existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY);
  // Only the failure is sent from here. ReceiveFile sends crCreated once the writer is ready as
  // well.
  if (!acceptable || folder || !file.Create()) {
    io.SendRecord(ccCreateResult, crCannotCreate);
    session_.SessionAborted = true;
    engine_.Notes.SetNoteFileName(destination);
    session_.CreateFailed = true;
    return false;
  }
  return true;
}

// Reads all announced frames unless the sender flags a stop, and only then returns false. After a
// failed write or a cancel it keeps reading, because frames already on their way would otherwise
// be taken for the next texts.
bool FileExchange::ReceiveFrames(FrameIo& io, exchange::FrameWriter& writer, Destination& file,
                                 const Announced& announced, bool& cancelSent) {
  const auto askToCancel = [&] {
    // Sent at most once for a file, whether the user or a failed write is the cause.
    if (!cancelSent) io.SendRecord(ccCancelTransfer);
    cancelSent = true;
    session_.SessionAborted = true;
  };
  const auto checkWrites = [&] {
    bool last = false;
    if (session_.WriteFailed || !writer.Failed(last)) return;
    session_.WriteFailed = true;
    // The writer still works on the file, so it is stopped before the file is discarded.
    writer.Stop();
    file.Discard();
    engine_.Notes.SetNoteFileName(announced.destination);
    engine_.PostUiNote(last ? noteDiskFull : noteAccessError);
    askToCancel();
  };
  std::uint64_t received = 0;
  for (std::uint64_t left = announced.size, frame = 0; left > 0; ++frame) {
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, kMaxFramePayload));
    if (frame % kFramesPerPump == 0) engine_.ui().Pump();
    if (Pull() && engine_.CancelRequested.exchange(false)) askToCancel();
    // After a failed write the frame still has to be taken off the link, so it goes into a spare
    // buffer and is dropped.
    std::uint8_t* const into = session_.WriteFailed ? frame_.data() : writer.Next();
    io.CheckRead(engine_.link().BulkReceive(BulkMode::Raw, static_cast<int>(kDataFrameSize), into, io.opening()),
                 siteExchangeReceiveFrame);
    const std::uint8_t flag = into[n];
    if (flag == kFrameCancelled) {
      session_.SessionAborted = true;
      // If this side asked for the stop, the user cancelled or has already seen a note about the
      // failed write.
      if (Pull() && !cancelSent) {
        engine_.Notes.SetNoteFileName(announced.destination);
        engine_.PostUiNote(noteAccessError);
      }
      return false;
    }
    if (flag != kFrameData) io.ProtocolError(siteExchangeProtocol);
    left -= n;
    received += n;
    if (!session_.WriteFailed) writer.Queue(n, left == 0);
    checkWrites();
    if (Pull()) Progress(received, n);
  }
  writer.Drain();
  // Frames still queued when the loop ended may have failed since its last check.
  checkWrites();
  writer.Stop();
  return true;
}

void FileExchange::FinishFile(FrameIo& io, Destination& file, const Announced& announced, bool cancelSent) {
  // Both texts are always read, so the stream stays in step; they go only onto a complete file.
  const auto dateText = io.ReceiveText();
  const auto attributeText = io.ReceiveText();
  // A cancelled transfer is not put in place, even if every frame arrived before the sender saw
  // the request.
  if (session_.WriteFailed || cancelSent) return;
  const auto age = dateText ? ParseDecimal(*dateText) : std::nullopt;
  const auto attributes = attributeText ? ParseDecimal(*attributeText) : std::nullopt;
  // Bits outside the mask are dropped: 0x821 (compressed, archive, read-only) becomes 0x21.
  // Without a readable value the file gets only the archive attribute.
  const DWORD applied = attributes ? static_cast<DWORD>(*attributes) & kCopiedAttributes : FILE_ATTRIBUTE_ARCHIVE;
  if (!file.Complete(announced.size, age, applied)) {
    session_.SessionAborted = true;
    engine_.Notes.SetNoteFileName(announced.destination);
    engine_.PostUiNote(noteAccessError);
  }
}

void FileExchange::ReceiveFile() {
  FrameIo io(engine_.link(), engine_.fatal(), kExchangeSites);
  // Reset for each file, so a full disk during one file does not make the next one drop its
  // frames.
  session_.WriteFailed = false;
  const auto announced = ReceiveAnnouncement(io);
  if (!announced) return;
  const bool acceptable = AcceptableDestination(announced->destination);
  const std::string target = acceptable ? *win32::NormalizePath(announced->destination) : std::string();
  // An unacceptable destination counts as not existing, so no question is asked and the refusal
  // goes out as the create result.
  const DWORD existing = acceptable ? GetFileAttributesA(target.c_str()) : INVALID_FILE_ATTRIBUTES;
  if (!AgreeOverwrite(io, announced->destination, existing)) return;

  Destination file(target, names_);
  if (!CreateTemporary(io, file, announced->destination, acceptable, existing)) return;
  exchange::FrameWriter writer(file, announced->size);  // ends before `file` goes
  // ProgramFatalReporter exits without running destructors, so the removal of the partial file is
  // registered separately, with the writer stopped first.
  io.SetCleanup([&file, &writer] {
    writer.Stop();
    file.Discard();
  });
  // The sender starts with the frames on this record, so it goes out only when file, writer and
  // cleanup are in place.
  io.SendRecord(ccCreateResult, crCreated);

  bool cancelSent = false;
  // When the sender stopped, the temporary file goes with `file`.
  if (ReceiveFrames(io, writer, file, *announced, cancelSent)) FinishFile(io, file, *announced, cancelSent);
}

}  // namespace norvalis
