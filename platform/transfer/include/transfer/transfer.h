// Transfer: the bridge cable's transport library. Every call acts for the calling thread's machine
// when it opens or starts something; the library's own threads carry the machine that opened the
// connection.
#pragma once

#include "transfer/multifile.h"
#include "win32/sync.h"
#include "win32/types.h"

// Link events raised through the service callback, on the library's own thread.
constexpr DWORD TRANSFER_EVENT_DEVICE_ATTACH = 1;  // the cable opened, or was plugged in again
constexpr DWORD TRANSFER_EVENT_DEVICE_DETACH = 2;  // the cable was unplugged
constexpr DWORD TRANSFER_EVENT_PEER_EXIST = 3;     // both ends are attached
constexpr DWORD TRANSFER_EVENT_PEER_QUIT = 4;      // the peer closed, died or was unplugged

// A command packet is whole and at most this long.
constexpr DWORD TRANSFER_MAX_PACKET = 6144;

using TRANSFER_CALLBACK = void (*)(DWORD event, void* param);

// A queue safe for two threads; the caller deletes `section` itself when done.
struct FIFO_ELEMENT {
  FIFO_ELEMENT* link;  // 0 when added
  DWORD length;
  BYTE* buffer;
};
struct FIFO {
  FIFO_ELEMENT* head;
  FIFO_ELEMENT* tail;
  CRITICAL_SECTION section;
};

extern "C" {
BOOL USB_InitService(TRANSFER_CALLBACK callback);
void USB_ReleaseService(HANDLE connection);
// "PIPEDEV-<n>": a connection handle, or 0 when the cable is unplugged, both ends are taken or the
// name is not a cable's.
HANDLE USB_OpenConnect(LPCSTR deviceName);
void USB_CloseConnect(HANDLE connection);
BOOL USB_ReadConnect(HANDLE connection, DWORD* length, void* buffer, DWORD timeoutMs);
// A thread that reads this connection writes its answers to the peer whose packet it read last:
// when that peer has gone, the write fails rather than reach a peer that did not ask.
BOOL USB_WriteConnect(HANDLE connection, DWORD length, const void* buffer);
// Link events reach the callback on a thread of their own. This waits, at most `timeoutMs`, until
// those raised before the packet this thread read last have reached it, so a callback this thread
// makes for that packet comes after them (event 3 before what the new peer asks). Non-zero once
// they have; 0 after the time-out.
BOOL USB_AwaitEarlierEvents(HANDLE connection, DWORD timeoutMs);
// Pushes a local file; non-zero once the peer wrote all of it under `destination` and applied the
// record's times and attributes.
BOOL USB_WriteFile(HANDLE connection, LPCSTR source, LPCSTR destination, const WIN32_FIND_DATAA* sourceData,
                   DWORD timeoutMs);

void FIFO_Init(FIFO* queue);
void FIFO_AddTail(FIFO* queue, FIFO_ELEMENT* element);
FIFO_ELEMENT* FIFO_RemoveHead(FIFO* queue);
DWORD FIFO_ElementNumber(FIFO* queue);

BOOL SendMultipleFiles_Request(HANDLE connection);
BOOL SendMultipleFiles_Header(HANDLE connection, const MULTIFILE_HEADER* header);
BOOL SendMultipleFiles_Check(HANDLE connection, MULTIFILE_CHECK* check);
BOOL SendMultipleFiles_Data(HANDLE connection, const MULTIFILE_DATA* data);
BOOL SendMultipleFiles_Complete(HANDLE connection);

BOOL ReadMulFile_Request(HANDLE connection);
BOOL ReadMulFile_Parameters(HANDLE connection, BYTE code, LPCSTR source, LPCSTR itemName, LPCSTR destinationFolder);
BOOL ReadMulFile_Header(HANDLE connection, MULTIFILE_HEADER* header);
BOOL ReadMulFile_Check(HANDLE connection, BYTE decision);
BOOL ReadMulFile_Data(HANDLE connection, void* buffer, DWORD maximum, DWORD* received);
BOOL ReadMulFile_Complete(HANDLE connection);
}
