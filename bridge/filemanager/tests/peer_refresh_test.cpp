// How an operation's changes reach the views of both PCs: the refresh requests and the change
// code an operation sends through the real Command, and what this PC refreshes for each code its
// peer sends. Orvex runs on PC A with both machine windows open; PC B runs Command.
#include <QWidget>

#include "clipboard_commands.h"
#include "drive_view_fixture.h"
#include "operation_refresh.h"
#include "quill_doc.h"

namespace orvex {
namespace {

using testing::OrvexTest;
using testing::RecordRefreshOnB;
using testing::SeenRefresh;
using testing::TakeSeenOnB;

// A document's refresh requests, in one comparable record.
struct Requests {
  // The case tables fill these by position, so {1, 0, 1, 0} reads as pending and target set,
  // source and peer clear. Reordering the fields would silently change what every row means.
  LONG pending, source, target, peer;
  bool operator==(const Requests&) const = default;
};

// Copies the four values, so a record kept by a view still shows them after the document has
// cleared its own.
Requests RequestsOf(const CQuillDoc& document) {
  return {document.RefreshPending, document.RefreshSource, document.RefreshTarget, document.PeerRequest};
}

// A view that keeps the path hints of the updates its document sends, and the requests the
// document held at each: the tree, updated after it, acts on them and clears them.
class HintView : public QWidget, public formkit::CView {
 public:
  QWidget* ViewWidget() override { return this; }
  // The cast holds because SetUp adds these views to CQuillDoc documents and to nothing else. A
  // null hint is stored as kNoHint, so "updated without a path" stays distinct from "not updated",
  // which leaves the list empty.
  void OnUpdate(CView*, LPARAM, const std::string* pathHint) override {
    hints.push_back(pathHint ? *pathHint : kNoHint);
    requests.push_back(RequestsOf(*static_cast<CQuillDoc*>(GetDocument())));
  }
  static constexpr const char* kNoHint = "(no hint)";
  std::vector<std::string> hints;
  std::vector<Requests> requests;
};

class PeerRefreshTest : public OrvexTest {
 protected:
  void SetUp() override {
    Start();
    BindB(RecordRefreshOnB);
    ASSERT_TRUE(PumpUntil([&] { return app->DocumentSlots[0] && app->DocumentSlots[1]; }));
    local = app->DocumentSlots[0];
    remote = app->DocumentSlots[1];
    ASSERT_EQ(local->Side, kLocalSide);
    ASSERT_EQ(remote->Side, kRemoteSide);
    local->CurrentPath = "C:\\here";
    remote->CurrentPath = "C:\\there";
    // The hint views are updated first, before the views that act on the requests.
    for (auto [document, hints] : {std::pair{local, &localHints}, std::pair{remote, &remoteHints}}) {
      // This is a copy, since the loops below remove and add views on the same document while
      // walking it. Taking all views out and adding them back behind the hint view is what puts
      // the hint view first.
      const std::vector<formkit::CView*> views = document->Views();
      for (formkit::CView* view : views) document->RemoveView(view);
      document->AddView(hints);
      for (formkit::CView* view : views) document->AddView(view);
    }
    // Drops what B recorded during start-up, so a test's first TakeSeenOnB returns only what the
    // test caused.
    TakeSeenOnB();
  }
  // The hint views are members of the fixture, so the documents must let go of them before they
  // are destroyed. Checking GetDocument allows a second call after a test has detached them early,
  // and a SetUp that stopped at an ASSERT before adding them.
  void TearDown() override {
    for (HintView* view : {&localHints, &remoteHints})
      if (view->GetDocument()) view->GetDocument()->RemoveView(view);
  }

  void ClearRequests() {
    for (CQuillDoc* document : {local, remote})
      document->RefreshPending = document->RefreshSource = document->RefreshTarget = document->PeerRequest = 0;
    localHints.hints.clear();
    remoteHints.hints.clear();
    localHints.requests.clear();
    remoteHints.requests.clear();
  }
  // The requests the document's views were updated with, or holds when none was.
  static Requests RequestsSeen(const CQuillDoc& document, const HintView& view) {
    // The first update is the one that still carries the requests as the operation set them; later
    // ones may come after the tree has cleared them. With no update nothing was recorded, and the
    // document's own fields are read instead.
    return view.requests.empty() ? RequestsOf(document) : view.requests.front();
  }

