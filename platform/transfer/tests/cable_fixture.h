// Machines A and B on one fresh cable, each with the transport's service and an event recorder.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>

#include <optional>
#include <span>
#include <vector>

#include "socketlink/frames.h"
#include "socketlink/rendezvous.h"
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

// The other end of the cable spoken by hand, as a confused or hostile peer would: frame bodies are a
// type byte and a payload. Attached and greeted once made (if the cable had a free end).
class RawEnd {
 public:
  explicit RawEnd(const testing::TwoPcs& pcs)
      : end_(socketlink::Rendezvous::Attach(pcs.cableFolder(), "PIPEDEV-1", socketlink::kAnyEnd, nullptr)) {
    if (end_) stream_ = end_->TakeInitialStream();
    const std::vector<std::uint8_t> hello{0x01, 'P', 'D', 'C', '1', 1, 0, 0, 0};
    greeted_ = stream_ && Send(hello);
  }
  bool greeted() const { return greeted_; }
  int fd() const { return stream_.get(); }
  bool Send(std::span<const std::uint8_t> body) { return socketlink::WriteFrame(stream_.get(), {body}); }
  // The next frame body from the other end; nothing once it closed, or after five seconds.
  std::optional<std::vector<std::uint8_t>> Next() {
    std::vector<std::uint8_t> body;
    for (;;) {
      switch (reader_.Next(stream_.get(), body)) {
        case socketlink::FrameReader::Result::Frame:
          return body;
        case socketlink::FrameReader::Result::NeedMore: {
          pollfd readable{stream_.get(), POLLIN, 0};
          if (::poll(&readable, 1, 5000) != 1) return std::nullopt;
          continue;
        }
        default:
          return std::nullopt;
      }
    }
  }

 private:
  std::unique_ptr<socketlink::Rendezvous> end_;
  socketlink::Fd stream_;
  socketlink::FrameReader reader_{1 << 20};
  bool greeted_ = false;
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
