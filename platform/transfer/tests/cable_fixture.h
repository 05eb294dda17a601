// Machines A and B on one fresh cable, each with the transport's service and an event recorder.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "testing/eventually.h"
#include "transfer/transfer.h"
#include "transfer_testing/events.h"
#include "transfer_testing/two_pcs.h"
#include "win32/files.h"

namespace transfer {

class Cable : public ::testing::Test {
 protected:
  void TearDown() override {
    for (HANDLE* end : {&a, &b}) Close(*end);
  }

  HANDLE Open(win32::Machine& machine, const char* name = "PIPEDEV-1") {
    win32::MachineScope scope(machine);
    USB_InitService(testing::RecordEvent);
    return USB_OpenConnect(name);
  }
  static void Close(HANDLE& end) {
    if (!end) return;
    USB_CloseConnect(end);
    USB_ReleaseService(end);
    end = nullptr;
  }
  // Both ends open and each has seen the other.
  void Connect() {
    a = Open(pcs.a());
    b = Open(pcs.b());
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(testing::WaitForEvent(pcs.a(), TRANSFER_EVENT_PEER_EXIST));
    ASSERT_TRUE(testing::WaitForEvent(pcs.b(), TRANSFER_EVENT_PEER_EXIST));
  }

  testing::TwoPcs pcs;
  HANDLE a = nullptr, b = nullptr;
};

// A find record for a host file as machine `machine` sees it under `windowsPath`.
inline WIN32_FIND_DATAA RecordOf(win32::Machine& machine, const char* windowsPath) {
  win32::MachineScope scope(machine);
  WIN32_FIND_DATAA record{};
  HANDLE search = FindFirstFileA(windowsPath, &record);
  EXPECT_NE(search, INVALID_HANDLE_VALUE) << windowsPath;
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
  return record;
}

}  // namespace transfer
