#include <sys/stat.h>

#include <filesystem>
#include <latch>
#include <optional>
#include <thread>

#include "cable_fixture.h"
#include "transfer/codec.h"

namespace transfer {
namespace {

namespace fs = std::filesystem;
constexpr std::size_t kChunk = 128 * 1024;  // what the pusher sends in one frame
using testing::ReadHostFile;
using testing::WritePatternFile;

class Push : public Cable {
 protected:
  void SetUp() override { Connect(); }

  // Pushes A's C:\src\<name> to B's `destination`.
  BOOL PushFromA(const std::string& name, const std::string& destination) {
    const std::string source = "C:\\src\\" + name;
    const WIN32_FIND_DATAA record = RecordOf(pcs.a(), source.c_str());
    return USB_WriteFile(a, source.c_str(), destination.c_str(), &record, pcs.patientMs());
  }
  // The bytes so far of a file arriving unnamed in `folder` on B (in this process): its open
  // descriptor's link names the folder; nothing when no such file is open.
  static std::optional<std::uintmax_t> ArrivingIn(const fs::path& folder) {
    const std::string prefix = folder.string() + "/";
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd", error)) {
      const auto target = fs::read_symlink(fd.path(), error);
      if (error || target.string().rfind(prefix, 0) != 0) continue;
      struct stat info {};
      if (::stat(fd.path().c_str(), &info) == 0) return std::uintmax_t(info.st_size);
    }
    return std::nullopt;
  }
  static std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(Push, WholeFilesArriveWithTheirTimesAndAttributes) {
  // Empty, tiny, one whole chunk, more than one chunk, and more than the window the pusher may run
  // ahead.
  for (std::size_t size : {std::size_t(0), std::size_t(1), kChunk, kChunk + 1, std::size_t(20 << 20)}) {
    const std::string name = "f" + std::to_string(size) + ".bin";
    WritePatternFile(pcs.driveA() / "src" / name, size, unsigned(size));
    {
      win32::MachineScope scope(pcs.a());
      ASSERT_TRUE(SetFileAttributesA(("C:\\src\\" + name).c_str(), FILE_ATTRIBUTE_READONLY));
    }
    ASSERT_TRUE(PushFromA(name, "C:\\" + name)) << size;
    EXPECT_EQ(ReadHostFile(pcs.driveB() / name), ReadHostFile(pcs.driveA() / "src" / name)) << size;
    const auto sent = RecordOf(pcs.a(), ("C:\\src\\" + name).c_str());
    const auto got = RecordOf(pcs.b(), ("C:\\" + name).c_str());
    EXPECT_EQ(got.ftLastWriteTime.dwLowDateTime, sent.ftLastWriteTime.dwLowDateTime) << size;
    EXPECT_EQ(got.ftLastWriteTime.dwHighDateTime, sent.ftLastWriteTime.dwHighDateTime) << size;
    EXPECT_TRUE(got.dwFileAttributes & FILE_ATTRIBUTE_READONLY) << size;
  }
  const auto log = pcs.hooksB()->Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().kind, LogEntry::Kind::PushReceived);
  EXPECT_EQ(log.back().path, "C:\\f20971520.bin");
}

TEST_F(Push, AReadOnlyFileIsReplaced) {
  WritePatternFile(pcs.driveA() / "src" / "new.txt", 100, 7);
  WritePatternFile(pcs.driveB() / "new.txt", 10, 8);
  {
    win32::MachineScope scope(pcs.b());
    ASSERT_TRUE(SetFileAttributesA("C:\\new.txt", FILE_ATTRIBUTE_READONLY));
  }
  ASSERT_TRUE(PushFromA("new.txt", "C:\\new.txt"));
  EXPECT_EQ(ReadHostFile(pcs.driveB() / "new.txt"), ReadHostFile(pcs.driveA() / "src" / "new.txt"));
}

TEST_F(Push, AFileTakesTheSentAttributesNotThoseOfTheOneItReplaces) {
  WritePatternFile(pcs.driveA() / "src" / "plain.txt", 100, 7);
  WritePatternFile(pcs.driveB() / "plain.txt", 10, 8);
  {
    win32::MachineScope scope(pcs.b());
    ASSERT_TRUE(SetFileAttributesA("C:\\plain.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  }
  ASSERT_EQ(RecordOf(pcs.a(), "C:\\src\\plain.txt").dwFileAttributes, DWORD(FILE_ATTRIBUTE_ARCHIVE));
  ASSERT_TRUE(PushFromA("plain.txt", "C:\\plain.txt"));
  ASSERT_TRUE(PushFromA("plain.txt", "C:\\fresh.txt"));
  for (const char* pushed : {"C:\\plain.txt", "C:\\fresh.txt"}) {
    win32::MachineScope scope(pcs.b());
    EXPECT_EQ(GetFileAttributesA(pushed), DWORD(FILE_ATTRIBUTE_ARCHIVE)) << pushed;
  }
}

TEST_F(Push, AFailedPushLeavesNothingAndKeepsWhatWasThere) {
  WritePatternFile(pcs.driveA() / "src" / "big.bin", 3 << 20, 1);
  WritePatternFile(pcs.driveB() / "keep" / "big.bin", 5, 2);
  pcs.hooksB()->FailWriteOf("big.bin");
  struct Case {
    const char* what;
    std::string destination;
    fs::path hostFolder;
  };
  const Case cases[] = {
      {"missing folder", "C:\\missing\\big.bin", pcs.driveB()},
      {"disk full on the peer", "C:\\keep\\big.bin", pcs.driveB() / "keep"},
      {"a folder stands there", "C:\\keep", pcs.driveB()},
  };
  for (const auto& c : cases) {
    const auto before = Listing(c.hostFolder);
    EXPECT_FALSE(PushFromA("big.bin", c.destination)) << c.what;
    EXPECT_EQ(Listing(c.hostFolder), before) << c.what;
  }
  EXPECT_EQ(ReadHostFile(pcs.driveB() / "keep" / "big.bin").size(), 5u);
  EXPECT_FALSE(pcs.hooksA()->Log().back().ok);
}

// The pusher announces the size its caller's record gives before it opens the file.
TEST_F(Push, AFileThatChangedSinceItsRecordArrivesAsItIsNow) {
  const std::pair<std::size_t, std::size_t> sizes[] = {{10, 0}, {0, 10}, {10, 3 * kChunk}, {3 * kChunk, 10}};
  for (const auto& [listed, now] : sizes) {
    WritePatternFile(pcs.driveA() / "src" / "changed.bin", listed, 1);
    const WIN32_FIND_DATAA record = RecordOf(pcs.a(), "C:\\src\\changed.bin");
    WritePatternFile(pcs.driveA() / "src" / "changed.bin", now, 2);
    ASSERT_TRUE(USB_WriteFile(a, "C:\\src\\changed.bin", "C:\\changed.bin", &record, pcs.patientMs())) << listed << " " << now;
    EXPECT_EQ(ReadHostFile(pcs.driveB() / "changed.bin"), ReadHostFile(pcs.driveA() / "src" / "changed.bin"))
        << listed << " " << now;
  }
  for (const auto& name : Listing(pcs.driveB())) EXPECT_FALSE(name.starts_with("~")) << "left behind: " << name;
}

TEST_F(Push, FailsAtOnceWithoutAPeerOrASource) {
  WritePatternFile(pcs.driveA() / "src" / "x.bin", 10);
  const WIN32_FIND_DATAA none{};
  EXPECT_FALSE(USB_WriteFile(a, "C:\\src\\absent.bin", "C:\\absent.bin", &none, pcs.patientMs()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(fs::exists(pcs.driveB() / "absent.bin"));
  Close(b);
  ASSERT_TRUE(testing::WaitForEvent(pcs.a(), TRANSFER_EVENT_PEER_QUIT));
  EXPECT_FALSE(PushFromA("x.bin", "C:\\x.bin"));
}

TEST_F(Push, ThePeerLeavingMidPushFailsIt) {
  WritePatternFile(pcs.driveA() / "src" / "big.bin", 64 << 20, 3);
  fs::create_directories(pcs.driveB() / "in");
  // B leaves as soon as the first bytes have landed in its file, unseen in the folder yet (or in a
  // temporary file, where the file system has no unnamed files).
  const auto landed = [&] {
    return ArrivingIn(pcs.driveB() / "in").value_or(0) > 0 || !Listing(pcs.driveB() / "in").empty();
  };
  std::thread leaver([&] {
    EXPECT_TRUE(suite::Eventually(landed));
    UnplugCable(pcs.b(), 1);
  });
  EXPECT_FALSE(PushFromA("big.bin", "C:\\in\\big.bin"));
  leaver.join();
  ASSERT_TRUE(testing::WaitForEvent(pcs.b(), TRANSFER_EVENT_DEVICE_DETACH));
  // The peer's transport clears up on its own thread once it sees the session end.
  suite::Eventually([&] { return Listing(pcs.driveB() / "in").empty() && !ArrivingIn(pcs.driveB() / "in"); });
  EXPECT_EQ(Listing(pcs.driveB() / "in").size(), 0u) << "neither the file nor a temporary one is left";
  EXPECT_FALSE(ArrivingIn(pcs.driveB() / "in")) << "nor is the unnamed file held open";
}

// The pusher announced the size the file had when it opened it; the file then shrinks while it is
// sent. The push fails, the receiver keeps nothing of it, and the cable carries the next push.
TEST_F(Push, ASourceCutShortMidPushFailsItAndTheCableCarriesOn) {
  WritePatternFile(pcs.driveA() / "src" / "big.bin", 64 << 20, 3);
  WritePatternFile(pcs.driveA() / "src" / "next.bin", 1000, 4);
  fs::create_directories(pcs.driveB() / "in");
  std::thread cutter([&] {
    EXPECT_TRUE(suite::Eventually([&] { return ArrivingIn(pcs.driveB() / "in").value_or(0) > 0; }));
    fs::resize_file(pcs.driveA() / "src" / "big.bin", 1 << 20);
  });
  EXPECT_FALSE(PushFromA("big.bin", "C:\\in\\big.bin"));
  EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
  cutter.join();
  ASSERT_TRUE(PushFromA("next.bin", "C:\\in\\next.bin"));
  EXPECT_EQ(Listing(pcs.driveB() / "in"), (std::vector<std::string>{"next.bin"}));
  EXPECT_EQ(ReadHostFile(pcs.driveB() / "in" / "next.bin"), ReadHostFile(pcs.driveA() / "src" / "next.bin"));
}

// After a push the receiver makes the next file ahead in the same folder: a run of pushes into one
// folder arrives whole with nothing else shown there, even when the folder is made anew between
// two of them, and a push elsewhere is unaffected.
TEST_F(Push, PushesOneAfterAnotherIntoAFolderArriveWholeAndNothingElseShows) {
  for (int i = 0; i < 3; ++i) WritePatternFile(pcs.driveA() / "src" / ("f" + std::to_string(i)), 1000 + i, i);
  fs::create_directories(pcs.driveB() / "in");
  fs::create_directories(pcs.driveB() / "other");
  ASSERT_TRUE(PushFromA("f0", "C:\\in\\f0"));
  ASSERT_TRUE(PushFromA("f1", "C:\\IN\\f1"));
  EXPECT_EQ(Listing(pcs.driveB() / "in"), (std::vector<std::string>{"f0", "f1"}));
  fs::remove_all(pcs.driveB() / "in");
  fs::create_directories(pcs.driveB() / "in");
  ASSERT_TRUE(PushFromA("f2", "C:\\in\\f2"));
  ASSERT_TRUE(PushFromA("f0", "C:\\other\\f0"));
  EXPECT_EQ(Listing(pcs.driveB() / "in"), (std::vector<std::string>{"f2"}));
  EXPECT_EQ(ReadHostFile(pcs.driveB() / "in" / "f2"), ReadHostFile(pcs.driveA() / "src" / "f2"));
  EXPECT_EQ(Listing(pcs.driveB() / "other"), (std::vector<std::string>{"f0"}));
  EXPECT_EQ(ReadHostFile(pcs.driveB() / "other" / "f0"), ReadHostFile(pcs.driveA() / "src" / "f0"));
}

// Many pushes at once from one end: each waits for room under the receiver's cap rather than go past it.
TEST_F(Push, ManyPushesAtOnceAllArrive) {
  constexpr int kPushes = 20;
  for (int i = 0; i < kPushes; ++i) WritePatternFile(pcs.driveA() / "src" / std::to_string(i), 8 * kChunk, i);
  std::vector<std::thread> pushers;
  std::atomic<int> arrived{0};
  std::latch ready(kPushes);
  for (int i = 0; i < kPushes; ++i) {
    pushers.emplace_back([&, i] {
      const std::string source = "C:\\src\\" + std::to_string(i), destination = "C:\\" + std::to_string(i);
      const WIN32_FIND_DATAA record = RecordOf(pcs.a(), source.c_str());
      ready.arrive_and_wait();  // then all begin at once
      arrived += USB_WriteFile(a, source.c_str(), destination.c_str(), &record, pcs.patientMs()) ? 1 : 0;
    });
  }
  for (auto& pusher : pushers) pusher.join();
  EXPECT_EQ(arrived, kPushes);
  EXPECT_EQ(ReadHostFile(pcs.driveB() / "7"), ReadHostFile(pcs.driveA() / "src" / "7"));
}

// A raw peer begins pushes and ends none: each holds a file open here, so past the cap the peer is
// dropped, and the files it began are closed and gone.
class PushesFromARawPeer : public Push {
 protected:
  void SetUp() override {
    a = Open(pcs.a());
    ASSERT_TRUE(a);
    fs::create_directories(pcs.driveA() / "in");
  }
  static std::vector<std::uint8_t> Begin(std::uint32_t id) {
    ByteWriter frame;
    frame.u8(0x20).u32(id).u64(0).findData(WIN32_FIND_DATAA{}).text("C:\\in\\" + std::to_string(id));
    return frame.bytes();
  }
};

TEST_F(PushesFromARawPeer, PastTheCapThePeerIsDroppedAndItsFilesAreGone) {
  constexpr std::uint32_t kCap = 8;
  RawEnd peer(pcs);
  ASSERT_TRUE(peer.greeted());
  for (std::uint32_t id = 1; id <= kCap; ++id) ASSERT_TRUE(peer.Send(Begin(id)));
  // Ending the first brings its result: every begin before it was taken and the peer is still here.
  ASSERT_TRUE(peer.Send(ByteWriter().u8(0x22).u32(1).bytes()));
  std::optional<std::vector<std::uint8_t>> frame;
  do {
    frame = peer.Next();
  } while (frame && frame->at(0) != 0x29);
  ASSERT_TRUE(frame) << "the result of push 1";
  EXPECT_EQ(*frame, ByteWriter().u8(0x29).u32(1).u32(1).u32(0).bytes());
  EXPECT_TRUE(ArrivingIn(pcs.driveA() / "in")) << "the begun files are open";
  ASSERT_TRUE(peer.Send(Begin(kCap + 1)));  // the cap is full again
  ASSERT_TRUE(peer.Send(Begin(kCap + 2)));
  ASSERT_TRUE(testing::WaitForEvent(pcs.a(), TRANSFER_EVENT_PEER_QUIT));
  while (peer.Next()) {
  }
  // The transport clears up on its own thread once it sees the session end.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (ArrivingIn(pcs.driveA() / "in") && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_FALSE(ArrivingIn(pcs.driveA() / "in"));
  EXPECT_EQ(Listing(pcs.driveA() / "in"), (std::vector<std::string>{"1"}));
}

}  // namespace
}  // namespace transfer
