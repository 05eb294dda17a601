// Downloads: this side's peer names an item; the server here walks it in pre-order and answers
// each header and data call, reading through this machine's win32 layer. The caller pulls data at
// most a block a call, so a file it abandons costs nothing but a reset.
#include <memory>
#include <optional>
#include <vector>

#include "call.h"
#include "link.h"
#include "server.h"
#include "service.h"
#include "transfer/transfer.h"
#include "win32/files.h"
#include "win32/paths.h"
#include "win32/sync.h"

namespace transfer::detail {
namespace {

// The first byte of each call's payload; the server and the ReadMulFile calls below share these
// values.
enum Operation : std::uint8_t { kOpen = 1, kParameters = 2, kHeader = 3, kDecision = 4, kData = 5, kComplete = 6 };

bool IsDots(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// A transfer runs from kOpen to kComplete and may cover several items, each named by kParameters.
// Header calls step through the item. A file's header leaves the server waiting for a decision, a
// write decision leads to data calls until the last byte is read, and then headers go on. A file
// handle is open exactly while expect_ is Decision or Data.
class DownloadServer final : public Server {
 public:
  using Server::Server;
  ~DownloadServer() override { EndItem(); }

 private:
  enum class Expect { Header, Decision, Data };

  // A folder being listed: its source path and its path below the destination folder.
  struct Level {
    // INVALID_HANDLE_VALUE means that the listing has not begun; NextHeader opens the search when
    // it first reaches this level.
    HANDLE search = INVALID_HANDLE_VALUE;
    std::string source, relative;
  };

  struct Item {
    std::string source, name, destinationFolder;
    bool started = false;
  };

  // A frame that cannot be parsed, or that has bytes left over, drops the peer. A well-formed call
  // that comes at the wrong moment only gets an error answer.
  void Handle(const Frame& frame) override {
    Reader in(frame.payload());
    const auto head = ReadCallHead(in);
    if (!head) return link_.DropPeer();
    const auto answer = [&](bool ok, DWORD error, std::span<const std::uint8_t> payload = {}) {
      AnswerCall(link_, frame, FrameType::DownloadReply, head->number, ok, error, payload);
    };
    // With scripted hooks, headers and blocks come from the script and the order checks are passed
    // over.
    const bool scripted = link_.hooks().Scripted();
    switch (head->operation) {
      case kOpen:
        if (!in.done()) return link_.DropPeer();
        EndItem();
        open_ = true;
        writeAll_ = false;
        return answer(true, 0);
      case kParameters: {
        const std::uint8_t code = in.u8();
        std::string source = in.text(), name = in.text(), folder = in.text();
        if (!in.done()) return link_.DropPeer();
        EndItem();  // whatever the caller left half-read is abandoned
        if (!open_ && !scripted) return answer(false, ERROR_INVALID_FUNCTION);
        // The end code leaves no item set, so the next header call answers MULTIFILE_KIND_END.
        if (code == MULTIFILE_PARAM_END) return answer(true, 0);
        if (code != MULTIFILE_PARAM_REQUEST) return answer(false, ERROR_INVALID_PARAMETER);
        // An embedded NUL would cut the path short at c_str(), and the path opened would differ
        // from the one measured here.
        for (const auto* text : {&source, &name, &folder}) {
          if (text->size() > kMaxPathChars || text->find('\0') != std::string::npos) {
            return answer(false, ERROR_FILENAME_EXCED_RANGE);
          }
        }
        item_ = Item{std::move(source), std::move(name), std::move(folder)};
        return answer(true, 0);
      }
      case kHeader: {
        if (!in.done()) return link_.DropPeer();
        MULTIFILE_HEADER header{};
        if (scripted) {
          auto step = link_.hooks().NextScriptedHeader();
          header.kind = MULTIFILE_KIND_END;
          if (step && step->header) header = *step->header;
        } else {
          if (expect_ == Expect::Decision) return answer(false, ERROR_INVALID_FUNCTION);
          if (expect_ == Expect::Data) CloseFile();  // the caller left the file unread
          header = NextHeader();
        }
        Writer out;
        out.header(header);
        return answer(true, 0, out.bytes());
      }
      case kDecision: {
        const std::uint8_t decision = in.u8();
        if (!in.done()) return link_.DropPeer();
        if (scripted) return answer(true, 0);
        if (expect_ != Expect::Decision) return answer(false, ERROR_INVALID_FUNCTION);
        if (decision == MULTIFILE_WRITE || decision == MULTIFILE_WRITE_ALL) {
          // Outlasts this item: only kOpen, kComplete and Reset clear it, so later files skip the
          // decision.
          if (decision == MULTIFILE_WRITE_ALL) writeAll_ = true;
          StartData();
        } else if (decision == MULTIFILE_SKIP || decision == MULTIFILE_CANCEL) {
          CloseFile();
          // Remembered for the next header call, which reports it as MULTIFILE_KIND_ABORTED.
          cancelled_ = decision == MULTIFILE_CANCEL;
        } else {
          return answer(false, ERROR_INVALID_PARAMETER);
        }
        return answer(true, 0);
      }
      case kData: {
        const std::uint32_t maximum = in.u32();
        if (!in.done()) return link_.DropPeer();
        if (scripted) {
          auto step = link_.hooks().NextScriptedBlock();
          if (!step) return answer(false, ERROR_HANDLE_EOF);
          return answer(true, 0, step->block);
        }
        if (expect_ != Expect::Data) return answer(false, ERROR_INVALID_FUNCTION);
        // Never reads past the size announced in the header, even if the file has grown. With 1000
        // bytes left, a maximum of 400 and no smaller limit, full reads send 400, 400 and 200, and
        // the last one closes the file.
        std::uint64_t want = std::min<std::uint64_t>({maximum, remaining_, MULTIFILE_MAX_BLOCK});
        if (const std::uint32_t limit = link_.hooks().BlockLimit()) want = std::min<std::uint64_t>(want, limit);
        block_.resize(want);
        DWORD got = 0;
        const bool read = ReadFile(file_, block_.data(), DWORD(want), &got, nullptr);
        // Getting nothing while bytes are still due means that the file is shorter than announced,
        // and an error ends it instead of endless empty blocks. A maximum of 0 is no error and
        // gives an empty block.
        if (!read || (got == 0 && want > 0)) {
          // The error is taken before CloseFile, because CloseHandle may replace it.
          const DWORD error = read ? ERROR_HANDLE_EOF : GetLastError();
          CloseFile();
          return answer(false, error);
        }
        remaining_ -= got;
        if (remaining_ == 0) CloseFile();
        return answer(true, 0, {block_.data(), got});
      }
      case kComplete:
        if (!in.done()) return link_.DropPeer();
        EndItem();
        open_ = false;
        writeAll_ = false;
        return answer(true, 0);
      default:
        return link_.DropPeer();
    }
  }

  // The next header of the item's walk: the item itself, then what lies below it, folders before
  // their contents; kind 4 after a cancel decision, kind 5 once the item is done.
  MULTIFILE_HEADER NextHeader() {
    MULTIFILE_HEADER end{};
    end.kind = MULTIFILE_KIND_END;
    // EndItem also clears cancelled_, so the abort is reported once and the next header call gets
    // MULTIFILE_KIND_END.
    if (cancelled_) {
      EndItem();
      end.kind = MULTIFILE_KIND_ABORTED;
      return end;
    }
    if (!item_) return end;
    if (!item_->started) {
      item_->started = true;
      WIN32_FIND_DATAA record{};
      // FindFirstFileA would match a pattern against some other name, so a source with wildcards
      // is reported as unreadable.
      const bool wild = item_->source.find_first_of("*?") != std::string::npos;
      HANDLE search = wild ? INVALID_HANDLE_VALUE : FindFirstFileA(item_->source.c_str(), &record);
      if (search == INVALID_HANDLE_VALUE) return Unreadable(item_->name, record);
      FindClose(search);
      return Describe(record, item_->source, item_->name);
    }
    // levels_ is a stack: a folder found last is listed to its end before its parent's search goes
    // on. If A holds B and z, B holds y, and B is listed before z, the headers come as A, B, y, z.
    while (!levels_.empty()) {
      Level& level = levels_.back();
      WIN32_FIND_DATAA record{};
      bool found;
      if (level.search == INVALID_HANDLE_VALUE) {
        level.search = FindFirstFileA(win32::JoinPath(level.source, "*.*").c_str(), &record);
        found = level.search != INVALID_HANDLE_VALUE;
      } else {
        found = FindNextFileA(level.search, &record);
      }
      if (!found) {
        if (level.search != INVALID_HANDLE_VALUE) FindClose(level.search);
        levels_.pop_back();
        continue;
      }
      if (IsDots(record.cFileName)) continue;
      // Both paths are copied out before Describe runs, since it may push onto levels_ and so
      // invalidate the level reference.
      const std::string source = win32::JoinPath(level.source, record.cFileName);
      const std::string relative = win32::JoinPath(level.relative, record.cFileName);
      return Describe(record, source, relative);
    }
    item_.reset();
    return end;
  }

  // The record comes by value because Name replaces its file name with the whole destination path,
  // which is what the header carries.
  MULTIFILE_HEADER Describe(WIN32_FIND_DATAA record, const std::string& source, const std::string& relative) {
    const std::string destination = win32::JoinPath(item_->destinationFolder, relative);
    if (destination.size() > kMaxPathChars || (record.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      return Unreadable(relative, record);  // links are never followed
    }
    MULTIFILE_HEADER header{};
    if (record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      header.kind = MULTIFILE_KIND_FOLDER;
      levels_.push_back({INVALID_HANDLE_VALUE, source, relative});
    } else {
      // Opened before the header goes out, so a file that cannot be opened is flagged there rather
      // than failing at its first data call.
      file_ = CreateFileA(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      if (file_ == INVALID_HANDLE_VALUE) return Unreadable(relative, record);
      header.kind = MULTIFILE_KIND_FILE;
      // The cast must come before the shift, as a 32-bit value cannot be shifted by 32. High 1 and
      // low 5 give 4294967301.
      remaining_ = std::uint64_t(record.nFileSizeHigh) << 32 | record.nFileSizeLow;
      expect_ = Expect::Decision;
      if (writeAll_) StartData();
    }
    Name(record, destination);
    std::memcpy(reinterpret_cast<std::uint8_t*>(&header) + offsetof(MULTIFILE_HEADER, findData), &record,
                sizeof record);
    return header;
  }

  // expect_ stays at Header, so no decision or data call belongs to this entry and the walk goes
  // on with the next header call.
  MULTIFILE_HEADER Unreadable(const std::string& relative, WIN32_FIND_DATAA record) {
    MULTIFILE_HEADER header{};
    header.kind = MULTIFILE_KIND_FILE;
    header.flag = MULTIFILE_FLAG_UNREADABLE;
    Name(record, win32::JoinPath(item_->destinationFolder, relative));
    std::memcpy(reinterpret_cast<std::uint8_t*>(&header) + offsetof(MULTIFILE_HEADER, findData), &record,
                sizeof record);
    return header;
  }

  static void Name(WIN32_FIND_DATAA& record, const std::string& path) {
    std::memset(record.cFileName, 0, sizeof record.cFileName);
    std::memset(record.cAlternateFileName, 0, sizeof record.cAlternateFileName);
    std::memcpy(record.cFileName, path.data(), std::min(path.size(), kMaxPathChars));
  }

  // An empty file needs no data call: it is closed at once and the server is ready for the next
  // header.
  void StartData() {
    if (remaining_ > 0) {
      expect_ = Expect::Data;
    } else {
      CloseFile();
    }
  }

  void CloseFile() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    remaining_ = 0;
    expect_ = Expect::Header;
  }

  // open_ and writeAll_ are left alone because they belong to the whole transfer, not to one item.
  void EndItem() {
    CloseFile();
    for (auto& level : levels_) {
      if (level.search != INVALID_HANDLE_VALUE) FindClose(level.search);
    }
    levels_.clear();
    item_.reset();
    cancelled_ = false;
  }

  void Reset() override {
    EndItem();
    open_ = false;
    writeAll_ = false;
  }

  bool open_ = false, writeAll_ = false, cancelled_ = false;
  std::optional<Item> item_;
  std::vector<Level> levels_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  std::uint64_t remaining_ = 0;
  Expect expect_ = Expect::Header;
  std::vector<std::uint8_t> block_;
};

// The lock lets one thread at a time make a download call on this link, so two waits never compete
// for the answers in downloadReplies.
BOOL CallDownload(HANDLE connection, std::uint8_t operation, std::span<const std::uint8_t> body,
                  std::vector<std::uint8_t>* payload = nullptr) {
  auto link = LinkOf(connection);
  if (!link) return FailWith(ERROR_INVALID_HANDLE);
  std::lock_guard caller(link->downloadCaller);
  return CallServer(*link, FrameType::DownloadCall, link->downloadReplies, operation, body, payload);
}

}  // namespace

std::unique_ptr<Server> MakeDownloadServer(Link& link) { return std::make_unique<DownloadServer>(link); }

}  // namespace transfer::detail

using namespace transfer::detail;

extern "C" {

BOOL ReadMulFile_Request(HANDLE connection) { return CallDownload(connection, kOpen, {}); }

BOOL ReadMulFile_Parameters(HANDLE connection, BYTE code, LPCSTR source, LPCSTR itemName,
                            LPCSTR destinationFolder) {
  const auto a = BoundedPath(source), b = BoundedPath(itemName), c = BoundedPath(destinationFolder);
  // Checked whatever the code is, so a call with the end code also needs three paths that
  // BoundedPath accepts.
  if (!a || !b || !c) return FailWith(ERROR_INVALID_PARAMETER);
  Writer body;
  body.u8(code).text(*a).text(*b).text(*c);
  return CallDownload(connection, kParameters, body.bytes());
}

BOOL ReadMulFile_Header(HANDLE connection, MULTIFILE_HEADER* header) {
  if (!header) return FailWith(ERROR_INVALID_PARAMETER);
  std::vector<std::uint8_t> payload;
  if (!CallDownload(connection, kHeader, {}, &payload)) return FALSE;
  Reader in(payload);
  // Decoded and checked in a local copy first, so the caller's header stays unchanged when the
  // payload is malformed or RecordName rejects its record.
  const MULTIFILE_HEADER received = in.header();
  WIN32_FIND_DATAA record;
  std::memcpy(&record, reinterpret_cast<const std::uint8_t*>(&received) + offsetof(MULTIFILE_HEADER, findData),
              sizeof record);
  if (!in.done() || !RecordName(record)) return FailWith(kErrorInvalidData);
  std::memcpy(header, &received, sizeof received);
  return TRUE;
}

BOOL ReadMulFile_Check(HANDLE connection, BYTE decision) {
  const std::uint8_t body[] = {decision};
  return CallDownload(connection, kDecision, body);
}

BOOL ReadMulFile_Data(HANDLE connection, void* buffer, DWORD maximum, DWORD* received) {
  // The buffer and the received count are written only on success.
  if (!buffer || !received) return FailWith(ERROR_INVALID_PARAMETER);
  Writer body;
  body.u32(maximum);
  std::vector<std::uint8_t> block;
  if (!CallDownload(connection, kData, body.bytes(), &block)) return FALSE;
  if (block.size() > maximum) return FailWith(kErrorInvalidData);  // never more than the caller has room for
  if (!block.empty()) std::memcpy(buffer, block.data(), block.size());
  *received = DWORD(block.size());
  return TRUE;
}

BOOL ReadMulFile_Complete(HANDLE connection) { return CallDownload(connection, kComplete, {}); }

}  // extern "C"
