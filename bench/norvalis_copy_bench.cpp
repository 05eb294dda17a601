// Norvalis copy sessions: a 1 GiB file of random bytes pushed and pulled between two engines in two
// processes over the socket cable, against `cp` of the same file on the same disk. Warm cache; each
// benchmark runs several times and reports the median, and each session is also paired with a cp run
// just before it (untimed for the session) for a ratio that holds on a busy machine. Goal: both ways
// at least 0.5x cp.
//
// The peer is this program started again with --peer: a headless engine on a machine of its own
// that serves copy sessions until its standard input closes. It tells the benchmark where its
// drive C: is, so both sides' files can be prepared and checked. Machine clocks run in real time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>

#include "cablelib/socket_cable.h"
#include "fail_fast.h"
#include "median.h"
#include "session_rig.h"

namespace {

using namespace norvalis;
using namespace norvalis::testing;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kSize = std::uint64_t{1} << 30;
constexpr int kRuns = 5;

std::map<std::string, std::vector<double>>& Seconds() {
  static std::map<std::string, std::vector<double>> seconds;
  return seconds;
}

// cp's time over the session's, each session paired with a cp run just before it: on a shared machine
// the load shifts between the benchmarks, and a pair sees nearly the same load.
std::map<std::string, std::vector<double>>& PairedRatios() {
  static std::map<std::string, std::vector<double>> ratios;
  return ratios;
}

void WriteRandom(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  std::mt19937_64 random(20);
  std::vector<std::uint64_t> block(1 << 17);
  for (std::uint64_t done = 0; done < kSize && out; done += block.size() * 8) {
    for (auto& word : block) word = random();
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
  }
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// The peer process: serves until its standard input closes.
int RunPeer(const fs::path& cableFolder) {
  SessionPc peer("PC-B", cablelib::MakeSocketCableEnd(cableFolder), 2000, 1.0);
  std::cout << DriveC(peer.pc()).string() << std::endl;
  char ignored;
  while (std::cin.get(ignored)) {
  }
  return 0;
}

class CopyBench {
 public:
  CopyBench() {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    int toPeer[2], fromPeer[2];
    if (pipe(toPeer) != 0 || pipe(fromPeer) != 0) throw std::runtime_error("no pipes");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toPeer[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromPeer[1], 1);
    posix_spawn_file_actions_addclose(&actions, toPeer[1]);
    posix_spawn_file_actions_addclose(&actions, fromPeer[0]);
    std::string flag = "--peer", folder = cable_.folder().string();
    char* argv[] = {const_cast<char*>(self.c_str()), flag.data(), folder.data(), nullptr};
    if (posix_spawn(&peer_, self.c_str(), &actions, nullptr, argv, environ) != 0) throw std::runtime_error("no peer");
    posix_spawn_file_actions_destroy(&actions);
    close(toPeer[0]);
    close(fromPeer[1]);
    toPeer_ = toPeer[1];
    std::string line;
    for (char c; read(fromPeer[0], &c, 1) == 1 && c != '\n';) line += c;
    close(fromPeer[0]);
    if (line.empty()) throw std::runtime_error("the peer did not start");
    peerC_ = line;
    if (!here_.pc().WaitForNote(noteStatusCleared)) throw std::runtime_error("the link did not come up");
    hereC_ = DriveC(here_.pc());
    WriteRandom(hereC_ / "Big" / "big.bin");
    fs::create_directories(peerC_ / "Big");
    fs::copy_file(hereC_ / "Big" / "big.bin", peerC_ / "Big" / "big.bin", fs::copy_options::overwrite_existing);
    fs::create_directories(hereC_ / "Recv");
    fs::create_directories(peerC_ / "Recv");
  }
  ~CopyBench() {
    close(toPeer_);  // the peer ends
    int status = 0;
    waitpid(peer_, &status, 0);
  }

  // One session started here; false when it did not complete.
  bool Session(bool pull) {
    SessionSide& side = here_.side();
    {
      std::lock_guard lock(side.mutex);
      side.local = pull ? PaneSelection{"C:\\Recv\\", {}} : PaneSelection{"C:\\Big\\", {File("C:\\Big\\big.bin")}};
      side.remote = pull ? PaneSelection{"C:\\Big\\", {File("C:\\Big\\big.bin")}} : PaneSelection{"C:\\Recv\\", {}};
    }
    auto done = ExchangePcs::RunStopping(here_.pc(), [&side, pull] {
      if (pull)
        side.sessions->B3Click();
      else
        side.sessions->B4Click();
    });
    if (done.wait_for(std::chrono::minutes(5)) != std::future_status::ready || done.get()) return false;
    std::error_code error;
    return fs::file_size((pull ? hereC_ : peerC_) / "Recv" / "big.bin", error) == kSize;
  }
  void ClearReceived() {
    std::error_code ignored;
    for (const fs::path& c : {hereC_, peerC_}) fs::remove(c / "Recv" / "big.bin", ignored);
    fs::remove(hereC_ / "cp.bin", ignored);
  }
  bool Cp() {
    std::string cp = "cp", from = (hereC_ / "Big" / "big.bin").string(), to = (hereC_ / "cp.bin").string();
    char* argv[] = {cp.data(), from.data(), to.data(), nullptr};
    pid_t pid = 0;
    int status = 0;
    return posix_spawnp(&pid, "cp", nullptr, nullptr, argv, environ) == 0 && waitpid(pid, &status, 0) == pid && status == 0;
  }

 private:
  SocketCable cable_;
  SessionPc here_{"PC-A", cable_.End(), 1000, 1.0};
  pid_t peer_ = 0;
  int toPeer_ = -1;
  fs::path peerC_;
  fs::path hereC_;
};

CopyBench& Bench() {
  static CopyBench bench;
  return bench;
}

double SecondsOf(bool (CopyBench::*run)(), CopyBench& bench, bool& ok) {
  const auto start = Clock::now();
  ok = (bench.*run)();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

template <class Run>
void Measure(benchmark::State& state, const char* name, Run run, bool pairWithCp) {
  CopyBench& bench = Bench();
  bench.ClearReceived();
  if (!run(bench)) state.SkipWithError("warm-up failed");  // warms the cache
  for (auto _ : state) {
    state.PauseTiming();
    bench.ClearReceived();
    sync();
    bool ok = true;
    const double cp = pairWithCp ? SecondsOf(&CopyBench::Cp, bench, ok) : 0;
    if (!ok) {
      state.SkipWithError("cp failed");
      break;  // no timing calls after an error
    }
    if (pairWithCp) {
      bench.ClearReceived();
      sync();
    }
    state.ResumeTiming();
    const auto start = Clock::now();
    if (!run(bench)) {
      state.SkipWithError("the copy failed");
      break;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    Seconds()[name].push_back(seconds);
    if (pairWithCp) PairedRatios()[name].push_back(cp / seconds);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void BM_Cp(benchmark::State& state) { Measure(state, "cp", [](CopyBench& b) { return b.Cp(); }, false); }
void BM_Push(benchmark::State& state) { Measure(state, "push", [](CopyBench& b) { return b.Session(false); }, true); }
void BM_Pull(benchmark::State& state) { Measure(state, "pull", [](CopyBench& b) { return b.Session(true); }, true); }

BENCHMARK(BM_Cp)->Iterations(kRuns)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Push)->Iterations(kRuns)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pull)->Iterations(kRuns)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--peer") return RunPeer(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::FailFastReporter reporter;
  if (!bench::RunBenchmarks(reporter)) {
    benchmark::Shutdown();
    return 1;
  }
  const double cp = Median(Seconds()["cp"]);
  for (const char* way : {"push", "pull"}) {
    const double seconds = Median(Seconds()[way]);
    if (seconds <= 0 || cp <= 0) continue;
    std::printf("%s: median %.3f s, %.0f MB/s; cp: median %.3f s, %.0f MB/s; ratio %.2f x cp\n", way, seconds,
                kSize / seconds / 1e6, cp, kSize / cp / 1e6, cp / seconds);
  }
  for (const char* way : {"push", "pull"}) {
    const std::vector<double>& ratios = PairedRatios()[way];
    if (ratios.empty()) continue;
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("%s paired with cp just before it: median ratio %.2f x cp (range %.2f-%.2f)\n", way, Median(ratios),
                *low, *high);
  }
  benchmark::Shutdown();
  return 0;
}
