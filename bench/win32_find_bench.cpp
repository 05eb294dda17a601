// Listing a 100,000-entry folder through FindFirstFileA/FindNextFileA against readdir+lstat of the
// same folder. Goal: the find listing costs at most twice the host listing.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "win32/windows.h"

namespace fs = std::filesystem;

namespace {

constexpr int kEntries = 100'000;

// One machine whose C: holds the folder "big" with kEntries files, made once for all runs.
class BigFolder {
 public:
  BigFolder() {
    std::string pattern = (fs::temp_directory_path() / "win32-find-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    root_ = pattern;
    fs::create_directories(folder());
    for (int i = 0; i < kEntries; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "file%06d.txt", i);
      std::ofstream(folder() / name) << i;
    }
    win32::MachineSettings settings;
    settings.drives['C'] = root_;
    settings.dataFolder = root_ / "data";
    machine_ = std::make_unique<win32::Machine>(settings);
  }
  ~BigFolder() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fs::path folder() const { return root_ / "big"; }
  win32::Machine& machine() { return *machine_; }

 private:
  fs::path root_;
  std::unique_ptr<win32::Machine> machine_;
};

BigFolder& Folder() {
  static BigFolder folder;
  return folder;
}

void BM_ReaddirLstat(benchmark::State& state) {
  const std::string folder = Folder().folder().string();
  for (auto _ : state) {
    DIR* dir = opendir(folder.c_str());
    std::size_t count = 0;
    struct stat info {};
    while (const dirent* entry = readdir(dir)) {
      const std::string path = folder + "/" + entry->d_name;
      if (lstat(path.c_str(), &info) == 0) ++count;
    }
    closedir(dir);
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_FindFirstNext(benchmark::State& state) {
  win32::MachineScope scope(Folder().machine());
  for (auto _ : state) {
    WIN32_FIND_DATAA data{};
    HANDLE search = FindFirstFileA("C:\\big\\*.*", &data);
    if (search == INVALID_HANDLE_VALUE) {
      state.SkipWithError("FindFirstFileA failed");
      return;
    }
    std::size_t count = 1;
    while (FindNextFileA(search, &data)) ++count;
    FindClose(search);
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

}  // namespace

BENCHMARK(BM_ReaddirLstat)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FindFirstNext)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
