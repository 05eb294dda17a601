// The four sides of a copy session: the pusher (B4Click) and the push's server, the puller
// (B3Click) and the pull's server, each on its PC's user-interface thread.
#include "norvalis/copy_sessions.h"

#include <string_view>

#include "norvalis/engine.h"
#include "norvalis/frame_io.h"
#include "norvalis/remote_commands.h"
#include "win32/sync.h"

namespace norvalis {
namespace {

constexpr CallSites kSessionSites{siteSessionSendText, siteSessionReceiveText, siteSessionSendRecord};
// No token is longer.
constexpr std::size_t kTokenLimit = 8;
constexpr char kDrives[] = "Drives";

PaneSelection Read(const std::function<PaneSelection()>& pane) { return pane ? pane() : PaneSelection{}; }

// A pane whose folder can take or give items: it lists a folder, not the drives.
bool ShowsFolder(const PaneSelection& pane) { return !pane.path.empty() && pane.path != kDrives; }

std::string WithBackslash(std::string folder) {
  if (folder.back() != '\\') folder += '\\';
  return folder;
}

}  // namespace

// A session from its start to its end on this side: SessionMutex, the locked window (the session
// started here) or the serving flag (the peer's session). Everything is given back on every way
// out, a fatal report's included.
class CopySessions::Boundary {
 public:
  // `link`: the engine's link number the session belongs to.
  Boundary(CopySessions& sessions, bool served, std::uint32_t link) : sessions_(sessions), served_(served) {
    Engine& engine = sessions_.engine_;
    HANDLE mutex = engine.sync().SessionMutex;
    const DWORD result = WaitForSingleObject(mutex, INFINITE);
    if (result != WAIT_OBJECT_0) {
      if (result == WAIT_ABANDONED) ::ReleaseMutex(mutex);  // the wait made us the owner
      engine.fatal().FailMutex(siteSessionMutex);
    }
    held_ = true;
    // A session whose link was replaced before it got the mutex starts as lost, and then neither
    // sends nor waits for steps.
    sessions_.linkLost_ = !engine.StillOnLink(engine.sync().SessionLinkLost, link);
    if (served_) {
      engine.Notes.ServeDialogIdle = false;
    } else if (sessions_.hooks_.lockWindow) {
      sessions_.hooks_.lockWindow();
      locked_ = true;
    }
  }
  // Repeats what Push and Pull may have done early; the held_ and locked_ flags turn a second
  // release into nothing.
  ~Boundary() {
    if (served_) sessions_.engine_.Notes.ServeDialogIdle = true;
    ReleaseMutex();
    sessions_.exchange_.FinishSession();
    Unlock();
  }
  Boundary(const Boundary&) = delete;
  Boundary& operator=(const Boundary&) = delete;

  void ReleaseMutex() {
    if (held_) ::ReleaseMutex(sessions_.engine_.sync().SessionMutex);
    held_ = false;
  }
  void Unlock() {
    if (locked_ && sessions_.hooks_.unlockWindow) sessions_.hooks_.unlockWindow();
    locked_ = false;
  }

