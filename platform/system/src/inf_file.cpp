/*
 * Turns INF text into named sections of keyed lines and answers lookups on the result. Parse
 * refuses text that is too long or not plain text, joins continued physical lines, sorts them
 * under their section headers and splits each into a key and fields. Only then are %name% tokens
 * replaced from the Strings section, which may stand anywhere in the text. Because splitting comes
 * first, a comma or quote in a string's value cannot create another field.
 */
#include "winsys/inf_file.h"

#include <algorithm>

namespace winsys {
namespace {

// Folds ASCII letters alone, whatever the locale; other bytes must match exactly.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Text is split at the line feed, so a carriage return before it has to be trimmed as a blank.
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && Blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && Blank(text.back())) text.remove_suffix(1);
  return text;
}

// One physical line without its comment; `open` is set when a quote is left open.
std::string_view WithoutComment(std::string_view line) {
  // A semicolon inside quotes is kept: `a = "x;y" ; note` loses just the note. A doubled quote
  // flips the state twice and so changes nothing.
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    else if (line[i] == ';' && !quoted) return line.substr(0, i);
  }
  return line;
}

struct RawLine {
  std::string text;
  int number;
};

// Physical lines joined where a line ends in a backslash.
std::vector<RawLine> LogicalLines(std::string_view text) {
  std::vector<RawLine> lines;
  std::string pending;
  int pendingNumber = 0;
  int number = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    ++number;
    std::string_view line = Trim(WithoutComment(text.substr(start, end - start)));
    if (pending.empty()) pendingNumber = number;
    if (!line.empty() && line.back() == '\\') {
      pending.append(line.substr(0, line.size() - 1));
    } else {
      pending.append(line);
      // Blank lines are counted but not stored; Parse relies on this when it calls front() on each
      // line.
      if (!Trim(pending).empty()) lines.push_back({pending, pendingNumber});
      pending.clear();
    }
    if (end == text.size()) break;
    start = end + 1;
  }
  if (!Trim(pending).empty()) lines.push_back({pending, pendingNumber});
  return lines;
}

// Splits "key = a, "b, c"" into the key (when there is an "=" outside quotes) and the fields.
// Quoted parts keep their blanks; "" inside quotes is one quote.
void SplitLine(std::string_view text, InfLine& line) {
  std::vector<std::string> parts;
  std::string current;
  std::size_t keyEnd = std::string::npos;  // number of parts before the "="
  bool quoted = false;
  std::string blanks;  // blanks held back until something follows them
  bool started = false;
  auto finish = [&] {
    parts.push_back(current);
    current.clear();
    blanks.clear();
    started = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        current += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        current += c;
      }
      continue;
    }
    if (c == '"') {
      if (started) current += blanks;
      blanks.clear();
      quoted = started = true;
    } else if (c == '=' && keyEnd == std::string::npos) {
      finish();
      keyEnd = parts.size();
    } else if (c == ',') {
      finish();
    } else if (Blank(c)) {
      // Blanks before the first character are dropped, and those at the end are never added: "  a
      // b  " gives "a  b".
      if (started) blanks += c;
    } else {
      if (started) current += blanks;
      blanks.clear();
      current += c;
      started = true;
    }
  }
  finish();
  // A key needs exactly one part before the "=". "a = b=c" gives key a and field b=c, since a
  // later "=" is plain text; "a, b = c" has two parts there, so it gets no key and the fields a,
  // b, c.
  if (keyEnd == 1) {
    line.key = parts.front();
    line.fields.assign(parts.begin() + 1, parts.end());
  } else {
    line.fields = std::move(parts);
  }
  // A lone "" ends up without fields, while "Key =" keeps one empty field.
  if (line.fields.size() == 1 && line.fields.front().empty() && keyEnd == std::string::npos) line.fields.clear();
}

bool IsText(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up are negative and would fail the test below without
    // this cast.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 && c != '\t' && c != '\r' && c != '\n' && u != 0x1A;
  });
}

