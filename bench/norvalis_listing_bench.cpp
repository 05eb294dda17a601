// The remote folder listing of Norvalis: two engines over the socket cable, the client listing a
// folder of 100,000 entries on the peer in batches of 500, against `ls -f` of the same folder (names
// only) and `ls -Ual` (which, like the listing, reads every entry's size and time). Goal: the
// listing at most 3x the time of ls; "x_ls_f" is the median ratio, each listing paired with an
// `ls -f` just before it.
//
// The stages of the listing are measured apart as well: the peer's own search of the folder (what
// its receiver does before the first batch can go), that search with each entry's time text, and
// the batches' encoding and decoding without a cable.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>

#include "command_rig.h"
#include "fail_fast.h"
#include "formkit/file_routines.h"
#include "ls_runner.h"
#include "norvalis/file_time_text.h"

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
  using Clock = std::chrono::steady_clock;
  auto& pcs = Pair().pcs();
  // How long the first batch took to come (the peer searches the whole folder first) and how long
  // the rest took after it.
  Clock::duration untilFirst{}, afterFirst{};
  PairedWithLs paired(state, Pair().folder().string());
  for (auto _ : state) {
    paired.Begin();
    std::size_t names = 0;
    const auto start = Clock::now();
    Clock::time_point first;
    const auto listed = pcs.Ask(pcs.a(), [&](RemoteCommands& remote) {
      return remote.RemoteListFolder("C:\\Many\\*.*", kListingMask, [&](std::vector<ListingEntry>&& batch) {
        if (names == 0) first = Clock::now();
        names += batch.size();
      });
    });
    paired.End();
    untilFirst += first - start;
    afterFirst += Clock::now() - first;
    if (listed.status != CallStatus::Answered || names != kEntries + 2) state.SkipWithError("the listing failed");
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
  const auto perIteration = [&](Clock::duration total) {
    return std::chrono::duration<double, std::milli>(total).count() / static_cast<double>(state.iterations());
  };
  state.counters["first_batch_ms"] = perIteration(untilFirst);
  state.counters["rest_ms"] = perIteration(afterFirst);
}

// The peer's search of the folder, on its machine; with `state.range(0)` each entry as it goes into
// a batch.
void BM_PeerSearch(benchmark::State& state) {
  auto& peer = Pair().pcs().b();
  const bool asEntries = state.range(0) != 0;
  peer.OnMachine([&] {
    for (auto _ : state) {
      std::size_t names = 0;
      formkit::TSearchRec found;
      for (int result = formkit::FindFirst("C:\\Many\\*.*", kListingMask, found); result == 0;
           result = formkit::FindNext(found)) {
        if (asEntries) {
          ListingEntry entry{found.Name, found.Size, static_cast<std::uint32_t>(found.Attr),
                             FileTimeText(found.FindData.ftLastWriteTime)};
          benchmark::DoNotOptimize(entry);
        }
        ++names;
      }
      formkit::FindClose(found);
      if (names != kEntries + 2) state.SkipWithError("the search failed");
    }
  });
  state.SetItemsProcessed(state.iterations() * kEntries);
}

std::vector<ListingEntry> SampleEntries() {
  std::vector<ListingEntry> entries;
  for (int i = 0; i < kEntries; ++i)
    entries.push_back({"entry-" + std::to_string(i) + ".dat", i, 0x20, "2026/12/17  13:47"});
  return entries;
}

void BM_EncodeBatches(benchmark::State& state) {
  const auto entries = SampleEntries();
  for (auto _ : state) {
    std::size_t at = 0, bytes = 0;
    WriteBatches([&]() -> std::optional<ListingEntry> { return at < entries.size() ? std::optional(entries[at++]) : std::nullopt; },
                 [&](const EncodedBatch& batch) { bytes += batch.blocks[blockNames].size(); });
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_DecodeBatches(benchmark::State& state) {
  const auto entries = SampleEntries();
  std::vector<EncodedBatch> batches;
  std::size_t at = 0;
  WriteBatches([&]() -> std::optional<ListingEntry> { return at < entries.size() ? std::optional(entries[at++]) : std::nullopt; },
               [&](const EncodedBatch& batch) { batches.push_back(batch); });
  for (auto _ : state) {
    std::size_t decoded = 0;
    for (const auto& batch : batches) decoded += DecodeBatch(batch.count, batch.blocks).size();
    if (decoded != entries.size()) state.SkipWithError("the decoding fell short");
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

BENCHMARK(BM_LsF)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LsUal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoteListing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeBatches)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBatches)->Unit(benchmark::kMillisecond);

}  // namespace

SUITE_BENCHMARK_MAIN()
