// The network cable's socket stand-in against a bare Unix socket pair moving the same bytes:
// pipe-1 throughput in 65,536-byte frames, and control-record round trips. Goal: at least 0.7x the
// bare pair.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cablelib/cablelib.h"
#include "cablelib/socket_cable.h"
#include "win32/machine.h"

namespace {

constexpr int kFrame = 65'536;

template <class Body>
auto On(win32::Machine& machine, Body body) {
  win32::MachineScope scope(machine);
  return body();
}

// Two machines joined by a fresh socket cable, both ends open and paired.
class CablePair {
 public:
  CablePair() {
    std::string pattern = (std::filesystem::temp_directory_path() / "cable-bench-XXXXXX").string();
    folder_ = ::mkdtemp(pattern.data());
    for (auto* machine : {&a, &b}) cablelib::PlugIn(*machine, cablelib::MakeSocketCableEnd(folder_ / "netcable"));
    On(a, [] { CableCreateHandle(); });
    On(b, [] { CableCreateHandle(); });
    TControlRecord hello;
    while (!On(b, [&] { return ControlWrite0(hello); })) std::this_thread::yield();
    On(a, [&] { return ControlRead1(&hello); });
  }
  ~CablePair() {
    On(a, [] { CableCloseHandle(); });
    On(b, [] { CableCloseHandle(); });
    std::filesystem::remove_all(folder_);
  }
  win32::Machine a{Settings("bench-A")};
  win32::Machine b{Settings("bench-B")};

 private:
  static win32::MachineSettings Settings(const char* name) {
    win32::MachineSettings settings;
    settings.name = name;
    return settings;
  }
  std::filesystem::path folder_;
};

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::recv(fd, data, size, MSG_WAITALL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void BM_Pipe1Frames_Cable(benchmark::State& state) {
  CablePair cable;
  std::vector<char> out(kFrame, 'x');
  std::thread reader;
  std::int64_t frames = state.max_iterations;
  reader = std::thread([&] {
    std::vector<char> in(kFrame);
    On(cable.b, [&] {
      for (std::int64_t i = 0; i < frames; ++i) BulkRead0(1, kFrame, in.data());
    });
  });
  On(cable.a, [&] {
    for (auto _ : state) BulkWrite0(1, kFrame, out.data());
  });
  reader.join();
  state.SetBytesProcessed(state.iterations() * kFrame);
}

void BM_Pipe1Frames_RawPair(benchmark::State& state) {
  int fds[2];
  ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
  std::vector<char> out(kFrame, 'x');
  std::int64_t frames = state.max_iterations;
  std::thread reader([&] {
    std::vector<char> in(kFrame);
    for (std::int64_t i = 0; i < frames; ++i) ReadAll(fds[1], in.data(), kFrame);
  });
  for (auto _ : state) WriteAll(fds[0], out.data(), kFrame);
  reader.join();
  state.SetBytesProcessed(state.iterations() * kFrame);
  ::close(fds[0]);
  ::close(fds[1]);
}

void BM_ControlRoundTrip_Cable(benchmark::State& state) {
  CablePair cable;
  std::thread echo([&] {
    On(cable.b, [] {
      TControlRecord record;
      while (ControlRead1(&record) && record.Code != 253) ControlWrite0(record);
    });
  });
  On(cable.a, [&] {
    TControlRecord record;
    record.Code = 251;
    record.Value = 20;
    for (auto _ : state) {
      ControlWrite0(record);
      ControlRead1(&record);
    }
    record.Code = 253;
    ControlWrite0(record);
  });
  echo.join();
}

void BM_ControlRoundTrip_RawPair(benchmark::State& state) {
  int fds[2];
  ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
  std::thread echo([&] {
    std::array<char, 8> record;
    while (ReadAll(fds[1], record.data(), record.size()) && record[0] != char(253))
      WriteAll(fds[1], record.data(), record.size());
  });
  std::array<char, 8> record{char(251), 0, 0, 0, 20, 0, 0, 0};
  for (auto _ : state) {
    WriteAll(fds[0], record.data(), record.size());
    ReadAll(fds[0], record.data(), record.size());
  }
  record[0] = char(253);
  WriteAll(fds[0], record.data(), record.size());
  echo.join();
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace

BENCHMARK(BM_Pipe1Frames_Cable)->Iterations(20'000)->UseRealTime();
BENCHMARK(BM_Pipe1Frames_RawPair)->Iterations(20'000)->UseRealTime();
BENCHMARK(BM_ControlRoundTrip_Cable)->Iterations(50'000)->UseRealTime();
BENCHMARK(BM_ControlRoundTrip_RawPair)->Iterations(50'000)->UseRealTime();

BENCHMARK_MAIN();
