// Uploads: the caller streams headers and data packets; this side's peer writes the items alone.
// Every call waits for the server's answer, so a data call succeeds only once its bytes are
// written, and a header that asks gets the check in its answer.
#include <memory>
#include <optional>

#include "call.h"
#include "link.h"
#include "receiving_file.h"
#include "server.h"
#include "service.h"
#include "transfer/transfer.h"
#include "win32/files.h"
#include "win32/sync.h"

namespace transfer::detail {
namespace {

// Carries a batch of files and folders to the peer, one answered call at a time. The
// SendMultipleFiles functions check and pack their arguments, and CallUpload sends them and waits;
// on the other side UploadServer unpacks each call and acts on it. A batch runs from open to
// complete, with a header before each item and data packets after a file's header. Between calls
// the server keeps only whether a batch is open and the one file in progress, so a new header,
// open, complete or session end discards an unfinished file.
enum Operation : std::uint8_t { kOpen = 1, kHeader = 2, kData = 3, kComplete = 4 };

// The file whose header came last: its data packets follow. (Outside the server, so that clang sees
// it whole, default member values included, where the server's optional of it is declared.)
struct PendingUpload {
  std::string path;
  WIN32_FIND_DATAA record{};
  std::uint64_t size = 0;
  std::unique_ptr<ReceivingFile> file;  // once the first packet said write
};

class UploadServer final : public Server {
 public:
  using Server::Server;

 private:
  void Handle(const Frame& frame) override {
    Reader in(frame.payload());
    const auto head = ReadCallHead(in);
    if (!head) return link_.DropPeer();
    const auto answer = [&](bool ok, DWORD error, std::span<const std::uint8_t> payload = {}) {
      AnswerCall(link_, frame, FrameType::UploadReply, head->number, ok, error, payload);
    };
    switch (head->operation) {
      case kOpen:
        if (!in.done()) return link_.DropPeer();
        pending_.reset();
        open_ = true;
        return answer(true, 0);
      case kHeader: {
        const MULTIFILE_HEADER header = in.header();
        if (!in.done()) return link_.DropPeer();
        pending_.reset();  // a file left without its data is dropped
        // The data case needs no such test: a pending file exists only after a header that was
        // taken while open.
        if (!open_) return answer(false, ERROR_INVALID_FUNCTION);
        DWORD error = 0;
        std::vector<std::uint8_t> check;
        const bool ok = TakeHeader(header, error, check);
        return answer(ok, error, check);
      }
      case kData: {
        const std::uint32_t length = in.u32();
        const std::uint8_t status = in.u8();
        const auto bytes = in.rest();
        // The length counts the packet's head as well: 100 bytes of data must come with a length
        // of 100 + MULTIFILE_DATA_HEAD. A mismatch is a broken peer, not a failed upload, so the
        // peer is dropped instead of answered.
        if (!in.ok() || length != bytes.size() + MULTIFILE_DATA_HEAD || length > MULTIFILE_MAX_PACKET) {
          return link_.DropPeer();
        }
        DWORD error = 0;
        const bool ok = TakeData(status, bytes, error);
        return answer(ok, error);
      }
      case kComplete:
        pending_.reset();
        open_ = false;
        return answer(true, 0);
      default:
        return link_.DropPeer();
    }
  }

  bool TakeHeader(const MULTIFILE_HEADER& header, DWORD& error, std::vector<std::uint8_t>& check) {
    if (header.kind == MULTIFILE_KIND_END) return true;
    WIN32_FIND_DATAA record;
    // Copied out as bytes, so the record need not be aligned within the header.
    std::memcpy(&record, reinterpret_cast<const std::uint8_t*>(&header) + offsetof(MULTIFILE_HEADER, findData),
                sizeof record);
    const auto path = RecordName(record);
    if (!path || path->empty() || (header.kind != MULTIFILE_KIND_FILE && header.kind != MULTIFILE_KIND_FOLDER)) {
      error = ERROR_INVALID_PARAMETER;
      return false;
    }
    if (header.kind == MULTIFILE_KIND_FOLDER) {
      if (CreateDirectoryA(path->c_str(), nullptr)) return true;
      // Read before the attribute query, which can overwrite the last error. A folder that is
      // there already counts as made.
      error = GetLastError();
      const DWORD attributes = GetFileAttributesA(path->c_str());
      return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    }
    // Only remembered here: nothing is created until the first data packet says write, so the
    // caller can look at the check and still skip the file.
    pending_ = PendingUpload{};
    pending_->path = *path;
    pending_->record = record;
    // The high half goes above the low 32 bits: high 1 and low 5 give 4294967301.
    pending_->size = std::uint64_t(record.nFileSizeHigh) << 32 | record.nFileSizeLow;
    if (header.flag == MULTIFILE_FLAG_CHECK) {
      MULTIFILE_CHECK answer{};
      // An answer supplied by the hooks replaces the look at the disk.
      if (auto scripted = link_.hooks().NextScriptedCheck()) {
        Writer out;
        out.check(*scripted);
        check = out.bytes();
        return true;
      }
      const DWORD attributes = GetFileAttributesA(path->c_str());
      // A folder under that name is reported as no file: exists stays 0.
      if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        WIN32_FIND_DATAA found{};
        HANDLE search = FindFirstFileA(path->c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
          FindClose(search);
          answer.exists = 1;
          answer.findData = found;
        }
      }
      Writer out;
      out.check(answer);
      check = out.bytes();
    }
    return true;
  }

