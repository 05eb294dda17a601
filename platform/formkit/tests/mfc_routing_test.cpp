// Command routing of the MFC-style frames: active view, the document's other views, document, child
// frame, main frame, application; update handlers asked before a command runs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "formkit/mfc_app.h"
#include "mfc_test_views.h"
#include "testing/ui_test.h"

namespace formkit {
namespace {

using testing::LogView;
using testing::RoutingDocument;

class TestApp : public CWinApp {
 public:
  BOOL InitInstance() override { return TRUE; }
};

// Opens one document in a frame with a left and a right view and lets tests attach handlers at any
// place on the route. The application keeps the objects; the pointers here are good until the
// documents are closed.
class RoutingTest : public suite::UiTest {
 protected:
  RoutingTest() {
    // The main frame and the template have to be there before OnFileNew, which makes the child
    // frame inside the main one.
    app.SetMainFrame(std::make_unique<CMDIFrameWnd>());
    app.AddDocTemplate(std::make_unique<CMultiDocTemplate>(
        129, "", [this] { return std::make_unique<RoutingDocument>(log); },
        [this](CDocument& document, CMDIFrameWnd& main) { return testing::MakeSplitFrame(document, main, log); }));
    app.MainFrame()->show();
    document = app.OnFileNew();
    frame = document->Frames().front();
  }
  ~RoutingTest() override { app.CloseAllDocuments(); }

  // The targets of the route, by the names the table uses.
  CCmdTarget& Target(const std::string& name) {
    if (name == "left" || name == "right") return *testing::ViewNamed(*frame, name);
    if (name == "document") return *document;
    if (name == "child") return *frame;
    if (name == "main") return *app.MainFrame();
    // Any name not listed above ends here, so a misspelt name in a table would quietly mean the
    // application.
    return app;
  }

  // Outlives the application, because views and documents write to it as they are destroyed.
  std::vector<std::string> log;
  TestApp app;
  CDocument* document = nullptr;
  CMDIChildWnd* frame = nullptr;
};

TEST_F(RoutingTest, ACommandRunsAtTheFirstTargetOnTheRouteThatHandlesIt) {
  struct Case {
    std::vector<std::string> handledAt;
    std::string runsAt;  // empty: nobody, and the command is disabled
  };
  // The pairs set neighbours on the route against each other, so together they fix its whole
  // order. The handler further along must stay silent.
  const Case cases[] = {
      {{"app"}, "app"},
      {{"main", "app"}, "main"},
      {{"child", "main"}, "child"},
      {{"document", "child"}, "document"},
      {{"right", "document"}, "right"},  // the focused view does not handle it: the other one does
      {{"left", "right"}, "left"},
      {{}, ""},
  };
  UINT id = 40000;
  for (const Case& c : cases) {
    // Handlers of earlier cases stay attached and refer to a log that is gone after its round. A
    // new id each time, 40001 to 40007, keeps them from being called again.
    ++id;
    std::vector<std::string> ran;
    for (const std::string& name : c.handledAt) Target(name).Commands().OnCommand(id, [&ran, name] { ran.push_back(name); });

    // The query tells the state without running anything: ran is still empty when the command
    // itself is sent.
    EXPECT_EQ(app.MainFrame()->QueryFrameCommand(id).enabled, !c.runsAt.empty()) << id;
    EXPECT_EQ(app.MainFrame()->RunFrameCommand(id), !c.runsAt.empty()) << id;
    EXPECT_EQ(ran, c.runsAt.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.runsAt}) << id;
  }
}

TEST_F(RoutingTest, TheActiveViewFollowsTheFocus) {
  std::vector<std::string> ran;
  for (const char* name : {"left", "right"})
    Target(name).Commands().OnCommand(40100, [&ran, name] { ran.push_back(name); });
  app.MainFrame()->activateWindow();
  // The focus reaches a view only in an active window, and activation comes through the event
  // loop.
  ASSERT_TRUE(suite::PumpUntil([&] { return app.MainFrame()->isActiveWindow(); }));

  testing::ViewNamed(*frame, "right")->setFocus();
  // The active view is waited for, since the command goes to whichever view is active at that
  // moment.
  ASSERT_TRUE(suite::PumpUntil([&] { return frame->GetActiveView() == testing::ViewNamed(*frame, "right"); }));
  app.MainFrame()->RunFrameCommand(40100);

  EXPECT_EQ(ran, std::vector<std::string>{"right"});
}

TEST_F(RoutingTest, AnUpdateHandlerOnTheRouteDecidesAndADisabledCommandDoesNothing) {
  int runs = 0;
  Target("left").Commands().OnCommand(40200, [&] { ++runs; });
  bool allowed = false;
  // The update handler sits further along the route than the command handler, at the document, and
  // still decides whether the left view's command runs.
  Target("document").Commands().OnUpdate(40200, [&](CCmdUI& ui) { ui.Enable(allowed); });
  // This id has an update handler but no command handler; its check mark is reported all the same.
  Target("main").Commands().OnUpdate(40201, [](CCmdUI& ui) { ui.SetCheck(1); });

  EXPECT_FALSE(app.MainFrame()->QueryFrameCommand(40200).enabled);
  EXPECT_FALSE(app.MainFrame()->RunFrameCommand(40200));
  allowed = true;
  EXPECT_TRUE(app.MainFrame()->RunFrameCommand(40200));
  // Only the second call counts; the refused one did not reach the handler.
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(app.MainFrame()->QueryFrameCommand(40201).checked, 1);
}

}  // namespace
}  // namespace formkit
