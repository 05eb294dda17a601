// What the peer answers Command's request exports: machine A calls every export on a real cable,
// and a raw peer on machine B answers each packet A sends with the input's next packet (then with a
// failure reply). Every export returns, fills no more than its caller's records, and leaves names
// ended within their fields.
//
// Input: packets, each a 16-bit little-endian length (at most 6,144 is used) and its bytes.
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "command/usbcmd.h"
#include "library.h"
#include "support/command_on_a.h"
#include "support/drive_tree.h"
#include "support/fuzz_target.h"
#include "transfer/codec.h"
#include "transfer/transfer.h"
#include "win32/files.h"
#include "transfer_testing/two_pcs.h"

namespace {

using Packet = std::vector<std::uint8_t>;

std::atomic<bool> peerExists{false};

void NoteEvent(DWORD event, void*) {
  if (event == USBCMD_EVENT_PEER_EXIST) peerExists = true;
}

Packet FailureReply() { return {0xFF, 0xFF, 0xFF, 0xFF, 0x1F, 0, 0, 0}; }  // ERROR_GEN_FAILURE

// Machine B's end: answers every packet from A with the next scripted packet.
class ScriptedPeer {
 public:
  explicit ScriptedPeer(win32::Machine& machine) {
    win32::MachineScope scope(machine);
    USB_InitService([](DWORD, void*) {});
    end_ = USB_OpenConnect("PIPEDEV-1");
    fuzz::Check(end_ != nullptr, "the peer's end did not open");
    thread_ = std::thread([this, &machine] {
      win32::MachineScope scope(machine);
      Serve();
    });
  }

  void Script(std::deque<Packet> packets) {
    std::lock_guard lock(mutex_);
    script_ = std::move(packets);
  }

 private:
  void Serve() {
    std::vector<std::uint8_t> buffer(TRANSFER_MAX_PACKET);
    for (;;) {
      DWORD length = 0;
      if (!USB_ReadConnect(end_, &length, buffer.data(), INFINITE)) continue;
      Packet answer = FailureReply();
      {
        std::lock_guard lock(mutex_);
        if (!script_.empty()) {
          answer = std::move(script_.front());
          script_.pop_front();
        }
      }
      if (!USB_WriteConnect(end_, DWORD(answer.size()), answer.data())) {
        const Packet failure = FailureReply();
        USB_WriteConnect(end_, DWORD(failure.size()), failure.data());
      }
    }
  }

