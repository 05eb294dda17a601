// The bridge cable's transport with the input as the peer's stream: after a good hello, frames of
// any type and body reach the link thread, the push, upload and download servers and, through
// Command bound on the machine, its service thread. Each frame is served or refused (the peer is
// then dropped), and when the peer leaves the link takes the next one.
//
// Input: frames, each a 16-bit little-endian length and the body (its first byte the type).
#include <sys/socket.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "command/usbcmd.h"
#include "socketlink/frames.h"
#include "socketlink/rendezvous.h"
#include "support/command_on_a.h"
#include "support/drive_tree.h"
#include "support/fuzz_target.h"
#include "transfer/codec.h"
#include "win32/files.h"
#include "wire.h"

namespace {

using transfer::detail::FrameType;
using Body = std::vector<std::uint8_t>;

// Link events of machine A, counted.
std::mutex eventMutex;
std::condition_variable eventChanged;
std::size_t peersLeft = 0;
bool peerExists = false;

void CountEvent(DWORD event, void*) {
  std::lock_guard lock(eventMutex);
  if (event == USBCMD_EVENT_PEER_EXIST) peerExists = true;
  if (event == USBCMD_EVENT_PEER_QUIT) ++peersLeft;
  eventChanged.notify_all();
}

Body Hello() {
  transfer::ByteWriter hello;
  hello.u8(std::uint8_t(FrameType::Hello)).u32(transfer::detail::kHelloMagic).u32(1);
  return hello.bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Machine A with Command bound on cable 1; the input plays the other end.
  static auto* bridge = new fuzz::CommandOnA(CountEvent);
  fuzz::ResetDrive(bridge->pcs.driveA());
  std::size_t left;
  {
    std::lock_guard lock(eventMutex);
    left = peersLeft;
    peerExists = false;
  }
  std::string why;
  auto peer = socketlink::Rendezvous::Attach(bridge->pcs.cableFolder(), "PIPEDEV-1", socketlink::kAnyEnd, &why);
  fuzz::Check(peer != nullptr, "the peer's end did not attach: " + why);
  socketlink::Fd stream = peer->TakeInitialStream();
  fuzz::Check(bool(stream), "the peer's end did not meet A's");
  bool writing = socketlink::WriteFrame(stream.get(), {Hello()});
  {
    // The link's answers wait for a peer that says who it is.
    std::unique_lock lock(eventMutex);
    eventChanged.wait(lock, [] { return peerExists; });
  }
  for (fuzz::Input input(data, size); writing && !input.empty();) {
    const auto body = input.Packet(0xFFFF);
    writing = socketlink::WriteFrame(stream.get(), {body});
  }
  ::shutdown(stream.get(), SHUT_WR);
  {
    std::unique_lock lock(eventMutex);
    eventChanged.wait(lock, [&] { return peersLeft > left; });
  }
  return 0;
}

namespace fuzz {

namespace {

Body Frame(FrameType type, const transfer::ByteWriter& payload) {
  Body body{std::uint8_t(type)};
  body.insert(body.end(), payload.bytes().begin(), payload.bytes().end());
  return body;
}

transfer::ByteWriter Call(std::uint8_t operation, std::uint32_t number) {
  transfer::ByteWriter call;
  call.u8(operation).u32(number);
  return call;
}

WIN32_FIND_DATAA Record(const char* name, DWORD size, DWORD attributes = FILE_ATTRIBUTE_ARCHIVE) {
  WIN32_FIND_DATAA record{};
  record.dwFileAttributes = attributes;
  record.nFileSizeLow = size;
  std::strcpy(record.cFileName, name);
  return record;
}

}  // namespace

// What a peer's transport sends: command packets, a push of a small file, an upload of a folder and
// a file, a download of the tree's files.
std::vector<std::string> Seeds() {
  transfer::ByteWriter request, find, pushBegin, pushData, pushEnd, uploadFolder, uploadFile, uploadData, download;
  request.u32(USBCMD_REQ_GET_LOGICAL_DRIVES);
  find.u32(USBCMD_REQ_FIND_FIRST_FILE).cstring("C:\\work\\*.*");
  pushBegin.u32(7).u64(5).findData(Record("x.txt", 5)).text("C:\\work\\pushed.txt");
  pushData.u32(7).raw(std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'});
  pushEnd.u32(7);
  MULTIFILE_HEADER folder{MULTIFILE_KIND_FOLDER, 0, Record("C:\\work\\up", 0, FILE_ATTRIBUTE_DIRECTORY)};
  MULTIFILE_HEADER file{MULTIFILE_KIND_FILE, MULTIFILE_FLAG_CHECK, Record("C:\\work\\up\\f.txt", 3)};
  uploadFolder = Call(2, 2);
  uploadFolder.header(folder);
  uploadFile = Call(2, 3);
  uploadFile.header(file);
  uploadData = Call(3, 4);
  uploadData.u32(3 + MULTIFILE_DATA_HEAD).u8(MULTIFILE_WRITE).raw(std::vector<std::uint8_t>{'a', 'b', 'c'});
  download = Call(2, 2);
  download.u8(MULTIFILE_PARAM_REQUEST).text("C:\\work").text("sub").text("C:\\down");
  const auto packet = [](const transfer::ByteWriter& request) { return Frame(FrameType::Packet, request); };
  return {
      PacketInput({packet(request), packet(find)}),
      PacketInput({Frame(FrameType::PushBegin, pushBegin), Frame(FrameType::PushData, pushData),
                   Frame(FrameType::PushEnd, pushEnd)}),
      PacketInput({Frame(FrameType::UploadCall, Call(1, 1)), Frame(FrameType::UploadCall, uploadFolder),
                   Frame(FrameType::UploadCall, uploadFile), Frame(FrameType::UploadCall, uploadData),
                   Frame(FrameType::UploadCall, Call(4, 5))}),
      PacketInput({Frame(FrameType::DownloadCall, Call(1, 1)), Frame(FrameType::DownloadCall, download),
                   Frame(FrameType::DownloadCall, Call(3, 3)), Frame(FrameType::DownloadCall, Call(5, 4)),
                   Frame(FrameType::DownloadCall, Call(6, 5))}),
  };
}

}  // namespace fuzz
