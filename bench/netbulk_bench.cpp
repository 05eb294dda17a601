// Frames from one PC's probe protocol to another's through the real miniport, USB driver and cable
// chip at clock scale 1: A to B, and A to C through B's relay. The reference is a veth pair in a
// private network namespace carrying the same frames over packet sockets when the process may make
// one (root), else the in-process memcpy ring. Both figures and their ratio are printed at the end.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fail_fast.h"
#include "kernel/cable_chip.h"
#include "kernel/ndis_edge.h"
#include "kernel/ndis_probe.h"
#include "kernel/pnp.h"
#include "kernel/simulation.h"
#include "memcpy_ring.h"
#include "rate_collector.h"
#include "netbulk/netbulk.h"
#include "nvexport/nvexport.h"
#include "nvkusb/nvkusb.h"
#include "testing/temp_machine.h"
#include "winsys/machine_registry.h"

namespace {

using Address = std::array<UCHAR, 6>;
constexpr std::size_t kWindow = 256;  // frames in flight at most
constexpr std::uint16_t kEtherType = 0x88B5;  // local experimental
constexpr const char* kDriverKey =
    "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\0001";

// The frame is a 14-byte Ethernet header, destination first, then source, then the type high byte
// first (0x88, 0xB5), with 0x5A filling the rest. `size` must be at least 14; the smallest used is
// 60.
std::vector<UCHAR> Frame(const Address& to, const Address& from, std::size_t size) {
  std::vector<UCHAR> frame(size, 0x5A);
  std::copy(to.begin(), to.end(), frame.begin());
  std::copy(from.begin(), from.end(), frame.begin() + 6);
  frame[12] = kEtherType >> 8;
  frame[13] = kEtherType & 0xFF;
  return frame;
}

// The deadline is looked at only after the condition failed, so a condition met late still gives
// true. The callers here ignore the result and compare counts afterwards.
bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition())
    if (std::chrono::steady_clock::now() > deadline) return false;
    else std::this_thread::sleep_for(std::chrono::microseconds(200));
  return true;
}

// PCs in a line, each with the cable's drivers, an adapter and a probe; a chip between neighbours.
class Line {
 public:
  explicit Line(int count) {
    // A Line is built for each run of a benchmark, several times per process. The static
    // initializer registers the driver images only the first time.
    static const bool images = [] {
      kernel::AddDriverImage(nvexport::Image());
      kernel::AddDriverImage(nvkusb::Image());
      kernel::AddDriverImage(netbulk::Image());
      return true;
    }();
    (void)images;
    for (int i = 0; i < count; ++i) addPc(i);
    for (int i = 0; i + 1 < count; ++i) {
      chips_.push_back(std::make_unique<kernel::CableChip>());
      chips_.back()->end(0).plug(pcs_[i]->machine.machine());
      chips_.back()->end(1).plug(pcs_[i + 1]->machine.machine());
    }
    for (auto& pc : pcs_) {
      // The two end PCs have one cable, any PC between them two: for three PCs the waits are for
      // 1, 2 and 1 connects. After one timeout `linked_` is false and the remaining PCs are not
      // waited for.
      const std::size_t links = &pc == &pcs_.front() || &pc == &pcs_.back() ? 1 : 2;
      linked_ = linked_ && pc->probe->waitStatus(NDIS_STATUS_MEDIA_CONNECT, links, std::chrono::seconds(30));
    }
  }
  // Adapters and probes go first on every PC, while the chips still exist; then the chips; the
  // miniport is unloaded last. UnloadDriver is given no machine, so the scope around it has to
  // select the PC.
  ~Line() {
    for (auto& pc : pcs_) {
      win32::MachineScope scope(pc->machine.machine());
      pc->adapter->remove();
      pc->probe->close();
    }
    chips_.clear();
    for (auto& pc : pcs_) {
      win32::MachineScope scope(pc->machine.machine());
      kernel::UnloadDriver(kMiniportModule);
    }
  }
  bool linked() const { return linked_; }

  struct Pc {
    explicit Pc(const std::string& name) : machine(name, 1.0) {}
    suite::TempMachine machine;
    std::shared_ptr<kernel::ndis::Adapter> adapter;
    std::shared_ptr<kernel::ndis::NdisProbe> probe;
    Address address{};
  };
  Pc& pc(std::size_t index) { return *pcs_[index]; }
  Pc& last() { return *pcs_.back(); }

