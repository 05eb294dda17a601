// A folder holding a file past 4 GiB, pushed and pulled as a session: the selection's byte total
// is exact in 64 bits and the overall progress reaches it without wrapping. Runs alone (it moves
// 4 GiB through the cable each way): see CMakeLists.txt.
#include <gtest/gtest.h>

#include "session_rig.h"
#include "win32/files.h"

namespace norvalis {
namespace {

using namespace testing;
namespace fs = std::filesystem;

class SparseFile : public ::testing::TestWithParam<bool> {
 protected:
  SparseFile() {
    EXPECT_TRUE(BothUp(pcs.a(), pcs.b()));
    for (auto* pc : {&pcs.a(), &pcs.b()}) fs::create_directories(HostPath(*pc, "C:\\Dst"));
  }
  SocketCable cable;
  SessionPcs pcs{cable.End(), cable.End()};
};

TEST_P(SparseFile, AFolderPastFourGibibytesCrossesWithExactTotals) {
  const bool pull = GetParam();
  TestPc& holder = pull ? pcs.b() : pcs.a();
  TestPc& receiver = pull ? pcs.a() : pcs.b();
  const std::uint64_t size = kHugeSize;
  WriteHuge(HostPath(holder, "C:\\Src\\Huge\\huge.bin"));
  const PaneSelection selection{"C:\\Src\\", {Dir("C:\\Src\\Huge")}};
  // The totals as the initiator sees the holder's selection.
  CopySessions& sessions = *pcs.side(pcs.a()).sessions;
  const auto total = pcs.a().ui().Run(
      [&] { return pull ? sessions.RemoteSelectionBytes(selection) : sessions.LocalSelectionBytes(selection); });
  EXPECT_EQ(static_cast<std::uint64_t>(total), size);
  if (!pull) {
    // The scan leaves the machine's current folder in the folder it scanned.
    char current[MAX_PATH] = {};
    pcs.a().ui().Run([&] { return GetCurrentDirectoryA(sizeof current, current); });
    EXPECT_STREQ(current, "C:\\Src\\Huge");
  }

  if (pull)
    pcs.SetPanes(pcs.a(), {"C:\\Dst\\", {}}, selection);
  else
    pcs.SetPanes(pcs.a(), selection, {"C:\\Dst\\", {}});
  auto session = pull ? pcs.Pull(pcs.a()) : pcs.Push(pcs.a());
  ASSERT_EQ(session.wait_for(std::chrono::seconds(110)), std::future_status::ready);
  ASSERT_FALSE(session.get());
  const UiNoteValues& notes = pcs.a().engine().Notes;
  EXPECT_EQ(notes.OverallMax, size);
  EXPECT_EQ(notes.BytesCopied, size) << "the overall progress went the whole way";
  const fs::path received = HostPath(receiver, "C:\\Dst\\Huge\\huge.bin");
  EXPECT_EQ(fs::file_size(received), size);
  EXPECT_EQ(MarkersIn(received), HugeMarkers());
}

INSTANTIATE_TEST_SUITE_P(PushAndPull, SparseFile, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Pull" : "Push"); });

}  // namespace
}  // namespace norvalis
