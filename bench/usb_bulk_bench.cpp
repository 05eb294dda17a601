// Blocks from UsbBulkWrite on one machine to UsbBulkRead on the other, through the simulated bus and
// cable chip, against the in-process memcpy ring as the limit. Block sizes: the smallest frame's
// block (65), one full frame's (1,519) and the largest block (24,293).
#include <benchmark/benchmark.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "fail_fast.h"
#include "kernel/cable_chip.h"
#include "kernel/pnp.h"
#include "kernel/simulation.h"
#include "memcpy_ring.h"
#include "nvexport/nvexport.h"
#include "nvkusb/nvkusb.h"
#include "testing/temp_machine.h"

namespace {

constexpr std::uint32_t kRoom = 24296;  // the miniport's receive buffer

// Two machines joined by a cable, nvkusb serving both ends; the operations as the miniport gets them.
class Cable {
 public:
  Cable() {
    kernel::AddDriverImage(nvexport::Image());
    kernel::AddDriverImage(nvkusb::Image());
    for (auto* pc : {&a_, &b_}) {
      win32::MachineScope scope(pc->machine());
      kernel::pnp::BindDriver({"USB\\VID_3D91&PID_0C47", "nvkusb", kNvkusbModule, "", {}});
    }
    chip_.end(0).plug(a_.machine());
    chip_.end(1).plug(b_.machine());
    win32::MachineScope scope(a_.machine());
    UsbOperationTable table{};
    CleanUsbQueue(&table);
    operations_ = table.Operations;
    cableA_ = kernel::FindDevice("\\Device\\nvkusb0");
    win32::MachineScope scopeB(b_.machine());
    cableB_ = kernel::FindDevice("\\Device\\nvkusb0");
    if (!cableA_ || !cableB_) throw std::runtime_error("the cable's devices did not start");
  }

  // Reads blocks on B until stopped.
  void startReader() {
    reader_ = std::thread([this] {
      win32::MachineScope scope(b_.machine());
      std::vector<UCHAR> buffer(kRoom);
      while (reading_) {
        ULONG length = kRoom;
        // The last read is cancelled when the reader is stopped; any other failure fails the run.
        if (!NT_SUCCESS(operations_.UsbBulkRead(cableB_, buffer.data(), &length)) && reading_) readFailed_ = true;
      }
      readerEnded_ = true;
    });
  }

  // Stops the reader: its last read waits for a block that never comes, so it is cancelled.
  void stopReader() {
    reading_ = false;
    win32::MachineScope scope(b_.machine());
    while (!readerEnded_) {
      operations_.UsbCancelIo(cableB_, 4);
      std::this_thread::yield();
    }
    reader_.join();
  }

  // A read on B failed while it was reading.
  bool readFailed() const { return readFailed_; }

  NTSTATUS write(std::vector<UCHAR>& block) {
    win32::MachineScope scope(a_.machine());
    ULONG length = static_cast<ULONG>(block.size());
    return operations_.UsbBulkWrite(cableA_, block.data(), &length, &wait_);
  }

 private:
  suite::TempMachine a_{"PC-A", 0.01};
  suite::TempMachine b_{"PC-B", 0.01};
  kernel::CableChip chip_;
  UsbOperations operations_{};
  CableDevice cableA_ = nullptr;
  CableDevice cableB_ = nullptr;
  BulkWaitRecord wait_{};
  std::thread reader_;
  std::atomic<bool> reading_{true};
  std::atomic<bool> readerEnded_{false};
  std::atomic<bool> readFailed_{false};
};

void BM_UsbBulkWriteToRead(benchmark::State& state) {
  Cable cable;
  std::vector<UCHAR> block(static_cast<std::size_t>(state.range(0)), 0x5A);
  cable.startReader();
  for (auto _ : state)
    if (cable.write(block) != STATUS_SUCCESS || cable.readFailed()) state.SkipWithError("a write or read failed");
  cable.stopReader();
  if (cable.readFailed()) state.SkipWithError("a read failed");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(block.size()));
}

void BM_MemcpyRing(benchmark::State& state) {
  bench::MemcpyRing ring;
  const auto size = static_cast<std::uint32_t>(state.range(0));
  std::vector<std::uint8_t> block(size, 0x5A);
  std::thread consumer([&] {
    std::vector<std::uint8_t> out(kRoom);
    while (ring.read(out.data()) != 0) {
    }
  });
  for (auto _ : state) ring.write(block.data(), size);
  ring.write(nullptr, 0);  // the end
  consumer.join();
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

}  // namespace

BENCHMARK(BM_UsbBulkWriteToRead)->Arg(65)->Arg(1519)->Arg(24293)->UseRealTime();
BENCHMARK(BM_MemcpyRing)->Arg(65)->Arg(1519)->Arg(24293)->UseRealTime();
SUITE_BENCHMARK_MAIN()
