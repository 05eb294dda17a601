// The network cable's socket stand-in against a bare Unix socket pair moving the same bytes:
// pipe-1 throughput in 65,536-byte frames, and control-record round trips. Goal: at least 0.7x the
// bare pair.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cablelib/cablelib.h"
#include "cablelib/socket_cable.h"
#include "fail_fast.h"
#include "win32/machine.h"

namespace {

constexpr int kFrame = 65'536;

template <class Body>
auto On(win32::Machine& machine, Body body) {
  win32::MachineScope scope(machine);
  return body();
}

// Two machines joined by a fresh socket cable, both ends open and paired; throws when they do not
// pair within a minute.
class CablePair {
 public:
  CablePair() {
    std::string pattern = (std::filesystem::temp_directory_path() / "cable-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    folder_ = pattern;
    for (auto* machine : {&a, &b}) cablelib::PlugIn(*machine, cablelib::MakeSocketCableEnd(folder_ / "netcable"));
    if (!On(a, [] { return CableCreateHandle(); }) || !On(b, [] { return CableCreateHandle(); })) {
      throw std::runtime_error("cannot open the cable's ends");
    }
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    TControlRecord hello;
    while (!On(b, [&] { return ControlWrite0(hello); })) {
      if (std::chrono::steady_clock::now() > giveUp) throw std::runtime_error("the ends did not pair");
      std::this_thread::yield();
    }
    if (!On(a, [&] { return ControlRead1(&hello); })) throw std::runtime_error("the ends did not pair");
  }
  ~CablePair() {
    CloseEnd(a);
    CloseEnd(b);
    std::filesystem::remove_all(folder_);
  }
  // Ends every call blocked on the other end, as the peer's leaving does.
  static void CloseEnd(win32::Machine& machine) {
    On(machine, [] { CableCloseHandle(); });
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

// Each benchmark's other side runs on a thread of its own; a failure on either side fails the run,
// and the failing side ends the other's blocked calls before the threads are joined.

void BM_Pipe1Frames_Cable(benchmark::State& state) {
  CablePair cable;
  std::vector<char> out(kFrame, 'x');
  std::int64_t frames = state.max_iterations;
  std::atomic<bool> readFailed{false};
  std::thread reader([&] {
    std::vector<char> in(kFrame);
    On(cable.b, [&] {
      for (std::int64_t i = 0; i < frames && !readFailed; ++i) readFailed = BulkRead0(1, kFrame, in.data()) != kFrame;
    });
    if (readFailed) CablePair::CloseEnd(cable.b);
  });
  On(cable.a, [&] {
    for (auto _ : state) {
      if (BulkWrite0(1, kFrame, out.data()) != kFrame) {
        state.SkipWithError("a write failed");
        CablePair::CloseEnd(cable.a);
        break;
      }
    }
  });
  reader.join();
  if (readFailed) state.SkipWithError("a read failed");
  state.SetBytesProcessed(state.iterations() * kFrame);
}

// A connected pair of Unix stream sockets, closed at the end.
struct RawPair {
  RawPair() {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) throw std::runtime_error("cannot make a socket pair");
  }
  ~RawPair() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  // Ends every call blocked on the other socket.
  void Break() { ::shutdown(fds[0], SHUT_RDWR); }
  int fds[2];
};

void BM_Pipe1Frames_RawPair(benchmark::State& state) {
  RawPair pair;
  std::vector<char> out(kFrame, 'x');
  std::int64_t frames = state.max_iterations;
  std::atomic<bool> readFailed{false};
  std::thread reader([&] {
    std::vector<char> in(kFrame);
    for (std::int64_t i = 0; i < frames && !readFailed; ++i) readFailed = !ReadAll(pair.fds[1], in.data(), kFrame);
    if (readFailed) pair.Break();
  });
  for (auto _ : state) {
    if (!WriteAll(pair.fds[0], out.data(), kFrame)) {
      state.SkipWithError("a write failed");
      pair.Break();
      break;
    }
  }
  reader.join();
  if (readFailed) state.SkipWithError("a read failed");
  state.SetBytesProcessed(state.iterations() * kFrame);
}

void BM_ControlRoundTrip_Cable(benchmark::State& state) {
  CablePair cable;
  std::thread echo([&] {
    On(cable.b, [] {
      TControlRecord record;
      while (ControlRead1(&record) && record.Code != 253 && ControlWrite0(record)) {
      }
    });
    CablePair::CloseEnd(cable.b);  // a round trip the echo gave up on fails
  });
  On(cable.a, [&] {
    TControlRecord record;
    record.Code = 251;
    record.Value = 20;
    for (auto _ : state) {
      if (!ControlWrite0(record) || !ControlRead1(&record)) {
        state.SkipWithError("a round trip failed");
        CablePair::CloseEnd(cable.a);
        break;
      }
    }
    record.Code = 253;
    ControlWrite0(record);
  });
  echo.join();
}

void BM_ControlRoundTrip_RawPair(benchmark::State& state) {
  RawPair pair;
  std::thread echo([&] {
    std::array<char, 8> record;
    while (ReadAll(pair.fds[1], record.data(), record.size()) && record[0] != char(253) &&
           WriteAll(pair.fds[1], record.data(), record.size())) {
    }
    pair.Break();  // a round trip the echo gave up on fails
  });
  std::array<char, 8> record{char(251), 0, 0, 0, 20, 0, 0, 0};
  for (auto _ : state) {
    if (!WriteAll(pair.fds[0], record.data(), record.size()) || !ReadAll(pair.fds[0], record.data(), record.size())) {
      state.SkipWithError("a round trip failed");
      pair.Break();
      break;
    }
  }
  record[0] = char(253);
  WriteAll(pair.fds[0], record.data(), record.size());
  echo.join();
}

}  // namespace

BENCHMARK(BM_Pipe1Frames_Cable)->Iterations(20'000)->UseRealTime();
BENCHMARK(BM_Pipe1Frames_RawPair)->Iterations(20'000)->UseRealTime();
BENCHMARK(BM_ControlRoundTrip_Cable)->Iterations(50'000)->UseRealTime();
BENCHMARK(BM_ControlRoundTrip_RawPair)->Iterations(50'000)->UseRealTime();

SUITE_BENCHMARK_MAIN()
