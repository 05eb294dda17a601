// TMainForm (unit Main): Norvalis' main window. A speed bar, the local pane on the left, the copy
// arrows, the remote pane on the right and the status line; the link engine runs beside it and
// reaches it only through posted notes.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formkit/controls.h"
#include "formkit/form.h"
#include "formkit/single_instance.h"
#include "norvalis/copy_progress.h"
#include "norvalis/copy_sessions.h"
#include "norvalis/engine.h"
#include "win32/shell_info.h"
#include "win32/types.h"

class QAction;
class QFrame;
class QLabel;
class QPushButton;
class QTimer;
class QToolButton;

namespace formkit {
class Canvas;
}

namespace norvalis {

class RemoteCommandServer;
class RemoteCommands;
class TCloseForm;
class TForm3;
class TForm4;
class TImageList;
class TListView;
class TPathBox;
class TStatusBar;

// Colours of the pane captions (0x00BBGGRR).
inline constexpr std::uint32_t clHighlight = 0x00D77800;
inline constexpr std::uint32_t clHighlightText = 0x00FFFFFF;
inline constexpr std::uint32_t clWindowText = 0x00000000;

class TMainForm : public formkit::MainForm {
 public:
  TMainForm();
  // FormDestroy.
  ~TMainForm() override;

  // ---- controls, in the order the user sees them
  QFrame* SpeedBar;
  QToolButton* SpeedButton7;  // the link glyph
  QToolButton* SpeedButton1;
  QToolButton* SpeedButton3;
  QToolButton* SpeedButton4;
  QToolButton* SpeedButton5;
  QToolButton* SpeedButton6;
  QToolButton* SpeedButton10;
  QToolButton* SpeedButton11;
  QToolButton* SpeedButton12;
  QToolButton* SpeedButton13;
  // The local pane.
  QFrame* Panel1;
  QLabel* Panel7;
  QFrame* Panel3;
  TPathBox* ComboBox1;
  QToolButton* SpeedButton8;
  TListView* files;
  TStatusBar* StatusBar1;
  // The gap with the copy arrows.
  QFrame* Panel9;
  QPushButton* Button3;  // "<--"
  QPushButton* Button4;  // "-->"
  // The remote pane.
  QFrame* Panel2;
  QLabel* Panel8;
  QFrame* Panel5;
  TPathBox* ComboBox2;
  QToolButton* SpeedButton9;
  TListView* ListView2;
  TStatusBar* StatusBar2;
  TStatusBar* StatusLine;
  // Hidden.
  formkit::Label* fLabel1;
  QPushButton* Button1;  // shows CloseForm
  QPushButton* Button2;  // "Connect"
  QPushButton* Button5;  // "clr"
  QPushButton* Button10;

  // ---- menu items
  QAction* FileNewItem;
  QAction* FileSaveAsItem;
  QAction* FileExitItem;
  QAction* EditCopyItem;   // "Copy to Remote"
  QAction* EditPasteItem;  // "Copy to Local"
  QAction* Delete2;
  QAction* SelectAll1;
  QAction* ClearSelection1;
  QAction* InvertSelection1;
  QAction* Local1;
  QAction* Remote1;
  QAction* LargeIcons1;
  QAction* SmallIcons1;
  QAction* List1;
  QAction* Details1;
  QAction* HelpAboutItem;
  QAction* ConnectRemote1;  // "Connect Remote": an action no menu shows

  // ---- components
  QTimer* Timer1;
  TImageList* ImageList1;  // link glyphs
  TImageList* ImageList2;  // 32 x 32: folder, file
  TImageList* ImageList3;  // 16 x 16: folder, file, "Drives", folder level, current folder level
  TImageList* ImageList4;  // 16 x 16: drive types 0 to 6

