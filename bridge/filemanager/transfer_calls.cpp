/*
 * Wraps each multi-file export in a CallCommand call, handing over the export's name, a path where
 * there is one, and a lambda that makes the call. Where a call carries data, a second lambda
 * builds the bytes for the log. The lambdas capture by reference, so output records are read when
 * the bytes are built, not when the wrapper is entered. Nothing is kept between calls; the order
 * of requests, headers, data and completion is up to the caller.
 */
#include "transfer_calls.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "command_calls.h"

namespace orvex {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes BytesOf(const void* record, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(record);
  return Bytes(bytes, bytes + size);
}

// Lowest byte first, whatever the host's own order: 32768 (0x8000) becomes 00 80 00 00.
void AppendWord(Bytes& bytes, DWORD value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(std::uint8_t(value >> (8 * i)));
}

// Copies the record out, since it may be misaligned inside the packed header and so can't be used
// through a normal reference.
WIN32_FIND_DATAA RecordOf(const MULTIFILE_HEADER* header) {
  WIN32_FIND_DATAA record;
  std::memcpy(&record, reinterpret_cast<const std::uint8_t*>(header) + offsetof(MULTIFILE_HEADER, findData),
              sizeof record);
  return record;
}

}  // namespace

std::string RecordPath(const WIN32_FIND_DATAA& record) {
  return std::string(record.cFileName, strnlen(record.cFileName, sizeof record.cFileName));
}

BOOL SendXferMultiFileRequest() {
  return CallCommand("USBCMD_SendXferMultiFileRequest", {}, [] { return USBCMD_SendXferMultiFileRequest(); });
}

// The path is taken from the header before the export is called, so `header` must point to a full
// header even with the log off.
BOOL SendFileHeader(const MULTIFILE_HEADER* header) {
  return CallCommand(
      "USBCMD_SendFileHeader", RecordPath(RecordOf(header)), [&] { return USBCMD_SendFileHeader(header); },
      [&] { return BytesOf(header, sizeof *header); });
}

BOOL GetCheckResult(MULTIFILE_CHECK* check) {
  return CallCommand(
      "USBCMD_GetCheckResult", {}, [&] { return USBCMD_GetCheckResult(check); },
      [&] { return BytesOf(check, sizeof *check); });
}

BOOL SendFileData(const MULTIFILE_DATA* data) {
  return CallCommand(
      "USBCMD_SendFileData", {}, [&] { return USBCMD_SendFileData(data); },
      [&] {
        DWORD length;
        std::memcpy(&length, &data->length, sizeof length);
        // The length field counts the whole packet, head included: one data byte gives 6. A length
        // above the maximum can't serve as a copy size, so only the head is logged then.
        return BytesOf(data, length <= MULTIFILE_MAX_PACKET ? length : MULTIFILE_DATA_HEAD);
      });
}

BOOL SendXferMultiFileComplete() {
  return CallCommand("USBCMD_SendXferMultiFileComplete", {}, [] { return USBCMD_SendXferMultiFileComplete(); });
}

BOOL SendReadMultiFileRequest() {
  return CallCommand("USBCMD_SendReadMultiFileRequest", {}, [] { return USBCMD_SendReadMultiFileRequest(); });
}

BOOL SendReadMulFileParameters(BYTE code, const std::string& source, const std::string& itemName,
                               const std::string& destinationFolder) {
  return CallCommand(
      "USBCMD_SendReadMulFileParameters", source,
      [&] {
        return USBCMD_SendReadMulFileParameters(code, source.c_str(), itemName.c_str(), destinationFolder.c_str());
      },
      [&] {
        // The closing request, code 5 with three single blanks, gives the seven bytes 5, ' ', 0, '
        // ', 0, ' ', 0.
        Bytes bytes{code};
        for (const std::string* text : {&source, &itemName, &destinationFolder}) {
          bytes.insert(bytes.end(), text->begin(), text->end());
          bytes.push_back(0);
        }
        return bytes;
      });
}

BOOL ReadFileHeader(MULTIFILE_HEADER* header) {
  return CallCommand(
      "USBCMD_ReadFileHeader", {}, [&] { return USBCMD_ReadFileHeader(header); },
      [&] { return BytesOf(header, sizeof *header); });
}

BOOL SendCheckResult(BYTE decision) {
  return CallCommand(
      "USBCMD_SendCheckResult", {}, [&] { return USBCMD_SendCheckResult(decision); },
      [&] { return Bytes{decision}; });
}

BOOL ReadFileData(void* buffer, DWORD maximum, DWORD* received) {
  return CallCommand(
      "USBCMD_ReadFileData", {}, [&] { return USBCMD_ReadFileData(buffer, maximum, received); },
      [&] {
        // Asking for 1000 and getting 999 logs E8 03 00 00 E7 03 00 00. `received` is dereferenced
        // here, so it must not be null.
        Bytes bytes;
        AppendWord(bytes, maximum);
        AppendWord(bytes, *received);
        return bytes;
      });
}

BOOL SendReadMultiFileComplete() {
  return CallCommand("USBCMD_SendReadMultiFileComplete", {}, [] { return USBCMD_SendReadMultiFileComplete(); });
}

}  // namespace orvex
