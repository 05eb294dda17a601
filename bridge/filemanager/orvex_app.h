// COrvexApp: the one application object of Orvex. Besides its settings it holds the program's
// shared state: the window and link flags, the two document slots, the busy counters, the failed
// files, the progress and Locking dialogs, the transfer buffer and the operation state.
#pragma once

#include <QPointer>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "clipboard_list.h"
#include "failed_files.h"
#include "formkit/mfc_app.h"
#include "formkit/single_instance.h"
#include "operation_records.h"
#include "operation_state.h"
#include "win32/types.h"

namespace orvex {

class CMainFrame;
class CQuillDoc;
class LockingDialog;
class ProgressDialog;
class RemoteWatcher;

// Room of the one transfer buffer: the largest upload packet.
constexpr std::size_t kTransferBufferSize = 32772;

class COrvexApp : public formkit::CWinApp, public OperationState, public OperationRecords {
 public:
  COrvexApp();
  ~COrvexApp() override;

  BOOL InitInstance() override;
  int ExitInstance() override;
  // True when InitInstance stopped because another start of this machine runs; it was brought
  // forward.
  bool HandedOver() const { return handedOver_; }

  CMainFrame* MainFrame() const;

  // The part of the screen the main frame is placed in: all of it, or one half (two programs side
  // by side on one screen, as the two-PC demonstration starts them).
  enum class ScreenPart { Whole, LeftHalf, RightHalf };
  ScreenPart Place = ScreenPart::Whole;

  // Settings.
  LONG SystemSuspend = 0;
  LONG ReadOnly = 1;
  LONG Hidden = 1;
  LONG Archive = 1;
  LONG System = 1;
  std::string Title;
  std::string Version;
  LONG CableIndex = 0;
  // The number of the cable bound now ("PIPEDEV-<n>"); the Settings dialog selects it by number.
  int BoundCable = 1;
  // Both "KVRMX.ini" files (orvex_settings.cpp).
  void LoadSettings();
  void SaveSettings();

  // Windows and link.
  LONG NewDocumentSide = kLocalSide;
  LONG LocalWindowOpen = 1;
  LONG RemoteWindowOpen = 0;
  LONG DeviceAttached = 0;
  std::atomic<LONG> PeerPresent{0};  // read by the remote window's watcher
  LONG Locked = 0;
  CQuillDoc* DocumentSlots[2] = {nullptr, nullptr};

  // The peer's last refresh request, as the views read it.
  DWORD RefreshCode = 0;
  std::string RefreshPath;
  std::string RefreshName;

  // What the suspend veto reads: this program runs an operation with the peer, or the peer runs
  // one and has locked this program. Two flags, so the end of one never clears the other.
  LONG OwnSessionActive = 0;
  LONG PeerSessionActive = 0;
  bool SessionActive() const { return OwnSessionActive || PeerSessionActive; }

  // How many view handlers of each side are running.
  std::atomic<LONG> RemoteBusy{0};
  std::atomic<LONG> LocalBusy{0};
  void EnterBusy(LONG side);
  void LeaveBusy(LONG side);

  FailedFileList FailedFiles;
  void AddFailedFile(std::string path);
  void ClearFailedFiles();
  // The Warning dialog, modal, when some file failed.
  void ShowFailedFiles();

  QPointer<ProgressDialog> Progress;
  QPointer<LockingDialog> Locking;
  ClipboardList Clipboard;
  std::vector<BYTE> TransferBuffer;

  // Option > Settings...: the Settings dialog; OK applies it and may bind another cable
  // (settings_command.cpp).
  void OnOptionSettings();
  // File > Make Disk: the installation disk onto drive A: (make_disk_command.cpp).
  void OnFileMakeDisk();

  // The Connect commands.
  void OnConnectLocal();
  void OnConnectRemote();
  // The peer came up: its window opens without asking, once an old one has gone. Nothing to do
  // when it is already open for a peer that is present.
  void OnPeerExist();
  // The peer left: a peer that came up while an old window was closing is forgotten.
  void OnPeerQuit();
  // The bracket of every operation that involves the other window or the peer.
  void BeginRemoteOperation();
  void EndRemoteOperation();
  // The notice while the peer runs an operation.
  void ShowLockingDialog();
  void HideLockingDialog();
  // The peer's operation is over, or the peer or cable is gone.
  void Unlock();

  // The remote document was made: watch the peer for it. Its close ends the watch.
  void StartRemoteWatch();
  void StopRemoteWatch();
  bool RemoteWatchRunning() const;

  // The main frame is closing: documents, then the cable, so no late event finds a window gone.
  void OnMainFrameClosing();

 private:
  void RegisterCommands();

  // A new document of `side` in the first free slot; false when none was made.
  bool OpenSide(LONG side);
  // Connect > Remote, or the peer's arrival (`forPeer`): waits once for an old remote window to go.
  void ConnectRemote(bool forPeer);
  // With both slots filled: the local window active and the windows stacked top to bottom.
  void ArrangeBothWindows();
  bool NewWindowAllowed() const;
  void ReleaseLink();
  // Binds "PIPEDEV-<cable>" on a fresh link port; with `peerGoneFirst` the port's first event is a
  // peer quit, so the views let go of the old peer before the new cable reports anything.
  void BindLink(int cable, bool peerGoneFirst);

  std::unique_ptr<formkit::SingleInstance> instance_;
  std::unique_ptr<RemoteWatcher> watcher_;
  bool handedOver_ = false;
  bool linkBound_ = false;
  bool waitingForOldRemote_ = false;
  // The peer came up while an old remote window was closing: the wait marks it present after.
  bool peerUpPending_ = false;
  bool closingDown_ = false;
};

// The application object of this process, while one exists.
COrvexApp* OrvexApp();

// "PIPEDEV-<cable>".
std::string CableDeviceName(int cable);
// The numbers 1 to 9 of the cables whose device opens on this machine, in order.
std::vector<int> PluggedCables();

}  // namespace orvex
