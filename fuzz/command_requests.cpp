// The requests a peer sends Command's service thread: any packets, served one after the other on a
// machine with a small tree of files, each get a success or failure reply that fits one packet.
// The link-event callback reads what a refresh request carries, as Orvex's does.
//
// Input: packets, each a 16-bit little-endian length (at most 6,144 is used) and its bytes.
#include <cstring>

#include "library.h"
#include "protocol.h"
#include "support/drive_tree.h"
#include "support/fuzz_target.h"
#include "testing/temp_machine.h"

namespace {

void ReadEvent(DWORD event, void* param) {
  if (event != USBCMD_EVENT_REFRESH_DIRECTORY) return;
  const auto* info = static_cast<const USBCMD_REFRESH_INFO*>(param);
  fuzz::Check(info && info->changeCode && info->path && info->name, "a refresh event without its fields");
  volatile std::size_t sink = *info->changeCode + std::strlen(info->path) + std::strlen(info->name);
  (void)sink;
}

struct Peer {
  Peer() { fuzz::RemoveAtExit(machine.folder()); }
  suite::TempMachine machine{"SERVER"};
  win32::MachineScope scope{machine.machine()};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Peer* peer = new Peer;
  fuzz::ResetDrive(peer->machine.driveC());
  command::Library library;
  library.callback = ReadEvent;
  fuzz::Input input(data, size);
  while (!input.empty()) {
    const auto packet = input.Packet(command::kMaxPacket);
    const auto reply = command::Serve(library, packet);
    fuzz::Check(reply.size() >= 4 && reply.size() <= command::kMaxPacket, "a reply that does not fit a packet");
    const auto status = command::FirstWord(reply);
    fuzz::Check(status == USBCMD_REPLY_OK || (status == USBCMD_REPLY_FAILED && reply.size() == 8),
                "a reply of neither shape");
  }
  library.finds.CloseAll();
  return 0;
}

namespace fuzz {

namespace {

using command::ByteWriter;

ByteWriter Request(DWORD code) {
  ByteWriter out;
  out.u32(code);
  return out;
}

std::string Packets(std::initializer_list<ByteWriter> requests) {
  std::vector<std::vector<std::uint8_t>> packets;
  for (const ByteWriter& request : requests) packets.push_back(request.bytes());
  return PacketInput(packets);
}

}  // namespace

// A request of every code on the tree's files; a listing opened and read in each way.
std::vector<std::string> Seeds() {
  WIN32_FIND_DATAA folder{};
  folder.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
  std::strcpy(folder.cFileName, "work");
  return {
      Packets({Request(USBCMD_REQ_GET_LOGICAL_DRIVES), Request(USBCMD_REQ_GET_DRIVE_TYPE).cstring("C:\\"),
               Request(USBCMD_REQ_FOLDER_INSIDE).cstring("C:\\work"),
               Request(USBCMD_REQ_CREATE_FOLDER).cstring("C:\\work\\new"),
               Request(USBCMD_REQ_READ_FILE).cstring("C:\\work\\a.txt").cstring("C:\\a.txt"),
               Request(USBCMD_REQ_REMOTE_TO_REMOTE).cstring("C:\\work\\a.txt").cstring("C:\\work\\copy.txt"),
               Request(USBCMD_REQ_SET_FILE_ATTRIBUTES).cstring("C:\\work\\copy.txt").u32(FILE_ATTRIBUTE_READONLY),
               Request(USBCMD_REQ_MOVE_FILE).cstring("C:\\work\\sub\\c.txt").cstring("C:\\work\\d.txt"),
               Request(USBCMD_REQ_DELETE_FILE).cstring("C:\\work\\d.txt"),
               Request(USBCMD_REQ_REMOVE_DIRECTORY).cstring("C:\\work\\empty"),
               Request(USBCMD_REQ_CALC_THE_FILE_SIZE).cstring("C:\\work").cstring("D:\\work").findData(folder).u32(7),
               Request(USBCMD_REQ_BEGIN_SESSION), Request(USBCMD_REQ_END_SESSION),
               Request(USBCMD_REQ_REFRESH_DIRECTORY).u32(0x31).cstring("C:\\work").cstring("sub")}),
      Packets({Request(USBCMD_REQ_FIND_FIRST_FILE).cstring("C:\\work\\*.*"), Request(USBCMD_REQ_FIND_NEXT_FILE).u32(1),
               Request(USBCMD_REQ_FIND_NEXT_N_FILES).u32(1).u32(2),
               Request(USBCMD_REQ_FIND_NEXT_N_STATES).u32(1).u32(60).cstring("C:\\work"),
               Request(USBCMD_REQ_FIND_CLOSE).u32(1)}),
  };
}

}  // namespace fuzz
