// A file's bytes sent to a host stream socket without passing through the process, as Windows'
// TransmitFile sends them to a socket: the host hands the file's cached pages to the socket.
#pragma once

#include "win32/types.h"

namespace win32 {

// Sends up to `count` bytes of the file behind `file`, from its position on, to the blocking stream
// socket `socket`, and moves the position past them. `*sent` says how many went; fewer than
// `count` only at the end of the file. FALSE with the error set when the file could not be read or
// the socket took no more.
BOOL TransmitFileBytes(HANDLE file, int socket, DWORD count, DWORD* sent);

}  // namespace win32
