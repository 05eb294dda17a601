/*
 * Turns the registry tree into text and back. Encoding walks the tree depth first and counts the
 * key and value lines for the closing record. Decoding cuts the text into lines, splits each into
 * tokens and grows a new tree, with the latest key line as the target of the value lines after it.
 * Anything the decoder finds wrong leaves as a RegistryFormatError, so the caller never receives a
 * half-built tree. The two halves must change together: the decoder refuses spacing, escapes and
 * record kinds it does not know.
 */
#include "registry_codec.h"

#include <charconv>
#include <optional>
#include <vector>

#include "registry_path.h"
#include "winsys/utf16.h"

namespace winsys::detail {
namespace {

constexpr std::string_view kMagic = "norsuite registry";
// Written by the encoder and the only version the decoder accepts.
constexpr int kVersion = 1;
constexpr char kHexDigits[] = "0123456789ABCDEF";

// ---- encoding -------------------------------------------------------------------------------

void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // A raw control byte would be refused on reading, so it becomes an escape: 0x1B is written
        // as \x1B. The test uses the unsigned byte because a signed char would make UTF-8 bytes
        // from 0x80 up negative and escape them as well.
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\x";
          out += kHexDigits[byte >> 4];
          out += kHexDigits[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void AppendHexBytes(std::string& out, const std::vector<std::uint8_t>& bytes) {
  // No bytes means no separating space either, since the reader refuses a space with no token
  // after it.
  if (bytes.empty()) return;
  out += ' ';
  for (std::uint8_t byte : bytes) {
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0xF];
  }
}

// The text of a string value when its bytes are exactly what RegistryValue::String would make.
std::optional<std::string> ExactString(const RegistryValue& value) {
  // The text is built back into a value and compared, so data that would change on the way through
  // is written in another form. Unpaired surrogates are turned away because UTF-8 cannot carry
  // them.
  const auto text = value.asString();
  if (!text || !IsValidUtf16(*text) || RegistryValue::String(*text, value.type) != value) return std::nullopt;
  return Utf16ToUtf8(*text);
}

// Works like ExactString, for a list: a single item that is not valid UTF-16 turns the whole value
// away.
std::optional<std::vector<std::string>> ExactMultiString(const RegistryValue& value) {
  const auto items = value.asMultiString();
  if (!items || RegistryValue::MultiString(*items) != value) return std::nullopt;
  std::vector<std::string> texts;
  for (const auto& item : *items) {
    if (!IsValidUtf16(item)) return std::nullopt;
    texts.push_back(Utf16ToUtf8(item));
  }
  return texts;
}

// Tries the readable forms first and falls back to raw, which keeps any type and bytes. A string
// type whose data fails its exactness test therefore still survives a save and load unchanged.
void AppendValue(std::string& out, const NamedValue& named) {
  const RegistryValue& value = named.value;
  out += "value ";
  AppendQuoted(out, named.name);
  if ((value.type == kRegSz || value.type == kRegExpandSz) && ExactString(value)) {
    out += value.type == kRegSz ? " sz " : " expand_sz ";
    AppendQuoted(out, *ExactString(value));
  } else if (auto items = value.type == kRegMultiSz ? ExactMultiString(value) : std::nullopt) {
    out += " multi_sz";
    for (const auto& item : *items) {
      out += ' ';
      AppendQuoted(out, item);
    }
  } else if (auto number = value.asDword()) {
    out += " dword 0x";
    // Takes four bits at a time from the top, giving eight digits with leading zeros: 31 becomes
    // 0000001F.
    for (int shift = 28; shift >= 0; shift -= 4) out += kHexDigits[(*number >> shift) & 0xF];
  } else if (value.type == kRegBinary) {
    out += " binary";
    AppendHexBytes(out, value.data);
  } else {
    out += " raw ";
    // The largest 32-bit type, 4294967295, has ten digits, so 16 characters are enough.
    char buffer[16];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value.type).ptr);
    AppendHexBytes(out, value.data);
  }
  out += '\n';
}

