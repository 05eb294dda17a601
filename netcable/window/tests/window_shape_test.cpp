// Resizing, restoring and closing the window, and where its boxes appear.
#include <gtest/gtest.h>

#include <QFrame>
#include <QPushButton>
#include <stdexcept>

#include "norvalis/closef.h"
#include "norvalis/cppromsg.h"
#include "norvalis/image_list.h"
#include "norvalis/rcpmsg.h"
#include "window_fixture.h"

namespace norvalis {
namespace {

using testing::WindowTest;

TEST_F(WindowTest, ResizingKeepsTheArrowsAtTheMiddle) {
  Open();
  for (int width : {608, 801, 1000}) {
    window().resize(width, 446);
    formkit::ProcessWaitingMessages();
    // Integer division: at width 801 half is 400, so Panel1 is 386 wide and both arrows stand at x
    // 388.
    const int half = width / 2;
    EXPECT_EQ(window().Panel1->width(), half - 14) << width;
    EXPECT_EQ(window().Button3->x(), half - 12) << width;
    EXPECT_EQ(window().Button4->x(), half - 12) << width;
    EXPECT_EQ(window().Panel2->x() + window().Panel2->width(), width) << width;
  }
}

TEST_F(WindowTest, ResizingReShowsTheCopyDialogOnlyWhileASessionRuns) {
  Open();
  TForm3& dialog = *forms->Form3;
  const int before = dialog.TimesShown();
  window().resize(700, 446);
  formkit::ProcessWaitingMessages();
  EXPECT_EQ(dialog.TimesShown(), before);
  window().RunCopyBracketed([&] {
    window().resize(750, 446);
    formkit::ProcessWaitingMessages();
    // One new show is counted across the opening of the session and the resize, so a second show
    // from either would fail here.
    EXPECT_EQ(dialog.TimesShown(), before + 1);
    EXPECT_TRUE(dialog.isVisible());
  });
  EXPECT_TRUE(notes().CopyDialogIdle);
}

TEST_F(WindowTest, RestoringReShowsTheRemoteCopyingNoticeWhileASessionIsServed) {
  Open();
  TForm4& notice = *forms->Form4;
  const auto minimiseAndRestore = [&] {
    window().setWindowState(Qt::WindowMinimized);
    // Waiting messages are run after each change, so the window handles the minimising before the
    // restoring begins.
    formkit::ProcessWaitingMessages();
    window().setWindowState(Qt::WindowNoState);
    formkit::ProcessWaitingMessages();
  };
  const int before = notice.TimesShown();
  minimiseAndRestore();
  EXPECT_EQ(notice.TimesShown(), before);
  notes().ServeDialogIdle = false;
  minimiseAndRestore();
  EXPECT_EQ(notice.TimesShown(), before + 1);
  // Put back before the test ends, because the window holds off closing while this flag is false.
  notes().ServeDialogIdle = true;
}

TEST_F(WindowTest, TheAboutBoxStandsAtTheDialogPointWhereverTheWindowIs) {
  Open();
  for (const QPoint place : {QPoint(40, 30), QPoint(333, 211)}) {
    window().move(place);
    formkit::ProcessWaitingMessages();
    dialogs.answerMessage(IDOK);
    window().HelpAboutItem->trigger();
    const ui::ShownDialog& shown = dialogs.shown().back();
    const QRect frame = window().frameGeometry();
    // Half the frame less a fixed offset of 100 and 50: a frame at (40, 30) that measures 608 by
    // 446 gives (244, 203).
    EXPECT_EQ(shown.position, QPoint(frame.x() + frame.width() / 2 - 100, frame.y() + frame.height() / 2 - 50));
    EXPECT_EQ(shown.text, "Norvalis :\r\nUSB Norvalis File Transfer \r\nVersion 1.06A ");
    EXPECT_EQ(shown.caption, "Host Bridge Norvalis");
    EXPECT_EQ(shown.buttons, std::vector<int>{IDOK});
    EXPECT_EQ(shown.icon, ui::Icon::None);
  }
}

TEST_F(WindowTest, ClosingDuringACopySessionWaitsUntilTheSessionIsOver) {
  Open();
  window().RunCopyBracketed([&] {
    window().FileExitItem->trigger();
    formkit::ProcessWaitingMessages();
    EXPECT_TRUE(window().isVisible());
  });
  // No second request to exit is made: the one from inside the session is remembered and carried
  // out once the session ends.
  EXPECT_TRUE(suite::PumpUntil([&] { return !window().isVisible(); }));
}

TEST_F(WindowTest, AFailedCopySessionStillEndsTheSession) {
  Open();
  // The exception passes through RunCopyBracketed to its caller, and the session is still marked
  // idle on the way out.
  EXPECT_THROW(window().RunCopyBracketed([] { throw std::runtime_error("copy failed"); }), std::runtime_error);
  EXPECT_TRUE(notes().CopyDialogIdle);
}

TEST_F(WindowTest, ClosingWhileServingWaitsUntilTheServedSessionIsOver) {
  Open();
  notes().ServeDialogIdle = false;
  window().close();
  formkit::ProcessWaitingMessages();
  EXPECT_TRUE(window().isVisible());
  // The flag goes up before the note, so that what the note sets off already finds serving idle.
  notes().ServeDialogIdle = true;
  Note(noteServeFinished);
  EXPECT_TRUE(suite::PumpUntil([&] { return !window().isVisible(); }));
}

TEST_F(WindowTest, TheFinishedPanelsOkButtonsCloseTheirDialogs) {
  Open();
  // The notes alone take both dialogs through opening and finishing, in that order; no file is
  // copied.
  Note(noteCopyOpens);
  Note(noteCopyFinished);
  Note(noteServeStarts);
  Note(noteServeFinished);
  // The casts give both pointers the one type that the braced list needs.
  for (NoticeForm* form : {static_cast<NoticeForm*>(forms->Form3.get()), static_cast<NoticeForm*>(forms->Form4.get())}) {
    auto* panel = form->findChild<QFrame*>("Panel1");
    form->findChild<QPushButton*>("BitBtn1")->click();
    EXPECT_FALSE(form->isVisible()) << form->objectName().toStdString();
    // isVisible would be false for any child of a hidden form; isVisibleTo tells whether the panel
    // itself was hidden.
    EXPECT_FALSE(panel->isVisibleTo(form)) << form->objectName().toStdString();
  }
}

TEST_F(WindowTest, TheImageListsHoldTheirPictures) {
  Open();
  struct Case {
    TImageList* list;
    int count;
    int size;
  };
  const Case cases[] = {{window().ImageList1, 3, 16}, {window().ImageList2, 2, 32}, {window().ImageList3, 5, 16},
                        {window().ImageList4, 7, 16}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.list->Count(), c.count) << c.list->objectName().toStdString();
    for (int i = 0; i < c.count; ++i) EXPECT_EQ(c.list->Picture(i).size(), QSize(c.size, c.size));
  }
}

TEST_F(WindowTest, TheHiddenButtonShowsTheCloseNotice) {
  Open();
  // click() works on a button that is not visible, as long as it is enabled.
  window().Button1->click();
  EXPECT_TRUE(forms->CloseForm->isVisible());
  EXPECT_EQ(forms->CloseForm->windowTitle(), "Message");
  EXPECT_TRUE(forms->CloseForm->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(forms->CloseForm->windowFlags() & Qt::WindowCloseButtonHint);
}

}  // namespace
}  // namespace norvalis
