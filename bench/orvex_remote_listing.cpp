// Orvex's file-access engine against the host doing the same job, with PCs A and B in this process
// joined by a cable of their own (Command bound on both ends, the socket transport between them):
// - a 100,000-entry folder of B listed from A through the engine (find-first, then batches of 60),
//   with and without folder states, against `ls -f` of the same folder and against Command's batch
//   export called directly, B's own search of the folder and one request's round trip (the listing
//   makes one per 60 entries);
// - a tree of ORVEX_BENCH_FILES small files (default 4,000) and one 64 MiB file copied within A by
//   the engine, against `cp -r`.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "command/usbcmd.h"
#include "command_peer_ready.h"
#include "fail_fast.h"
#include "orvex_bench_machines.h"
#include "orvex_headless_engine.h"
#include "pattern_file.h"
#include "transfer/cable.h"
#include "win32/windows.h"

namespace fs = std::filesystem;

namespace {

constexpr int kListingEntries = 100'000;
constexpr int kFolders = 40;
constexpr std::size_t kSmallBytes = 16 * 1024;
constexpr std::size_t kLargeBytes = 64u << 20;

int SmallFiles() {
  const char* files = std::getenv("ORVEX_BENCH_FILES");
  return files ? std::atoi(files) : 4000;
}

class TwoMachines {
 public:
  TwoMachines() {
    char pattern[] = "/tmp/obXXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a temporary folder");
    root_ = pattern;
    a_ = std::make_unique<win32::Machine>(bench::OrvexMachineSettings("A", root_ / "a"));
    b_ = std::make_unique<win32::Machine>(bench::OrvexMachineSettings("B", root_ / "b"));
    for (win32::Machine* machine : {a_.get(), b_.get()}) {
      transfer::SetCableFolder(*machine, root_ / "cables");
      win32::MachineScope scope(*machine);
      if (!USBCMD_InitService("PIPEDEV-1", nullptr)) throw std::runtime_error("cannot bind " + machine->name());
    }
    MakeListing();
    MakeTree();
    win32::MachineScope scope(*a_);
    bench::AwaitCommandPeer();
  }
  ~TwoMachines() {
    for (win32::Machine* machine : {a_.get(), b_.get()}) {
      win32::MachineScope scope(*machine);
      USBCMD_ReleaseService();
    }
    fs::remove_all(root_);
  }

  win32::Machine& a() { return *a_; }
  win32::Machine& b() { return *b_; }
  fs::path hostA(const char* relative) const { return root_ / "a/c" / relative; }
  fs::path hostB(const char* relative) const { return root_ / "b/c" / relative; }

 private:
  void MakeListing() {
    const fs::path big = hostB("big");
    fs::create_directories(big);
    for (int i = 0; i < kListingEntries; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "file%06d.txt", i);
      if (!std::ofstream(big / name)) throw std::runtime_error("cannot make " + (big / name).string());
    }
  }
  void MakeTree() {
    const fs::path tree = hostA("tree");
    fs::create_directories(tree);
    bench::WritePatternFile(tree / "large.bin", kLargeBytes);
    for (int i = 0; i < SmallFiles(); ++i) {
      char folderName[32], fileName[32];
      std::snprintf(folderName, sizeof folderName, "f%d", i % kFolders);
      std::snprintf(fileName, sizeof fileName, "s%d.dat", i);
      bench::WritePatternFile(tree / folderName / fileName, kSmallBytes);
    }
  }

  fs::path root_;
  std::unique_ptr<win32::Machine> a_, b_;
};

TwoMachines& Machines() {
  static TwoMachines machines;
  return machines;
}

using Engine = bench::OrvexEngine;

int Run(const std::string& command) { return std::system(command.c_str()); }

void BM_LsF(benchmark::State& state) {
  const std::string folder = Machines().hostB("big").string();
  for (auto _ : state)
    if (Run("ls -f '" + folder + "' > /dev/null") != 0) state.SkipWithError("ls failed");
  state.SetItemsProcessed(state.iterations() * kListingEntries);
}