// `path` holds the names from the hive down to this key and is shared by the whole recursion, so
// each call pops what it pushed. It points at names inside the tree, which must not change
// meanwhile. `keys` and `values` add up over all hives.
void AppendKey(std::string& out, const KeyNode& key, std::vector<const std::string*>& path, std::size_t& keys,
               std::size_t& values) {
  path.push_back(&key.name);
  out += "key";
  for (const std::string* name : path) {
    out += ' ';
    AppendQuoted(out, *name);
  }
  out += '\n';
  ++keys;
  // Values have to come before the subkeys: on reading, a value goes to the last key line, which
  // after the recursion would be a descendant.
  for (const auto& [folded, named] : key.values) {
    AppendValue(out, named);
    ++values;
  }
  for (const auto& [folded, subkey] : key.subkeys) AppendKey(out, *subkey, path, keys, values);
  path.pop_back();
}

// ---- decoding -------------------------------------------------------------------------------

struct Token {
  // Keeps text apart from keywords: a quoted "key" at the start of a line is not a record kind.
  bool quoted = false;
  std::string text;
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Splits one line into tokens and puts its line number on errors. It views the line without
// copying and does not rewind, so tokens() gives the tokens once.
class LineReader {
 public:
  LineReader(std::string_view line, std::size_t number) : line_(line), number_(number) {}

  [[noreturn]] void fail(const std::string& reason) const { throw RegistryFormatError(number_, reason); }

  std::vector<Token> tokens() {
    std::vector<Token> result;
    while (at_ < line_.size()) {
      // One space stands between tokens and none before the first. With a leading or doubled
      // space, bare() starts on a space, finds an empty token and fails.
      if (!result.empty()) {
        if (line_[at_] != ' ') fail("tokens must be separated by one space");
        ++at_;
      }
      result.push_back(line_[at_] == '"' ? quoted() : bare());
    }
    return result;
  }

 private:
  Token bare() {
    const std::size_t start = at_;
    while (at_ < line_.size() && line_[at_] != ' ') {
      if (line_[at_] == '"') fail("stray quote");
      ++at_;
    }
    if (at_ == start) fail("tokens must be separated by one space");
    return {false, std::string(line_.substr(start, at_ - start))};
  }

  Token quoted() {
    Token token{true, {}};
    ++at_;
    while (true) {
      if (at_ >= line_.size()) fail("unterminated quoted text");
      const char c = line_[at_++];
      if (c == '"') break;
      // Control characters must come as escapes; the cast keeps UTF-8 bytes, negative where char
      // is signed, from being caught here.
      if (static_cast<unsigned char>(c) < 0x20) fail("control character in quoted text");
      if (c != '\\') {
        token.text += c;
        continue;
      }
      if (at_ >= line_.size()) fail("unterminated escape");
      const char e = line_[at_++];
      switch (e) {
        case '\\': token.text += '\\'; break;
        case '"': token.text += '"'; break;
        case 'n': token.text += '\n'; break;
        case 'r': token.text += '\r'; break;
        case 't': token.text += '\t'; break;
        case 'x': {
          // The length is checked before either digit is read. For \x1B the byte becomes 1 * 16 +
          // 11 = 27.
          if (at_ + 2 > line_.size() || HexValue(line_[at_]) < 0 || HexValue(line_[at_ + 1]) < 0)
            fail("bad \\x escape");
          token.text += static_cast<char>(HexValue(line_[at_]) * 16 + HexValue(line_[at_ + 1]));
          at_ += 2;
          break;
        }
        default: fail("unknown escape");
      }
    }
    // Checked only once the escapes are resolved, since \xHH can complete or break a sequence:
    // \xC3\xA9 is valid, \xC3 alone is not.
    if (!IsValidUtf8(token.text)) fail("quoted text is not UTF-8");
    return token;
  }

  std::string_view line_;
  std::size_t number_;
  std::size_t at_ = 0;
};

// Reads one text once: the position, line number and counts run on and are not reset. The text is
// only viewed and must outlive the decoder.
class Decoder {
 public:
  explicit Decoder(std::string_view text) : text_(text) {}

