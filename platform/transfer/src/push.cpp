// Whole-file pushes. The pusher streams the file in chunks, which the host moves from the file to
// the cable without a copy in this process, at most a window ahead of what the receiver confirmed
// writing; the receiver's transport writes it alone and reports the outcome only after the last
// byte, the times and the attributes are in place.
#include <map>
#include <memory>

#include "call.h"
#include "link.h"
#include "receiving_file.h"
#include "server.h"
#include "service.h"
#include "transfer/transfer.h"
#include "win32/files.h"
#include "win32/sync.h"
#include "win32/unique_handle.h"

namespace transfer::detail {
namespace {

constexpr std::uint64_t kPushWindow = 8u << 20;

class PushServer final : public Server {
 public:
  using Server::Server;

 private:
  struct Incoming {
    std::unique_ptr<ReceivingFile> file;
    std::string destination;
  };

  void Handle(const Frame& frame) override {
    Reader in(frame.payload());
    const std::uint32_t id = in.u32();
    switch (frame.type) {
      case FrameType::PushBegin: {
        const std::uint64_t size = in.u64();
        const WIN32_FIND_DATAA record = in.findData();
        const std::string destination = in.text();
        if (!in.done() || pushes_.count(id) || std::ptrdiff_t(pushes_.size()) >= kMostPushesInFlight) {
          return link_.DropPeer();
        }
        Incoming& push = pushes_[id];
        push.destination = destination;
        push.file = std::make_unique<ReceivingFile>(link_.hooks());
        DWORD error = ERROR_FILENAME_EXCED_RANGE;
        const bool plain = destination.size() <= kMaxPathChars && destination.find('\0') == std::string::npos;
        if (!plain || !push.file->Begin(destination, record, size, &error, &spare_)) Conclude(frame, id, false, error);
        return;
      }
      case FrameType::PushData: {
        auto bytes = in.rest();
        if (!in.ok()) return link_.DropPeer();
        auto it = pushes_.find(id);
        if (it == pushes_.end()) return;  // failed or aborted already: the pusher has the result
        DWORD error = 0;
        if (!it->second.file->Write(bytes, &error)) return Conclude(frame, id, false, error);
        if (it->second.file->remaining() == 0) return;  // the result follows at once: no credit needed
        Writer credit;
        credit.u32(id).u32(std::uint32_t(bytes.size()));
        link_.Send(frame.session, FrameType::PushCredit, credit.bytes());
        return;
      }
      case FrameType::PushEnd: {
        if (!in.done()) return link_.DropPeer();
        auto it = pushes_.find(id);
        if (it == pushes_.end()) return;
        DWORD error = 0;
        const bool ok = it->second.file->Finish(&error);
        return Conclude(frame, id, ok, error);
      }
      case FrameType::PushAbort:
        pushes_.erase(id);
        return;
      default:
        return;
    }
  }

  // Reports the push's outcome at once (a failure before the pusher finished saves it sending the
  // rest) and forgets it; a failed file is removed with it.
  // After a success, while the pusher opens its next file, the next file's own is made beside this
  // one's.
  void Conclude(const Frame& frame, std::uint32_t id, bool ok, DWORD error) {
    const std::string destination = std::move(pushes_[id].destination);
    link_.hooks().Record({LogEntry::Kind::PushReceived, 0, 0, destination, ok});
    pushes_.erase(id);
    Writer result;
    result.u32(id).u32(ok ? 1 : 0).u32(ok ? 0 : error);
    link_.Send(frame.session, FrameType::PushResult, result.bytes());
    if (ok) spare_.MakeBeside(destination);
  }

  void Reset() override {
    pushes_.clear();
    spare_.Drop();
  }

