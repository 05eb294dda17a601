// The files benchmarks copy: made once, checked, so a full disk ends the benchmark instead of
// timing a smaller job.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace bench {

// Writes `bytes` bytes of a fixed pattern to `file`, making its folder; throws when it cannot.
inline void WritePatternFile(const std::filesystem::path& file, std::size_t bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  std::vector<char> block(1 << 20);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = char(i * 131 + 7);
  for (std::size_t done = 0; done < bytes && out; done += block.size()) {
    out.write(block.data(), std::streamsize(std::min(block.size(), bytes - done)));
  }
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// The folder a listing benchmark lists: `entries` empty files "file000000.txt" onwards; throws when
// one cannot be made.
inline void MakeListingFolder(const std::filesystem::path& folder, int entries) {
  std::filesystem::create_directories(folder);
  for (int i = 0; i < entries; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "file%06d.txt", i);
    if (!std::ofstream(folder / name)) throw std::runtime_error("cannot make " + (folder / name).string());
  }
}

}  // namespace bench
