// Frames per second through the learning bridge between test NICs on one machine: unicast to a
// learned station (64 and 4,096 stations learned, the two that matter learned last, so both
// lookups walk the whole table), a flood to one other port (the packet itself goes) and to two
// (copies). References: the edge's own delivery of the same frames from a test NIC to a probe
// protocol (the whole frame transferred, as the bridge does), and a bare copy of each frame. The
// closing note prints every rate and its cost against both references.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "kernel/ndis_probe.h"
#include "kernel/test_nic.h"
#include "pathrelay/pathrelay.h"
#include "rate_collector.h"
#include "testing/temp_machine.h"
#include "winsys/machine_registry.h"

namespace {

using kernel::ndis::MacAddress;
using kernel::ndis::TestNic;

constexpr MacAddress kBroadcast{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

MacAddress Station(unsigned n) {
  return {0x00, 0x50, 0x56, static_cast<UCHAR>(n >> 16), static_cast<UCHAR>(n >> 8), static_cast<UCHAR>(n)};
}

std::vector<UCHAR> Frame(const MacAddress& to, const MacAddress& from, std::size_t size) {
  std::vector<UCHAR> frame(size, 0x5A);
  std::copy(to.begin(), to.end(), frame.begin());
  std::copy(from.begin(), from.end(), frame.begin() + 6);
  frame[12] = 0x08;
  frame[13] = 0x00;
  return frame;
}

// A machine with NICs, and the bridge loaded when asked for.
class Rig {
 public:
  Rig(std::size_t nicCount, bool bridge) : machine_("BENCH", 1.0), scope_(machine_.machine()), bridge_(bridge) {
    if (bridge_) {
      static const bool image = (kernel::AddDriverImage(pathrelay::Image()), true);
      (void)image;
      auto& registry = winsys::MachineRegistry();
      const std::string key = "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\Root\\NET\\0001";
      registry.createKey(key);
      registry.setValue(key, "Service", winsys::RegistryValue::String(u"netbulk"));
      loaded_ = kernel::LoadDriver(kRouterModule, kRouterService) == STATUS_SUCCESS;
    }
    for (std::size_t i = 0; i < nicCount; ++i) {
      nics_.push_back(TestNic::Add({.address = {0x02, 0x4E, 0x49, 0x43, 0x00, static_cast<UCHAR>(i)}}));
      nics_.back()->setKeeping(false);
    }
  }
  ~Rig() {
    nics_.clear();
    if (loaded_) kernel::UnloadDriver(kRouterModule);
  }
  bool ready() const { return !bridge_ || loaded_; }
  TestNic& nic(std::size_t index) { return *nics_[index]; }

 private:
  suite::TempMachine machine_;
  win32::MachineScope scope_;
  bool bridge_;
  bool loaded_ = false;
  std::vector<std::unique_ptr<TestNic>> nics_;
};

// Injects `frame` on NIC 0 once per iteration; counts the frames NIC `out` sent.
void Run(benchmark::State& state, Rig& rig, const std::vector<UCHAR>& frame, std::size_t out) {
  if (!rig.ready()) {
    state.SkipWithError("the bridge did not load");
    return;
  }
  rig.nic(out).clearSent();
  for (auto _ : state) rig.nic(0).inject(frame);
  if (rig.nic(out).sentCount() != static_cast<std::size_t>(state.iterations())) state.SkipWithError("frames were lost");
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.size()));
}

void BM_LearnedUnicast(benchmark::State& state) {
  const auto stations = static_cast<unsigned>(state.range(0));
  Rig rig(2, true);
  for (unsigned n = 1; n + 2 <= stations; ++n) rig.nic(n % 2).inject(Frame(kBroadcast, Station(n), 60));
  const MacAddress source = Station(stations + 1);
  const MacAddress destination = Station(stations + 2);
  rig.nic(1).inject(Frame(kBroadcast, destination, 60));
  rig.nic(0).inject(Frame(kBroadcast, source, 60));
  Run(state, rig, Frame(destination, source, static_cast<std::size_t>(state.range(1))), 1);
}

void BM_FloodTwoPorts(benchmark::State& state) {
  Rig rig(2, true);
  Run(state, rig, Frame(kBroadcast, Station(1), static_cast<std::size_t>(state.range(0))), 1);
}

void BM_FloodThreePorts(benchmark::State& state) {
  Rig rig(3, true);
  Run(state, rig, Frame(kBroadcast, Station(1), static_cast<std::size_t>(state.range(0))), 2);
}

void BM_EdgeDelivery(benchmark::State& state) {
  Rig rig(1, false);
  auto probe = kernel::ndis::NdisProbe::Bind(rig.nic(0).adapter());
  probe->setFilter(NDIS_PACKET_TYPE_PROMISCUOUS);
  probe->setKeeping(false);
  probe->setReceiveMode(0);
  const auto frame = Frame(Station(2), Station(1), static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) rig.nic(0).inject(frame);
  if (probe->frameCount() != static_cast<std::size_t>(state.iterations())) state.SkipWithError("frames were lost");
  probe->close();
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_CopyLoop(benchmark::State& state) {
  const auto frame = Frame(Station(2), Station(1), static_cast<std::size_t>(state.range(0)));
  std::vector<UCHAR> copy(frame.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), frame.data(), frame.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

}  // namespace

// Medians of five runs: the machine is shared, single runs wander.
BENCHMARK(BM_LearnedUnicast)->ArgsProduct({{64, 4096}, {60, 1514}})->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_FloodTwoPorts)->Arg(60)->Arg(1514)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_FloodThreePorts)->Arg(60)->Arg(1514)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_EdgeDelivery)->Arg(60)->Arg(1514)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_CopyLoop)->Arg(60)->Arg(1514)->Repetitions(5)->ReportAggregatesOnly();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::RateCollector collector;
  if (!bench::RunBenchmarks(collector)) return 1;
  std::map<std::string, double> rates;  // medians by benchmark name
  for (const auto& [name, rate] : collector.rates)
    if (name.ends_with("_median")) rates[name.substr(0, name.find("/repeats:"))] = rate;
  std::printf("\nmedians of five runs; cost = reference rate / rate (reference deliveries per forwarded frame)\n");
  for (int size : {60, 1514}) {
    const std::string tail = "/" + std::to_string(size);
    const double edge = rates["BM_EdgeDelivery" + tail];
    const double copy = rates["BM_CopyLoop" + tail];
    std::printf("%4d bytes: edge delivery %.0f frames/s, copy loop %.0f frames/s\n", size, edge, copy);
    const std::pair<const char*, std::string> paths[] = {
        {"learned unicast, 64 stations", "BM_LearnedUnicast/64" + tail},
        {"learned unicast, 4096 stations", "BM_LearnedUnicast/4096" + tail},
        {"flood to one other port", "BM_FloodTwoPorts" + tail},
        {"flood to two other ports", "BM_FloodThreePorts" + tail},
    };
    for (const auto& [what, name] : paths) {
      if (!rates.count(name) || edge == 0 || copy == 0) continue;
      std::printf("  %-32s %10.0f frames/s  cost %5.2fx edge  %7.1fx copy%s\n", what, rates[name], edge / rates[name],
                  copy / rates[name],
                  name == "BM_LearnedUnicast/64" + tail ? (edge / rates[name] <= 3 ? "  (goal 3x: met)" : "  (goal 3x: missed)")
                                                        : "");
    }
  }
  benchmark::Shutdown();
  return 0;
}
