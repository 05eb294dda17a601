// The device-control block keeps the Win32 layout: each flag at its bit of the DWORD at offset 8.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "serial/comm.h"

namespace {

// Copies the four bytes at offset 8 out of the object, because a bit-field has no address and
// offsetof cannot name it.
DWORD FlagWord(const DCB& dcb) {
  DWORD word = 0;
  std::memcpy(&word, reinterpret_cast<const char*>(&dcb) + 8, sizeof word);
  return word;
}

struct FlagCase {
  const char* name;
  std::function<void(DCB&)> set;
  DWORD bits;
};

TEST(DcbLayout, EachFlagSitsAtItsWin32Bit) {
  // The two-bit fields are set to 3 so that both of their bits show: fDtrControl = 3 must give
  // 0x0030, bits 4 and 5.
  const FlagCase cases[] = {
      {"fBinary", [](DCB& d) { d.fBinary = 1; }, 0x0001},
      {"fParity", [](DCB& d) { d.fParity = 1; }, 0x0002},
      {"fOutxCtsFlow", [](DCB& d) { d.fOutxCtsFlow = 1; }, 0x0004},
      {"fOutxDsrFlow", [](DCB& d) { d.fOutxDsrFlow = 1; }, 0x0008},
      {"fDtrControl", [](DCB& d) { d.fDtrControl = 3; }, 0x0030},
      {"fDsrSensitivity", [](DCB& d) { d.fDsrSensitivity = 1; }, 0x0040},
      {"fTXContinueOnXoff", [](DCB& d) { d.fTXContinueOnXoff = 1; }, 0x0080},
      {"fOutX", [](DCB& d) { d.fOutX = 1; }, 0x0100},
      {"fInX", [](DCB& d) { d.fInX = 1; }, 0x0200},
      {"fErrorChar", [](DCB& d) { d.fErrorChar = 1; }, 0x0400},
      {"fNull", [](DCB& d) { d.fNull = 1; }, 0x0800},
      {"fRtsControl", [](DCB& d) { d.fRtsControl = 3; }, 0x3000},
      {"fAbortOnError", [](DCB& d) { d.fAbortOnError = 1; }, 0x4000},
  };
  for (const auto& c : cases) {
    // Each case starts from a zeroed block and compares the whole word, so a flag that also
    // touched a neighbour's bit would fail.
    DCB dcb{};
    c.set(dcb);
    EXPECT_EQ(FlagWord(dcb), c.bits) << c.name;
  }
}

}  // namespace
