// Value helpers: the bytes Windows keeps for each type.
#include <gtest/gtest.h>

#include "winsys/registry_value.h"

namespace winsys {
namespace {

TEST(RegistryValue, TypedValuesHoldWindowsBytes) {
  // UTF-16 with the low byte first, and the terminator is part of the data: two characters and a
  // zero make 6 bytes.
  EXPECT_EQ(RegistryValue::String(u"Ab").data, (std::vector<std::uint8_t>{'A', 0, 'b', 0, 0, 0}));
  // Each string has its own terminator and one more zero ends the list: 4 + 4 + 2 = 10 bytes.
  EXPECT_EQ(RegistryValue::MultiString({u"a", u"b"}).data,
            (std::vector<std::uint8_t>{'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}));
  EXPECT_EQ(RegistryValue::Dword(0x11223344).data, (std::vector<std::uint8_t>{0x44, 0x33, 0x22, 0x11}));
}

TEST(RegistryValue, ReadersRefuseOtherTypes) {
  const auto dword = RegistryValue::Dword(5);
  EXPECT_EQ(dword.asString(), std::nullopt);
  EXPECT_EQ(dword.asMultiString(), std::nullopt);
  EXPECT_EQ(RegistryValue::String(u"5").asDword(), std::nullopt);
  // The type alone is not enough; a dword of two bytes is refused.
  EXPECT_EQ((RegistryValue{kRegDword, {1, 2}}).asDword(), std::nullopt);
  // A string stored without its terminator is still read whole.
  EXPECT_EQ((RegistryValue{kRegSz, {'x', 0}}).asString(), u"x");
  EXPECT_EQ((RegistryValue{kRegSz, {'x', 0, 0}}).asString(), u"x");  // odd trailing byte ignored
}

}  // namespace
}  // namespace winsys