 private:
  CopySessions& sessions_;
  const bool served_;
  bool held_ = false;
  bool locked_ = false;
};

// exchange_ works on the same session_ and copies a callback out of hooks_, so both must be
// declared before it in the class.
CopySessions::CopySessions(Engine& engine, RemoteCommands& remote, CopySessionHooks hooks)
    : engine_(engine),
      remote_(remote),
      hooks_(std::move(hooks)),
      exchange_(engine, session_, hooks_.progressShowing) {}

CopySessions::~CopySessions() = default;

// Polls without waiting and remembers a loss in linkLost_, so the session stays lost even if the
// events are reset later. Only the next Boundary sets the flag anew.
bool CopySessions::LinkGone() {
  const SyncObjects& sync = engine_.sync();
  if (!engine_.LinkUp || WaitForSingleObject(sync.LinkLostEvent, 0) == WAIT_OBJECT_0 ||
      WaitForSingleObject(sync.SessionLinkLost, 0) == WAIT_OBJECT_0)
    linkLost_ = true;
  return linkLost_;
}

// A missing token is a protocol error, since without it the two sides no longer agree on what
// comes next.
std::string CopySessions::ReadToken(FrameIo& io) {
  const auto token = io.ReceiveText(kTokenLimit);
  if (!token) io.ProtocolError(siteSessionProtocol);
  return *token;
}

std::string CopySessions::ReadPath(FrameIo& io) { return io.ReceiveText().value_or(std::string()); }

// Waits for the peer's next step and returns false when the link is lost. A step other than the
// expected one is a protocol error, which keeps both PCs at the same point of the dialogue.
bool CopySessions::WaitForStep(FrameIo& io, std::int32_t expected) {
  // Not LinkLostEvent alone: the next link's ping resets it, and a step of this session's link
  // never comes on that one.
  SyncObjects& sync = engine_.sync();
  if (linkLost_ || !sync.WaitForPeer(sync.StepEvent, sync.SessionLinkLost)) {
    linkLost_ = true;
    return false;
  }
  if (engine_.ReplyValue.Take(ccSessionStep) != expected) io.ProtocolError(siteSessionProtocol);
  return true;
}

void CopySessions::B4Click() {
  PaneSelection local = Read(hooks_.localSelection);
  const PaneSelection remote = Read(hooks_.remoteSelection);
  if (!ShowsFolder(local) || local.items.empty() || !ShowsFolder(remote) || !engine_.LinkUp) return;
  // The selections are captured by value, so a push that has to wait for the floor copies what was
  // selected at the click, not what is selected when it starts.
  engine_.floor().RunLocal(
      [this, local = std::move(local), target = WithBackslash(remote.path)] { Push(local, target); });
}

void CopySessions::B3Click() {
  PaneSelection remote = Read(hooks_.remoteSelection);
  const PaneSelection local = Read(hooks_.localSelection);
  if (!ShowsFolder(remote) || remote.items.empty() || !ShowsFolder(local) || !engine_.LinkUp) return;
  engine_.floor().RunLocal(
      [this, remote = std::move(remote), target = WithBackslash(local.path)] { Pull(remote, target); });
}

// The link number travels with the request because the floor may defer it; Boundary then notices
// if the link has changed meanwhile.
void CopySessions::HandleCopyRequest(int code, std::uint32_t link) {
  if (code == ccPushRequest) engine_.floor().RunServed([this, link] { ServePush(link); });
  if (code == ccPullRequest) engine_.floor().RunServed([this, link] { ServePull(link); });
}

// Sends one token and the item's content for each item, then tkPushEnd, and waits for
// stSessionDone from ServePush. Once the link is gone the remaining sends are skipped, but the
// notes that close the dialog still go out.
void CopySessions::Push(const PaneSelection& local, const std::string& target) {
  Boundary boundary(*this, false, engine_.LinkNumber());
  UiNoteValues& notes = engine_.Notes;
  exchange_.StartSession(false);
  notes.ProgressNotePending = false;
  notes.CountMode = false;
  engine_.PostUiNote(noteCopyOpens);
  // The posted note carries only its code, so the values it concerns are stored in Notes before
  // the post.
  notes.OverallMax = static_cast<std::uint64_t>(LocalSelectionBytes(local));
  notes.BytesCopied = 0;
  engine_.PostUiNote(noteOverallRange);

  FrameIo io(engine_.link(), engine_.fatal(), kSessionSites);
  if (!LinkGone()) {
    io.SendRecord(ccPushRequest);
    ForEachItem(local, target, false, [&](const PaneItem& item) {
      // A link is left out without a token, so the server does not hear of it.
      if (IsLink(item.path)) return;
      if (item.kind == "dir") {
        io.SendText(tkPushFolder);
        SendFolder(io);
      } else if (item.kind == "file") {
        io.SendText(tkPushFile);
        SendSingleFile(io);
      }
    });
    if (!LinkGone()) io.SendText(tkPushEnd);
  }
  engine_.PostUiNote(noteCopyFinished);
  // The server sends this step after it has read the end token, so the remote refresh below comes
  // after the whole copy.
  if (!LinkGone()) WaitForStep(io, stSessionDone);
  boundary.ReleaseMutex();
  if (!LinkGone() && hooks_.refreshRemote) hooks_.refreshRemote();
  // Reading and clearing the flag in one step reports a failed creation once, however many items
  // failed.
  if (session_.CreateFailed.exchange(false)) engine_.PostUiNote(noteAccessError);
  boundary.Unlock();
}

void CopySessions::Pull(const PaneSelection& remote, const std::string& target) {
  Boundary boundary(*this, false, engine_.LinkNumber());
  UiNoteValues& notes = engine_.Notes;
  exchange_.StartSession(true, target);
  notes.CountMode = false;
  notes.ProgressNotePending = false;
  engine_.PostUiNote(noteCopyOpens);
  // Large selections are measured in items, which avoids asking for their total bytes. With 12
  // items in this mode the counter starts at 1 and ForEachItem raises it before each later item,
  // so it reaches 12, the same as OverallMax.
  if (remote.items.size() >= kCountItemsFrom) {
    notes.CountMode = true;
    notes.ItemCounter = 1;
    notes.OverallMax = remote.items.size();
  } else {
    notes.OverallMax = static_cast<std::uint64_t>(RemoteSelectionBytes(remote));
  }
  notes.BytesCopied = 0;
  engine_.PostUiNote(noteOverallRange);

  FrameIo io(engine_.link(), engine_.fatal(), kSessionSites);
  if (!LinkGone()) {
    io.SendRecord(ccPullRequest);
    ForEachItem(remote, target, true, [&](const PaneItem& item) {
      if (item.kind == "dir") PullItem(io, tkPullFolder);
      if (item.kind == "file") PullItem(io, tkPullFile);
    });
    Sleep(kPullEndPauseMs);
    if (!LinkGone()) {
      // ServePull waits for stPullNext before it reads any token, the end token included.
      io.SendRecord(ccSessionStep, stPullNext);
      io.SendText(tkPullEnd);
    }
  }
  engine_.PostUiNote(noteCopyFinished);
  if (hooks_.refreshLocal) hooks_.refreshLocal();
  notes.CountMode = false;
  boundary.ReleaseMutex();
  if (session_.CreateFailed.exchange(false)) engine_.PostUiNote(noteAccessError);
  boundary.Unlock();
}

// Runs copy for the items in order. The item's path and target go into the members that PullItem
// reads, so they are set before each call.
void CopySessions::ForEachItem(const PaneSelection& selection, const std::string& target, bool countItems,
                               const std::function<void(const PaneItem&)>& copy) {
  for (std::size_t i = 0; i < selection.items.size(); ++i) {
    if (i > 0) {
      // Lets the messages in between two items, so that an abort can take effect before the next
      // one starts.
      engine_.ui().Pump();
      if (session_.SessionAborted) break;
      if (countItems) ++engine_.Notes.ItemCounter;
    }
    if (LinkGone()) break;
    sourcePath_ = selection.items[i].path;
    targetFolder_ = target;
    // Cleared at the first item only, so an answer given for all files holds through the items
    // that follow.
    if (i == 0) session_.OverwriteAll = false;
    copy(selection.items[i]);
  }
}

// The order of sends must match the reads in ServePull: step, token, source, target folder. The
// content follows only after the server's stPullReady.
void CopySessions::PullItem(FrameIo& io, const char* token) {
  io.SendRecord(ccSessionStep, stPullNext);
  io.SendText(token);
  io.SendText(sourcePath_);
  io.SendText(targetFolder_);
  if (!WaitForStep(io, stPullReady)) return;
  if (std::string_view(token) == tkPullFile)
    exchange_.ReceiveFile();
  else
    ReceiveTree(io);
}

void CopySessions::ServePush(std::uint32_t link) {
  Boundary boundary(*this, true, link);
  exchange_.StartSession(false);
  engine_.PostUiNote(noteServeStarts);
  FrameIo io(engine_.link(), engine_.fatal(), kSessionSites);
  // The pusher of a link that is gone sends nothing on the next one.
  const bool served = !linkLost_;
  // For a lost link the loop starts with the end token, so nothing is read from the new link.
  for (std::string token = served ? ReadToken(io) : tkPushEnd; token != tkPushEnd; token = ReadToken(io)) {
    if (token != tkPushFolder && token != tkPushFile) io.ProtocolError(siteSessionProtocol);
    // An abort ends only the current item on this side. The pusher decides whether the session
    // goes on, and tells it by the next token.
    session_.PullSession = false;
    session_.SessionAborted = false;
    if (token == tkPushFile) {
      exchange_.ReceiveFile();
      continue;
    }
    Sleep(kTokenPauseMs);
    ReceiveTree(io);
  }
  engine_.PostUiNote(noteServeStarts);
  engine_.PostUiNote(noteServeFinished);
  if (served) io.SendRecord(ccSessionStep, stSessionDone);
}

void CopySessions::ServePull(std::uint32_t link) {
  Boundary boundary(*this, true, link);
  exchange_.StartSession(true);
  engine_.PostUiNote(noteServeStarts);
  FrameIo io(engine_.link(), engine_.fatal(), kSessionSites);
  for (;;) {
    Sleep(kTokenPauseMs);
    // A lost link ends the loop here, and the closing notes are still posted.
    if (!WaitForStep(io, stPullNext)) break;
    const std::string token = ReadToken(io);
    if (token == tkPullEnd) break;
    if (token != tkPullFolder && token != tkPullFile) io.ProtocolError(siteSessionProtocol);
    session_.PullSession = true;
    session_.SessionAborted = false;
    // Both paths are read before either is judged, so a refused source leaves no unread text in
    // the stream.
    const std::string source = ReadPath(io);
    targetFolder_ = ReadPath(io);
    io.SendRecord(ccSessionStep, stPullReady);
    // Only an absolute path of this PC is served; anything else is answered as missing.
    const auto path = PeerPath(source);
    sourcePath_ = path ? *path : source;
    while (sourcePath_.size() > 3 && sourcePath_.back() == '\\') sourcePath_.pop_back();
    const bool servable = path && !IsLink(sourcePath_);
    if (token == tkPullFile) {
      if (servable) {
        SendSingleFile(io);
      } else {
        // The puller is already in ReceiveFile and expects an announcement, so a refused file is
        // answered like one that is missing.
        io.SendText(tkFileMissing);
        // Without a backslash find_last_of returns npos, and adding 1 wraps to 0, so the whole
        // text is taken as the name.
        io.SendText(targetFolder_ + sourcePath_.substr(sourcePath_.find_last_of('\\') + 1));
      }
    } else if (servable && IsFolder(sourcePath_)) {
      SendFolder(io);
    } else {
      io.SendText(tkFolderEnd);  // an empty tree
    }
  }
  engine_.PostUiNote(noteServeStarts);
  engine_.PostUiNote(noteServeFinished);
}

}  // namespace norvalis
