// The file-access engine on PC A of two PCs joined by a fresh cable, with Command bound on both
// ends: side 0 is A, side 1 is B. The test thread acts as A. Prompts are scripted; each question
// asked is kept with its exact text.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "command/usbcmd.h"
#include "command_calls.h"
#include "dialogs/confirm_dialog.h"
#include "dialogs/dialog_controls.h"
#include "failed_files.h"
#include "file_access.h"
#include "operation_state.h"
#include "testing/ui_test.h"
#include "transfer/cable.h"
#include "transfer_testing/events.h"
#include "transfer_testing/two_pcs.h"
#include "ui/dialog_script.h"
#include "win32/windows.h"

namespace orvex::testing {

namespace fs = std::filesystem;

class FileAccessTest : public ::testing::Test {
 protected:
  // A 300 s reply wait costs 30 s of host time: room for a loaded machine, and no test waits it out.
  explicit FileAccessTest(double clockScale = 0.1) : pcs(clockScale) {
    suite::TestApplication();
    suite::ReportDialogFailuresToGTest();
  }

  void SetUp() override {
    for (win32::Machine* machine : {&pcs.a(), &pcs.b()}) {
      win32::MachineScope scope(*machine);
      ASSERT_TRUE(USBCMD_InitService("PIPEDEV-1", transfer::testing::RecordEvent));
    }
    ASSERT_TRUE(transfer::testing::WaitForEvent(pcs.a(), USBCMD_EVENT_PEER_EXIST));
    ASSERT_TRUE(transfer::testing::WaitForEvent(pcs.b(), USBCMD_EVENT_PEER_EXIST));
    onA.emplace(pcs.a());
  }

  void TearDown() override {
    CommandCallLog::Stop();
    onA.reset();
    for (win32::Machine* machine : {&pcs.a(), &pcs.b()}) {
      win32::MachineScope scope(*machine);
      USBCMD_ReleaseService();
    }
  }

  // ---- files on either side, set up and checked through the host ----
  fs::path Host(LONG side, const std::string& windowsPath) {
    return (side == kLocalSide ? pcs.pcA() : pcs.pcB()).hostPath(windowsPath);
  }
  void Write(LONG side, const std::string& windowsPath, const std::string& content) {
    const fs::path file = Host(side, windowsPath);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
  }
  void MakeFolder(LONG side, const std::string& windowsPath) { fs::create_directories(Host(side, windowsPath)); }
  std::optional<std::string> Read(LONG side, const std::string& windowsPath) {
    const fs::path file = Host(side, windowsPath);
    if (!fs::is_regular_file(fs::symlink_status(file))) return std::nullopt;
    return transfer::testing::ReadHostFile(file);
  }
  bool Present(LONG side, const std::string& windowsPath) {
    return fs::exists(fs::symlink_status(Host(side, windowsPath)));
  }
  // Sets the last-write time `age` before a fixed moment, so two files compare as the test means.
  void SetAge(LONG side, const std::string& windowsPath, std::chrono::hours age) {
    const auto base = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    fs::last_write_time(Host(side, windowsPath), base - age);
  }
  // The find record of an entry, as its own PC sees it.
  WIN32_FIND_DATAA Record(LONG side, const std::string& windowsPath) {
    win32::MachineScope scope(side == kLocalSide ? pcs.a() : pcs.b());
    WIN32_FIND_DATAA record{};
    const HANDLE found = FindFirstFileA(windowsPath.c_str(), &record);
    EXPECT_NE(found, INVALID_HANDLE_VALUE) << windowsPath;
    if (found != INVALID_HANDLE_VALUE) FindClose(found);
    return record;
  }
  void SetAttributes(LONG side, const std::string& windowsPath, DWORD attributes) {
    win32::MachineScope scope(side == kLocalSide ? pcs.a() : pcs.b());
    ASSERT_TRUE(SetFileAttributesA(windowsPath.c_str(), attributes)) << windowsPath;
  }

  // ---- prompts ----
  // The next prompts are answered with `answers` in order (1 Yes ... 5 Newer, or 0 for the close box).
  void Answer(std::initializer_list<int> answers) {
    for (int answer : answers) {
      dialogs.answerModal<ConfirmDialog>([this, answer](ConfirmDialog& confirm) {
        questions.push_back(Numbered<formkit::Label>(confirm, ConfirmDialog::IDC_QUESTION)->text().toStdString());
        if (answer == ConfirmDialog::kNewer) state.NewerMode = 1;  // as the Newer button does
        if (answer == 0) {
          confirm.close();
          return confirm.result();
        }
        return answer;
      });
    }
  }

  // ---- the request log ----
  // "export path" for each call logged on A since `CommandCallLog::Start`.
  static std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    for (const CommandCall& call : CommandCallLog::Calls())
      calls.push_back(call.path.empty() ? call.exportName : call.exportName + " " + call.path);
    return calls;
  }
  // Searches the engine opened on the other PC and did not close.
  static int SearchesLeftOpen() {
    int open = 0;
    for (const CommandCall& call : CommandCallLog::Calls()) {
      if (call.exportName == "USBCMD_FindFirstFile" && call.result != USBCMD_INVALID_FIND) ++open;
      if (call.exportName == "USBCMD_FindClose") --open;
    }
    return open;
  }
  static int CountOf(const std::string& exportName) {
    int count = 0;
    for (const CommandCall& call : CommandCallLog::Calls()) count += call.exportName == exportName;
    return count;
  }

  transfer::testing::TwoPcs pcs;
  std::optional<win32::MachineScope> onA;
  ui::DialogScript dialogs;
  OperationState state;
  FailedFileList failed;
  FileAccess access{OperationContext{state, failed}};
  std::vector<std::string> questions;
};

}  // namespace orvex::testing
