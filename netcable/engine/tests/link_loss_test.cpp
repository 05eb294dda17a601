// Losing the peer over the socket cable: the survivor notices, tells the window, and runs the
// handshake again with whichever peer comes next; no wait of the handshake stays blocked.
#include <gtest/gtest.h>

#include <future>
#include <optional>

#include "engine_rig.h"

namespace norvalis {
namespace {

using namespace testing;

// True when `wanted` appears in `notes`, in order, after position `from`.
bool InOrderAfter(const std::vector<int>& notes, std::size_t from, const std::vector<int>& wanted) {
  std::size_t next = 0;
  for (std::size_t i = from; i < notes.size() && next < wanted.size(); ++i)
    if (notes[i] == wanted[next]) ++next;
  return next == wanted.size();
}

enum class Loss { PeerShutDown, PeerCablePulled, PeerReplacedAtOnce };

class PeerLoss : public ::testing::TestWithParam<Loss> {};

TEST_P(PeerLoss, TheSurvivorDropsTheLinkAndHandshakesAgainWithTheNextPeer) {
  SocketCable cable;
  TestPc a("PC-A", cable.End(), WithClock(1000));
  auto b = std::make_unique<TestPc>("PC-B", cable.End(), WithClock(2000));
  ASSERT_TRUE(BothUp(a, *b));
  const std::size_t upAt = a.notes().size();

  TestPc* next = b.get();
  std::unique_ptr<TestPc> replacement;
  switch (GetParam()) {
    case Loss::PeerShutDown:
      b->Shutdown();
      ASSERT_TRUE(a.WaitForNote(notePeerLost));
      b.reset();
      replacement = std::make_unique<TestPc>("PC-C", cable.End(), WithClock(3000));
      next = replacement.get();
      break;
    case Loss::PeerCablePulled:
      cablelib::PlugIn(b->machine(), cable.End());  // B's end goes away under its engine
      break;
    case Loss::PeerReplacedAtOnce:
      b.reset();
      replacement = std::make_unique<TestPc>("PC-C", cable.End(), WithClock(3000));
      next = replacement.get();
      break;
  }
  ASSERT_TRUE(a.WaitForNote(noteStatusCleared, 2));
  ASSERT_TRUE(Eventually([&] { return next->Count(noteStatusCleared) >= (next == b.get() ? 2 : 1); }));
  EXPECT_TRUE(a.engine().LinkUp);
  // The failed read or the failed ping may come first; either way the peer is reported lost, the
  // cable is opened again and the handshake runs.
  const auto notes = a.notes();
  EXPECT_TRUE(InOrderAfter(notes, upAt, {noteReadFailed})) << ::testing::PrintToString(notes);
  EXPECT_TRUE(InOrderAfter(notes, upAt,
                           {notePeerLost, noteCableOpen, notePingAnswered, noteHandshakeStarts, noteRemoteReady,
                            noteStatusCleared}))
      << ::testing::PrintToString(notes);
  EXPECT_TRUE(a.reporter().reports().empty());
}

INSTANTIATE_TEST_SUITE_P(Losses, PeerLoss,
                         ::testing::Values(Loss::PeerShutDown, Loss::PeerCablePulled, Loss::PeerReplacedAtOnce),
                         [](const auto& info) {
                           switch (info.param) {
                             case Loss::PeerShutDown: return "PeerShutDown";
                             case Loss::PeerCablePulled: return "PeerCablePulled";
                             default: return "PeerReplacedAtOnce";
                           }
                         });

struct Stage {
  const char* name;
  ConnectorWait wait;
  std::optional<std::int32_t> peerClock;  // what the silent peer sends, if anything
};

class LossInHandshake : public ::testing::TestWithParam<Stage> {};

TEST_P(LossInHandshake, TheWaitEndsAndTheNextPeerFindsAWorkingEngine) {
  SocketCable cable;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  PcOptions options = WithClock(1000);
  options.fill = [released] { released.wait_for(kBound); };
  if (GetParam().wait != ConnectorWait::Timer1) release.set_value();
  TestPc a("PC-A", cable.End(), options);

  // A peer that is attached and says no more than its clock value, if that.
  auto silent = cable.End();
  ASSERT_TRUE(silent->Open());
  if (GetParam().peerClock) {
    const auto record = cablelib::EncodeControlRecord(Record(ccClockValue, *GetParam().peerClock));
    ASSERT_TRUE(Eventually([&] { return silent->Write(cablelib::Stream::Control, record); }));
  }
  ASSERT_TRUE(Eventually([&] { return a.engine().connectorWait == GetParam().wait; }));
  silent->Close();
  ASSERT_TRUE(Eventually([&] { return a.engine().connectorWait == ConnectorWait::None; }));
  // The window hears of it once its thread is free again.
  if (GetParam().wait == ConnectorWait::Timer1) release.set_value();
  ASSERT_TRUE(a.WaitForNote(noteReadFailed));

  TestPc b("PC-B", cable.End(), WithClock(2000));
  ASSERT_TRUE(BothUp(a, b));
  EXPECT_TRUE(a.reporter().reports().empty());
}

INSTANTIATE_TEST_SUITE_P(Waits, LossInHandshake,
                         ::testing::Values(Stage{"PeerClock", ConnectorWait::PeerClock, std::nullopt},
                                           Stage{"Timer1", ConnectorWait::Timer1, 2000},
                                           Stage{"PeerRefreshWhenFirst", ConnectorWait::PeerRefresh, 2000},
                                           Stage{"PeerRefreshWhenSecond", ConnectorWait::PeerRefresh, 500}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norvalis
