/*
 * Checks that SetErrorMode hands back the mode it replaces, 0 on a fresh machine, and that a mode
 * set inside one machine's scope neither shows in nor disturbs the mode of another.
 */
#include "win32/error_mode.h"

#include <gtest/gtest.h>

#include "testing/temp_machine.h"

namespace {

using ErrorModeTest = suite::MachineTest;

TEST_F(ErrorModeTest, EachCallReturnsTheModeItReplaces) {
  EXPECT_EQ(SetErrorMode(SEM_FAILCRITICALERRORS), 0u);
  EXPECT_EQ(SetErrorMode(SEM_NOOPENFILEERRORBOX), SEM_FAILCRITICALERRORS);
  EXPECT_EQ(SetErrorMode(0), SEM_NOOPENFILEERRORBOX);
}

TEST_F(ErrorModeTest, EachMachineKeepsItsOwnMode) {
  suite::TempMachine other("other");
  SetErrorMode(SEM_FAILCRITICALERRORS);
  {
    win32::MachineScope scope(other.machine());
    EXPECT_EQ(SetErrorMode(SEM_NOGPFAULTERRORBOX), 0u);
  }
  EXPECT_EQ(SetErrorMode(0), SEM_FAILCRITICALERRORS);
}

}  // namespace