  // The first packet decides whether the file is written at all, and the one that brings the
  // remaining count to zero finishes it. For a size of 10, packets of 6 and 4 bytes leave 4 and
  // then 0, so the second also calls Finish. An empty file still needs one write packet, without
  // bytes, to be created. Once a file is finished, skipped or failed, further data is refused
  // until another file header comes.
  bool TakeData(std::uint8_t status, std::span<const std::uint8_t> bytes, DWORD& error) {
    if (!pending_) {
      error = ERROR_INVALID_FUNCTION;
      return false;
    }
    if (!pending_->file) {
      if (status == MULTIFILE_SKIP || status == MULTIFILE_CANCEL) {
        pending_.reset();
        return true;
      }
      if (status != MULTIFILE_WRITE) {
        pending_.reset();
        error = ERROR_INVALID_PARAMETER;
        return false;
      }
      pending_->file = std::make_unique<ReceivingFile>(link_.hooks());
      if (!pending_->file->Begin(pending_->path, pending_->record, pending_->size, &error)) {
        pending_.reset();
        return false;
      }
    } else if (status != MULTIFILE_WRITE) {
      pending_.reset();  // cancelled part-way: the partial file goes
      return true;
    }
    // A packet larger than what remains fails here too, and the whole file is given up, not just
    // the packet.
    if (!pending_->file->Write(bytes, &error)) {
      pending_.reset();
      return false;
    }
    if (pending_->file->remaining() > 0) return true;
    // The outcome of putting the file in place goes out as the answer to the last packet, so
    // success there means it stands under its own name.
    const bool ok = pending_->file->Finish(&error);
    pending_.reset();
    return ok;
  }

  void Reset() override {
    pending_.reset();
    open_ = false;
  }

  bool open_ = false;
  std::optional<PendingUpload> pending_;
};

BOOL CallUpload(HANDLE connection, std::uint8_t operation, std::span<const std::uint8_t> body = {}) {
  auto link = LinkOf(connection);
  if (!link) return FailWith(ERROR_INVALID_HANDLE);
  // Held until the answer is in, so threads sharing a connection take turns and a header's check
  // is stored before another call can start.
  std::lock_guard caller(link->uploadCaller);
  // Cleared before the call, so a header that fails or asks nothing does not leave an earlier
  // file's check to be read.
  if (operation == kHeader) link->uploadCheck.reset();
  std::vector<std::uint8_t> payload;
  if (!CallServer(*link, FrameType::UploadCall, link->uploadReplies, operation, body, &payload)) return FALSE;
  if (operation == kHeader && !payload.empty()) {
    Reader in(payload);
    const MULTIFILE_CHECK check = in.check();
    if (!in.done()) return FailWith(kErrorInvalidData);
    link->uploadCheck = check;
  }
  return TRUE;
}

}  // namespace

std::unique_ptr<Server> MakeUploadServer(Link& link) { return std::make_unique<UploadServer>(link); }

}  // namespace transfer::detail

using namespace transfer::detail;

extern "C" {

BOOL SendMultipleFiles_Request(HANDLE connection) { return CallUpload(connection, kOpen); }

BOOL SendMultipleFiles_Header(HANDLE connection, const MULTIFILE_HEADER* header) {
  if (!header) return FailWith(ERROR_INVALID_PARAMETER);
  // Works on a copy, so what is checked below is exactly what is sent.
  MULTIFILE_HEADER copy;
  std::memcpy(&copy, header, sizeof copy);
  WIN32_FIND_DATAA record;
  std::memcpy(&record, reinterpret_cast<const std::uint8_t*>(&copy) + offsetof(MULTIFILE_HEADER, findData),
              sizeof record);
  // An end header names no item, so its record is not looked at. A bad name fails here without a
  // call to the peer.
  if (copy.kind != MULTIFILE_KIND_END && !RecordName(record)) return FailWith(ERROR_FILENAME_EXCED_RANGE);
  Writer body;
  body.header(copy);
  return CallUpload(connection, kHeader, body.bytes());
}

BOOL SendMultipleFiles_Check(HANDLE connection, MULTIFILE_CHECK* check) {
  auto link = LinkOf(connection);
  if (!link) return FailWith(ERROR_INVALID_HANDLE);
  if (!check) return FailWith(ERROR_INVALID_PARAMETER);
  std::lock_guard caller(link->uploadCaller);
  if (!link->uploadCheck) return FailWith(ERROR_INVALID_FUNCTION);  // the last header asked nothing
  std::memcpy(check, &*link->uploadCheck, sizeof *check);
  // A check can be fetched once; a second call fails until another header asks for one.
  link->uploadCheck.reset();
  return TRUE;
}

BOOL SendMultipleFiles_Data(HANDLE connection, const MULTIFILE_DATA* data) {
  if (!data) return FailWith(ERROR_INVALID_PARAMETER);
  DWORD length;
  std::memcpy(&length, &data->length, sizeof length);
  // The lower bound keeps the subtraction below from wrapping round to a huge count. A length of
  // exactly MULTIFILE_DATA_HEAD is allowed and carries no bytes, as skip, cancel and empty files
  // need.
  if (length < MULTIFILE_DATA_HEAD || length > MULTIFILE_MAX_PACKET) return FailWith(ERROR_INVALID_PARAMETER);
  Writer body;
  body.u32(length).u8(data->status).raw({data->data, length - MULTIFILE_DATA_HEAD});
  return CallUpload(connection, kData, body.bytes());
}

BOOL SendMultipleFiles_Complete(HANDLE connection) { return CallUpload(connection, kComplete); }

}  // extern "C"
