// An open file behind a HANDLE: the host descriptor and the access it was opened with.
#pragma once

#include <unistd.h>

#include "handles.h"

namespace win32::detail {

class FileObject : public KernelObject {
 public:
  FileObject(int fd, bool canRead, bool canWrite) : fd_(fd), canRead_(canRead), canWrite_(canWrite) {}
  ~FileObject() override { close(fd_); }
  FileObject(const FileObject&) = delete;
  FileObject& operator=(const FileObject&) = delete;

  int fd() const { return fd_; }
  bool canRead() const { return canRead_; }
  bool canWrite() const { return canWrite_; }

 private:
  int fd_;
  bool canRead_;
  bool canWrite_;
};

}  // namespace win32::detail
