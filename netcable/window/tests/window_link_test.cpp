// The window's engine and another PC's engine over the socket cable, in one process: the handshake
// reaches the window, and closing the window ends the link so that the other PC notices.
#include <gtest/gtest.h>

#include "window_peer.h"
#include "norvalis/list_view.h"
#include "norvalis/status_bar.h"
#include "window_fixture.h"

namespace norvalis {
namespace {

using testing::WindowTest;

TEST_F(WindowTest, TheHandshakeEnablesTheRemotePaneAndClosingTheWindowIsNoticed) {
  testing::SocketCable cable;
  Open(cable.End());
  testing::ServingPeer serving(cable.End());
  testing::TestPc& peer = serving.pc();
  ASSERT_TRUE(suite::PumpUntil([&] { return window().ListView2->isEnabled() && peer.Count(noteStatusCleared) > 0; },
                               testing::kBound));
  EXPECT_EQ(window().LinkGlyphIndex(), 2);
  EXPECT_TRUE(window().Remote1->isEnabled());
  EXPECT_TRUE(window().ConnectRemote1->isEnabled());
  EXPECT_EQ(window().StatusLine->SimpleText(), "");

  forms.reset();
  EXPECT_TRUE(peer.WaitForNote(notePeerLost));
  EXPECT_FALSE(peer.engine().LinkUp);
}

}  // namespace
}  // namespace norvalis
