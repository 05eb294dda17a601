// Machines A and B on one cable. `Bridge` binds Command on both; `RawPeer` opens B's end without
// Command, so a test reads A's requests and answers them byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <optional>
#include <vector>

#include "command/usbcmd.h"
#include "testing/eventually.h"
#include "testing/gate.h"
#include "transfer/transfer.h"
#include "transfer_testing/events.h"
#include "transfer_testing/two_pcs.h"
#include "win32/files.h"

namespace command {

using transfer::testing::EventsOf;
using transfer::testing::WaitForEvent;

// Runs `call` on a thread of its own as machine `machine`.
template <class Call>
auto RunAs(win32::Machine& machine, Call call) {
  return std::async(std::launch::async, [&machine, call] {
    win32::MachineScope scope(machine);
    return call();
  });
}

// A call's result, then the last-error word it left.
template <class Call>
std::pair<DWORD, DWORD> CallThenError(const Call& call) {
  const DWORD result = call();
  return {result, USBCMD_GetLastError()};
}

inline bool Bind(win32::Machine& machine, USBCMD_CALLBACK callback = transfer::testing::RecordEvent,
                 const char* device = "PIPEDEV-1") {
  win32::MachineScope scope(machine);
  return USBCMD_InitService(device, callback);
}

inline void Release(win32::Machine& machine) {
  win32::MachineScope scope(machine);
  USBCMD_ReleaseService();
}

class Bridge : public ::testing::Test {
 protected:
  explicit Bridge(double clockScale = 0.01) : pcs(clockScale) {}
  void SetUp() override {
    ASSERT_TRUE(Bind(pcs.a()));
    ASSERT_TRUE(Bind(pcs.b()));
    ASSERT_TRUE(WaitForEvent(pcs.a(), USBCMD_EVENT_PEER_EXIST));
    ASSERT_TRUE(WaitForEvent(pcs.b(), USBCMD_EVENT_PEER_EXIST));
    onA.emplace(pcs.a());
  }
  void TearDown() override {
    onA.reset();
    Release(pcs.a());
    Release(pcs.b());
  }
  // The host path of a file on B's C: drive.
  std::filesystem::path OnB(const std::string& relative) const { return pcs.driveB() / relative; }

  transfer::testing::TwoPcs pcs;
  std::optional<win32::MachineScope> onA;  // the test thread acts as A
};

class RawPeer {
 public:
  explicit RawPeer(win32::Machine& machine) : machine_(machine) {
    win32::MachineScope scope(machine);
    USB_InitService(transfer::testing::RecordEvent);
    end_ = USB_OpenConnect("PIPEDEV-1");
  }
  ~RawPeer() {
    USB_CloseConnect(end_);
    win32::MachineScope scope(machine_);
    USB_ReleaseService(end_);
  }
  bool open() const { return end_ != nullptr; }
  // The next packet, or nothing within `ms` of program time (by default a time-out not under test).
  std::optional<std::vector<BYTE>> Read(std::optional<DWORD> ms = {}) {
    std::vector<BYTE> packet(TRANSFER_MAX_PACKET);
    DWORD length = 0;
    if (!USB_ReadConnect(end_, &length, packet.data(), ms.value_or(suite::PatientMs(machine_)))) return std::nullopt;
    packet.resize(length);
    return packet;
  }
  bool Write(const std::vector<BYTE>& packet) { return USB_WriteConnect(end_, DWORD(packet.size()), packet.data()); }

 private:
  win32::Machine& machine_;
  HANDLE end_ = nullptr;
};

inline std::vector<BYTE> Le32(std::initializer_list<DWORD> words) {
  std::vector<BYTE> bytes;
  for (DWORD word : words) {
    for (int i = 0; i < 4; ++i) bytes.push_back(BYTE(word >> (8 * i)));
  }
  return bytes;
}

inline std::vector<BYTE> Concat(std::vector<BYTE> a, const std::vector<BYTE>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace command
