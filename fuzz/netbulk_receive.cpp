// The network cable's receive path: a bulk block of any bytes reaches the miniport of PC B from
// its cable to A, and B indicates the frames that are whole, relays a whole block to C, and goes on
// to the next block. The probes bound on B and C read every frame through the lookahead and
// NdisTransferData in the way the input chooses. A marker block after each input shows it was
// handled; a kernel violation aborts.
//
// Input: one byte choosing B's filter and receive mode, then the block (at most the 24,296 bytes a
// read takes; one byte longer when it is a multiple of 64, as a sender pads it).
#include <array>
#include <cstdio>

#include "hhb_adapter.h"
#include "kernel/cable_chip.h"
#include "kernel/loader.h"
#include "kernel/ndis_edge.h"
#include "kernel/ndis_probe.h"
#include "kernel/pnp.h"
#include "netbulk/netbulk.h"
#include "nvexport/nvexport.h"
#include "nvkusb/nvkusb.h"
#include "support/drive_tree.h"
#include "support/fuzz_target.h"
#include "testing/temp_machine.h"
#include "winsys/machine_registry.h"

namespace {

using Address = std::array<UCHAR, 6>;

constexpr ULONG kUsualFilter = NDIS_PACKET_TYPE_DIRECTED | NDIS_PACKET_TYPE_MULTICAST | NDIS_PACKET_TYPE_BROADCAST;
constexpr const char* kDriverKey =
    "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\0001";

void PutWord(std::vector<UCHAR>& bytes, ULONG value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<UCHAR>(value >> (8 * i)));
}

// A block of whole frames as a sending miniport writes it.
std::vector<UCHAR> Block(const std::vector<std::vector<UCHAR>>& frames) {
  std::vector<UCHAR> block;
  PutWord(block, static_cast<ULONG>(frames.size()));
  for (const auto& frame : frames) {
    PutWord(block, static_cast<ULONG>(frame.size()));
    block.insert(block.end(), frame.begin(), frame.end());
  }
  return block;
}

std::vector<UCHAR> Frame(const Address& destination, std::size_t size, std::uint64_t stamp) {
  std::vector<UCHAR> frame(size, 0x5A);
  std::copy(destination.begin(), destination.end(), frame.begin());
  frame[12] = 0x08;
  for (std::size_t i = 0; i < 8 && 14 + i < size; ++i) frame[14 + i] = static_cast<UCHAR>(stamp >> (8 * i));
  return frame;
}

struct Pc {
  explicit Pc(const std::string& name, UCHAR number) : temp(name, 0.01) {
    fuzz::RemoveAtExit(temp.folder());
    win32::MachineScope scope(machine());
    kernel::pnp::BindDriver({"USB\\VID_3D91&PID_0C47", "nvkusb", kNvkusbModule, "{36FC9E60-C465-11CF-8056-444553540000}", {}});
    address = {0x00, 0xAA, 0x00, 0x00, 0x00, number};
    fuzz::Check(kernel::LoadDriver(kMiniportModule, "netbulk") == STATUS_SUCCESS, "the miniport did not load");
    adapter = kernel::ndis::Adapter::Add({"netbulk", kDriverKey});
    char text[13];
    for (int i = 0; i < 6; ++i) std::snprintf(text + 2 * i, 3, "%02X", address[i]);
    winsys::MachineRegistry().setValue(kDriverKey, "NetworkAddress",
                                       winsys::RegistryValue::String(std::u16string(text, text + 12)));
    fuzz::Check(adapter->initialize() == NDIS_STATUS_SUCCESS, "the adapter did not start");
    probe = kernel::ndis::NdisProbe::Bind(*adapter);
    probe->setFilter(kUsualFilter);
  }
  win32::Machine& machine() { return temp.machine(); }
  suite::TempMachine temp;
  Address address{};
  std::shared_ptr<kernel::ndis::Adapter> adapter;
  std::shared_ptr<kernel::ndis::NdisProbe> probe;
};

