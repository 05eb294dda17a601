// The audiometer download: a whole unpaced download through the simulator, the decode into the
// record's cells alone, and the floor beneath both, the bare transfer of one dump over a
// pseudo-terminal at one byte per read.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "demonstration_dump.h"
#include "device_download.h"
#include "dump_decoder.h"
#include "fail_fast.h"
#include "pseudo_terminal.h"
#include "running_simulator.h"
#include "spreadsheet/f1book.h"
#include "win32/machine.h"

namespace {

// Splits the cost of fetching one dump into three measurements: the whole download over COM1 into
// a workbook, the decode of bytes already in memory, and the raw passage of the bytes through a
// terminal pair. Each takes its bytes from DemonstrationDump, so the times can be set against each
// other. The two that fill a workbook start every pass with a new one.
void BM_WholeDownloadThroughSimulator(benchmark::State& state) {
  win32::Machine machine{win32::MachineSettings{}};
  win32::MachineScope scope(machine);
  audiometer_sim::RunningSimulator device(audiometer_sim::Serving(audiometer_sim::DemonstrationDump()));
  for (auto _ : state) {
    TF1Book record;
    const DownloadResult result = DownloadTestResult("COM1", record, [](int) {});
    if (!result.ok()) state.SkipWithError("download failed");
    benchmark::DoNotOptimize(record);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kDumpSize));
}
BENCHMARK(BM_WholeDownloadThroughSimulator)->Unit(benchmark::kMillisecond);

void BM_DecodeIntoCells(benchmark::State& state) {
  const auto bytes = audiometer_sim::DemonstrationDump();
  ResultDump dump;
  // std::copy does not check the target's size, so ResultDump must be at least as long as the
  // demonstration dump.
  std::copy(bytes.begin(), bytes.end(), dump.begin());
  for (auto _ : state) {
    TF1Book record;
    WriteDumpToWorkbook(dump, record);
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_DecodeIntoCells)->Unit(benchmark::kMillisecond);

void BM_FloorRawPtyOneBytePerRead(benchmark::State& state) {
  audiometer_sim::PseudoTerminal terminal;
  const int line = open(terminal.path().c_str(), O_RDWR | O_NOCTTY);
  termios raw{};
  if (line < 0 || tcgetattr(line, &raw) != 0) {
    state.SkipWithError("cannot open the terminal");
    if (line >= 0) close(line);
    return;
  }
  // Without raw mode the terminal would hold bytes back until a line end and translate or act on
  // control characters, which binary data may contain.
  cfmakeraw(&raw);
  // After an error here the loop below makes no pass, and the line is still closed at the end.
  if (tcsetattr(line, TCSANOW, &raw) != 0) state.SkipWithError("cannot make the terminal raw");
  const auto dump = audiometer_sim::DemonstrationDump();
  for (auto _ : state) {
    std::atomic<bool> writeFailed{false};
    // The writer has its own thread because a terminal buffers only so much: writing the whole
    // dump before reading could block for good.
    std::thread device([&] {
      std::size_t sent = 0;
      while (sent < dump.size() && !writeFailed) {
        const ssize_t n = write(terminal.master(), dump.data() + sent, dump.size() - sent);
        // A write may take only part of the rest, so the next one goes on from `sent`; EINTR and
        // EAGAIN simply lead to another try.
        if (n > 0) sent += static_cast<std::size_t>(n);
        writeFailed = n < 0 && errno != EINTR && errno != EAGAIN;
      }
    });
    unsigned char byte = 0;
    std::size_t got = 0;
    while (got < dump.size() && !writeFailed && read(line, &byte, 1) == 1) ++got;
    device.join();
    // Checked after the join, and left by break rather than return, so neither the thread nor the
    // open line is left behind.
    if (got < dump.size()) {
      state.SkipWithError("the dump did not arrive whole");
      break;
    }
  }
  close(line);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(dump.size()));
}
BENCHMARK(BM_FloorRawPtyOneBytePerRead)->Unit(benchmark::kMillisecond);

}  // namespace

SUITE_BENCHMARK_MAIN()
