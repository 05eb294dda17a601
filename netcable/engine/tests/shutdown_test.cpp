// Shutdown ends the three threads within a bound even while the receiver blocks in its read and
// the connector waits in the handshake.
#include <gtest/gtest.h>

#include <chrono>

#include "engine_rig.h"

namespace norvalis {
namespace {

using namespace testing;

TEST(Shutdown, JoinsTheThreadsWhileTheReceiverReadsAndTheConnectorWaitsInTheHandshake) {
  SocketCable cable;
  TestPc a("PC-A", cable.End(), WithClock(1000));
  auto silent = cable.End();  // attached, and never says a word
  ASSERT_TRUE(silent->Open());
  ASSERT_TRUE(Eventually([&] { return a.engine().connectorWait == ConnectorWait::PeerClock; }));

  const auto started = std::chrono::steady_clock::now();
  a.Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  for (formkit::EasyThread* thread : {&a.engine().EasyThread1, &a.engine().EasyThread2, &a.engine().EasyThread3}) {
    EXPECT_FALSE(thread->Running());
    EXPECT_FALSE(thread->EscapedError()) << *thread->EscapedError();
  }
  silent->Close();
}

}  // namespace
}  // namespace norvalis
