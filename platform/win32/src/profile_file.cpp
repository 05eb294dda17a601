// Parsing and editing INI text.
#include "profile_file.h"

#include <algorithm>
#include <cctype>

namespace win32::detail {
namespace {

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool sameName(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

ProfileFile::ProfileFile(std::string_view text) {
  if (const auto end = text.find('\n'); end != std::string_view::npos && (end == 0 || text[end - 1] != '\r'))
    newline_ = "\n";
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    std::string_view lineEnd = end == std::string_view::npos ? "" : "\n";
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
      lineEnd = end == std::string_view::npos ? "" : "\r\n";
    }
    lines_.push_back(parse(std::string(line)));
    lines_.back().end = lineEnd;
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
}

ProfileFile::Line ProfileFile::parse(std::string text) {
  Line line;
  line.text = std::move(text);
  const std::string_view content = trimmed(line.text);
  if (content.empty() || content.front() == ';') return line;
  if (content.front() == '[') {
    const std::string_view inside = content.substr(1, content.find(']') - 1);
    line.kind = Kind::Section;
    line.name = trimmed(inside);
    return line;
  }
  const auto equals = content.find('=');
  line.name = trimmed(content.substr(0, equals));
  if (line.name.empty()) return line;  // "=value": no key to find it by
  line.kind = Kind::Entry;
  if (equals != std::string_view::npos) line.value = trimmed(content.substr(equals + 1));
  return line;
}

std::optional<std::pair<std::size_t, std::size_t>> ProfileFile::findSection(std::string_view section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind != Kind::Section || !sameName(lines_[i].name, section)) continue;
    std::size_t end = i + 1;
    while (end < lines_.size() && lines_[end].kind != Kind::Section) ++end;
    return std::pair{i, end};
  }
  return std::nullopt;
}

std::optional<std::size_t> ProfileFile::findKey(std::string_view section, std::string_view key) const {
  const auto range = findSection(section);
  if (!range) return std::nullopt;
  for (std::size_t i = range->first + 1; i < range->second; ++i)
    if (lines_[i].kind == Kind::Entry && sameName(lines_[i].name, key)) return i;
  return std::nullopt;
}

std::optional<std::string> ProfileFile::value(std::string_view section, std::string_view key) const {
  const auto index = findKey(section, key);
  if (!index) return std::nullopt;
  return lines_[*index].value;
}

std::vector<std::string> ProfileFile::sections() const {
  std::vector<std::string> names;
  for (const Line& line : lines_)
    if (line.kind == Kind::Section) names.push_back(line.name);
  return names;
}

std::vector<std::string> ProfileFile::keys(std::string_view section) const {
  std::vector<std::string> names;
  if (const auto range = findSection(section))
    for (std::size_t i = range->first + 1; i < range->second; ++i)
      if (lines_[i].kind == Kind::Entry) names.push_back(lines_[i].name);
  return names;
}

void ProfileFile::set(std::string_view section, std::string_view key, std::string_view value) {
  if (const auto index = findKey(section, key)) {
    Line& line = lines_[*index];
    std::string end = std::move(line.end);
    line = parse(line.name + "=" + std::string(value));
    line.end = std::move(end);
    return;
  }
  const auto range = findSection(section);
  if (!range) {
    if (!lines_.empty() && !trimmed(lines_.back().text).empty()) lines_.push_back(parse(""));
    lines_.push_back(parse("[" + std::string(section) + "]"));
    lines_.push_back(parse(std::string(key) + "=" + std::string(value)));
    return;
  }
  // After the section's last non-blank line, so blank lines that separate sections stay between them.
  std::size_t at = range->second;
  while (at > range->first + 1 && trimmed(lines_[at - 1].text).empty()) --at;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), parse(std::string(key) + "=" + std::string(value)));
}

bool ProfileFile::removeKey(std::string_view section, std::string_view key) {
  const auto index = findKey(section, key);
  if (!index) return false;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*index));
  return true;
}

bool ProfileFile::removeSection(std::string_view section) {
  const auto range = findSection(section);
  if (!range) return false;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(range->first),
               lines_.begin() + static_cast<std::ptrdiff_t>(range->second));
  return true;
}

std::string ProfileFile::text() const {
  std::string text;
  for (const Line& line : lines_) {
    text += line.text;
    // A line of its own that ends in CR keeps it only before CR LF.
    text += !line.end.empty() ? line.end : line.text.ends_with('\r') ? "\r\n" : newline_;
  }
  return text;
}

}  // namespace win32::detail