  std::unique_ptr<KeyNode> run() {
    auto root = std::make_unique<KeyNode>();
    // Comes before the first nextLine so that a foreign file without line breaks is called foreign
    // rather than cut short.
    if (text_.substr(0, kMagic.size()) != kMagic) fail(1, "not a registry file of this suite");
    nextLine();
    expectHeader();
    // The key that value lines go to, null until the first key line. Nodes are held by unique_ptr,
    // so adding further keys does not move the one it points at.
    KeyNode* current = nullptr;
    while (nextLine()) {
      LineReader reader(line_, lineNumber_);
      auto tokens = reader.tokens();
      if (tokens.empty()) reader.fail("empty line");
      const Token& head = tokens.front();
      if (head.quoted) reader.fail("a record starts with its kind");
      if (head.text == "key") {
        current = addKey(*root, tokens, reader);
        ++keys_;
      } else if (head.text == "value") {
        if (!current) reader.fail("value before any key");
        addValue(*current, tokens, reader);
        ++values_;
      } else if (head.text == "end") {
        checkEnd(tokens, reader);
        // The end record must be the last line, so anything after it fails the whole read.
        if (nextLine()) fail(lineNumber_, "text after the end line");
        return root;
      } else {
        reader.fail("unknown record '" + head.text + "'");
      }
    }
    fail(lineNumber_, "the end line is missing (file cut short?)");
  }

 private:
  [[noreturn]] static void fail(std::size_t line, const std::string& reason) { throw RegistryFormatError(line, reason); }

  bool nextLine() {
    if (at_ >= text_.size()) return false;
    const std::size_t end = text_.find('\n', at_);
    // Gives false only at the very end of the text; leftover characters without a line break count
    // as a cut-off line. A carriage return is not stripped, so a file with CRLF line ends already
    // fails at the version number.
    if (end == std::string_view::npos) fail(lineNumber_ + 1, "the last line has no line break (file cut short?)");
    line_ = text_.substr(at_, end - at_);
    at_ = end + 1;
    ++lineNumber_;
    return true;
  }

