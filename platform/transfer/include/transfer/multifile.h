// The records of a multi-file transfer. The caller builds and reads them; they travel unchanged
// between the two PCs' transports.
#pragma once

#include <cstddef>

#include "win32/types.h"

// Header kinds. A received header may also carry 2 or 3 (a file) and 4 (the end).
constexpr BYTE MULTIFILE_KIND_FILE = 0;
constexpr BYTE MULTIFILE_KIND_FOLDER = 1;
constexpr BYTE MULTIFILE_KIND_ABORTED = 4;
constexpr BYTE MULTIFILE_KIND_END = 5;

// Header flags: an upload header asks for a MULTIFILE_CHECK; a download header names an item the
// peer could not send.
constexpr BYTE MULTIFILE_FLAG_CHECK = 1;
constexpr BYTE MULTIFILE_FLAG_UNREADABLE = 2;

// Transfer decisions.
constexpr BYTE MULTIFILE_WRITE = 2;
constexpr BYTE MULTIFILE_SKIP = 3;
constexpr BYTE MULTIFILE_CANCEL = 4;
constexpr BYTE MULTIFILE_WRITE_ALL = 6;

// Codes of ReadMulFile_Parameters.
constexpr BYTE MULTIFILE_PARAM_REQUEST = 2;
constexpr BYTE MULTIFILE_PARAM_END = 5;

// Data limits: upload packets carry at most 32,767 bytes after their 5-byte head; download blocks
// are at most 32,768 bytes.
constexpr DWORD MULTIFILE_DATA_HEAD = 5;
constexpr DWORD MULTIFILE_MAX_DATA = 32767;
constexpr DWORD MULTIFILE_MAX_PACKET = MULTIFILE_DATA_HEAD + MULTIFILE_MAX_DATA;
constexpr DWORD MULTIFILE_MAX_BLOCK = 32768;

#pragma pack(push, 1)
struct MULTIFILE_HEADER {
  BYTE kind;
  BYTE flag;
  WIN32_FIND_DATAA findData;  // cFileName: the item's full destination path
};

struct MULTIFILE_CHECK {
  BYTE exists;  // 1: a file of the destination path exists on the peer
  BYTE unused[3];
  WIN32_FIND_DATAA findData;  // the peer file's record when it exists
};

struct MULTIFILE_DATA {
  DWORD length;  // data bytes + 5
  BYTE status;   // a transfer decision
  BYTE data[MULTIFILE_MAX_DATA];
};
#pragma pack(pop)

static_assert(sizeof(MULTIFILE_HEADER) == 322);
static_assert(offsetof(MULTIFILE_HEADER, findData) == 2);
static_assert(sizeof(MULTIFILE_CHECK) == 324);
static_assert(offsetof(MULTIFILE_CHECK, findData) == 4);
static_assert(offsetof(MULTIFILE_DATA, status) == 4);
static_assert(offsetof(MULTIFILE_DATA, data) == 5);
static_assert(sizeof(MULTIFILE_DATA) == MULTIFILE_MAX_PACKET);
