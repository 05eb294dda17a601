// The drive tree expanding a remote folder of 20,000 sub-folders, against the engine's batched
// listing with folder states of the same folder alone (what the expansion asks the peer for). PCs A
// and B live in this process, joined by a cable of their own with Command bound on both ends; the
// tree belongs to a remote machine window of an Orvex application that opened no frame.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "command/usbcmd.h"
#include "command_peer_ready.h"
#include "drive_view.h"
#include "fail_fast.h"
#include "orvex_app.h"
#include "orvex_bench_machines.h"
#include "orvex_headless_engine.h"
#include "quill_doc.h"
#include "transfer/cable.h"
#include "win32/windows.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSubfolders = 20'000;

class Setup {
 public:
  Setup() {
    char pattern[] = "/tmp/otXXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a temporary folder");
    root_ = pattern;
    a_ = std::make_unique<win32::Machine>(bench::OrvexMachineSettings("A", root_ / "a"));
    b_ = std::make_unique<win32::Machine>(bench::OrvexMachineSettings("B", root_ / "b"));
    for (int i = 0; i < kSubfolders; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "folder%05d", i);
      fs::create_directories(root_ / "b/c/wide" / name);
    }
    for (win32::Machine* machine : {a_.get(), b_.get()}) {
      transfer::SetCableFolder(*machine, root_ / "cables");
      win32::MachineScope scope(*machine);
      if (!USBCMD_InitService("PIPEDEV-1", nullptr)) throw std::runtime_error("cannot bind " + machine->name());
    }
    scope_ = std::make_unique<win32::MachineScope>(*a_);
    bench::AwaitCommandPeer();
    app_ = std::make_unique<orvex::COrvexApp>();
    document_.Side = orvex::kRemoteSide;
    tree_ = std::make_unique<orvex::CDriveView>();
    document_.AddView(tree_.get());
    tree_->OnInitialUpdate();
  }
  ~Setup() {
    document_.RemoveView(tree_.get());
    tree_.reset();
    app_.reset();
    scope_.reset();
    for (win32::Machine* machine : {a_.get(), b_.get()}) {
      win32::MachineScope scope(*machine);
      USBCMD_ReleaseService();
    }
    fs::remove_all(root_);
  }

  orvex::CDriveView& Tree() { return *tree_; }

 private:
  fs::path root_;
  std::unique_ptr<win32::Machine> a_, b_;
  std::unique_ptr<win32::MachineScope> scope_;
  std::unique_ptr<orvex::COrvexApp> app_;
  orvex::CQuillDoc document_;
  std::unique_ptr<orvex::CDriveView> tree_;
};

// Made on first use, ended by main while the QApplication still lives.
std::unique_ptr<Setup> setup;

Setup& TheSetup() {
  if (!setup) setup = std::make_unique<Setup>();
  return *setup;
}

void BM_TreeExpandRemote(benchmark::State& state) {
  orvex::CDriveView& tree = TheSetup().Tree();
  for (auto _ : state) {
    QTreeWidgetItem* wide = tree.FindItemByPath(nullptr, "C:\\wide");
    if (!wide) {
      state.SkipWithError("no C:\\wide in the tree");
      break;
    }
    wide->setExpanded(true);
    wide = tree.FindItemByPath(nullptr, "C:\\wide");
    if (!wide || wide->childCount() != kSubfolders) {
      state.SkipWithError("the expansion came short");
      break;
    }
    state.PauseTiming();
    wide->setExpanded(false);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kSubfolders);
}

void BM_EngineListingWithStates(benchmark::State& state) {
  TheSetup();
  bench::OrvexEngine engine;
  for (auto _ : state) {
    WIN32_FIND_DATAA record;
    DWORD linkError = 0;
    const orvex::SearchHandle search =
        engine.access.FindFirstEntry(orvex::kRemoteSide, "C:\\wide\\*.*", record, linkError);
    engine.access.HasSubfolder(orvex::kRemoteSide, std::string("C:\\wide\\") + record.cFileName, linkError);
    engine.access.ResetBatch();
    int entries = search == orvex::kNoSearch ? 0 : 1;
    BYTE folderState = 0;
    while (engine.access.NextBatchEntryWithState(orvex::kRemoteSide, search, record, "C:\\wide", folderState, linkError))
      ++entries;
    engine.access.CloseFind(orvex::kRemoteSide, search);
    if (entries < kSubfolders) {
      state.SkipWithError("the listing came short");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kSubfolders);
}

BENCHMARK(BM_EngineListingWithStates)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_TreeExpandRemote)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::FailFastReporter reporter;
  const bool ok = bench::RunBenchmarks(reporter);
  benchmark::Shutdown();
  setup.reset();
  return ok ? 0 : 1;
}
