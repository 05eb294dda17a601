// The files an operation could not copy: the first paths, in the order they failed, for the Warning
// dialog, and a count of every failure. A move or cut reads the count before it deletes sources, so
// a failure past the room of the list must still count.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvex {

class FailedFileList {
 public:
  static constexpr std::size_t kRoom = 100;

  void Add(std::string path);
  void Clear();
  const std::vector<std::string>& Paths() const { return paths_; }
  // All failures since the last Clear, also those the list had no room for.
  std::uint32_t Count() const { return count_; }

 private:
  std::vector<std::string> paths_;
  std::uint32_t count_ = 0;
};

}  // namespace orvex
