// Orvex's calls of Command's multi-file exports, which pass straight through to the cable's
// transport. Each goes through CallCommand (command_calls.h) and returns the export's result
// (non-zero on success); with the call log on it also logs what it carried:
//   a header                         the 322 header bytes; path: a sent header's cFileName
//   a check answer                   the 324 bytes received
//   an upload data packet            its length field, status and data bytes
//   the download parameters          the code byte, then the three strings, each ended by a NUL;
//                                    path: the source
//   a download decision              the decision byte
//   a download data read             the maximum asked and the count received, u32 little-endian
#pragma once

#include <string>

#include "command/usbcmd.h"

namespace orvex {

// Upload.
BOOL SendXferMultiFileRequest();
BOOL SendFileHeader(const MULTIFILE_HEADER* header);
BOOL GetCheckResult(MULTIFILE_CHECK* check);
BOOL SendFileData(const MULTIFILE_DATA* data);
BOOL SendXferMultiFileComplete();

// Download.
BOOL SendReadMultiFileRequest();
BOOL SendReadMulFileParameters(BYTE code, const std::string& source, const std::string& itemName,
                               const std::string& destinationFolder);
BOOL ReadFileHeader(MULTIFILE_HEADER* header);
BOOL SendCheckResult(BYTE decision);
BOOL ReadFileData(void* buffer, DWORD maximum, DWORD* received);
BOOL SendReadMultiFileComplete();

// The name field of a record as text: up to its NUL, or all 260 bytes when it has none.
std::string RecordPath(const WIN32_FIND_DATAA& record);

}  // namespace orvex
