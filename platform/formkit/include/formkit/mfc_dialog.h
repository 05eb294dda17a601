// The MFC side's dialog: a template's controls made by number at places given in dialog units, data
// exchange between members and controls, a modal run that ends with EndDialog, and the keys of a
// Windows dialog: Enter sends the default command (the focused push button's, else IDOK, so OnOK),
// Esc and the close box send IDCANCEL (OnCancel). No button is a Qt auto-default button, so nothing
// ends the dialog behind those handlers' backs.
#pragma once

#include <QDialog>
#include <QProgressBar>
#include <QPushButton>
#include <functional>
#include <map>
#include <string>

#include "formkit/numbered_controls.h"
#include "ui/message_box.h"  // IDOK, IDCANCEL: also the commands of the OK and Cancel buttons
#include "win32/types.h"

namespace formkit {

// The number of a template's texts and frames that nothing refers to.
constexpr UINT IDC_STATIC = 0xFFFF;

// Dialog units to pixels for the dialogs' font: a horizontal unit is a quarter of its average
// character width (7 pixels), a vertical one an eighth of its height (14 pixels).
int DialogUnitsToPixelsX(int units);
int DialogUnitsToPixelsY(int units);
QRect DialogUnitsToPixels(const QRect& units);

class CDialog;

// Which way data move: from the controls into the members (save) or back.
class CDataExchange {
 public:
  CDataExchange(CDialog& dialog, bool saveAndValidate) : m_pDlgWnd(&dialog), m_bSaveAndValidate(saveAndValidate) {}
  CDialog* m_pDlgWnd;
  bool m_bSaveAndValidate;
};

// An edit's or static's text and a string member.
void DDX_Text(CDataExchange* pDX, UINT id, std::string& value);

class CDialog : public QDialog {
 public:
  explicit CDialog(UINT templateId, QWidget* parent = nullptr);

  UINT TemplateId() const { return templateId_; }

  // OnInitDialog, then the dialog runs modally until EndDialog; its result. In tests the dialog
  // script answers (platform/ui): the result is EndDialog's when the answer ended the dialog.
  virtual int DoModal();
  // Ends a modal run with `result` (hides the dialog).
  void EndDialog(int result);
  // True from EndDialog until the next DoModal.
  bool Ended() const { return ended_; }

  // Moves data between members and controls through DoDataExchange.
  BOOL UpdateData(BOOL saveAndValidate = TRUE);

  QWidget* GetDlgItem(UINT id) const;
  std::string GetDlgItemText(UINT id) const;
  void SetDlgItemText(UINT id, const std::string& text);

  // Sends a command as a button or key would: IDOK runs OnOK, IDCANCEL OnCancel, another number the
  // handler the dialog gave it (none: nothing). Runs guarded: an error is shown.
  void SendCommand(UINT id);
  // The command Enter sends when no push button has the focus.
  void SetDefID(UINT id) { defaultCommand_ = id; }

 protected:
  virtual BOOL OnInitDialog();
  // Takes the controls' data and ends the dialog with IDOK.
  virtual void OnOK();
  virtual void OnCancel();
  virtual void DoDataExchange(CDataExchange* /*pDX*/) {}

  // The message map's entry for a button.
  void OnButton(UINT id, std::function<void()> handler) { buttonHandlers_[id] = std::move(handler); }

  // A push button of the template: it sends its command when clicked. The default push button
  // looks so, and its command is the one Enter sends.
  QPushButton* AddButton(UINT id, const QRect& units, const QString& text, bool defaultButton = false);
  // Any other control of the template, placed in dialog units.
  template <class Control, class... Args>
  Control* AddControl(UINT id, const QRect& units, Args&&... args) {
    return MakeNumbered<Control>(this, id, DialogUnitsToPixels(units), std::forward<Args>(args)...);
  }
  // Sets the dialog's size from the template's, in dialog units.
  void SetTemplateSize(int widthUnits, int heightUnits);

  void keyPressEvent(QKeyEvent* event) override;
  // The close box (and anything else of Qt's that would reject or accept) sends the command.
  void reject() override;
  void accept() override;

 private:
  UINT templateId_;
  UINT defaultCommand_ = IDOK;
  bool ended_ = false;
  int endResult_ = IDCANCEL;
  std::map<UINT, std::function<void()>> buttonHandlers_;
};

// The Windows progress bar: a range, a step and StepIt. The position stays inside the range; a
// step past the upper end starts again from the lower end.
class CProgressCtrl : public QProgressBar {
 public:
  explicit CProgressCtrl(QWidget* parent = nullptr);
  void SetRange(int lower, int upper);
  int SetStep(int step);  // returns the previous step
  int StepIt();           // returns the previous position
  int SetPos(int position);
  int GetPos() const { return value(); }

 private:
  int step_ = 10;
};

}  // namespace formkit
