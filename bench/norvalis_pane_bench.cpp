// Norvalis' panes filled with a folder of 100,000 entries: the remote pane from the peer (a second
// engine over the socket cable) and the local pane from this PC, in a window on Qt's offscreen
// platform, against `ls -f` (names only) and `ls -l` (every entry's size and time) of the folder.
// Goal: the remote pane within 3x `ls -f`; "x_ls_f" is the median ratio, each run paired with an
// `ls -f` just before it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <filesystem>
#include <fstream>

#include "cablelib/cable_end.h"
#include "fail_fast.h"
#include "ls_runner.h"
#include "norvalis/Main.h"
#include "norvalis/list_view.h"
#include "norvalis/norvalis_program.h"
#include "testing/temp_machine.h"
#include "testing/ui_test.h"
#include "window_peer.h"

namespace {

using namespace norvalis;

constexpr int kEntries = 100'000;

void Fill(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  for (int i = 0; i < kEntries; ++i) std::ofstream(folder / ("entry-" + std::to_string(i) + ".dat")) << i;
}

class PaneBench {
 public:
  PaneBench() {
    suite::TestApplication();
    cablelib::PlugIn(pc_.machine(), cable_.End());
    if (!forms_.Create()) throw std::runtime_error("the window did not start");
    peer_ = std::make_unique<norvalis::testing::ServingPeer>(cable_.End());
    TMainForm& window = *forms_.MainForm;
    if (!suite::PumpUntil([&] { return window.ListView2->isEnabled() && window.RemotePath == "c:\\"; }, std::chrono::seconds(60)))
      throw std::runtime_error("the link did not come up");
    Fill(*peer_->pc().machine().driveRoot('C') / "Many");
    Fill(pc_.driveC() / "Many");
  }
  TMainForm& window() { return *forms_.MainForm; }
  std::string localFolder() const { return (pc_.driveC() / "Many").string(); }

 private:
  suite::TempMachine pc_{"PC-A"};
  win32::MachineScope scope_{pc_.machine()};
  norvalis::testing::SocketCable cable_;
  NorvalisForms forms_;
  std::unique_ptr<norvalis::testing::ServingPeer> peer_;
};

// Made on first use and gone before the program's statics are: the engines' threads must end
// while the layer they run on is still there.
std::unique_ptr<PaneBench> paneBench;

PaneBench& Bench() {
  if (!paneBench) paneBench = std::make_unique<PaneBench>();
  return *paneBench;
}

void BM_LsF(benchmark::State& state) { RunLs(state, "-f", Bench().localFolder(), kEntries); }
void BM_LsL(benchmark::State& state) { RunLs(state, "-l", Bench().localFolder(), kEntries); }

void BM_RemotePane(benchmark::State& state) {
  TMainForm& window = Bench().window();
  PairedWithLs paired(state, Bench().localFolder());
  for (auto _ : state) {
    paired.Begin();
    window.RemotePath = "c:\\Many\\";
    window.setfiles();
    paired.End();
    if (window.ListView2->Count() != kEntries) state.SkipWithError("the remote listing failed");
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_LocalPane(benchmark::State& state) {
  TMainForm& window = Bench().window();
  for (auto _ : state) {
    window.LocalPath = "c:\\Many\\";
    window.setfiles0();
    if (window.files->Count() != kEntries) state.SkipWithError("the local listing failed");
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

BENCHMARK(BM_LsF)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LsL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemotePane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalPane)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const int exitCode = bench::RunBenchmarkProgram(argc, argv);
  paneBench.reset();
  return exitCode;
}
