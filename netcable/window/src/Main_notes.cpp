// HandleUiNote: what the worker threads, the file exchange and copy sessions tell the window, and
// the copy dialogs those notes drive. Texts from the peer are shown as plain text.
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QString>

#include "norvalis/Main.h"
#include "norvalis/cppromsg.h"
#include "norvalis/message_dialogs.h"
#include "norvalis/rcpmsg.h"
#include "norvalis/status_bar.h"
#include "ui/message_box.h"

namespace norvalis {
namespace {

constexpr char kBrowsingNote[] = "Browsing remote's directory data ....";
constexpr int kCopyDialogLeftOffset = 50;

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Acts on one note and then passes the same code to NoteObserver, so an observer runs after the
// window has been updated. An unknown code changes nothing here but still reaches the observer.
// The dialog pointers are tested before use because a note can arrive while no dialog exists.
void TMainForm::HandleUiNote(int code) {
  switch (code) {
    case noteReadFailed: ShowLinkGlyph(0); break;
    case noteCableOpen: ShowLinkGlyph(1); break;
    case notePingAnswered: ShowLinkGlyph(2); break;
    case noteHandshakeStarts: StatusLine->SetSimpleText(kBrowsingNote); break;
    case noteStatusCleared: StatusLine->SetSimpleText(QString()); break;
    case noteRemoteReady: EnableRemotePane(true); break;
    case noteCopyOpens: OpenCopyDialog(); break;
    case noteCopyFinished:
      if (form3_) {
        form3_->Panel1->show();
        form3_->Close();
      }
      break;
    case noteFileStarts: StartFileInDialog(); break;
    case noteProgress: ShowProgress(); break;
    case noteOverallRange:
      // The scale is kept even when there is no dialog, because ShowProgress has to shift the
      // overall value by the same amount as this range.
      overallBar_ = ScaleBar(engine_->Notes.OverallMax);
      if (form3_) form3_->ProgressBar2->setRange(0, overallBar_.maximum);
      break;
    case noteServeStarts:
      if (form4_) {
        form4_->Panel1->hide();
        form4_->move(DialogLeft(), DialogTop());
        form4_->Show();
      }
      break;
    case noteServeFinished:
      if (form4_) {
        try {
          form4_->Panel1->show();
          form4_->Hide();
          form4_->repaint();
        } catch (...) {
          // Whatever happens to the notice, the session is over.
        }
      }
      break;
    // A peer that has gone is handled like a link lost during a listing: both end in Button5Click.
    case notePeerLost: Button5Click(); break;
    case noteOverwritePrompt: AskOverwrite(); break;
    case noteAccessError:
      ShowTransferError("File " + engine_->Notes.NoteFileName() + " access error , the transfer isn't complete");
      break;
    case noteDiskFull: ShowTransferError("The disk became full , the transfer isn't complete"); break;
    default: break;
  }
  if (NoteObserver) NoteObserver(code);
}

void TMainForm::OpenCopyDialog() {
  if (!form3_) return;
  form3_->Panel1->hide();
  // A provisional range of 0 to 100 that holds until noteOverallRange brings the real total.
  overallBar_ = ScaleBar(100);
  form3_->ProgressBar2->setRange(0, overallBar_.maximum);
  form3_->ProgressBar2->setValue(1);
  form3_->Label1->setText("Prepare copy ...  ");
  form3_->Label2->setText("Waiting...  ");
  form3_->move(DialogLeft() - kCopyDialogLeftOffset, DialogTop());
  form3_->Show();
}

void TMainForm::StartFileInDialog() {
  UiNoteValues& notes = engine_->Notes;
  const std::uint64_t size = notes.CopyFileSize;
  const std::string name = ShortenedCopyFileName(notes.CopyFileName());
  // The shortened name is written back, so later readers of the notes get the short form and not
  // the full one.
  notes.SetCopyFileName(name);
  // Set before the dialog test so that fileBar_ always belongs to the file now being copied. Later
  // positions are shifted by this scale.
  fileBar_ = ScaleBar(size);
  if (!form3_) return;
  form3_->ProgressBar1->setRange(0, fileBar_.maximum);
  if (form3_->isVisible()) form3_->ProgressBar1->setValue(0);
  form3_->Label1->setText("File Copy : " + Utf8(name));
  form3_->Label2->setText("File size : " + QString::number(size) + " bytes");
}

void TMainForm::ShowProgress() {
  UiNoteValues& notes = engine_->Notes;
  if (form3_) {
    form3_->ProgressBar1->setValue(BarPosition(notes.FileProgress, fileBar_));
    // In count mode the overall bar advances by items, otherwise by bytes. OverallMax must be in
    // the same unit, or the bar fills too early or hardly moves.
    const std::uint64_t overall = notes.CountMode ? std::uint64_t{notes.ItemCounter} : notes.BytesCopied.load();
    form3_->ProgressBar2->setValue(BarPosition(overall, overallBar_));
  }
  // Cleared once the values have been read, and also when there is no dialog, so that the flag
  // does not stay set after its note was handled.
  notes.ProgressNotePending = false;
}

void TMainForm::AskOverwrite() {
  UiNoteValues& notes = engine_->Notes;
  // The copy dialog stays on top of other windows and could cover the question, so it is hidden
  // until the answer is in.
  if (form3_) form3_->Hide();
  const int answer = MessageDlgPos("Do you wish to overwrite \n\r" + notes.NoteFileName() + " ?",
                                   DialogType::Confirmation, {IDYES, IDNO, IDCANCEL, ui::IDALL}, DialogLeft(),
                                   DialogTop());
  // The answer has to be stored before PromptPending falls: whoever waits for the flag reads
  // OverwriteAnswer next and would otherwise find an old one.
  notes.OverwriteAnswer = static_cast<std::int16_t>(answer);
  notes.PromptPending = false;
  if (form3_) form3_->Show();
}

void TMainForm::ShowTransferError(const std::string& text) {
  MessageDlgPos(text, DialogType::Error, {IDOK}, DialogLeft(), DialogTop());
}

}  // namespace norvalis
