// Listing a 100,000-entry folder through FindFirstFileA/FindNextFileA against readdir+lstat of the
// same folder. Goal: the find listing costs at most twice the host listing. Also the start of a
// search alone against reading the names alone, and the cost of each new file in a filling folder.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_machine.h"
#include "fail_fast.h"
#include "win32/windows.h"

namespace fs = std::filesystem;

namespace {

constexpr int kEntries = 100'000;

// One machine whose C: holds the folder "big" with kEntries files, made once for all runs.
class BigFolder {
 public:
  BigFolder() {
    fs::create_directories(folder());
    for (int i = 0; i < kEntries; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "file%06d.txt", i);
      std::ofstream(folder() / name) << i;
    }
  }

  fs::path folder() const { return pc_.driveC() / "big"; }
  win32::Machine& machine() { return pc_.machine(); }

 private:
  BenchMachine pc_{"win32-find-bench"};
};

BigFolder& Folder() {
  static BigFolder folder;
  return folder;
}

void BM_ReaddirLstat(benchmark::State& state) {
  const std::string folder = Folder().folder().string();
  for (auto _ : state) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
      state.SkipWithError("opendir failed");
      break;
    }
    std::size_t count = 0;
    struct stat info {};
    while (const dirent* entry = readdir(dir)) {
      const std::string path = folder + "/" + entry->d_name;
      if (lstat(path.c_str(), &info) == 0) ++count;
    }
    closedir(dir);
    if (count < std::size_t(kEntries)) state.SkipWithError("the listing came short");
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

// Lists the big folder through the win32 layer, taking all of its entries or only the first.
void ListWithFind(benchmark::State& state, bool wholeListing) {
  win32::MachineScope scope(Folder().machine());
  for (auto _ : state) {
    WIN32_FIND_DATAA data{};
    HANDLE search = FindFirstFileA("C:\\big\\*.*", &data);
    if (search == INVALID_HANDLE_VALUE) {
      state.SkipWithError("FindFirstFileA failed");
      return;
    }
    std::size_t count = 1;
    while (wholeListing && FindNextFileA(search, &data)) ++count;
    const bool whole = !wholeListing || (GetLastError() == ERROR_NO_MORE_FILES && count >= std::size_t(kEntries));
    FindClose(search);
    if (!whole) {
      state.SkipWithError("the listing came short");
      return;
    }
  }
  if (wholeListing) state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_FindFirstNext(benchmark::State& state) { ListWithFind(state, true); }

// The start of a search alone: the names read and put in order, before any entry is taken.
void BM_FindFirstOnly(benchmark::State& state) { ListWithFind(state, false); }

// The host's own floor under any listing: the names alone.
void BM_ReaddirOnly(benchmark::State& state) {
  const std::string folder = Folder().folder().string();
  for (auto _ : state) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
      state.SkipWithError("opendir failed");
      break;
    }
    std::size_t count = 0;
    while (readdir(dir)) ++count;
    closedir(dir);
    if (count < std::size_t(kEntries)) state.SkipWithError("the listing came short");
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

// Filling one folder with new files through CreateFileA: each new name is looked for ignoring case
// first, which must not read the whole folder again for every file.
void BM_CreateInOneFolder(benchmark::State& state) {
  win32::MachineScope scope(Folder().machine());
  const int files = int(state.range(0));
  const fs::path host = Folder().folder().parent_path() / "fill";
  for (auto _ : state) {
    if (!CreateDirectoryA("C:\\fill", nullptr)) {
      state.SkipWithError("CreateDirectoryA failed");
      break;
    }
    for (int i = 0; i < files; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "C:\\fill\\New%06d.txt", i);
      HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) {
        state.SkipWithError("CreateFileA failed");
        break;
      }
      CloseHandle(file);
    }
    state.PauseTiming();
    fs::remove_all(host);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * files);
}

}  // namespace

BENCHMARK(BM_CreateInOneFolder)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ReaddirOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FindFirstOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReaddirLstat)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FindFirstNext)->Unit(benchmark::kMillisecond)->MinTime(2.0);

SUITE_BENCHMARK_MAIN()