 private:
  void addPc(int index) {
    pcs_.push_back(std::make_unique<Pc>("PC-" + std::to_string(index)));
    Pc& pc = *pcs_.back();
    win32::MachineScope scope(pc.machine.machine());
    kernel::pnp::BindDriver({"USB\\VID_3D91&PID_0C47", "nvkusb", kNvkusbModule, "", {}});
    kernel::LoadDriver(kMiniportModule, "netbulk");
    // The last byte is the index plus one, so PC 0 gets 00-AA-00-00-00-01 and the third PC ends in
    // 03. Addresses on the line must differ, since frames are sent to the last PC's own.
    pc.address = {0x00, 0xAA, 0x00, 0x00, 0x00, static_cast<UCHAR>(index + 1)};
    pc.adapter = kernel::ndis::Adapter::Add({"netbulk", kDriverKey});
    // Twelve hex digits, high nibble first, without separators: "00AA00000001" for PC 0. The value
    // has to be in the registry before initialize() below for the adapter to come up with this
    // address.
    std::u16string text;
    for (UCHAR byte : pc.address)
      for (int shift : {4, 0}) text += u"0123456789ABCDEF"[(byte >> shift) & 0xF];
    winsys::MachineRegistry().setValue(kDriverKey, "NetworkAddress", winsys::RegistryValue::String(text));
    pc.adapter->initialize();
    pc.probe = kernel::ndis::NdisProbe::Bind(*pc.adapter);
    pc.probe->setFilter(NDIS_PACKET_TYPE_DIRECTED | NDIS_PACKET_TYPE_BROADCAST);
    pc.probe->setKeeping(false);
  }

  std::vector<std::unique_ptr<Pc>> pcs_;
  std::vector<std::unique_ptr<kernel::CableChip>> chips_;
  bool linked_ = true;
};

// Building the line and linking the cables happens before the timed loop and is not part of the
// figure.
void RunLine(benchmark::State& state, int pcs) {
  Line line(pcs);
  if (!line.linked()) {
    state.SkipWithError("the cables did not link up");
    return;
  }
  auto& from = line.pc(0);
  auto& to = line.last();
  const auto frame = Frame(to.address, from.address, static_cast<std::size_t>(state.range(0)));
  std::size_t sent = 0;
  for (auto _ : state) {
    while (sent - from.probe->completionCount() >= kWindow) std::this_thread::yield();
    // Pending is the expected answer: the send finishes later and then shows in completionCount(),
    // which the window above waits on. With 256 sent and none completed the loop waits; one
    // completion lets the next frame go.
    if (from.probe->send(frame) != NDIS_STATUS_PENDING) {
      state.SkipWithError("a send failed");
      break;
    }
    ++sent;
  }
  // The clock stopped when the loop ended, so this drain is untimed. It waits for arrivals and for
  // completions, so that normally no send is outstanding when the line is torn down.
  WaitFor([&] { return to.probe->frameCount() >= sent && from.probe->completionCount() >= sent; });
  const auto received = static_cast<std::int64_t>(to.probe->frameCount());
  if (received < static_cast<std::int64_t>(sent)) state.SkipWithError("frames were lost");
  // Counting frames that arrived, not frames sent, makes items per second the frame rate that
  // main() prints.
  state.SetItemsProcessed(received);
  state.SetBytesProcessed(received * state.range(0));
}

void BM_NetbulkAToB(benchmark::State& state) { RunLine(state, 2); }
void BM_NetbulkRelayAToC(benchmark::State& state) { RunLine(state, 3); }

// ---- the references ----

void BM_MemcpyRing(benchmark::State& state) {
  // The ring's size, not kWindow, bounds what is in flight here: 64 KiB holds 1,024 frames of 60
  // bytes or 43 of 1,514, each with its 4-byte length.
  bench::MemcpyRing ring;
  const auto size = static_cast<std::uint32_t>(state.range(0));
  const auto frame = Frame({}, {}, size);
  std::atomic<std::int64_t> received{0};
  std::thread consumer([&] {
    std::vector<std::uint8_t> out(2048);
    while (ring.read(out.data()) != 0) received.fetch_add(1, std::memory_order_relaxed);
  });
  for (auto _ : state) ring.write(frame.data(), size);
  // A length of zero ends the consumer's loop, so no real frame may be empty. The null pointer is
  // never read, because nothing is copied for zero bytes.
  ring.write(nullptr, 0);  // the end
  consumer.join();
  state.SetItemsProcessed(received);
  state.SetBytesProcessed(received * state.range(0));
}

// A veth pair in this process's own network namespace, made before any other thread starts.
struct Veth {
  int sender = -1;
  int receiver = -1;
  bool usable() const { return sender >= 0 && receiver >= 0; }
};
Veth g_veth;

