// Notes from the worker threads, the file exchange and copy sessions, as the window shows them.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "norvalis/cppromsg.h"
#include "norvalis/list_view.h"
#include "norvalis/path_box.h"
#include "norvalis/rcpmsg.h"
#include "norvalis/status_bar.h"
#include "ui/message_box.h"
#include "window_fixture.h"

namespace norvalis {
namespace {

using testing::WindowTest;

// What a link note may change.
struct LinkView {
  int glyph;
  QString statusLine;
  bool remotePane;
  // Lets EXPECT_EQ compare a whole view at once, so a note that changes a field it should leave
  // alone fails too.
  bool operator==(const LinkView&) const = default;
};

// Fills the fields by position, so the order here must stay that of the LinkView members.
LinkView Look(TMainForm& window) {
  return {window.LinkGlyphIndex(), window.StatusLine->SimpleText(), window.ListView2->isEnabled()};
}

TEST_F(WindowTest, LinkNotesSetTheGlyphTheStatusLineAndTheRemotePane) {
  Open();
  struct Case {
    int note;
    LinkView after;
  };
  // The rows run in this order on one window, and each expects what the earlier ones left. The
  // "Browsing" text set by noteHandshakeStarts is still there after noteRemoteReady, and the pane
  // enabled by noteRemoteReady stays enabled through noteReadFailed. Moving a row changes what the
  // rows after it must expect.
  const Case cases[] = {
      {notePingAnswered, {2, "", false}},
      {noteCableOpen, {1, "", false}},
      {noteHandshakeStarts, {1, "Browsing remote's directory data ....", false}},
      {noteRemoteReady, {1, "Browsing remote's directory data ....", true}},
      {noteStatusCleared, {1, "", true}},
      {noteReadFailed, {0, "", true}},
      // Codes without a meaning change nothing.
      {0, {0, "", true}},
      {4, {0, "", true}},
      {999, {0, "", true}},
      {-5, {0, "", true}},
  };
  for (const Case& c : cases) {
    Note(c.note);
    EXPECT_EQ(Look(window()), c.after) << "note " << c.note;
  }
  EXPECT_TRUE(window().SpeedButton9->isEnabled());
  EXPECT_TRUE(window().ComboBox2->isEnabled());
  EXPECT_FALSE(forms->Form3->isVisible());
  EXPECT_FALSE(forms->Form4->isVisible());
}

TEST_F(WindowTest, NotePeerLostEmptiesAndLocksTheRemotePaneAndKeepsItsPath) {
  Open();
  // Enables the remote pane first, so that finding it disabled at the end shows a change.
  Note(noteRemoteReady);
  window().RemotePath = "c:\\Shared\\";
  window().ListView2->Add({"a.txt", 1, {"1 KB", "2024/01/02  03:04", "file", "c:\\Shared\\a.txt"}});
  window().StatusBar2->SetPanelText(0, "1 Object(s)");
  window().Panel2Enter();
  // As while the peer answered. With no peer on the cable, a ping under way when it is set may
  // clear it again; the connector pings no more once it sees the link up.
  ASSERT_TRUE(suite::PumpUntil([&] {
    window().engine()->LinkUp = true;
    // Deselecting first makes the next call a real change of selection, so the button state is
    // worked out again with the flag just set.
    window().ListView2->SetSelected(0, false);
    window().ListView2->SetSelected(0, true);
    return window().Button3->isEnabled();
  }));
  // The test posts the note itself, so it also has to put the flag in the state that goes with a
  // lost peer.
  window().engine()->LinkUp = false;
  Note(notePeerLost);
  EXPECT_FALSE(window().Button3->isEnabled());
  EXPECT_EQ(window().StatusBar2->PanelText(2), "0 Objects Selected");
  EXPECT_EQ(window().ListView2->Count(), 0);
  EXPECT_FALSE(window().ListView2->isEnabled());
  EXPECT_FALSE(window().ComboBox2->isEnabled());
  EXPECT_FALSE(window().SpeedButton9->isEnabled());
  EXPECT_FALSE(window().Remote1->isEnabled());
  EXPECT_FALSE(window().ConnectRemote1->isEnabled());
  EXPECT_EQ(window().StatusBar2->PanelText(0), "Files");
  EXPECT_EQ(window().StatusBar2->PanelText(1), "Bytes");
  EXPECT_EQ(window().ListView2->Columns().size(), 3u);
  // Panel2Enter made the remote pane the active one, so this shows that losing the peer hands the
  // focus back to the local pane.
  EXPECT_TRUE(window().LocalPaneActive);
  EXPECT_EQ(window().RemotePath, "c:\\Shared\\");
}

// Each code holds its poster and its place: thread 3's entry 6 is 300006, which splits into key 3
// and value 6. This works while kEach stays below 100000.
TEST_F(WindowTest, NotesFromFourThreadsAreEachHandledOnceInTheOrderEachPosted) {
  Open();
  constexpr int kThreads = 4;
  constexpr int kEach = 250;
  std::map<int, std::vector<int>> seen;  // by thread
  window().NoteObserver = [&](int code) {
    // Smaller codes are left out, since the window's own engine may post notes meanwhile. The
    // observer runs while this thread handles messages, so the map needs no lock.
    if (code >= 100'000) seen[code / 100'000].push_back(code % 100'000);
  };
  std::vector<std::thread> posters;
  // Taken once here and copied into each thread, so the posters never touch the window object.
  const formkit::PostTarget target = window().messageTarget();
  for (int t = 1; t <= kThreads; ++t) {
    posters.emplace_back([target, t] {
      for (int i = 0; i < kEach; ++i) target.post(kUiNoteMessage, static_cast<WPARAM>(t * 100'000 + i), 0);
    });
  }
  // Nothing handles messages during the joins, so this also relies on a post returning without
  // waiting for the window.
  for (auto& poster : posters) poster.join();
  ASSERT_TRUE(suite::PumpUntil([&] {
    std::size_t total = 0;
    for (const auto& [thread, codes] : seen) total += codes.size();
    return total == kThreads * kEach;
  }));
  // Handles whatever is still queued after the expected total, so that a note delivered twice
  // would show up in the lists below.
  formkit::ProcessWaitingMessages();
  std::vector<int> inOrder(kEach);
  for (int i = 0; i < kEach; ++i) inOrder[static_cast<std::size_t>(i)] = i;
  // Comparing with the full run 0 to 249 catches a lost, repeated or swapped note. How the threads
  // interleave is left open.
  for (int t = 1; t <= kThreads; ++t) EXPECT_EQ(seen[t], inOrder) << "thread " << t;
}

TEST_F(WindowTest, ACopySessionOpensTheDialogAndShowsEachFile) {
  Open();
  TForm3& dialog = *forms->Form3;
  Note(noteCopyOpens);
  ASSERT_TRUE(dialog.isVisible());
  EXPECT_FALSE(dialog.Panel1->isVisible());
  EXPECT_EQ(dialog.Label1->text(), "Prepare copy ...  ");
  EXPECT_EQ(dialog.Label2->text(), "Waiting...  ");
  EXPECT_EQ(dialog.ProgressBar2->maximum(), 100);
  EXPECT_EQ(dialog.ProgressBar2->value(), 1);
  EXPECT_EQ(dialog.pos(), QPoint(window().DialogLeft() - 50, window().DialogTop()));

  struct File {
    std::string name;
    std::uint64_t size;
    QString label1;
    int barMaximum;
  };
  // A name of 30 characters is shown whole. One of 31 keeps its first 3 and last 27 around the
  // dots, so only the "d" goes missing in the second row. An empty file still gets a maximum of 1.
  // 5 GB is 5368709120, too big for an int even when halved, so it is shifted by 2 to 1342177280.
  const File cases[] = {
      {"123456789012345678901234567890", 10, "File Copy : 123456789012345678901234567890", 10},
      {"abcdefghijklmnopqrstuvwxyz12345", 0, "File Copy : abc...efghijklmnopqrstuvwxyz12345", 1},
      // 31 characters of two bytes each: cut on characters.
      {"\xC3\xA9\xC3\xA8\xC3\xAA" + std::string(28, 'x'), 5, "File Copy : \u00E9\u00E8\u00EA..." + QString(27, u'x'),
       5},
      {"big.iso", 5ull << 30, "File Copy : big.iso", static_cast<int>((5ull << 30) >> 2)},
  };
  for (const File& file : cases) {
    // A note carries only its code. The window reads the name and size from the shared values
    // while handling it, so they must be set before the note is sent.
    notes().SetCopyFileName(file.name);
    notes().CopyFileSize = file.size;
    Note(noteFileStarts);
    EXPECT_EQ(dialog.Label1->text(), file.label1) << file.name;
    EXPECT_EQ(dialog.Label2->text(), "File size : " + QString::number(file.size) + " bytes");
    EXPECT_EQ(dialog.ProgressBar1->minimum(), 0);
    EXPECT_EQ(dialog.ProgressBar1->maximum(), file.barMaximum) << file.name;
    EXPECT_EQ(dialog.ProgressBar1->value(), 0);
    EXPECT_EQ(dialog.Label1->textFormat(), Qt::PlainText);
  }
  // The big file half-way: the position takes the maximum's shift.
  notes().FileProgress = (5ull << 30) / 2;
  notes().BytesCopied = 3;
  notes().ProgressNotePending = true;
  Note(noteProgress);
  // 2684354560 bytes shifted by 2 give 671088640, half of the bar's maximum. A position without
  // the shift would not fit the bar's int.
  EXPECT_EQ(dialog.ProgressBar1->value(), static_cast<int>(((5ull << 30) / 2) >> 2));
  EXPECT_EQ(dialog.ProgressBar2->value(), 3);
  EXPECT_FALSE(notes().ProgressNotePending);

  Note(noteCopyFinished);
  EXPECT_FALSE(dialog.isVisible());
  // A child of a hidden dialog is never visible itself, so this asks whether the panel would show
  // once the dialog does.
  EXPECT_TRUE(dialog.Panel1->isVisibleTo(&dialog));
}

TEST_F(WindowTest, InCountModeTheOverallBarCountsItems) {
  Open();
  TForm3& dialog = *forms->Form3;
  Note(noteCopyOpens);
  notes().OverallMax = 10;
  Note(noteOverallRange);
  EXPECT_EQ(dialog.ProgressBar2->maximum(), 10);
  notes().CountMode = true;
  notes().ItemCounter = 4;
  notes().BytesCopied = 1'000'000;
  Note(noteProgress);
  // The byte count of 1000000 is set as well, to show that count mode ignores it.
  EXPECT_EQ(dialog.ProgressBar2->value(), 4);
  notes().CountMode = false;
  notes().OverallMax = 6ull << 30;
  Note(noteOverallRange);
  notes().BytesCopied = 3ull << 30;
  Note(noteProgress);
  // Range and position are too big for an int and must be scaled alike. Comparing with half the
  // maximum checks that without naming the shift.
  EXPECT_EQ(dialog.ProgressBar2->value(), dialog.ProgressBar2->maximum() / 2);
}

TEST_F(WindowTest, AnOverwritePromptHidesTheCopyDialogWhileItAsks) {
  Open();
  TForm3& dialog = *forms->Form3;
  Note(noteCopyOpens);
  notes().SetNoteFileName("report <b>1</b>.txt");
  for (int answer : {ui::IDALL, IDYES, IDNO, IDCANCEL}) {
    // The answer has to be queued first, because the question is asked and answered within the
    // Note call.
    dialogs.answerMessage(answer);
    notes().PromptPending = true;
    Note(noteOverwritePrompt);
    EXPECT_EQ(notes().OverwriteAnswer, answer);
    EXPECT_FALSE(notes().PromptPending);
    EXPECT_TRUE(dialog.isVisible());
  }
  const ui::ShownDialog& shown = dialogs.shown().back();
  EXPECT_EQ(shown.caption, "Confirm");
  EXPECT_EQ(shown.text, "Do you wish to overwrite \n\rreport <b>1</b>.txt ?");
  EXPECT_EQ(shown.buttons, (std::vector<int>{IDYES, IDNO, IDCANCEL, ui::IDALL}));
  EXPECT_EQ(shown.position, QPoint(window().DialogLeft(), window().DialogTop()));

  // While the question is up, the copy dialog is hidden.
  bool hiddenDuringTheQuestion = false;
  // The handler is called when a question finds no scripted answer, which is while the prompt is
  // up, so it can look at the copy dialog at that moment.
  ui::SetDialogFailureHandler([&](const std::string&) { hiddenDuringTheQuestion = !dialog.isVisible(); });
  {
    // A script with no answers, in force only inside these braces, so the prompt ends up in the
    // handler above.
    ui::DialogScript unanswered;
    Note(noteOverwritePrompt);
  }
  // Puts the usual reporting back, or a later unanswered dialog would call a lambda whose captured
  // locals are gone.
  suite::ReportDialogFailuresToGTest();
  EXPECT_TRUE(hiddenDuringTheQuestion);
  EXPECT_TRUE(dialog.isVisible());
}

TEST_F(WindowTest, TransferErrorsAreErrorBoxesAtTheDialogPoint) {
  Open();
  notes().SetNoteFileName("C:\\data\\\xE6\x97\xA5\xE6\x9C\xAC.txt");
  // One answer for each box, queued in advance since each Note call returns only after its box is
  // closed.
  dialogs.answerMessage(IDOK).answerMessage(IDOK);
  Note(noteAccessError);
  Note(noteDiskFull);
  ASSERT_EQ(dialogs.shown().size(), 2u);
  EXPECT_EQ(dialogs.shown()[0].text, "File C:\\data\\\xE6\x97\xA5\xE6\x9C\xAC.txt access error , the transfer isn't complete");
  EXPECT_EQ(dialogs.shown()[1].text, "The disk became full , the transfer isn't complete");
  for (const ui::ShownDialog& shown : dialogs.shown()) {
    EXPECT_EQ(shown.caption, "Error");
    EXPECT_EQ(shown.icon, ui::Icon::Error);
    EXPECT_EQ(shown.buttons, std::vector<int>{IDOK});
    EXPECT_EQ(shown.position, QPoint(window().DialogLeft(), window().DialogTop()));
  }
}

TEST_F(WindowTest, AServedSessionShowsRemoteCopyingUntilItEnds) {
  Open();
  TForm4& notice = *forms->Form4;
  Note(noteServeStarts);
  EXPECT_TRUE(notice.isVisible());
  EXPECT_FALSE(notice.Panel1->isVisible());
  // The notice sits exactly at the dialog point, without the 50 pixels to the left that the copy
  // dialog takes.
  EXPECT_EQ(notice.pos(), QPoint(window().DialogLeft(), window().DialogTop()));
  EXPECT_EQ(notice.windowTitle(), "Remote Copying");
  Note(noteServeFinished);
  EXPECT_FALSE(notice.isVisible());
  EXPECT_TRUE(notice.Panel1->isVisibleTo(&notice));
}

TEST_F(WindowTest, CancelAsksTheFileExchangeToStop) {
  Open();
  Note(noteCopyOpens);
  forms->Form3->Button1->click();
  // Only the request is checked: the click sets the engine's flag, and no copy is running here
  // that could act on it.
  EXPECT_TRUE(window().engine()->CancelRequested);
}

}  // namespace
}  // namespace norvalis
