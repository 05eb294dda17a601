// INI profiles as the profile calls read and edit them: any text parses; a file written back
// unedited is the same bytes (with a line break at the end) and reads the same; an edit changes
// the one key it names and nothing else.
#include <algorithm>
#include <cctype>
#include <map>
#include <utility>

#include "profile_file.h"
#include "profile_sample.h"
#include "support/fuzz_target.h"

using win32::detail::ProfileFile;

namespace {

using Values = std::map<std::pair<std::string, std::string>, std::optional<std::string>>;

// Every key the file lists, as the calls read it (the first section and key of a name win).
Values ReadAll(const ProfileFile& profile) {
  Values values;
  for (const std::string& section : profile.sections()) {
    for (const std::string& key : profile.keys(section)) values[{section, key}] = profile.value(section, key);
  }
  return values;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return std::tolower(x & 0xFF) == std::tolower(y & 0xFF); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ProfileFile profile(std::string_view(reinterpret_cast<const char*>(data), size));
  const Values before = ReadAll(profile);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (text.empty() || text.back() == '\n') fuzz::Check(profile.text() == text, "the text written back is not the file");
  fuzz::Check(ReadAll(ProfileFile(profile.text())) == before, "the text written back reads differently");

  const auto sections = profile.sections();
  if (sections.empty()) return 0;
  const std::string& section = sections.front();
  profile.set(section, "FuzzKey", "set by the fuzzer");
  fuzz::Check(profile.value(section, "FuzzKey") == "set by the fuzzer", "a key set is not read back");
  for (const auto& [name, value] : before) {
    if (!EqualsIgnoringCase(name.first, section) || !EqualsIgnoringCase(name.second, "FuzzKey"))
      fuzz::Check(profile.value(name.first, name.second) == value, "setting one key changed another");
  }
  // Removing takes the first key of the name; a second one the file had is what remains.
  std::size_t named = 0;
  for (const std::string& key : profile.keys(section)) named += EqualsIgnoringCase(key, "FuzzKey") ? 1 : 0;
  fuzz::Check(profile.removeKey(section, "FuzzKey") && (named > 1 || !profile.value(section, "FuzzKey")),
              "a key removed stays");
  profile.removeSection(section);
  return 0;
}

namespace fuzz {

// The files of the profile tests.
std::vector<std::string> Seeds() {
  return {
      std::string(kWindowsRulesProfile),
      "[Application]\nSystemSuspend=2\nReadOnly=0\n\n[Other]\nName=value with = sign",
      "[A]\nx=1\r\r\ny=2\r\n[B]\nz=3\r\r",
      "[]\n=\n[x]]\n  ;\n\t[ y ]\tz = 1 \r",
  };
}

}  // namespace fuzz