std::string Substitute(const std::string& text, const InfSection* strings) {
  if (!strings || text.find('%') == std::string::npos) return text;
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find('%', i);
    if (open == std::string::npos) break;
    const std::size_t close = text.find('%', open + 1);
    // An unpaired percent sign ends the search, and the rest is copied as written after the loop.
    if (close == std::string::npos) break;
    out.append(text, i, open - i);
    const std::string_view name(text.data() + open + 1, close - open - 1);
    // "%%" stands for one percent sign. With Size = 5, "%Size%%%" becomes "5%", while an unknown
    // name stays in place with its signs. Inserted text is not searched again.
    if (name.empty()) {
      out += '%';
    } else {
      const InfLine* found = nullptr;
      for (const auto& line : strings->lines)
        if (SameInfName(line.key, name)) {
          found = &line;
          break;
        }
      if (found) out += found->fields.empty() ? std::string() : found->fields.front();
      else out.append(text, open, close - open + 1);
    }
    i = close + 1;
  }
  out.append(text, i, std::string::npos);
  return out;
}

}  // namespace

bool SameInfName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Upper(x) == Upper(y); });
}

std::optional<InfFile> InfFile::Parse(std::string_view text, int* errorLine) {
  auto refuse = [&](int line) -> std::optional<InfFile> {
    if (errorLine) *errorLine = line;
    return std::nullopt;
  };
  if (text.size() > kMaxInfBytes || !IsText(text)) return refuse(0);
  // Left in place, the byte order mark would hide the "[" of a header on the first line.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  InfFile file;
  InfSection* current = nullptr;
  for (const auto& raw : LogicalLines(text)) {
    const std::string_view line = Trim(raw.text);
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      if (close == std::string_view::npos || close == 1) return refuse(raw.number);
      const std::string name(Trim(line.substr(1, close - 1)));
      auto found = std::find_if(file.sections_.begin(), file.sections_.end(),
                                [&](const InfSection& s) { return SameInfName(s.name, name); });
      if (found == file.sections_.end()) {
        file.sections_.push_back({name, {}});
        current = &file.sections_.back();
      } else {
        // A repeated header continues the earlier section, so its lines follow those already
        // there. `current` is set anew at each header because push_back may move the sections.
        current = &*found;
      }
      continue;
    }
    if (!current) return refuse(raw.number);
    InfLine parsed;
    parsed.number = raw.number;
    SplitLine(line, parsed);
    current->lines.push_back(std::move(parsed));
  }
  const InfSection* strings = file.section("Strings");
  if (strings) {
    const InfSection table = *strings;  // the substitution reads the values as written
    for (auto& section : file.sections_) {
      if (SameInfName(section.name, "Strings")) continue;
      for (auto& line : section.lines) {
        line.key = Substitute(line.key, &table);
        for (auto& field : line.fields) field = Substitute(field, &table);
      }
    }
  }
  return file;
}

// The pointer leads into this InfFile and is good only while the file lives and its sections stay
// unchanged.
const InfSection* InfFile::section(std::string_view name) const {
  for (const auto& section : sections_)
    if (SameInfName(section.name, name)) return &section;
  return nullptr;
}

std::string InfFile::actualSection(std::string_view name) const {
  // Order is preference: with both "Install.NTamd64" and "Install.NT" present, the first wins.
  // Without either, the name comes back as given, whether or not such a section exists.
  for (const char* decoration : {".NTamd64", ".NT"}) {
    const std::string decorated = std::string(name) + decoration;
    if (section(decorated)) return decorated;
  }
  return std::string(name);
}

std::string InfFile::value(std::string_view sectionName, std::string_view key) const {
  const InfSection* found = section(sectionName);
  if (!found) return {};
  // The first line with the key decides; a missing section, key or field gives the same empty
  // string.
  for (const auto& line : found->lines)
    if (SameInfName(line.key, key)) return line.fields.empty() ? std::string() : line.fields.front();
  return {};
}

}  // namespace winsys
