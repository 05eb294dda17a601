// The bridge cable's bulk paths against the host doing the same job, with machine B a program of
// its own and both machines' drives on one disk:
// - a tree of one large file and thousands of small ones (COMMAND_BENCH_MIB, default 1024 MiB)
//   pushed file by file (USBCMD_CreateFolder, USBCMD_WriteFile) and uploaded with the multi-file
//   calls, each against `cp -r` of the same tree. Goal: the push at least half the speed of cp.
// - one small file pushed again and again, alone and beside busy programs (a shared machine).
// - a remote listing of a 100,000-entry folder (find-first, then batches of 60) against `ls -f`.
//   Aim: within 3 times.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "command/usbcmd.h"
#include "command_pcs.h"
#include "fail_fast.h"
#include "median.h"
#include "pattern_file.h"
#include "win32/unique_handle.h"
#include "win32/windows.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kFolders = 40;
constexpr int kSmallPerFolder = 100;  // 4,000 small files
constexpr std::size_t kSmallBytes = 16 * 1024;
constexpr int kListingEntries = 100'000;

std::size_t TreeBytes() {
  const char* mib = std::getenv("COMMAND_BENCH_MIB");
  return std::size_t(mib ? std::atol(mib) : 1024) << 20;
}

// Runs `argv` and returns its exit code; with `started`, returns at once and leaves the child there.
int Run(std::vector<std::string> argv, pid_t* started = nullptr) {
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + argv[0]);
  }
  if (started) {
    *started = pid;
    return 0;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Machine A in this process, machine B the command_peer program.
class TwoMachines : public bench::CommandPcs {
 public:
  TwoMachines() {
    MakeTree();
    bench::MakeListingFolder(hostB("big"), kListingEntries);
    Connect(PeerB::Program);
  }

 private:
  // C:\tree on A: one large file and kFolders folders of small files.
  void MakeTree() {
    const fs::path tree = hostA("tree");
    fs::create_directories(tree);
    const std::size_t small = std::size_t(kFolders) * kSmallPerFolder * kSmallBytes;
    bench::WritePatternFile(tree / "large.bin", TreeBytes() > small ? TreeBytes() - small : 0);
    for (int f = 0; f < kFolders; ++f) {
      char name[32];
      std::snprintf(name, sizeof name, "f%d", f);
      const fs::path folder = tree / name;
      fs::create_directories(folder);
      for (int i = 0; i < kSmallPerFolder; ++i) {
        std::snprintf(name, sizeof name, "s%d.dat", i);
        bench::WritePatternFile(folder / name, kSmallBytes);
      }
    }
  }
};

TwoMachines& Machines() {
  static TwoMachines machines;
  return machines;
}

using Visit = void (*)(const std::string& source, const std::string& destination, const WIN32_FIND_DATAA& record,
                       void* context);

// Walks A's tree through the win32 layer as the file manager does, folders before their contents;
// false when a folder could not be listed whole.
bool Walk(const std::string& source, const std::string& destination, Visit folder, Visit file, void* context) {
  WIN32_FIND_DATAA record;
  HANDLE search = FindFirstFileA((source + "\\*.*").c_str(), &record);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool whole = true;
  do {
    if (!std::strcmp(record.cFileName, ".") || !std::strcmp(record.cFileName, "..")) continue;
    const std::string from = source + "\\" + record.cFileName, to = destination + "\\" + record.cFileName;
    if (record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      folder(from, to, record, context);
      whole = Walk(from, to, folder, file, context) && whole;
    } else {
      file(from, to, record, context);
    }
  } while (FindNextFileA(search, &record));
  whole = GetLastError() == ERROR_NO_MORE_FILES && whole;
  FindClose(search);
  return whole;
}

// A's find record of `path`; throws when there is none.
WIN32_FIND_DATAA RecordOf(const char* path) {
  WIN32_FIND_DATAA record;
  HANDLE search = FindFirstFileA(path, &record);
  if (search == INVALID_HANDLE_VALUE) throw std::runtime_error(std::string("cannot find ") + path);
  FindClose(search);
  return record;
}

void ClearB(const char* relative) { fs::remove_all(Machines().hostB(relative)); }

void BM_CpTree(benchmark::State& state) {
  auto& machines = Machines();
  for (auto _ : state) {
    if (Run({"cp", "-r", machines.hostA("tree").string(), machines.hostB("cp").string()}) != 0) {
      state.SkipWithError("cp failed");
      break;  // no timing calls after an error
    }
    state.PauseTiming();
    ClearB("cp");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * TreeBytes()));
}

