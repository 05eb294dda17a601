// Copy sessions: a push (B4Click) sends the items selected in the local pane into the folder the
// remote pane shows, a pull (B3Click) fetches the remote pane's selection into the local pane's
// folder; the peer serves either inside its handler of message 0x0432 (HandleCopyRequest). Both
// sides run on their user-interface threads and each file is one file exchange.
//
// A session is one conversation of the floor: a session asked for while this thread is inside
// another conversation, and a peer's copy request that arrives then, run once it is over. A wait
// for the peer's step ends on a lost link, and the session then ends on this side without touching
// the cable again. Whichever way a session ends, SessionMutex is released, the window unlocked and
// the idle flag set back.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "norvalis/file_exchange.h"
#include "win32/types.h"

namespace norvalis {

class Engine;
class FrameIo;
class RemoteCommands;

// Call-site numbers of the sessions' fatal reports.
enum CopySessionSite : int {
  siteSessionMutex = 501,
  siteSessionSendText = 502,
  siteSessionReceiveText = 503,
  siteSessionSendRecord = 504,
  // A token or step value that is none of the protocol's, read as a failed read.
  siteSessionProtocol = 505,
};

// Session tokens.
inline constexpr char tkPullFolder[] = "45";
inline constexpr char tkPullFile[] = "46";
inline constexpr char tkPullEnd[] = "47";
inline constexpr char tkPushFolder[] = "55";
inline constexpr char tkPushFile[] = "56";
inline constexpr char tkPushEnd[] = "57";
inline constexpr char tkFolder[] = "77";
inline constexpr char tkFile[] = "99";
inline constexpr char tkFolderEnd[] = "88";

// One selected item of a pane: its kind ("dir", "file"; any other kind is not copied) and full path.
struct PaneItem {
  std::string kind;
  std::string path;
};

// What a session reads of a pane: the folder it shows ("Drives" for the drive list) and its
// selection in the pane's order.
struct PaneSelection {
  std::string path;
  std::vector<PaneItem> items;
};

// What a session needs of its window; every hook may be left empty.
struct CopySessionHooks {
  std::function<PaneSelection()> localSelection;
  std::function<PaneSelection()> remoteSelection;
  std::function<void()> lockWindow;    // LockMainWindow
  std::function<void()> unlockWindow;  // UnlockMainWindow
  std::function<void()> refreshLocal;  // list the local pane's folder again
  std::function<void()> refreshRemote;
  // The copy dialog shows (the file exchange's progress notes go out only then).
  std::function<bool()> progressShowing;
};

class CopySessions {
 public:
  // Pauses between tokens of a tree and before each step a pull's server waits for (7 ms in the
  // original program, about 70 s per 10,000 files), and before a pull's end (500 ms there), in
  // machine time. Here every step wakes its waiter once (the receiver counts them) and the tokens
  // are one ordered stream, so nothing can be missed for want of a pause: both are 0.
  static constexpr DWORD kTokenPauseMs = 0;
  static constexpr DWORD kPullEndPauseMs = 0;
  // A pull of this many items or more counts items for the overall bar instead of bytes.
  static constexpr std::size_t kCountItemsFrom = 50;

  CopySessions(Engine& engine, RemoteCommands& remote, CopySessionHooks hooks);
  ~CopySessions();
  CopySessions(const CopySessions&) = delete;
  CopySessions& operator=(const CopySessions&) = delete;

  // On the user-interface thread.
  void B4Click();
  void B3Click();
  // 0x0432: the peer's ccPullRequest (45) or ccPushRequest (55), which came on the engine's link
  // number `link`. A request whose link is gone ends at once, without touching the cable.
  void HandleCopyRequest(int code, std::uint32_t link);

  // 64-bit byte totals of a selection; 0 for a pane showing "Drives".
  std::int64_t LocalSelectionBytes(const PaneSelection& selection);
  std::int64_t RemoteSelectionBytes(const PaneSelection& selection);

  SessionVariables& session() { return session_; }
  FileExchange& exchange() { return exchange_; }

 private:
  class Boundary;
  void Push(const PaneSelection& local, const std::string& target);
  void Pull(const PaneSelection& remote, const std::string& target);
  void ServePush(std::uint32_t link);
  void ServePull(std::uint32_t link);

  // Runs `copy` for each selected item in order, with sourcePath_ and targetFolder_ set; before
  // every item but the first it lets waiting messages in and stops once the session was aborted
  // (and counts the item when `countItems`); it stops too once the link is gone.
  void ForEachItem(const PaneSelection& selection, const std::string& target, bool countItems,
                   const std::function<void(const PaneItem&)>& copy);
  // Sending an item named by sourcePath_ into targetFolder_ (push initiator and pull server).
  void SendSingleFile(FrameIo& io);
  void SendFolder(FrameIo& io);
  void SendFolderTree(FrameIo& io, const std::string& folder, const std::string& base);
  // Receiving a tree up to its "88" (push server and puller).
  void ReceiveTree(FrameIo& io);
  void MakeFolder(const std::string& path);
  void PullItem(FrameIo& io, const char* token);

  std::string ReadToken(FrameIo& io);
  std::string ReadPath(FrameIo& io);
  // Waits for the peer's ccSessionStep; false (the link noted as lost) when the link went first. A
  // value other than `expected` is a protocol error.
  bool WaitForStep(FrameIo& io, std::int32_t expected);
  bool LinkGone();

  Engine& engine_;
  RemoteCommands& remote_;
  CopySessionHooks hooks_;
  SessionVariables session_;
  FileExchange exchange_;
  std::string sourcePath_;
  std::string targetFolder_;
  bool linkLost_ = false;
};

// A path from the peer in absolute "X:\" form on one of this machine's drives, folded by the text
// alone and at most 259 characters; nothing otherwise.
std::optional<std::string> PeerPath(const std::string& path);
// The entry at `path` is a symbolic link; a folder that is no link.
bool IsLink(const std::string& path);
bool IsFolder(const std::string& path);

}  // namespace norvalis
