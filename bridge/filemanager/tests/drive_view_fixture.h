// Orvex on PC A with both machine windows open, PC B running Command. Both PCs have the same
// drives: A: removable, C: fixed, D: CD-ROM, F: fixed and empty, E: unmapped. B's refresh
// requests are kept as B's callback saw them.
#pragma once

#include <QTreeWidgetItem>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "command_calls.h"
#include "drive_view.h"
#include "file_view.h"
#include "orvex_fixture.h"
#include "quill_doc.h"
#include "win32/files.h"
#include "win32/windows.h"

namespace orvex::testing {

namespace fs = std::filesystem;

// What B's callback saw of refresh requests.
struct SeenRefresh {
  DWORD code;
  std::string path, name;
  bool operator==(const SeenRefresh&) const = default;
};

inline std::mutex& SeenMutex() {
  static std::mutex mutex;
  return mutex;
}
inline std::vector<SeenRefresh>& SeenOnB() {
  static std::vector<SeenRefresh> seen;
  return seen;
}

inline void RecordRefreshOnB(DWORD event, void* param) {
  transfer::testing::RecordEvent(event, param);
  if (event != USBCMD_EVENT_REFRESH_DIRECTORY || !param) return;
  const auto* info = static_cast<const USBCMD_REFRESH_INFO*>(param);
  std::lock_guard lock(SeenMutex());
  SeenOnB().push_back({*info->changeCode, info->path, info->name});
}

inline std::vector<SeenRefresh> TakeSeenOnB() {
  std::lock_guard lock(SeenMutex());
  return std::exchange(SeenOnB(), {});
}

class DriveViewTest : public OrvexTest {
 protected:
  // The trees wait for the peer's replies: a 300 s wait costs 30 s of host time, room for a loaded
  // machine, and no test waits it out.
  DriveViewTest() : OrvexTest(0.1) {
    for (suite::TempMachine* pc : {&pcs.pcA(), &pcs.pcB()}) {
      for (const char* drive : {"A", "D", "F"}) fs::create_directories(pc->folder() / drive);
      pc->machine().mapDrive('A', pc->folder() / "A", DRIVE_REMOVABLE);
      pc->machine().mapDrive('D', pc->folder() / "D", DRIVE_CDROM);
      pc->machine().mapDrive('F', pc->folder() / "F", DRIVE_FIXED);
    }
  }

  void SetUp() override {
    Start();
    BindB(RecordRefreshOnB);
    ASSERT_TRUE(PumpUntil([&] { return app->DocumentSlots[0] && app->DocumentSlots[1]; }));
    documents[kLocalSide] = app->DocumentSlots[0];
    documents[kRemoteSide] = app->DocumentSlots[1];
    ASSERT_EQ(documents[kLocalSide]->Side, kLocalSide);
    ASSERT_EQ(documents[kRemoteSide]->Side, kRemoteSide);
    ASSERT_TRUE(documents[kRemoteSide]->DriveView);
    TakeSeenOnB();
  }
  void TearDown() override { CommandCallLog::Stop(); }

  CDriveView& Tree(LONG side) { return *documents[side]->DriveView; }

  // ---- files of either PC ----
  suite::TempMachine& Pc(LONG side) { return side == kLocalSide ? pcs.pcA() : pcs.pcB(); }
  void MakeFolder(LONG side, const std::string& windowsPath) { fs::create_directories(Pc(side).hostPath(windowsPath)); }
  void Write(LONG side, const std::string& windowsPath, const std::string& content = "x") {
    std::ofstream(Pc(side).hostPath(windowsPath), std::ios::binary) << content;
  }
  bool Present(LONG side, const std::string& windowsPath) {
    return fs::exists(fs::symlink_status(Pc(side).hostPath(windowsPath)));
  }
  void SetAttributes(LONG side, const std::string& windowsPath, DWORD attributes) {
    win32::MachineScope scope(Pc(side).machine());
    ASSERT_TRUE(SetFileAttributesA(windowsPath.c_str(), attributes)) << windowsPath;
  }

  // ---- the tree ----
  QTreeWidgetItem* Item(LONG side, const std::string& path) { return Tree(side).FindItemByPath(nullptr, path); }
  // The children's texts ("" for a dummy).
  static std::vector<std::string> Children(const QTreeWidgetItem* item) {
    std::vector<std::string> texts;
    for (int i = 0; item && i < item->childCount(); ++i) texts.push_back(item->child(i)->text(0).toStdString());
    return texts;
  }
  std::vector<std::string> Roots(LONG side) {
    std::vector<std::string> texts;
    for (int i = 0; i < Tree(side).topLevelItemCount(); ++i)
      texts.push_back(Tree(side).topLevelItem(i)->text(0).toStdString());
    return texts;
  }
  // Expands the item of `path` as a click on its button does; whether it stayed expanded.
  bool Expand(LONG side, const std::string& path) {
    QTreeWidgetItem* item = Item(side, path);
    EXPECT_TRUE(item) << path;
    if (!item) return false;
    item->setExpanded(true);
    item = Item(side, path);
    return item && item->isExpanded();
  }
  void Collapse(LONG side, const std::string& path) {
    QTreeWidgetItem* item = Item(side, path);
    ASSERT_TRUE(item) << path;
    item->setExpanded(false);
  }
  void Select(LONG side, const std::string& path) {
    QTreeWidgetItem* item = Item(side, path);
    ASSERT_TRUE(item) << path;
    Tree(side).setCurrentItem(item);
  }

  // "export path" of each Command call A made since CommandCallLog::Start.
  static std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    for (const CommandCall& call : CommandCallLog::Calls())
      calls.push_back(call.path.empty() ? call.exportName : call.exportName + " " + call.path);
    return calls;
  }

  CQuillDoc* documents[2] = {nullptr, nullptr};
};

}  // namespace orvex::testing
