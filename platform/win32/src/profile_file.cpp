// Parsing and editing INI text.
#include "profile_file.h"

#include <algorithm>
#include <cctype>

namespace win32::detail {
namespace {

// Only spaces and tabs count as blanks. The result is a view into the argument, so it lasts no
// longer than that text.
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Names of different length never match. The casts matter because `tolower` is undefined for a
// negative `char`, which bytes above 127 can be.
bool sameName(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

// Only the first LF decides: "a\nb\r\n" gives LF for new lines, while text without any LF keeps
// the CR LF default.
ProfileFile::ProfileFile(std::string_view text) : text_(text) {
  if (const auto end = text.find('\n'); end != std::string_view::npos && (end == 0 || text[end - 1] != '\r'))
    newline_ = "\n";
}

// The name and value in the result are views into `text_`, so an edit invalidates them. `next` is
// past `begin` for a valid start, which is what lets the scanning loops end.
ProfileFile::Line ProfileFile::lineAt(std::size_t begin) const {
  Line line;
  line.begin = begin;
  const std::size_t lineFeed = text_.find('\n', begin);
  line.next = lineFeed == std::string::npos ? text_.size() : lineFeed + 1;
  std::size_t end = lineFeed == std::string::npos ? text_.size() : lineFeed;
  if (end > begin && text_[end - 1] == '\r') --end;
  const std::string_view content = trimmed(std::string_view(text_).substr(begin, end - begin));
  line.blank = content.empty();
  if (content.empty() || content.front() == ';') return line;
  if (content.front() == '[') {
    line.kind = Kind::Section;
    // For "[abc]" the bracket is at 4, so 3 characters are taken. Without a ']' the count becomes
    // huge and `substr` cuts it at the end of the line, so "[abc" also names abc.
    line.name = trimmed(content.substr(1, content.find(']') - 1));
    return line;
  }
  const auto equals = content.find('=');
  // The first '=' splits the line, so "a=b=c" has the value "b=c". Without one, `substr` takes the
  // whole line as the name.
  line.name = trimmed(content.substr(0, equals));
  if (line.name.empty()) return line;  // "=value": no key to find it by
  line.kind = Kind::Entry;
  if (equals != std::string_view::npos) line.value = trimmed(content.substr(equals + 1));
  return line;
}

std::optional<ProfileFile::SectionRange> ProfileFile::findSection(std::string_view section) const {
  std::optional<SectionRange> range;
  for (std::size_t at = 0; at < text_.size();) {
    const Line line = lineAt(at);
    at = line.next;
    if (line.kind != Kind::Section) continue;
    // Tested before the name, so that any header closes the range, even one that repeats the same
    // name; repeated sections are not merged.
    if (range) {
      range->end = line.begin;
      return range;
    }
    if (sameName(line.name, section)) range = SectionRange{line.begin, line.next, text_.size()};
  }
  return range;
}

std::optional<ProfileFile::Line> ProfileFile::findKey(std::string_view section, std::string_view key) const {
  const auto range = findSection(section);
  if (!range) return std::nullopt;
  for (std::size_t at = range->body; at < range->end;) {
    const Line line = lineAt(at);
    if (line.kind == Kind::Entry && sameName(line.name, key)) return line;
    at = line.next;
  }
  return std::nullopt;
}

std::optional<std::string> ProfileFile::value(std::string_view section, std::string_view key) const {
  const auto line = findKey(section, key);
  if (!line) return std::nullopt;
  // Copied out, so the caller's value survives later edits of `text_`.
  return std::string(line->value);
}

// A name that heads several sections is listed once per header, in file order.
std::vector<std::string> ProfileFile::sections() const {
  std::vector<std::string> names;
  for (std::size_t at = 0; at < text_.size();) {
    const Line line = lineAt(at);
    if (line.kind == Kind::Section) names.emplace_back(line.name);
    at = line.next;
  }
  return names;
}

std::vector<std::string> ProfileFile::keys(std::string_view section) const {
  std::vector<std::string> names;
  if (const auto range = findSection(section)) {
    for (std::size_t at = range->body; at < range->end;) {
      const Line line = lineAt(at);
      if (line.kind == Kind::Entry) names.emplace_back(line.name);
      at = line.next;
    }
  }
  return names;
}

std::string ProfileFile::missingBreak() const {
  if (text_.empty() || text_.back() == '\n') return {};
  // A CR that ends the text belongs to the line break, so one LF after it completes it.
  return text_.back() == '\r' ? "\n" : newline_;
}

void ProfileFile::insertLines(std::size_t at, const std::string& lines) {
  if (at == text_.size()) {
    text_ += missingBreak();
    // Taken again because the added break moved the end: "a=1" grows from 3 to 5 bytes with CR LF,
    // and inserting at 3 would split the line from its break.
    at = text_.size();
  }
  text_.insert(at, lines);
}

void ProfileFile::set(std::string_view section, std::string_view key, std::string_view value) {
  if (const auto line = findKey(section, key)) {
    // The line keeps its own line end; its text becomes the key as written and the new value.
    std::size_t end = line->next;
    if (end > line->begin && text_[end - 1] == '\n') --end;
    if (end > line->begin && text_[end - 1] == '\r') --end;
    // The name is a view into `text_`, so the new line is built as a separate string before the
    // replacement changes those bytes.
    text_.replace(line->begin, end - line->begin, std::string(line->name) + "=" + std::string(value));
    return;
  }
  const std::string entry = std::string(key) + "=" + std::string(value) + newline_;
  const auto range = findSection(section);
  if (!range) {
    std::string lines;
    std::size_t lastLine = text_.size();
    for (std::size_t at = 0; at < text_.size(); at = lineAt(at).next) lastLine = at;
    // A blank line sets the new section apart unless the text is empty or already ends in a blank
    // line. `lastLine` equals the size only for empty text.
    if (lastLine < text_.size() && !lineAt(lastLine).blank) lines = newline_;
    insertLines(text_.size(), lines + "[" + std::string(section) + "]" + newline_ + entry);
    return;
  }
  // After the section's last non-blank line, so blank lines that separate sections stay between them.
  std::size_t at = range->body;
  for (std::size_t scan = range->body; scan < range->end;) {
    const Line line = lineAt(scan);
    // Comment lines are not blank, so the entry goes after them too. In "[a]\nx=1\n\n[b]\n" the
    // position moves from 4 to 8, ahead of the empty line; a section without such lines keeps the
    // position right after its header.
    if (!line.blank) at = line.next;
    scan = line.next;
  }
  insertLines(at, entry);
}

// Only the first match goes, so a later duplicate of the key in the section becomes the one that
// is found.
bool ProfileFile::removeKey(std::string_view section, std::string_view key) {
  const auto line = findKey(section, key);
  if (!line) return false;
  text_.erase(line->begin, line->next - line->begin);
  return true;
}

bool ProfileFile::removeSection(std::string_view section) {
  const auto range = findSection(section);
  if (!range) return false;
  // Takes the section's comments and blank lines along, up to the next header. A later section of
  // the same name stays and is found from then on.
  text_.erase(range->header, range->end - range->header);
  return true;
}

// The break is added to the returned copy only; empty text stays empty.
std::string ProfileFile::text() const { return text_ + missingBreak(); }

}  // namespace win32::detail
