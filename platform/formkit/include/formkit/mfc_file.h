// The MFC side's file and archive classes: a file opened by its Windows path through the machine's
// win32 layer, and an archive that stores values into it through a buffer, in the class library's
// byte layout. Failures to write throw CFileException, as the class library's do.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "win32/types.h"

namespace formkit {

class CFileException : public std::runtime_error {
 public:
  CFileException() : CFileException("", 0) {}
  CFileException(std::string fileName, DWORD osError);
  const std::string& FileName() const { return fileName_; }
  DWORD OsError() const { return osError_; }

 private:
  std::string fileName_;
  DWORD osError_;
};

class CFile {
 public:
  enum OpenFlags : UINT {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    modeCreate = 0x1000,  // with modeWrite: an existing file is emptied
  };

  CFile() = default;
  ~CFile();
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  // FALSE (and the Win32 error in `error`, when given) when the file cannot be opened.
  BOOL Open(std::string_view fileName, UINT openFlags, CFileException* error = nullptr);
  void Write(const void* data, UINT count);
  void Close();
  bool IsOpen() const { return file_ != INVALID_HANDLE_VALUE; }
  const std::string& GetFilePath() const { return fileName_; }

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
  std::string fileName_;
};

// A storing archive over an open file.
class CArchive {
 public:
  enum Mode : UINT { store = 0 };

  CArchive(CFile* file, UINT mode, int bufferSize = 4096);
  // Writes what is still buffered unless Close ran; a failure then is lost, so call Close.
  ~CArchive();
  CArchive(const CArchive&) = delete;
  CArchive& operator=(const CArchive&) = delete;

  // A CString: its length (one byte below 255; else 0xFF and 16 bits below 0xFFFE; else 0xFF,
  // 0xFFFF and 32 bits, little-endian), then its characters, one byte each, no terminating zero.
  CArchive& operator<<(std::string_view text);
  void Write(const void* data, UINT count);
  void Flush();
  // Writes what is buffered and detaches from the file (which stays open).
  void Close();

  // The length prefix alone, for the layout's sake.
  static std::vector<std::uint8_t> StringLengthPrefix(std::uint32_t length);

 private:
  CFile* file_;
  std::vector<std::uint8_t> buffer_;
  std::size_t capacity_;
};

}  // namespace formkit