void BM_EngineRemoteListing(benchmark::State& state) {
  win32::MachineScope scope(Machines().a());
  Engine engine;
  const bool withStates = state.range(0) != 0;
  for (auto _ : state) {
    WIN32_FIND_DATAA record;
    DWORD linkError = 0;
    const orvex::SearchHandle search = engine.access.FindFirstEntry(orvex::kRemoteSide, "C:\\big\\*.*", record, linkError);
    engine.access.ResetBatch();
    std::size_t entries = search == orvex::kNoSearch ? 0 : 1;
    BYTE folderState = 0;
    while (withStates ? engine.access.NextBatchEntryWithState(orvex::kRemoteSide, search, record, "C:\\big", folderState, linkError)
                      : engine.access.NextBatchEntry(orvex::kRemoteSide, search, record, linkError))
      ++entries;
    engine.access.CloseFind(orvex::kRemoteSide, search);
    if (entries < std::size_t(kListingEntries)) state.SkipWithError("the listing came short");
  }
  state.SetItemsProcessed(state.iterations() * kListingEntries);
}

// The same listing with Command's batch export called directly: what the engine adds on top.
void BM_CommandRemoteListing(benchmark::State& state) {
  win32::MachineScope scope(Machines().a());
  std::vector<WIN32_FIND_DATAA> batch(orvex::BatchSize);
  for (auto _ : state) {
    WIN32_FIND_DATAA first;
    const DWORD handle = USBCMD_FindFirstFile("C:\\big\\*.*", &first);
    std::size_t entries = handle == USBCMD_INVALID_FIND ? 0 : 1;
    for (DWORD count = orvex::BatchSize;
         count == DWORD(orvex::BatchSize) && USBCMD_FindNextNFiles(handle, orvex::BatchSize, &count, batch.data());)
      entries += count;
    if (!USBCMD_FindClose(handle) || entries < std::size_t(kListingEntries)) state.SkipWithError("the listing came short");
  }
  state.SetItemsProcessed(state.iterations() * kListingEntries);
}

// The search of the folder on B itself: what the peer does before its first answer can go.
void BM_PeerSearch(benchmark::State& state) {
  win32::MachineScope scope(Machines().b());
  for (auto _ : state) {
    WIN32_FIND_DATAA record;
    const HANDLE search = FindFirstFileA("C:\\big\\*.*", &record);
    std::size_t entries = search == INVALID_HANDLE_VALUE ? 0 : 1;
    while (entries > 0 && FindNextFileA(search, &record)) ++entries;
    const bool whole = GetLastError() == ERROR_NO_MORE_FILES;
    if (entries > 0) FindClose(search);
    if (!whole || entries < std::size_t(kListingEntries)) state.SkipWithError("the search came short");
  }
  state.SetItemsProcessed(state.iterations() * kListingEntries);
}

// One request and its reply: what each batch of the listing costs beyond the peer's work.
void BM_CommandRoundTrip(benchmark::State& state) {
  win32::MachineScope scope(Machines().a());
  for (auto _ : state)
    if (!USBCMD_GetLogicalDrives()) state.SkipWithError("no answer");
}

void BM_CpTree(benchmark::State& state) {
  auto& machines = Machines();
  for (auto _ : state) {
    if (Run("cp -r '" + machines.hostA("tree").string() + "' '" + machines.hostA("cp").string() + "'") != 0) {
      state.SkipWithError("cp failed");
      break;  // no timing calls after an error
    }
    state.PauseTiming();
    fs::remove_all(machines.hostA("cp"));
    state.ResumeTiming();
  }
}

void BM_EngineTreeCopy(benchmark::State& state) {
  auto& machines = Machines();
  win32::MachineScope scope(machines.a());
  Engine engine;
  WIN32_FIND_DATAA tree;
  const HANDLE found = FindFirstFileA("C:\\tree", &tree);
  if (found == INVALID_HANDLE_VALUE) {
    state.SkipWithError("no tree to copy");
    return;
  }
  FindClose(found);
  for (auto _ : state) {
    orvex::ItemResult result;
    engine.access.CopyTree(orvex::kLocalSide, "C:\\tree", "copied", "C:\\", tree, result);
    if (result.failed || result.copied != std::uint32_t(SmallFiles() + 1)) {
      state.SkipWithError("the copy fell short");
      break;
    }
    state.PauseTiming();
    fs::remove_all(machines.hostA("copied"));
    state.ResumeTiming();
  }
}

BENCHMARK(BM_LsF)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_EngineRemoteListing)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_CommandRemoteListing)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_PeerSearch)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_CommandRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CpTree)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_EngineTreeCopy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

SUITE_BENCHMARK_MAIN()