  // ---- unit variables
  // A drive's shell information, asked for once: the display name, the icon (remotely the drive
  // type) and the type name.
  struct DriveInfo {
    std::string DisplayName;
    int IconIndex = 0;
    std::string TypeName;
    bool Stale = true;
  };
  // What a path-box entry shows, built once per rebuild of its box.
  struct PathBoxDrawing {
    std::string Text;
    int Image = 0;
    bool Stale = true;
  };
  std::string LocalPath;
  std::string RemotePath;
  bool LocalPaneActive = false;
  DWORD LocalDriveMask = 0;
  DWORD RemoteDriveMask = 0;
  std::array<QPixmap, 3> LinkGlyphs;
  std::array<DriveInfo, 26> LocalDriveCache;
  std::array<DriveInfo, 26> RemoteDriveCache;
  std::vector<PathBoxDrawing> ComboDrawCache1;
  std::vector<PathBoxDrawing> ComboDrawCache2;
  TImageList* SystemSmallImages = nullptr;
  TImageList* SystemLargeImages = nullptr;

  // ---- start, shape and end
  void FormCreate();
  void FormDestroy();
  void FormResize();
  void AppRestore();
  void ShowHint();
  void HelpAbout();
  void FileExit();
  // True when another copy runs on this machine; that copy was asked to come forward.
  bool CheckSingleInstance(const QString& caption);
  // Set when FormCreate found another copy: the program ends without running.
  bool Halted() const { return halted_; }

  int DialogLeft() const;
  int DialogTop() const;
  void EnableSendToLocal(bool enabled);
  void EnableSendToRemote(bool enabled);

  // ---- commands of the speed bar and the menus
  void SpeedButton1Click();
  void WindowTile();
  void WindowCascade();
  void WindowArrange();
  void FilePrintSetup();
  void SpeedButton10Click();
  void SpeedButton11Click();
  void SpeedButton12Click();
  void SpeedButton13Click();
  void FileNew();
  void FileSaveAsItemClick();
  void EditCopy();
  void EditPaste();
  void CopyToRemote1Click();
  void Delete2Click();
  void SelectAll1Click();
  void ClearSelection1Click();
  void InvertSelection1Click();
  void Local1Click();
  void Remote1Click();
  void LargeIcons1Click();
  void SmallIcons1Click();
  void List1Click();
  void Details1Click();
  void Button1Click();
  void Button3Click();
  void Button4Click();
  // Runs a copy session started here (B3Click or B4Click) with CopyDialogIdle at 0, and puts it
  // back to 1 however the session ends.
  void RunCopyBracketed(const std::function<void()>& session);

  // ---- the file commands and copy sessions
  void Property1Click();
  void Delete1Click();
  void B3Click();  // remote to local
  void B4Click();  // local to remote
  // 0x0432: a copy session the peer starts (ccPullRequest or ccPushRequest).
  void HandleCopyRequest(int code, std::uint32_t link);
  // A session started here disables the window's controls, and its end enables them again with
  // the states the link and the selections give them.
  void LockMainWindow();
  void UnlockMainWindow();
  // Drag and drop between the panes: a drop on the remote pane pushes the local selection, one on
  // the local pane pulls the remote selection; only what a list view drags is taken.
  bool ListView2DragOver(QObject* source);
  bool filesDragOver(QObject* source);
  void ListView2DragDrop(QObject* source);
  void filesDragDrop(QObject* source);

  // ---- the panes
  void Panel1Enter();
  void Panel2Enter();
  void Button2Click();  // the link is up: list the peer's drives, then its "c:\"
  void Button5Click();  // the link is gone: empty and lock the remote pane
  void ResetPaneCaches();
  void LoadSystemImageLists();
  void setfiles0();
  void setfiles();
  void setdrives0();
  void setdrives();
  void setcolumnforfiles0();
  void setcolumnforfiles();
  void setcolumnfordrives0();
  void setcolumnfordrives();
  // The shell's information on a local path, and the peer's on one of its paths (false when the
  // link went first).
  bool getinfo0(const std::string& path, SHFILEINFOA& info);
  bool getinfo(const std::string& path, SHFILEINFOA& info);
  void SpeedButton8Click();
  void SpeedButton9Click();
  void filesDblClick();
  void ListView2DblClick();
  void filesKeyUp(int key);
  void ListView2KeyUp(int key);
  void filesColumnClick(int column);
  void ListView2ColumnClick(int column);
  void filesClick();
  void ListView2Click();
  void filesChange();
  void ListView2Change();
  // The information box of a file (the file commands fill it in).
  void LocalItemInfo(const std::string& path, const std::string& kind);
  void RemoteItemInfo(const std::string& path, const std::string& kind);

