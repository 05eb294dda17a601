/*
 * Drops paths past kRoom but goes on counting, holding at the maximum without wrapping.
 */
#include "failed_files.h"

namespace orvex {

void FailedFileList::Add(std::string path) {
  if (paths_.size() < kRoom) paths_.push_back(std::move(path));
  if (count_ != UINT32_MAX) ++count_;
}

void FailedFileList::Clear() {
  paths_.clear();
  count_ = 0;
}

}  // namespace orvex
