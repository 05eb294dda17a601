/*
 * Writes bytes and length-prefixed strings to a file through a buffer. CArchive collects data and
 * passes it to CFile when the buffer is full or on Flush and Close; CFile wraps the Win32 handle
 * and throws CFileException when a write or close fails. The archive does not own the file, which
 * must stay open until the archive is closed.
 */
#include "formkit/mfc_file.h"

#include "win32/files.h"
#include "win32/sync.h"

namespace formkit {

CFileException::CFileException(std::string fileName, DWORD osError)
    : std::runtime_error(fileName + ": cannot be written (error " + std::to_string(osError) + ")"),
      fileName_(std::move(fileName)),
      osError_(osError) {}

CFile::~CFile() {
  if (IsOpen()) CloseHandle(file_);
}

BOOL CFile::Open(std::string_view fileName, UINT openFlags, CFileException* error) {
  if (IsOpen()) Close();
  fileName_ = std::string(fileName);
  DWORD access = GENERIC_READ;
  if (openFlags & modeWrite) access = GENERIC_WRITE;
  // Tested last, so modeReadWrite overrides modeWrite when both are given.
  if (openFlags & modeReadWrite) access = GENERIC_READ | GENERIC_WRITE;
  // modeCreate empties a file that exists; without it the file must already be there.
  const DWORD disposition = (openFlags & modeCreate) ? CREATE_ALWAYS : OPEN_EXISTING;
  file_ = CreateFileA(fileName_.c_str(), access, FILE_SHARE_READ, nullptr, disposition, 0, nullptr);
  if (file_ != INVALID_HANDLE_VALUE) return TRUE;
  if (error) *error = CFileException(fileName_, GetLastError());
  return FALSE;
}

void CFile::Write(const void* data, UINT count) {
  if (!IsOpen()) throw CFileException(fileName_, ERROR_INVALID_HANDLE);
  DWORD written = 0;
  if (!WriteFile(file_, data, count, &written, nullptr) || written != count)
    throw CFileException(fileName_, GetLastError());
}

void CFile::Close() {
  if (!IsOpen()) return;
  const BOOL closed = CloseHandle(file_);
  // Marked closed before the throw, so the destructor does not close the same handle again.
  file_ = INVALID_HANDLE_VALUE;
  if (!closed) throw CFileException(fileName_, GetLastError());
}

CArchive::CArchive(CFile* file, UINT /*mode*/, int bufferSize)
    : file_(file), capacity_(static_cast<std::size_t>(bufferSize > 0 ? bufferSize : 4096)) {
  buffer_.reserve(capacity_);
}

CArchive::~CArchive() {
  // An exception must not leave a destructor. A caller who needs to know that the last bytes were
  // written calls Close itself.
  try {
    Close();
  } catch (const CFileException&) {
  }
}

std::vector<std::uint8_t> CArchive::StringLengthPrefix(std::uint32_t length) {
  const auto byte = [](std::uint32_t value, int shift) { return static_cast<std::uint8_t>(value >> shift); };
  // The prefix has one, three or seven bytes, low byte first. Length 5 gives 05, 300 gives FF 2C
  // 01, and 70000 gives FF FF FF 70 11 01 00.
  if (length < 0xFF) return {byte(length, 0)};
  if (length < 0xFFFE) return {0xFF, byte(length, 0), byte(length, 8)};
  return {0xFF, 0xFF, 0xFF, byte(length, 0), byte(length, 8), byte(length, 16), byte(length, 24)};
}

CArchive& CArchive::operator<<(std::string_view text) {
  const auto prefix = StringLengthPrefix(static_cast<std::uint32_t>(text.size()));
  Write(prefix.data(), static_cast<UINT>(prefix.size()));
  Write(text.data(), static_cast<UINT>(text.size()));
  return *this;
}

void CArchive::Write(const void* data, UINT count) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (count > 0) {
    if (buffer_.size() == capacity_) Flush();
    // Large data is cut to fit: with room for 4096 bytes and 4000 held, a write of 200 adds 96,
    // flushes, and then adds the other 104.
    const std::size_t room = std::min<std::size_t>(capacity_ - buffer_.size(), count);
    buffer_.insert(buffer_.end(), bytes, bytes + room);
    bytes += room;
    count -= static_cast<UINT>(room);
  }
}

void CArchive::Flush() {
  if (!file_ || buffer_.empty()) return;
  std::vector<std::uint8_t> pending;
  // The buffer is emptied before the write, so if that throws, a later Flush or the destructor
  // does not send the same bytes again.
  pending.swap(buffer_);
  buffer_.reserve(capacity_);
  file_->Write(pending.data(), static_cast<UINT>(pending.size()));
}

void CArchive::Close() {
  Flush();
  file_ = nullptr;
}

}  // namespace formkit