// A - B - C in a line, both cables connected.
struct Line {
  Line() {
    for (Pc* pc : {&b, &c}) fuzz::Check(pc->probe->waitStatus(NDIS_STATUS_MEDIA_CONNECT), "a cable did not connect");
    fuzz::Check(b.probe->waitStatus(NDIS_STATUS_MEDIA_CONNECT, 2), "B's second cable did not connect");
  }
  static bool Images() {
    kernel::AddDriverImage(nvexport::Image());
    kernel::AddDriverImage(nvkusb::Image());
    kernel::AddDriverImage(netbulk::Image());
    return true;
  }
  bool images = Images();
  Pc a{"PC-A", 1}, b{"PC-B", 2}, c{"PC-C", 3};
  kernel::CableChip ab, bc;
  bool plugged = ab.end(0).plug(a.machine()) && ab.end(1).plug(b.machine()) && bc.end(0).plug(b.machine()) &&
                 bc.end(1).plug(c.machine());
};

bool Received(const kernel::ndis::NdisProbe& probe, const std::vector<UCHAR>& marker) {
  const auto frames = probe.frameBytes();
  return !frames.empty() && frames.back() == marker;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Line* line = new Line;
  static std::uint64_t inputs = 0;
  fuzz::Input input(data, size);
  const std::uint8_t mode = input.Byte();
  const auto bytes = input.Take(netbulk::kReceiveBufferSize);
  std::vector<UCHAR> block(bytes.begin(), bytes.end());
  if (!block.empty() && block.size() % kernel::CableChip::kPacketSize == 0) block.push_back(0);

  static const std::vector<UINT> chains[] = {{}, {1}, {7, 100}, {14}};
  static const UINT lookaheads[] = {~0u, 0, 14, 100};
  {
    win32::MachineScope scope(line->b.machine());
    line->b.probe->setFilter(mode & 0x10 ? NDIS_PACKET_TYPE_PROMISCUOUS : kUsualFilter);
    line->b.probe->setReceiveMode(lookaheads[mode & 3], chains[(mode >> 2) & 3]);
  }
  line->b.probe->clear();
  line->c.probe->clear();
  const auto marker = Frame({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 60, ++inputs);
  if (!block.empty()) line->ab.end(1).inject(block);
  line->ab.end(1).inject(Block({marker}));
  // Well within libFuzzer's 20 s, so a lost marker is told as such.
  const auto received = [&](const kernel::ndis::NdisProbe& probe) { return Received(probe, marker); };
  fuzz::Check(line->b.probe->waitUntil(received, std::chrono::seconds(10)), "B never took the block after the input's");
  fuzz::Check(line->c.probe->waitUntil(received, std::chrono::seconds(10)), "C never got the block after the input's");
  return 0;
}

namespace fuzz {

// Blocks as a sending miniport writes them, and the malformed blocks of the miniport's tests.
std::vector<std::string> Seeds() {
  const Address b{0x00, 0xAA, 0x00, 0x00, 0x00, 2};
  const auto text = [](std::uint8_t mode, std::vector<UCHAR> block) {
    return std::string(1, static_cast<char>(mode)) + std::string(block.begin(), block.end());
  };
  std::vector<std::vector<UCHAR>> sixteen;
  for (int i = 0; i < 16; ++i) sixteen.push_back(Frame(b, 60 + 90 * i, i));
  auto longLength = Block({Frame(b, 60, 1)});
  longLength[4] = 0xEB, longLength[5] = 0x05;  // 1,515
  auto pastTheEnd = Block({Frame(b, 60, 1), Frame(b, 100, 2)});
  pastTheEnd.resize(pastTheEnd.size() - 10);
  return {
      text(0x00, Block({Frame(b, 60, 1)})),
      text(0x11, Block({Frame(b, 1514, 1), Frame({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 14, 2)})),
      text(0x06, Block(sixteen)),
      text(0x1B, Block({Frame(b, 60, 1), std::vector<UCHAR>(13, 1), Frame(b, 61, 2)})),
      text(0x00, longLength),
      text(0x10, pastTheEnd),
      text(0x00, {0x03, 0x00}),
  };
}

}  // namespace fuzz
