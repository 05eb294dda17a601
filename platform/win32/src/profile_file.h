// An INI file held as its text, so an edit keeps comments, unknown lines, their order and their line
// ends byte for byte. Lines are found by scanning the text each time: a large or hostile file costs
// its own bytes and a pass over them, never a record per line.
//
// Reading follows the profile calls: section and key names ignore case, the first section and key
// of a name win, a line without '=' inside a section is a key with an empty value, lines before the
// first section belong to none, and ';' starts a comment line. A line ends at LF; one CR before it
// (or at the end of the file) is not part of the line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win32::detail {

class ProfileFile {
 public:
  ProfileFile() = default;
  explicit ProfileFile(std::string_view text);

  // The value as written (surrounding blanks removed), or nothing when the key is missing.
  std::optional<std::string> value(std::string_view section, std::string_view key) const;
  std::vector<std::string> sections() const;
  std::vector<std::string> keys(std::string_view section) const;

  void set(std::string_view section, std::string_view key, std::string_view value);
  // False when there was nothing to remove.
  bool removeKey(std::string_view section, std::string_view key);
  bool removeSection(std::string_view section);

  // The file's text, ended by a line break: new lines end as the first line did (CR LF for a new
  // file).
  std::string text() const;

 private:
  enum class Kind { Other, Section, Entry };
  struct Line {
    std::size_t begin = 0;  // first byte
    std::size_t next = 0;   // first byte of the next line (past the line end)
    Kind kind = Kind::Other;
    bool blank = true;       // nothing but blanks
    std::string_view name;   // section or key name
    std::string_view value;  // entries only
  };
  // The line that starts at `begin` (< text_.size()).
  Line lineAt(std::size_t begin) const;
  struct SectionRange {
    std::size_t header;  // the header line's first byte
    std::size_t body;    // the first byte after the header line
    std::size_t end;     // the next section's header, or the end of the text
  };
  std::optional<SectionRange> findSection(std::string_view section) const;
  std::optional<Line> findKey(std::string_view section, std::string_view key) const;
  // Inserts whole lines at `at` (a line's first byte or the end); a last line without a line
  // break gets one first.
  void insertLines(std::size_t at, const std::string& lines);
  // The line break that ends the text's last line when it has none ("" when it has one).
  std::string missingBreak() const;

  std::string text_;
  std::string newline_ = "\r\n";
};

}  // namespace win32::detail
