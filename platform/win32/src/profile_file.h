// An INI file held as its lines, so an edit keeps comments, unknown lines and their order.
//
// Reading follows the profile calls: section and key names ignore case, the first section and key
// of a name win, a line without '=' inside a section is a key with an empty value, lines before the
// first section belong to none, and ';' starts a comment line.
#pragma once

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

  // The file's text: every line kept with its own line end, so lines the edits did not touch stay
  // byte for byte; new lines end as the first line did (CR LF for a new file), and so does a last
  // line that had no line break.
  std::string text() const;

 private:
  enum class Kind { Other, Section, Entry };
  struct Line {
    std::string text;   // without its line end
    std::string end;    // as read: "\n" or "\r\n"; empty for new lines and a last line without one
    Kind kind = Kind::Other;
    std::string name;   // section or key name
    std::string value;  // entries only
  };
  static Line parse(std::string text);
  // Index of the section's header line, and one past its last line.
  std::optional<std::pair<std::size_t, std::size_t>> findSection(std::string_view section) const;
  std::optional<std::size_t> findKey(std::string_view section, std::string_view key) const;

  std::vector<Line> lines_;
  std::string newline_ = "\r\n";
};

}  // namespace win32::detail
