// The remote folder listing of Norvalis: two engines over the socket cable, the client listing a
// folder of 100,000 entries on the peer in batches of 500, against `ls -f` of the same folder (names
// only) and `ls -Ual` (which, like the listing, reads every entry's size and time). Goal: the
// listing at most 3x the time of ls.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>

#include "command_rig.h"
#include "ls_runner.h"

namespace {

using namespace norvalis;
using namespace norvalis::testing;

constexpr int kEntries = 100'000;

class ListingPair {
 public:
  ListingPair() {
    if (!BothUp(pcs_.a(), pcs_.b())) throw std::runtime_error("the link did not come up");
    folder_ = DriveC(pcs_.b()) / "Many";
    std::filesystem::create_directories(folder_);
    for (int i = 0; i < kEntries; ++i) std::ofstream(folder_ / ("entry-" + std::to_string(i) + ".dat")) << i;
  }
  CommandPair& pcs() { return pcs_; }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  SocketCable cable_;
  CommandPair pcs_{cable_.End(), cable_.End()};
  std::filesystem::path folder_;
};

ListingPair& Pair() {
  static ListingPair pair;
  return pair;
}

void BM_LsF(benchmark::State& state) { RunLs(state, "-f", Pair().folder().string(), kEntries); }
void BM_LsUal(benchmark::State& state) { RunLs(state, "-Ual", Pair().folder().string(), kEntries); }

void BM_RemoteListing(benchmark::State& state) {
  auto& pcs = Pair().pcs();
  for (auto _ : state) {
    std::size_t names = 0;
    const auto listed = pcs.Ask(pcs.a(), [&](RemoteCommands& remote) {
      return remote.RemoteListFolder("C:\\Many\\*.*", kListingMask,
                                     [&](std::vector<ListingEntry>&& batch) { names += batch.size(); });
    });
    if (listed.status != CallStatus::Answered || names != kEntries + 2) state.SkipWithError("the listing failed");
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

BENCHMARK(BM_LsF)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LsUal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoteListing)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