  // Record lines of `kind` written since `from`.
  static std::vector<std::string> LinesSince(std::size_t from, const std::string& prefix) {
    // `from` is a line count taken before the action, used as the index of the first new line.
    // rfind with position 0 matches only at the start of a line.
    std::vector<std::string> lines;
    const auto all = TestRecord::Lines();
    for (std::size_t i = from; i < all.size(); ++i)
      if (all[i].rfind(prefix, 0) == 0) lines.push_back(all[i]);
    return lines;
  }

  CQuillDoc* local = nullptr;
  CQuillDoc* remote = nullptr;
  HintView localHints, remoteHints;
};

// The low digit of a code is the operation: 1 copy, 2 move, 3 delete, 4 new folder. The high digit
// is the source side, 0 local or 1 remote, plus 2 when source and target are different windows. A
// drop from local to remote that moves is therefore 0x22, and a delete in the remote list is 0x13.
TEST_F(PeerRefreshTest, EachOperationSetsItsRequestsUpdatesItsViewsAndTellsThePeer) {
  enum Doc { L, R };
  struct Case {
    FinishedOperation operation;
    Doc source, target;
    BYTE code;
    // The source folder that B is told of. It is filled for moves alone: a dropped move reports
    // SourceParentPath and a pasted cut reports CutParentPath.
    const char* path;
    Requests localRequests, remoteRequests;
    // In these rows a drop updates both documents but gives only the target its path, a paste
    // gives both their paths, and a delete or new folder updates just the document it worked in.
    std::vector<std::string> localHints, remoteHints;
  };
  const char* none = HintView::kNoHint;
  const Case cases[] = {
      {FinishedOperation::DropCopy, L, R, 0x21, "", {0, 0, 0, 0}, {1, 0, 1, 0}, {none}, {"C:\\there"}},
      {FinishedOperation::DropMove, L, R, 0x22, "C:\\src", {0, 1, 1, 0}, {1, 0, 1, 0}, {none}, {"C:\\there"}},
      {FinishedOperation::DropMove, R, R, 0x12, "C:\\src", {0, 0, 0, 0}, {1, 1, 1, 0}, {none}, {"C:\\there"}},
      {FinishedOperation::PasteCopy, R, L, 0x31, "", {1, 0, 1, 0}, {0, 0, 0, 0}, {"C:\\here"}, {"C:\\there"}},
      {FinishedOperation::PasteCut, R, L, 0x32, "C:\\cut", {1, 0, 1, 0}, {1, 1, 0, 0}, {"C:\\here"}, {"C:\\there"}},
      {FinishedOperation::PasteCut, L, L, 0x02, "C:\\cut", {1, 1, 1, 0}, {0, 0, 0, 0}, {"C:\\here"}, {"C:\\there"}},
      {FinishedOperation::TreeDelete, L, L, 0x03, "", {1, 1, 0, 0}, {0, 0, 0, 0}, {"C:\\here"}, {}},
      {FinishedOperation::ListDelete, R, R, 0x13, "", {0, 0, 0, 0}, {1, 1, 0, 0}, {}, {"C:\\there"}},
      {FinishedOperation::NewFolder, L, L, 0x04, "", {1, 0, 1, 0}, {0, 0, 0, 0}, {"C:\\here"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "code " << std::hex << int(c.code));
    ClearRequests();
    CQuillDoc* source = c.source == L ? local : remote;
    CQuillDoc* target = c.target == L ? local : remote;
    // The side and the two stamps are what the code is built from; equal stamps mean one window.
    // The two parent paths differ so that a row fails if the operation reports the wrong one.
    app->SourceSide = source->Side;
    app->SourceStamp = source->Stamp;
    app->TargetStamp = target->Stamp;
    app->SourceParentPath = "C:\\src";
    app->CutParentPath = "C:\\cut";

    RefreshAfterOperation(*app, c.operation, "C:\\changed");

    EXPECT_EQ(TakeSeenOnB(), (std::vector<SeenRefresh>{{c.code, c.path, "C:\\changed"}}));
    // The code is back to 0 once sent, so it cannot leak into the next operation.
    EXPECT_EQ(app->ChangeCode, 0);
    EXPECT_EQ(RequestsSeen(*local, localHints), c.localRequests);
    EXPECT_EQ(RequestsSeen(*remote, remoteHints), c.remoteRequests);
    EXPECT_EQ(localHints.hints, c.localHints);
    EXPECT_EQ(remoteHints.hints, c.remoteHints);
  }
}

TEST_F(PeerRefreshTest, APasteOfACutReportsTheSourceOfTheCutNotOfALaterDrag) {
  CutOrCopyTreeItem(*app, app->Clipboard, *local, TreeItemPaths{"C:\\work\\old", "C:\\work"}, kClipCut,
                    CommandOrigin::EditMenu);
  // A drag from the remote list, refused or done, records its own source afterwards.
  app->SourceSide = kRemoteSide;
  app->SourceStamp = remote->Stamp;
  app->SourceIsList = 1;
  app->CutParentPath = app->SourceParentPath = "C:\\dragged";

  ClearRequests();
  // Puts the cut's own source back over the drag's records. Without it the source would be the
  // remote window, the same as the target, and B would be told 0x12 with C:\dragged instead of
  // 0x22 with C:\work.
  UseClipboardSource(*app, app->Clipboard);
  app->TargetStamp = remote->Stamp;
  RefreshAfterOperation(*app, FinishedOperation::PasteCut, "C:\\dest");

  EXPECT_EQ(TakeSeenOnB(), (std::vector<SeenRefresh>{{0x22, "C:\\work", "C:\\dest"}}));
  EXPECT_EQ(RequestsSeen(*local, localHints), (Requests{1, 1, 0, 0}));  // the cut's window re-reads its source
  EXPECT_EQ(RequestsSeen(*remote, remoteHints), (Requests{1, 0, 1, 0}));
}

TEST_F(PeerRefreshTest, ClosingTheWindowOfTheClipboardsSideEmptiesIt) {
  CutOrCopyListRows(*app, app->Clipboard, *remote, "C:\\there", {"a.txt"}, kClipCopy, CommandOrigin::Popup);
  TearDown();  // the hint views leave with their windows

  // SetUp put the hint view at the front, and it was never placed in a frame. With it detached,
  // front() is again a view whose parent frame can be closed.
  local->Views().front()->GetParentFrame()->close();
  EXPECT_EQ(app->Clipboard.Side(), kRemoteSide);
  remote->Views().front()->GetParentFrame()->close();
  EXPECT_EQ(app->Clipboard.Side(), ClipboardList::kNoSide);
  EXPECT_TRUE(app->Clipboard.Paths().empty());
}

// B builds each code as its operations do, with its own records, and sends it through Command.
TEST_F(PeerRefreshTest, EveryCodeThePeersOperationsBuildRefreshesThePanesItNames) {
  struct Case {
    BYTE operation;
    bool sameWindow;
    // The side as B sees it. B's local machine is A's remote one, so the sides swap on arrival:
    // code 0x22, a move from B's local to B's remote window, refreshes A's side 0 as target and
    // A's side 1 as source.
    LONG sourceSide;
    DWORD code;
    std::vector<std::string> refreshed;  // RefreshViews(side, source, target) calls
  };
  const Case cases[] = {
      {kChangeCopy, true, 0, 0x01, {"1 0 1"}},
      {kChangeCopy, true, 1, 0x11, {"0 0 1"}},
      {kChangeCopy, false, 0, 0x21, {"0 0 1"}},
      {kChangeCopy, false, 1, 0x31, {"1 0 1"}},
      {kChangeMove, true, 0, 0x02, {"1 1 1"}},
      {kChangeMove, true, 1, 0x12, {"0 1 1"}},
      {kChangeMove, false, 0, 0x22, {"0 0 1", "1 1 0"}},
      {kChangeMove, false, 1, 0x32, {"0 1 0", "1 0 1"}},
      {kChangeDelete, true, 0, 0x03, {"1 0 1"}},
      {kChangeDelete, true, 1, 0x13, {"0 0 1"}},
      {kChangeNewFolder, true, 0, 0x04, {"1 0 1"}},
      {kChangeNewFolder, true, 1, 0x14, {"0 0 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "code " << std::hex << c.code);
    OperationRecords onB;
    onB.SourceSide = c.sourceSide;
    onB.SourceStamp = 1;
    // Only equality of the stamps matters here: 1 and 1 stand for one window, 1 and 2 for two.
    onB.TargetStamp = c.sameWindow ? 1 : 2;
    onB.SetRemoteChange(c.operation);
    ASSERT_EQ(onB.ChangeCode, c.code);

    // Both marks are taken before the send, so lines and events of earlier rows are not counted
    // again.
    const std::size_t from = TestRecord::Lines().size();
    const int events = RecordCount("event 9");
    {
      // The scope makes the call come from B. It closes before the pump, so A's handling of the
      // event does not run as B.
      win32::MachineScope asB(pcs.b());
      ASSERT_TRUE(USBCMD_RefreshDirectory(onB.ChangeCode, "C:\\from", "C:\\to"));
    }
    ASSERT_TRUE(PumpUntil([&] { return RecordCount("event 9") == events + 1; }));

    EXPECT_EQ(app->RefreshCode, c.code);
    EXPECT_EQ(app->RefreshPath, "C:\\from");
    EXPECT_EQ(app->RefreshName, "C:\\to");
    // Both drive lists are refreshed ahead of the views whatever the code is. The prefix used
    // below covers drives and views, so their order is checked too.
    std::vector<std::string> expected{"refresh drives Local Machine", "refresh drives Remote Machine"};
    for (const std::string& call : c.refreshed) expected.push_back("refresh views " + call);
    EXPECT_EQ(LinesSince(from, "refresh "), expected);
  }
  EXPECT_TRUE(dialogs.shown().empty());
}

// The first three codes name two windows, with an operation other than copy or move, and bring up
// the message. Unknown operations within one window, such as 0x15, are ignored silently.
// 0xABCDEF21 acts as 0x21 and 0x103 as 0x03.
TEST_F(PeerRefreshTest, OnlyTheLowByteCountsAndAnOperationNoWindowPairMakesIsNamed) {
  struct Case {
    DWORD code;
    std::vector<std::string> refreshed;
    bool noSuchOperation;
  };
  const Case cases[] = {
      {0x23, {}, true},  {0x34, {}, true}, {0x2F, {}, true},  {0x00, {}, false}, {0x15, {}, false},
      {0x07, {}, false}, {0xABCDEF21, {"0 0 1"}, false},     {0x103, {"1 0 1"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "code " << std::hex << c.code);
    // The answer has to be scripted before the pump, because the message box opens while the event
    // is being handled.
    if (c.noSuchOperation) dialogs.answerMessage(IDOK);
    const std::size_t shown = dialogs.shown().size();
    const std::size_t from = TestRecord::Lines().size();
    const int events = RecordCount("event 9");
    {
      win32::MachineScope asB(pcs.b());
      ASSERT_TRUE(USBCMD_RefreshDirectory(c.code, "", "C:\\to"));
    }
    ASSERT_TRUE(PumpUntil([&] { return RecordCount("event 9") == events + 1; }));

    std::vector<std::string> refreshed;
    // 14 is the length of "refresh views ", which leaves just the three arguments.
    for (const std::string& line : LinesSince(from, "refresh views ")) refreshed.push_back(line.substr(14));
    EXPECT_EQ(refreshed, c.refreshed);
    // An ASSERT, since back() below needs at least one entry.
    ASSERT_EQ(dialogs.shown().size(), shown + (c.noSuchOperation ? 1 : 0));
    if (c.noSuchOperation) {
      EXPECT_EQ(dialogs.shown().back().text, "No Such operation");
    }
  }
}

TEST_F(PeerRefreshTest, ThePeersRefreshSetsTheRequestsOfTheNamedSideAndUpdatesItsViews) {
  ClearRequests();
  {
    win32::MachineScope asB(pcs.b());
    ASSERT_TRUE(USBCMD_RefreshDirectory(0x12, "C:\\from", "C:\\to"));  // a move within B's remote window
  }
  ASSERT_TRUE(PumpUntil([&] { return RecordCount("event 9") == 1; }));

  // The last 1 marks requests that came from the peer; A's own operations leave it 0. B's remote
  // window is A's local machine, hence the local document.
  EXPECT_EQ(RequestsSeen(*local, localHints), (Requests{1, 1, 1, 1}));
  EXPECT_EQ(RequestsSeen(*remote, remoteHints), (Requests{0, 0, 0, 0}));
  // Source and target lie in one window, so a single update carries both requests.
  EXPECT_EQ(localHints.hints, std::vector<std::string>{"C:\\here"});
  EXPECT_TRUE(remoteHints.hints.empty());
}

TEST_F(PeerRefreshTest, TwoQuickRefreshesEachRefreshWhatTheyReported) {
  {
    win32::MachineScope asB(pcs.b());
    ASSERT_TRUE(USBCMD_RefreshDirectory(0x01, "", "C:\\one"));
    ASSERT_TRUE(USBCMD_RefreshDirectory(0x12, "C:\\src", "C:\\two"));
  }
  // A's messages have not been pumped since the two sends, so both refreshes still lie ahead of
  // this index.
  const std::size_t from = TestRecord::Lines().size();
  ASSERT_TRUE(PumpUntil([&] { return RecordCount("event 9") == 2; }));

  // Each event must keep its own code. If both were decoded from the latest one, "0 1 1" would
  // appear twice.
  EXPECT_EQ(LinesSince(from, "refresh views "),
            (std::vector<std::string>{"refresh views 1 0 1", "refresh views 0 1 1"}));
  EXPECT_EQ(app->RefreshName, "C:\\two");
}

}  // namespace
}  // namespace orvex