// Each push is paired with an untimed `cp -r` just before it; "x_cp" is the median of cp's time over
// the push's, the push's speed as a share of cp's: on a shared machine the load shifts between
// benchmarks, and a pair sees nearly the same load.
void BM_PushTree(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  auto& machines = Machines();
  win32::MachineScope scope(machines.a());
  std::vector<double> shares;
  for (auto _ : state) {
    state.PauseTiming();
    const auto cpStart = Clock::now();
    const bool copied = Run({"cp", "-r", machines.hostA("tree").string(), machines.hostB("cp").string()}) == 0;
    const auto cpTime = Clock::now() - cpStart;
    ClearB("cp");
    state.ResumeTiming();
    if (!copied) {
      state.SkipWithError("cp failed");
      break;
    }
    const auto start = Clock::now();
    bool ok = USBCMD_CreateFolder("C:\\pushed");
    ok &= Walk(
        "C:\\tree", "C:\\pushed",
        [](const std::string&, const std::string& to, const WIN32_FIND_DATAA&, void* ok) {
          *static_cast<bool*>(ok) &= USBCMD_CreateFolder(to.c_str()) != 0;
        },
        [](const std::string& from, const std::string& to, const WIN32_FIND_DATAA& record, void* ok) {
          *static_cast<bool*>(ok) &= USBCMD_WriteFile(from.c_str(), to.c_str(), &record) != 0;
        },
        &ok);
    if (!ok) {
      state.SkipWithError("a push failed");
      break;
    }
    shares.push_back(std::chrono::duration<double>(cpTime) / (Clock::now() - start));
    state.PauseTiming();
    ClearB("pushed");
    state.ResumeTiming();
  }
  if (!shares.empty()) state.counters["x_cp"] = Median(shares);
  state.SetBytesProcessed(std::int64_t(state.iterations() * TreeBytes()));
}

// The large file alone: the throughput of the data path, without the per-file costs.
void BM_PushLargeFile(benchmark::State& state) {
  auto& machines = Machines();
  win32::MachineScope scope(machines.a());
  const WIN32_FIND_DATAA record = RecordOf("C:\\tree\\large.bin");
  for (auto _ : state) {
    if (!USBCMD_WriteFile("C:\\tree\\large.bin", "C:\\large.bin", &record)) {
      state.SkipWithError("the push failed");
      break;
    }
    state.PauseTiming();
    ClearB("large.bin");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * record.nFileSizeLow);
}

void BM_CpLargeFile(benchmark::State& state) {
  auto& machines = Machines();
  for (auto _ : state) {
    if (Run({"cp", machines.hostA("tree/large.bin").string(), machines.hostB("large.bin").string()}) != 0) {
      state.SkipWithError("cp failed");
      break;
    }
    state.PauseTiming();
    ClearB("large.bin");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fs::file_size(machines.hostA("tree/large.bin"))));
}

// One small file pushed again and again, each time as a new file: the per-file cost of a push alone.
void BM_PushSmallFile(benchmark::State& state) {
  auto& machines = Machines();
  win32::MachineScope scope(machines.a());
  const WIN32_FIND_DATAA record = RecordOf("C:\\tree\\f0\\s0.dat");
  if (!USBCMD_CreateFolder("C:\\small")) {
    state.SkipWithError("the folder was not made");
    return;
  }
  // Every push makes a new file, 4,000 to a folder, as a tree push does.
  int n = 0;
  for (auto _ : state) {
    const std::string folder = "C:\\small\\d" + std::to_string(n / 4000);
    if (n % 4000 == 0) {
      state.PauseTiming();
      const bool made = USBCMD_CreateFolder(folder.c_str());
      state.ResumeTiming();
      if (!made) {
        state.SkipWithError("the folder was not made");
        break;
      }
    }
    const std::string to = folder + "\\s" + std::to_string(n++ % 4000) + ".dat";
    if (!USBCMD_WriteFile("C:\\tree\\f0\\s0.dat", to.c_str(), &record)) {
      state.SkipWithError("the push failed");
      break;
    }
  }
  ClearB("small");
}