  // ---- the path boxes
  void ComboBox1update();
  void ComboBox2update();
  void ComboBox1DrawItem(formkit::Canvas& canvas, int index, const QRect& rect, bool selected);
  void ComboBox2DrawItem(formkit::Canvas& canvas, int index, const QRect& rect, bool selected);
  void ComboBox1Change();
  void ComboBox2Change();

  // ---- notes from the worker threads
  void HandleUiNote(int code);

  // The copy dialogs and the close notice, made by the program block after this form.
  void SetDialogs(TCloseForm* closeForm, TForm3* form3, TForm4* form4);
  // Null before FormCreate made it, and for a copy that halted.
  Engine* engine() const { return engine_.get(); }
  // The client of the peer's remote commands (after FormCreate).
  RemoteCommands& remote() { return *remote_; }
  // The copy sessions (after FormCreate).
  CopySessions& sessions() { return *sessions_; }
  // The glyph SpeedButton7 shows (0 to 2).
  int LinkGlyphIndex() const { return linkGlyph_; }
  // The application's current hint (the status tip under the mouse).
  const QString& ApplicationHint() const { return applicationHint_; }

  // Told every note after it was handled, and each time a later start asked this copy to come
  // forward.
  std::function<void(int code)> NoteObserver;
  std::function<void()> OnActivated;

 protected:
  void OnCreate() override { FormCreate(); }
  void OnClose(formkit::CloseAction& action) override;
  void OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class ClientArea;
  struct Pane;
  Pane LocalPane();
  Pane RemotePane();
  // False when the link went while the peer was asked: the remote pane is then cleared.
  bool ListFolder(const Pane& pane);
  bool ListDrives(const Pane& pane);
  void GoBack(const Pane& pane);
  void OpenSelected(const Pane& pane);
  void SortPane(const Pane& pane, int column);
  void TakeClickedPath(const Pane& pane);
  void ShowSelection(const Pane& pane);
  void RebuildPathBox(const Pane& pane);
  void DrawPathBoxItem(const Pane& pane, formkit::Canvas& canvas, int index, const QRect& rect, bool selected);
  void ChoosePathBoxEntry(const Pane& pane);
  // Nothing when the peer could not be asked.
  std::optional<bool> FolderExists(const Pane& pane, const std::string& path);
  void WirePanes();
  void WireCopySessions();
  void MakeCopySessions();
  void BuildSpeedBar(QWidget& client);
  void BuildPanes(QWidget& client);
  void BuildHiddenButtons(QWidget& client);
  void BuildMenus();
  void BuildComponents();
  void LayOutClient();
  void ShowLinkGlyph(int index);
  void EnableRemotePane(bool enabled);
  void BringForward();
  void CloseIfPending();
  void ReShowSessionDialogs();
  // Notes that drive the copy dialogs.
  void OpenCopyDialog();
  void StartFileInDialog();
  void ShowProgress();
  void AskOverwrite();
  void ShowTransferError(const std::string& text);

  QWidget* client_ = nullptr;  // a ClientArea
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<RemoteCommands> remote_;
  std::unique_ptr<RemoteCommandServer> server_;
  std::unique_ptr<CopySessions> sessions_;
  std::unique_ptr<formkit::SingleInstance> instance_;
  TCloseForm* closeForm_ = nullptr;
  TForm3* form3_ = nullptr;
  TForm4* form4_ = nullptr;
  std::optional<UINT> savedErrorMode_;
  bool halted_ = false;
  bool restoreHooked_ = false;
  bool hintHooked_ = false;
  bool closePending_ = false;
  bool destroyed_ = false;
  int linkGlyph_ = 0;
  QString applicationHint_;
  BarScale fileBar_;
  BarScale overallBar_;
};

}  // namespace norvalis
