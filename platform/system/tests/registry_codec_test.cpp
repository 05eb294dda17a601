// The registry file format: exact round trips, and damaged files refused with the line at fault.
#include <gtest/gtest.h>

#include "registry_codec.h"
#include "registry_file_sample.h"
#include "registry_path.h"

namespace winsys::detail {
namespace {

// The shared sample is both the input and the expected output of the round trip.
constexpr std::string_view kGood = kGoodRegistryFile;

TEST(RegistryCodec, GoodFileDecodesAndEncodesToTheSameBytes) {
  auto root = DecodeRegistry(kGood);
  // Both at() calls throw if a key is missing, which fails the test before anything is
  // dereferenced.
  const KeyNode& system = *root->subkeys.at("HKLM")->subkeys.at("SYSTEM");
  // The maps are searched by upper-case names. This value covers the tab, quote and backslash
  // escapes, a control character and a letter outside ASCII.
  EXPECT_EQ(system.values.at("NAME").value.asString(), u"tab\there \"q\" \\ \x01 \u00E9");
  EXPECT_EQ(system.values.at("COUNT").value.asDword(), 0x1Fu);
  EXPECT_EQ(system.values.at("LIST").value.asMultiString(), (std::vector<std::u16string>{u"a", u"b c"}));
  EXPECT_EQ(system.values.at("ODD").value, (RegistryValue{kRegExpandSz, {0x41, 0x00}}));  // no NUL: kept raw
  // Comparing bytes means that order, spacing and choice of value form must all be reproduced, not
  // just the contents.
  EXPECT_EQ(EncodeRegistry(*root), kGood);
}

TEST(RegistryCodec, ValuesTheTypedFormsCannotHoldExactlyTravelRaw) {
  // Each value would lose or change something if written as text, a number or a list. Type 99 has
  // no typed form in this test and must keep both its number and its bytes.
  const std::vector<RegistryValue> values{
      {kRegSz, {0x41, 0x00, 0x00, 0x00, 0x42, 0x00, 0x00, 0x00}},  // embedded NUL
      {kRegSz, {0x00, 0xD8, 0x00, 0x00}},                          // lone surrogate
      {kRegDword, {1, 2, 3}},                                       // short dword
      {kRegMultiSz, {0x41, 0x00}},                                  // unterminated list
      {99, {1, 2}},
  };
  for (const auto& value : values) {
    // The smallest file with a key to hold a value: the end line counts one key and no values.
    auto root = DecodeRegistry("norsuite registry 1\nkey \"HKLM\"\nend 1 0\n");
    // Inserted into the tree directly, so the value reaches the encoder without having been parsed
    // first.
    root->subkeys.at("HKLM")->values.emplace("V", NamedValue{"V", value});
    auto again = DecodeRegistry(EncodeRegistry(*root));
    // Equality covers the type as well as the bytes; on failure the encoded text is printed.
    EXPECT_EQ(again->subkeys.at("HKLM")->values.at("V").value, value) << EncodeRegistry(*root);
  }
}

// Each text has one fault, and the error must name the line, counted from 1, and contain the given
// part of the reason.
TEST(RegistryCodec, DamagedFilesAreRefusedWithTheirLine) {
  struct Case {
    std::string text;
    std::size_t line;
    std::string reason;
  };
  const std::string head = "norsuite registry 1\nkey \"HKLM\"\n";
  const std::vector<Case> cases{
      {"", 1, "not a registry file"},
      {"[HKEY_LOCAL_MACHINE]\n", 1, "not a registry file"},
      {"norsuite registry 2\nend 0 0\n", 1, "version 2"},
      {head, 2, "end line is missing"},
      {head + "end 1 0", 3, "no line break"},
      {head + "end 2 0\n", 3, "counts do not match"},
      {head + "end 1 0\nkey \"HKLM\" \"X\"\n", 4, "after the end"},
      {head + "value \"A\" dword 1\nend 1 1\n", 3, "without 0x"},
      {head + "value \"A\" binary 0G\nend 1 1\n", 3, "hex digit"},
      {head + "value \"A\" sz \"x\nend 1 1\n", 3, "unterminated"},
      {head + "value \"A\" sz \"\\q\"\nend 1 1\n", 3, "unknown escape"},
      {head + "value \"A\" sz \"\xFF\"\nend 1 1\n", 3, "not UTF-8"},
      {head + "value \"A\" float 1\nend 1 1\n", 3, "unknown value type"},
      {head + "value \"A\" binary\nvalue \"a\" binary\nend 1 2\n", 4, "listed twice"},
      {head + "key \"HKLM\" \"A\" \"B\"\nend 2 0\n", 3, "before its parent"},
      {"norsuite registry 1\nkey \"HKCR\"\nend 1 0\n", 2, "unknown hive"},
      {"norsuite registry 1\nvalue \"A\" binary\nend 0 1\n", 2, "before any key"},
      {head + "key  \"HKLM\"\nend 1 0\n", 3, "one space"},
  };
  for (const auto& c : cases) {
    try {
      DecodeRegistry(c.text);
      // Reached only if the decoder did not throw.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const RegistryFormatError& error) {
      EXPECT_EQ(error.line(), c.line) << c.text;
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    }
  }
}

TEST(RegistryPath, HiveSpellingsAreOneHive) {
  // Every accepted spelling gives the short hive name first, while the other components keep their
  // case.
  const std::vector<std::string> expected{"HKLM", "SYSTEM", "Services"};
  // One trailing backslash is tolerated.
  for (std::string_view path : {"HKLM\\SYSTEM\\Services", "hkey_local_machine\\SYSTEM\\Services",
                                "\\Registry\\Machine\\SYSTEM\\Services", "HKLM\\SYSTEM\\Services\\"})
    EXPECT_EQ(SplitRegistryPath(path), expected) << path;
  // Refused are a hive that is not known, a longer word that merely begins with one, an empty
  // component between two backslashes, an empty path and a path without a hive.
  for (std::string_view path : {"HKCU\\X", "HKLMX", "HKLM\\\\X", "", "SYSTEM\\X"})
    EXPECT_EQ(SplitRegistryPath(path), std::nullopt) << path;
}

}  // namespace
}  // namespace winsys::detail