// Returns a raw socket that sees only kEtherType frames on this one interface, or -1 with nothing
// left open. Index 0 means no such interface and must be refused, since binding to it would listen
// on all.
int PacketSocket(const char* interface) {
  const int fd = socket(AF_PACKET, SOCK_RAW, htons(kEtherType));
  if (fd < 0) return -1;
  sockaddr_ll address{};
  address.sll_family = AF_PACKET;
  address.sll_protocol = htons(kEtherType);
  address.sll_ifindex = static_cast<int>(if_nametoindex(interface));
  if (address.sll_ifindex == 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  // Asks for 4 MiB each way; a full window of the largest frames is 256 * 1,514 = 387,584 bytes.
  // The kernel may grant less, and that is not treated as an error.
  const int buffer = 4 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  return fd;
}

// Any failed step leaves a pair that is not usable(), and main() then takes the memcpy ring. If
// just one socket opened, main() still closes it.
Veth MakeVeth() {
  Veth veth;
  if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) return veth;
  // Fixed commands, in the namespace just made (the shell inherits it).
  if (std::system("ip link add nbva type veth peer name nbvb && ip link set nbva up && ip link set nbvb up") != 0)
    return veth;
  veth.sender = PacketSocket("nbva");
  veth.receiver = PacketSocket("nbvb");
  return veth;
}

void BM_VethPair(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const auto frame = Frame({0x00, 0xAA, 0, 0, 0, 2}, {0x00, 0xAA, 0, 0, 0, 1}, size);
  std::atomic<std::int64_t> received{0};
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    std::vector<UCHAR> buffer(2048);
    // Without a timeout the reader could block in recv() for good after the last frame and join()
    // would hang. It wakes every 100 ms at the latest to look at `stop`.
    timeval timeout{0, 100'000};
    setsockopt(g_veth.receiver, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    while (!stop)
      if (recv(g_veth.receiver, buffer.data(), buffer.size(), 0) > 0) received.fetch_add(1, std::memory_order_relaxed);
  });
  std::int64_t sent = 0;
  for (auto _ : state) {
    while (sent - received.load(std::memory_order_relaxed) >= static_cast<std::int64_t>(kWindow)) std::this_thread::yield();
    if (send(g_veth.sender, frame.data(), frame.size(), 0) != static_cast<ssize_t>(frame.size())) {
      state.SkipWithError("a send failed");
      break;
    }
    ++sent;
  }
  // Frames still queued are counted before `stop` is set; the other way round the reader could
  // leave them in the socket and they would look lost.
  WaitFor([&] { return received >= sent; }, std::chrono::seconds(2));
  stop = true;
  reader.join();
  if (received < sent) state.SkipWithError("frames were lost");
  state.SetItemsProcessed(received);
  state.SetBytesProcessed(received * state.range(0));
}

}  // namespace

// Wall-clock time is what counts, as much of the work runs on other threads. It also puts
// "/real_time" at the end of the benchmark names, which main() relies on.
BENCHMARK(BM_NetbulkAToB)->Arg(60)->Arg(590)->Arg(1514)->UseRealTime();
BENCHMARK(BM_NetbulkRelayAToC)->Arg(60)->Arg(590)->Arg(1514)->UseRealTime();

int main(int argc, char** argv) {
  g_veth = MakeVeth();  // first: the namespace is the calling thread's
  // The reference is known only at run time, so it is registered here instead of by macro. This
  // string must match the registered name, as the summary looks rates up by it.
  const std::string reference = g_veth.usable() ? "BM_VethPair" : "BM_MemcpyRing";
  if (g_veth.usable())
    benchmark::RegisterBenchmark("BM_VethPair", BM_VethPair)->Arg(60)->Arg(590)->Arg(1514)->UseRealTime();
  else
    benchmark::RegisterBenchmark("BM_MemcpyRing", BM_MemcpyRing)->Arg(60)->Arg(590)->Arg(1514)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  bench::RateCollector collector;
  if (!bench::RunBenchmarks(collector)) return 1;
  std::printf("\nreference: %s\n", g_veth.usable() ? "veth pair in a private network namespace (packet sockets)"
                                                   : "in-process memcpy ring (no root: no veth pair)");
  for (const char* path : {"BM_NetbulkAToB", "BM_NetbulkRelayAToC"}) {
    for (int size : {60, 590, 1514}) {
      // Builds the name the library reports, such as "BM_NetbulkAToB/60/real_time".
      const auto name = std::string(path) + "/" + std::to_string(size) + "/real_time";
      const auto limit = reference + "/" + std::to_string(size) + "/real_time";
      // A command-line filter may have left out either run. Checking with count() first keeps
      // operator[] from adding a zero rate and dividing by it.
      if (!collector.rates.count(name) || !collector.rates.count(limit)) continue;
      const double rate = collector.rates[name];
      const double limitRate = collector.rates[limit];
      // Rates are frames per second, so bytes per second are rate times size. 50,000 against a
      // reference of 200,000 prints a ratio of 0.2500; `path + 3` drops the "BM_".
      std::printf("%-20s %4d bytes: %10.0f frames/s %12.0f bytes/s | reference %10.0f frames/s %12.0f bytes/s | ratio %.4f\n",
                  path + 3, size, rate, rate * size, limitRate, limitRate * size, rate / limitRate);
    }
  }
  benchmark::Shutdown();
  if (g_veth.sender >= 0) close(g_veth.sender);
  if (g_veth.receiver >= 0) close(g_veth.receiver);
  return 0;
}
