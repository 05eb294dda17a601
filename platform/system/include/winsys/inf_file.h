// An INF file as the setup calls read it: sections of lines, each line an optional key and its fields.
//
// The text is split into lines; a line ending in a backslash goes on with the next one; ";" starts a
// comment outside double quotes; inside quotes "" is one quote. "[Name]" opens a section (names ignore
// case; a second section of the same name adds its lines to the first). "key = a, b" gives the key and
// two fields; a line without "=" has no key. "%name%" in keys and fields is replaced from the
// [Strings] section (an unknown name stays as it is, "%%" is one "%"). Whatever is not text, a line
// outside any section, an unterminated section name and a file over kMaxInfBytes are refused.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winsys {

constexpr std::size_t kMaxInfBytes = 4u << 20;

struct InfLine {
  std::string key;                  // empty when the line has none
  std::vector<std::string> fields;  // the values right of "=" (or of the whole line)
  int number = 0;                   // the file's line number it starts on, from 1
};

struct InfSection {
  std::string name;  // as first written
  std::vector<InfLine> lines;
};

class InfFile {
 public:
  // nullopt with `errorLine` (0 when the whole file is at fault) for a text that is refused.
  static std::optional<InfFile> Parse(std::string_view text, int* errorLine = nullptr);

  const InfSection* section(std::string_view name) const;
  const std::vector<InfSection>& sections() const { return sections_; }
  // `name` decorated for this platform (".NTamd64", then ".NT") where the file has that section.
  std::string actualSection(std::string_view name) const;
  // The first field of the first line with `key` in `section`; empty when there is none.
  std::string value(std::string_view section, std::string_view key) const;

 private:
  std::vector<InfSection> sections_;
};

// True when the two names are equal without regard to ASCII case.
bool SameInfName(std::string_view a, std::string_view b);

}  // namespace winsys