// The same beside programs that keep processors busy (the argument: how many), as on a shared
// machine: threads waiting for each other must not hold back the one with the work.
void BM_PushSmallFileBesideBusyPrograms(benchmark::State& state) {
  std::vector<pid_t> busy(std::size_t(state.range(0)));
  for (auto& pid : busy) Run({"sh", "-c", "while :; do :; done"}, &pid);
  BM_PushSmallFile(state);
  for (const pid_t pid : busy) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

struct Upload {
  std::unique_ptr<MULTIFILE_DATA> packet = std::make_unique<MULTIFILE_DATA>();
  bool ok = true;
};

MULTIFILE_HEADER HeaderFor(BYTE kind, const std::string& destination, const WIN32_FIND_DATAA& record) {
  MULTIFILE_HEADER header{};
  header.kind = kind;
  WIN32_FIND_DATAA named = record;
  std::memset(named.cFileName, 0, sizeof named.cFileName);
  std::strncpy(named.cFileName, destination.c_str(), MAX_PATH - 1);
  std::memcpy(&header.findData, &named, sizeof named);
  return header;
}

void BM_UploadTree(benchmark::State& state) {
  auto& machines = Machines();
  win32::MachineScope scope(machines.a());
  for (auto _ : state) {
    Upload upload;
    upload.ok = USBCMD_SendXferMultiFileRequest();
    const WIN32_FIND_DATAA none{};
    const auto root = HeaderFor(MULTIFILE_KIND_FOLDER, "C:\\uploaded", none);
    upload.ok &= USBCMD_SendFileHeader(&root) != 0;
    upload.ok &= Walk(
        "C:\\tree", "C:\\uploaded",
        [](const std::string&, const std::string& to, const WIN32_FIND_DATAA& record, void* context) {
          const auto header = HeaderFor(MULTIFILE_KIND_FOLDER, to, record);
          static_cast<Upload*>(context)->ok &= USBCMD_SendFileHeader(&header) != 0;
        },
        [](const std::string& from, const std::string& to, const WIN32_FIND_DATAA& record, void* context) {
          auto& upload = *static_cast<Upload*>(context);
          const auto header = HeaderFor(MULTIFILE_KIND_FILE, to, record);
          upload.ok &= USBCMD_SendFileHeader(&header) != 0;
          const win32::UniqueHandle file(
              CreateFileA(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
          upload.ok &= file.valid();
          DWORD remaining = record.nFileSizeLow;
          do {
            DWORD got = 0;
            const DWORD want = std::min(remaining, MULTIFILE_MAX_DATA);
            upload.ok &= ReadFile(file.get(), upload.packet->data, want, &got, nullptr) && got == want;
            upload.packet->length = got + MULTIFILE_DATA_HEAD;
            upload.packet->status = MULTIFILE_WRITE;
            upload.ok &= USBCMD_SendFileData(upload.packet.get()) != 0;
            remaining -= got;
          } while (remaining > 0 && upload.ok);
        },
        &upload);
    const auto end = HeaderFor(MULTIFILE_KIND_END, "", none);
    upload.ok &= USBCMD_SendFileHeader(&end) != 0;
    upload.ok &= USBCMD_SendXferMultiFileComplete() != 0;
    if (!upload.ok) {
      state.SkipWithError("the upload failed");
      break;
    }
    state.PauseTiming();
    ClearB("uploaded");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * TreeBytes()));
}

void BM_LsF(benchmark::State& state) {
  const std::string folder = Machines().hostB("big").string();
  for (auto _ : state) {
    if (Run({"sh", "-c", "ls -f '" + folder + "' > /dev/null"}) != 0) state.SkipWithError("ls failed");
  }
  state.SetItemsProcessed(state.iterations() * kListingEntries);
}

void BM_RemoteListing(benchmark::State& state) {
  win32::MachineScope scope(Machines().a());
  std::vector<WIN32_FIND_DATAA> batch(60);
  double firstSeconds = 0;
  for (auto _ : state) {
    WIN32_FIND_DATAA first;
    const auto start = std::chrono::steady_clock::now();
    const DWORD handle = USBCMD_FindFirstFile("C:\\big\\*.*", &first);
    firstSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::size_t entries = handle == USBCMD_INVALID_FIND ? 0 : 1;
    for (DWORD count = 60; count == 60 && USBCMD_FindNextNFiles(handle, 60, &count, batch.data());) {
      entries += count;
    }
    if (!USBCMD_FindClose(handle) || entries < kListingEntries) state.SkipWithError("the listing came short");
  }
  state.SetItemsProcessed(state.iterations() * kListingEntries);
  // The find-first alone: the peer reads the folder's names before it answers.
  state.counters["find_first_ms"] = benchmark::Counter(firstSeconds * 1000 / double(state.iterations()));
}

// One request and its reply: the floor under every per-file cost above.
void BM_RoundTrip(benchmark::State& state) {
  win32::MachineScope scope(Machines().a());
  for (auto _ : state) {
    if (!USBCMD_GetLogicalDrives()) {
      state.SkipWithError("no reply");
      break;
    }
  }
}

// The same after the cable was quiet for a while (the argument, in microseconds), as a file
// manager's requests mostly come: every thread on the way has gone to sleep.
void BM_RoundTripAfterPause(benchmark::State& state) {
  win32::MachineScope scope(Machines().a());
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::microseconds(state.range(0)));
    state.ResumeTiming();
    if (!USBCMD_GetLogicalDrives()) {
      state.SkipWithError("no reply");
      break;
    }
  }
}

BENCHMARK(BM_RoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RoundTripAfterPause)->Arg(3000)->Iterations(300)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CpTree)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PushTree)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_PushSmallFile)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PushSmallFileBesideBusyPrograms)->Arg(5)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CpLargeFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PushLargeFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_UploadTree)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_LsF)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_RemoteListing)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

SUITE_BENCHMARK_MAIN()
