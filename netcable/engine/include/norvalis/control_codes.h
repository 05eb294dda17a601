// What the two programs say to each other on the control channel, and what the worker threads tell
// the window.
#pragma once

#include <cstdint>

#include "cablelib/cablelib.h"
#include "win32/types.h"

namespace norvalis {

// Control codes (TControlRecord::Code). Every other code is read and ignored.
enum ControlCode : std::uint8_t {
  ccPullRequest = 45,
  ccPushRequest = 55,
  ccCancelTransfer = 61,
  ccAnswerReady = 72,
  ccSessionStep = 73,
  ccOverwriteVerdict = 74,
  ccCreateResult = 75,
  ccClockValue = 81,
  ccRefreshDone = 82,
  ccFileInfo = 90,
  ccGetDrives = 91,
  ccDriveType = 92,
  ccFolderExists = 93,
  ccListFolder = 94,
  ccFindFirst = 95,
  ccFileExists = 97,
  ccCreateFolder = 98,
  ccDelete = 99,
  ccRename = 100,
  ccFindFile = 101,
  ccFolderTotals = 102,
  ccDiskSize = 103,
  ccDiskFree = 104,
  // Keeping the cable to one conversation at a time. A program that does not know these codes
  // ignores them, never announces itself with ccFloorHello and so is never asked.
  ccFloorHello = 106,
  ccFloorRequest = 107,
  ccFloorGrant = 108,
  ccFloorQueued = 109,
  ccFloorRelease = 110,
  ccPing = 251,
  ccDisconnect = 253,
};

constexpr std::int32_t kPingValue = 20;

inline TControlRecord Record(std::uint8_t code, std::int32_t value = 0) {
  TControlRecord record;
  record.Code = code;
  record.Value = value;
  return record;
}

// ccSessionStep values.
constexpr std::int32_t stSessionDone = 0;
constexpr std::int32_t stPullNext = 222;
constexpr std::int32_t stPullReady = 333;
// ccOverwriteVerdict values.
constexpr std::int32_t vdOverwrite = 11;
constexpr std::int32_t vdSkip = 22;
constexpr std::int32_t vdStopAll = 33;
constexpr std::int32_t vdNewFile = 44;
// ccCreateResult values.
constexpr std::int32_t crCreated = 55;
constexpr std::int32_t crCannotCreate = 66;

constexpr bool IsRemoteCommand(std::uint8_t code) {
  return (code >= ccFileInfo && code <= ccFindFirst) || (code >= ccFileExists && code <= ccDiskFree);
}

// Window messages the workers post: UI notes (wParam = note) and copy sessions the peer starts
// (wParam = ccPullRequest or ccPushRequest).
constexpr UINT WM_USER = 0x0400;
constexpr UINT kUiNoteMessage = WM_USER + 10;
constexpr UINT kCopyRequestMessage = WM_USER + 50;

// UI notes.
enum UiNote : int {
  noteReadFailed = 1,
  noteCableOpen = 2,
  notePingAnswered = 3,
  noteHandshakeStarts = 5,
  noteStatusCleared = 6,
  noteRemoteReady = 7,
  notePeerLost = 701,
};

// Call-site numbers the fatal reporters show.
enum Site : int {
  siteSendControl = 1,  // SendControl and SendLinkControl
  siteReadControl = 2,
  siteBulkSendString = 3,
  siteBulkSendRaw = 4,
  siteBulkReceiveString = 5,
  siteBulkReceiveRaw = 6,
  siteOpenCable = 7,
  siteCloseCable = 8,
  siteLinkMutex = 3,  // the connector's and the watchdog's mutexes
};

}  // namespace norvalis