  std::map<std::uint32_t, Incoming> pushes_;
  SpareFile spare_;
};

// Waits for the receiver's next word on push `id`: a credit (bytes written) or the result.
struct PushNews {
  bool isResult = false;
  std::uint32_t value = 0;  // credit bytes, or the result's success flag
  DWORD error = 0;
};

std::optional<PushNews> AwaitPushNews(Link& link, std::uint64_t session, std::uint32_t id, DWORD timeoutMs,
                                      Mailbox::Waiting waiting = Mailbox::Waiting::Spin) {
  auto frame = link.pushReplies.Take(
      link.HostTime(timeoutMs), [&] { return link.SessionOver(session); },
      [&](const Frame& candidate) {
        if (candidate.session != session) return Mailbox::Verdict::Drop;
        Reader in(candidate.payload());
        return in.u32() == id && in.ok() ? Mailbox::Verdict::Take : Mailbox::Verdict::Keep;
      },
      waiting);
  if (!frame) return std::nullopt;
  Reader in(frame->payload());
  in.u32();
  PushNews news;
  news.isResult = frame->type == FrameType::PushResult;
  news.value = in.u32();
  if (news.isResult) news.error = in.u32();
  const bool whole = in.done();
  link.Recycle(std::move(frame->body));
  if (!whole) return std::nullopt;
  return news;
}

// After the end went out: the credits still coming are of no use, the result decides.
template <class Abandon>
bool AwaitPushResult(Link& link, std::uint64_t session, std::uint32_t id, DWORD timeoutMs, const Abandon& abandon) {
  for (;;) {
    auto news = AwaitPushNews(link, session, id, timeoutMs);
    if (!news) return abandon(ERROR_SEM_TIMEOUT);
    if (news->isResult) return news->value ? true : FailWith(news->error);
  }
}

bool Push(Link& link, const std::string& source, const std::string& destination, const WIN32_FIND_DATAA& record,
          DWORD timeoutMs) {
  const std::uint64_t session = link.session();
  if (session == 0) return FailWith(ERROR_DEVICE_NOT_CONNECTED);
  win32::MachineScope scope(link.machine());
  // The file is opened first, so the head announces the size it has now. The receiver has its file
  // made ahead when the last push went to the same folder.
  win32::UniqueHandle file(CreateFileA(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file.valid()) return FALSE;
  DWORD high = 0;
  const DWORD low = GetFileSize(file.get(), &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return FALSE;
  const std::uint64_t size = std::uint64_t(high) << 32 | low;
  const std::uint32_t id = link.nextId++;
  Writer idOnly;  // the head of a data frame, and the whole of an end or abort frame
  idOnly.u32(id);
  Writer begin;
  begin.u32(id).u64(size).findData(record).text(destination);
  const auto abandon = [&](DWORD error) {
    link.Send(session, FrameType::PushAbort, idOnly.bytes());
    return FailWith(error);
  };
  const auto readFailure = [] { return GetLastError() ? GetLastError() : ERROR_HANDLE_EOF; };

  if (size <= kPushChunk) {
    // A file of one chunk goes out whole, head to end, in one write, so the receiver takes it in one go.
    // One chunk buffer per pushing thread, made once and never cleared: every byte sent is read first.
    thread_local const auto chunk = std::make_unique_for_overwrite<std::uint8_t[]>(kPushChunk);
    DWORD got = 0;
    if (!ReadFile(file.get(), chunk.get(), DWORD(size), &got, nullptr) || got != size) return FailWith(readFailure());
    Link::OutFrame frames[3];
    std::size_t count = 0;
    frames[count++] = {FrameType::PushBegin, begin.bytes(), {}};
    if (got > 0) frames[count++] = {FrameType::PushData, idOnly.bytes(), {chunk.get(), got}};  // none for an empty file
    frames[count++] = {FrameType::PushEnd, idOnly.bytes(), {}};
    if (!link.SendAll(session, {frames, count})) return FailWith(ERROR_DEVICE_NOT_CONNECTED);
    file.Close();  // while the receiver writes
    return AwaitPushResult(link, session, id, timeoutMs, abandon);
  }

  if (!link.Send(session, FrameType::PushBegin, begin.bytes())) return FailWith(ERROR_DEVICE_NOT_CONNECTED);
  std::uint64_t sent = 0, unconfirmed = 0;
  while (sent < size) {
    const DWORD want = DWORD(std::min<std::uint64_t>(kPushChunk, size - sent));
    while (unconfirmed + want > kPushWindow) {
      // A window ahead, the receiver has work enough: spinning here would only take a processor from it.
      auto news = AwaitPushNews(link, session, id, timeoutMs, Mailbox::Waiting::Sleep);
      if (!news) return abandon(ERROR_SEM_TIMEOUT);
      if (news->isResult) return FailWith(news->error);  // the receiver gave up early
      unconfirmed -= std::min<std::uint64_t>(unconfirmed, news->value);
    }
    DWORD got = 0;
    if (!link.SendWithFileTail(session, FrameType::PushData, idOnly.bytes(), file.get(), want, &got)) {
      return FailWith(ERROR_DEVICE_NOT_CONNECTED);
    }
    if (got != want) return abandon(readFailure());  // the receiver drops the zeros that made up the chunk
    sent += got;
    unconfirmed += got;
  }
  if (!link.Send(session, FrameType::PushEnd, idOnly.bytes())) return FailWith(ERROR_DEVICE_NOT_CONNECTED);
  return AwaitPushResult(link, session, id, timeoutMs, abandon);
}

}  // namespace

std::unique_ptr<Server> MakePushServer(Link& link) { return std::make_unique<PushServer>(link); }

}  // namespace transfer::detail

using namespace transfer::detail;

extern "C" BOOL USB_WriteFile(HANDLE connection, LPCSTR source, LPCSTR destination,
                              const WIN32_FIND_DATAA* sourceData, DWORD timeoutMs) {
  auto link = LinkOf(connection);
  if (!link) return FailWith(ERROR_INVALID_HANDLE);
  const auto from = BoundedPath(source), to = BoundedPath(destination);
  if (!from || !to || !sourceData) return FailWith(ERROR_INVALID_PARAMETER);
  // Room frees as other pushes end (every way out of a push ends it on the receiver too: by its
  // result, an abort or the session's end), within their time-outs.
  if (timeoutMs == INFINITE) {
    link->pushRoom.acquire();
  } else if (!link->pushRoom.try_acquire_for(link->HostTime(timeoutMs))) {
    return FailWith(ERROR_SEM_TIMEOUT);
  }
  const bool ok = Push(*link, *from, *to, *sourceData, timeoutMs);
  link->pushRoom.release();
  link->hooks().Record({transfer::LogEntry::Kind::PushSent, 0, 0, *to, ok});
  return ok ? TRUE : FALSE;
}
