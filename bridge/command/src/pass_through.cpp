// Whole-file pushes and the multi-file calls go straight to the transport, which serves them with
// the peer's transport alone; only a failed push sets an error.
#include "library.h"

using namespace command;

namespace {

// Clears the calling machine's last-error word before handing out its cable. The exports below
// call this inside an argument list, so the clearing comes before the transport runs. On a library
// that was not bound yet the handle is null, and it is passed on as it is.
HANDLE Connection() {
  Library& library = ThisLibrary();
  library.lastError = 0;
  return library.connection;
}

// Five minutes, the same length as the usual reply wait of a request.
constexpr DWORD kPushWaitMs = 300000;

}  // namespace

extern "C" {

BOOL USBCMD_WriteFile(LPCSTR source, LPCSTR destination, const WIN32_FIND_DATAA* sourceData) {
  const BOOL result = USB_WriteFile(Connection(), source, destination, sourceData, kPushWaitMs);
  // Set after the push has returned, because Connection() cleared the word on the way in. One code
  // stands for whatever made the transport return false.
  if (!result) ThisLibrary().lastError = USBCMD_ERR_SEND;
  return result;
}

// From here on nothing sets the word after Connection() cleared it, so callers of the multi-file
// steps must go by the return value.
BOOL USBCMD_SendXferMultiFileRequest() { return SendMultipleFiles_Request(Connection()); }
BOOL USBCMD_SendFileHeader(const MULTIFILE_HEADER* header) { return SendMultipleFiles_Header(Connection(), header); }
BOOL USBCMD_GetCheckResult(MULTIFILE_CHECK* check) { return SendMultipleFiles_Check(Connection(), check); }
BOOL USBCMD_SendFileData(const MULTIFILE_DATA* data) { return SendMultipleFiles_Data(Connection(), data); }
BOOL USBCMD_SendXferMultiFileComplete() { return SendMultipleFiles_Complete(Connection()); }

BOOL USBCMD_SendReadMultiFileRequest() { return ReadMulFile_Request(Connection()); }
BOOL USBCMD_SendReadMulFileParameters(BYTE code, LPCSTR source, LPCSTR itemName, LPCSTR destinationFolder) {
  return ReadMulFile_Parameters(Connection(), code, source, itemName, destinationFolder);
}
BOOL USBCMD_ReadFileHeader(MULTIFILE_HEADER* header) { return ReadMulFile_Header(Connection(), header); }
BOOL USBCMD_SendCheckResult(BYTE decision) { return ReadMulFile_Check(Connection(), decision); }
BOOL USBCMD_ReadFileData(void* buffer, DWORD maximum, DWORD* received) {
  return ReadMulFile_Data(Connection(), buffer, maximum, received);
}
BOOL USBCMD_SendReadMultiFileComplete() { return ReadMulFile_Complete(Connection()); }

}  // extern "C"
