// The link-event callback that Orvex gives Command, and where its events go. The callback runs on
// Command's or the transport's thread (or the remote window's watcher): it only records what it
// must and posts WM_LINK_EVENT to the main frame, which acts on the user-interface thread. A post
// after the main frame has gone is dropped.
#pragma once

#include <optional>
#include <string>

#include "formkit/messages.h"
#include "win32/types.h"

namespace orvex {

constexpr UINT WM_LINK_EVENT = 2023;
// Raised by the remote window's watcher: close the remote windows.
constexpr DWORD LINK_EVENT_CLOSE_REMOTE = 2022;
// Paths and names a refresh event carries are cut to this length.
constexpr std::size_t kMostRefreshText = 259;

// The lParam of an event 9 that this program posts itself: no peer request goes with it.
constexpr LPARAM kOwnRefresh = 0;

// The USBCMD_CALLBACK of Orvex.
void LinkEventCallback(DWORD event, void* param);

// Where the callback posts; an empty target drops every event. Refresh requests not yet taken are
// dropped with the old target.
void SetLinkEventTarget(formkit::PostTarget target);

// What a refresh event carried. Each posted event 9 carries a ticket in lParam and its request
// waits here under one lock, so two quick events each refresh what they reported.
struct RefreshRequest {
  DWORD code = 0;
  std::string path;
  std::string name;
};
// The request of the event 9 that carried `ticket`; nothing when it was dropped. Requests of
// earlier tickets, whose events were dropped, go with it.
std::optional<RefreshRequest> TakeRefreshRequest(LPARAM ticket);
// What the last refresh event carried.
RefreshRequest LastRefreshRequest();

}  // namespace orvex