  HANDLE end_ = nullptr;
  std::mutex mutex_;
  std::deque<Packet> script_;
  std::thread thread_;
};

struct Cable : fuzz::CommandOnA {
  Cable() : CommandOnA(NoteEvent) {
    while (!peerExists) std::this_thread::yield();
  }
  ScriptedPeer peer{pcs.b()};
};

void CheckRecord(const WIN32_FIND_DATAA& record) {
  fuzz::Check(std::memchr(record.cFileName, 0, sizeof record.cFileName) != nullptr, "a name runs past its field");
  fuzz::Check(std::memchr(record.cAlternateFileName, 0, sizeof record.cAlternateFileName) != nullptr,
              "a short name runs past its field");
}

// A listing in every way the exports offer; `records` holds exactly what the caller said.
void List() {
  WIN32_FIND_DATAA first{};
  const DWORD handle = USBCMD_FindFirstFile("C:\\work\\*.*", &first);
  CheckRecord(first);
  WIN32_FIND_DATAA next{};
  if (USBCMD_FindNextFile(handle, &next)) CheckRecord(next);
  for (const DWORD asked : {DWORD{1}, DWORD{200}}) {
    std::vector<WIN32_FIND_DATAA> records(asked);
    std::vector<BYTE> states(asked);
    DWORD found = 0;
    if (USBCMD_FindNextNFiles(handle, asked, &found, records.data())) fuzz::Check(found <= asked, "more files than asked");
    if (USBCMD_FindNextNStates(handle, asked, &found, records.data(), "C:\\work", states.data()))
      fuzz::Check(found <= asked, "more states than asked");
    for (DWORD i = 0; i < std::min(found, asked); ++i) CheckRecord(records[i]);
  }
  USBCMD_FindClose(handle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Cable* cable = new Cable;
  fuzz::ResetDrive(cable->pcs.driveA());
  fuzz::ResetDrive(cable->pcs.driveB());
  std::deque<Packet> script;
  for (fuzz::Input input(data, size); !input.empty();) {
    const auto packet = input.Packet(TRANSFER_MAX_PACKET);
    script.emplace_back(packet.begin(), packet.end());
  }
  cable->peer.Script(std::move(script));

  win32::MachineScope scope(cable->pcs.a());
  USBCMD_GetLogicalDrives();
  USBCMD_GetDriveType("C:\\");
  List();
  USBCMD_FolderInside("C:\\work");
  USBCMD_CreateFolder("C:\\work\\new");
  USBCMD_ReadFile("C:\\work\\a.txt", "C:\\work\\a2.txt");
  USBCMD_RemoteToRemote("C:\\work\\a.txt", "C:\\work\\copy.txt");
  USBCMD_SetFileAttributes("C:\\work\\copy.txt", FILE_ATTRIBUTE_HIDDEN);
  USBCMD_MoveFile("C:\\work\\copy.txt", "C:\\work\\moved.txt");
  USBCMD_DeleteFile("C:\\work\\moved.txt");
  USBCMD_RemoveDirectory("C:\\work\\empty");
  WIN32_FIND_DATAA folder{};
  folder.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
  std::strcpy(folder.cFileName, "work");
  DWORD total = 0;
  USBCMD_CalcTheFileSize("C:\\work", "D:\\work", &folder, &total);
  USBCMD_BeginSession();
  USBCMD_RefreshDirectory(0x31, "C:\\work", "sub");
  USBCMD_EndSession();
  // The peer may have asked for searches of its own on A.
  command::ThisLibrary().finds.CloseAll();
  return 0;
}

namespace fuzz {

namespace {

Packet Words(std::initializer_list<std::uint32_t> words, Packet tail = {}) {
  Packet packet;
  for (const std::uint32_t word : words)
    for (int i = 0; i < 4; ++i) packet.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
  packet.insert(packet.end(), tail.begin(), tail.end());
  return packet;
}

// A packed entry of a batch reply: the 36-byte head and the name.
Packet Entry(const char* name) {
  Packet entry = Words({FILE_ATTRIBUTE_ARCHIVE, 0, 0, 0, 0, 0, 0, 0, 10});
  entry.insert(entry.end(), name, name + std::strlen(name) + 1);
  return entry;
}

}  // namespace

// The replies a serving Command gives the exports in the order they are called.
std::vector<std::string> Seeds() {
  transfer::ByteWriter record;
  WIN32_FIND_DATAA found{};
  std::strcpy(found.cFileName, "a.txt");
  record.u32(USBCMD_REPLY_OK).u32(1).findData(found);
  transfer::ByteWriter nextRecord;
  nextRecord.u32(USBCMD_REPLY_OK).findData(found);
  Packet batch = Words({USBCMD_REPLY_OK, 2}, Entry("a.txt"));
  const Packet second = Entry("b.bin");
  batch.insert(batch.end(), second.begin(), second.end());
  Packet states = Words({USBCMD_REPLY_OK, 1}, {1});
  const Packet folder = Entry("sub");
  states.insert(states.end(), folder.begin(), folder.end());
  const Packet yes = Words({USBCMD_REPLY_OK, 1});
  const Packet done = Words({USBCMD_REPLY_OK});
  return {
      PacketInput({Words({USBCMD_REPLY_OK, 0x4}), Words({USBCMD_REPLY_OK, DRIVE_FIXED}), record.bytes(),
                   nextRecord.bytes(), Words({USBCMD_REPLY_OK, 1}, Entry("a.txt")), Words({USBCMD_REPLY_OK, 0}), batch,
                   Words({USBCMD_REPLY_OK, 0}), states, Words({USBCMD_REPLY_OK, 0}), done, yes, yes, yes, yes, yes,
                   yes, yes, yes, Words({USBCMD_REPLY_OK, 70'011}), done, done, done}),
      PacketInput({Words({USBCMD_REPLY_FAILED, ERROR_ACCESS_DENIED}), Words({USBCMD_REQ_GET_LOGICAL_DRIVES}),
                   Words({USBCMD_REPLY_OK, 1, 2})}),
  };
}

}  // namespace fuzz