  void expectHeader() {
    // Asks for the space and at least one character after it, so the version text below is never
    // empty.
    if (line_.substr(0, kMagic.size()) != kMagic || line_.size() <= kMagic.size() + 1 || line_[kMagic.size()] != ' ')
      fail(1, "not a registry file of this suite");
    int version = 0;
    const std::string_view number = line_.substr(kMagic.size() + 1);
    auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), version);
    // The number must use up the rest of the line: "1x" parses as 1 but leaves the x and is
    // refused.
    if (ec != std::errc() || ptr != number.data() + number.size()) fail(1, "bad version number");
    if (version != kVersion) fail(1, "version " + std::string(number) + " is not supported");
  }

  // Walks down from the root by folded name: each name but the last must already be there and the
  // last must be new. For "HKLM" "SOFTWARE" the first is looked up and the second added. The
  // returned node belongs to the tree.
  static KeyNode* addKey(KeyNode& root, const std::vector<Token>& tokens, LineReader& reader) {
    if (tokens.size() < 2) reader.fail("key without a name");
    if (!IsHiveName(tokens[1].text)) reader.fail("unknown hive '" + tokens[1].text + "'");
    KeyNode* node = &root;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
      const Token& name = tokens[i];
      if (!name.quoted) reader.fail("key names are quoted");
      // A backslash separates names in a path, so a key with one in its name could not be reached.
      // The length limit is the one SplitRegistryPath applies.
      if (name.text.empty() || name.text.find('\\') != std::string::npos || name.text.size() > 255)
        reader.fail("bad key name");
      const std::string folded = FoldName(name.text);
      auto found = node->subkeys.find(folded);
      if (i + 1 < tokens.size()) {
        if (found == node->subkeys.end()) reader.fail("key before its parent");
        node = found->second.get();
        continue;
      }
      if (found != node->subkeys.end()) reader.fail("key listed twice");
      auto key = std::make_unique<KeyNode>();
      key->name = name.text;
      node = node->subkeys.emplace(folded, std::move(key)).first->second.get();
    }
    return node;
  }

  // `from` is where the hex token would stand. With no token there the result is empty, matching
  // AppendHexBytes, which writes nothing for empty data.
  static std::vector<std::uint8_t> HexBytes(const std::vector<Token>& tokens, std::size_t from, LineReader& reader) {
    std::vector<std::uint8_t> bytes;
    if (tokens.size() == from) return bytes;
    if (tokens.size() != from + 1 || tokens[from].quoted) reader.fail("bytes are one run of hex digits");
    const std::string& hex = tokens[from].text;
    if (hex.size() % 2 != 0) reader.fail("odd number of hex digits");
    for (std::size_t i = 0; i < hex.size(); i += 2) {
      const int high = HexValue(hex[i]);
      const int low = HexValue(hex[i + 1]);
      if (high < 0 || low < 0) reader.fail("bad hex digit");
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
  }

  static std::uint32_t Number(const Token& token, int base, LineReader& reader) {
    std::string_view text = token.text;
    if (base == 16) {
      if (text.substr(0, 2) != "0x") reader.fail("hex number without 0x");
      text.remove_prefix(2);
    }
    std::uint32_t number = 0;
    // from_chars does not take the 0x prefix, hence its removal above. It reports values beyond 32
    // bits, such as 0x100000000, as an error instead of wrapping.
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), number, base);
    if (token.quoted || text.empty() || ec != std::errc() || ptr != text.data() + text.size())
      reader.fail("bad number '" + token.text + "'");
    return number;
  }

  static void addValue(KeyNode& key, const std::vector<Token>& tokens, LineReader& reader) {
    if (tokens.size() < 3 || !tokens[1].quoted || tokens[2].quoted) reader.fail("value needs a quoted name and a type");
    const std::string& kind = tokens[2].text;
    RegistryValue value;
    // The check runs only when a kind asks for its text, so the other kinds may have a different
    // number of tokens.
    const auto single = [&]() -> const Token& {
      if (tokens.size() != 4 || !tokens[3].quoted) reader.fail(kind + " takes one quoted text");
      return tokens[3];
    };
    if (kind == "sz" || kind == "expand_sz") {
      value = RegistryValue::String(Utf8ToUtf16(single().text), kind == "sz" ? kRegSz : kRegExpandSz);
    } else if (kind == "multi_sz") {
      std::vector<std::u16string> items;
      for (std::size_t i = 3; i < tokens.size(); ++i) {
        // An empty string marks the end of a multi-string, so an empty item would cut the list
        // short. Having no items at all is allowed.
        if (!tokens[i].quoted || tokens[i].text.empty()) reader.fail("multi_sz takes non-empty quoted texts");
        items.push_back(Utf8ToUtf16(tokens[i].text));
      }
      value = RegistryValue::MultiString(items);
    } else if (kind == "dword") {
      if (tokens.size() != 4) reader.fail("dword takes one number");
      value = RegistryValue::Dword(Number(tokens[3], 16, reader));
    } else if (kind == "binary") {
      value = RegistryValue::Binary(HexBytes(tokens, 3, reader));
    } else if (kind == "raw") {
      if (tokens.size() < 4) reader.fail("raw takes a type number");
      // The type is decimal and the bytes follow it: "raw 2 4100" gives type 2 with the bytes 41
      // 00.
      value.type = Number(tokens[3], 10, reader);
      value.data = HexBytes(tokens, 4, reader);
    } else {
      reader.fail("unknown value type '" + kind + "'");
    }
    const std::string folded = FoldName(tokens[1].text);
    // Names differing only in ASCII case count as the same value; without this check emplace would
    // silently keep the first.
    if (key.values.count(folded)) reader.fail("value listed twice");
    key.values.emplace(folded, NamedValue{tokens[1].text, std::move(value)});
  }

  void checkEnd(const std::vector<Token>& tokens, LineReader& reader) const {
    if (tokens.size() != 3) reader.fail("end takes two counts");
    // The counts reveal whole lines that were lost or repeated, which the checks on single lines
    // can miss.
    if (Number(tokens[1], 10, reader) != keys_ || Number(tokens[2], 10, reader) != values_)
      reader.fail("the counts do not match the records (file damaged?)");
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::string_view line_;
  std::size_t lineNumber_ = 0;
  std::size_t keys_ = 0;
  std::size_t values_ = 0;
};

}  // namespace

RegistryFormatError::RegistryFormatError(std::size_t line, const std::string& reason)
    : std::runtime_error("line " + std::to_string(line) + ": " + reason), line_(line) {}

// The root itself gets no line; only the hives below it and their contents are written.
std::string EncodeRegistry(const KeyNode& root) {
  std::string out(kMagic);
  out += ' ';
  out += std::to_string(kVersion);
  out += '\n';
  std::size_t keys = 0;
  std::size_t values = 0;
  std::vector<const std::string*> path;
  for (const auto& [folded, hive] : root.subkeys) AppendKey(out, *hive, path, keys, values);
  out += "end " + std::to_string(keys) + ' ' + std::to_string(values) + '\n';
  return out;
}

std::unique_ptr<KeyNode> DecodeRegistry(std::string_view text) { return Decoder(text).run(); }

}  // namespace winsys::detail
