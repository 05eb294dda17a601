// The drive tree expanding a remote folder of 20,000 sub-folders, against the engine's batched
// listing with folder states of the same folder alone (what the expansion asks the peer for). PCs A
// and B live in this process (the Command benchmarks' rig); the tree belongs to a remote machine
// window of an Orvex application that opened no frame.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "command_pcs.h"
#include "drive_view.h"
#include "fail_fast.h"
#include "orvex_app.h"
#include "orvex_headless_engine.h"
#include "quill_doc.h"
#include "win32/windows.h"

namespace fs = std::filesystem;

namespace {

// Times one wide remote folder two ways: through a drive view that expands its tree item, and
// through direct engine calls. A single Setup, made by the first benchmark that asks for it, holds
// the folder on B, the connection between the PCs and a view attached to a remote-side document.
// Both benchmarks stop with an error when fewer entries come back than were made. main makes the
// QApplication first and drops the Setup before leaving.
constexpr int kSubfolders = 20'000;

class Setup : public bench::CommandPcs {
 public:
  Setup() {
    for (int i = 0; i < kSubfolders; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "folder%05d", i);
      fs::create_directories(hostB("wide") / name);
    }
    Connect(PeerB::InThisProcess);
    // Kept as a member, not a constructor local, so A's scope stays open while the benchmarks run;
    // they open none themselves.
    scope_ = std::make_unique<win32::MachineScope>(a());
    app_ = std::make_unique<orvex::COrvexApp>();
    document_.Side = orvex::kRemoteSide;
    tree_ = std::make_unique<orvex::CDriveView>();
    document_.AddView(tree_.get());
    tree_->OnInitialUpdate();
  }
  // Undoes the constructor in reverse: the view leaves the document before it is deleted, so the
  // document keeps no dangling pointer, and the scope that view and application were made in
  // closes last.
  ~Setup() {
    document_.RemoveView(tree_.get());
    tree_.reset();
    app_.reset();
    scope_.reset();
  }

  orvex::CDriveView& Tree() { return *tree_; }

 private:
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
    // Looked up afresh, so the check does not rely on the earlier pointer surviving the expansion.
    wide = tree.FindItemByPath(nullptr, "C:\\wide");
    if (!wide || wide->childCount() != kSubfolders) {
      state.SkipWithError("the expansion came short");
      break;
    }
    state.PauseTiming();
    // Expanding an item that is already expanded does nothing, so each pass collapses it again,
    // off the clock.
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
    // More entries than folders are accepted, since a "*.*" listing may also hold "." and "..".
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
  // Must come before the QApplication, whose constructor picks the platform plugin; a value
  // already set is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::FailFastReporter reporter;
  const bool ok = bench::RunBenchmarks(reporter);
  benchmark::Shutdown();
  // Left to static destruction, the view would outlive the local QApplication, which widgets need.
  setup.reset();
  return ok ? 0 : 1;
}
