/*
 * Translates workbook cells into lines of UTF-8 text and back. Encoding writes a header with
 * version and file type, one line per non-empty cell in row-major order, and an END line with the
 * number of cells and a CRC-32 of everything before it. Decoding checks the start of the file,
 * then the END line and its checksum, then the number of lines, and only then parses header and
 * cells from front to back. The Take helpers remove what they recognise from the front of a view,
 * so their calls must follow the order of the fields. Faults leave as exceptions, without a partly
 * decoded result.
 */
#include "workbook_codec.h"

#include <QStringDecoder>
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

#include "crc32.h"

namespace spreadsheet {
namespace {

constexpr std::string_view kMagic = "WORKBOOK";
constexpr int kVersion = 1;
constexpr std::string_view kEnd = "END";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr char kHexDigits[] = "0123456789abcdef";

// ---- encoding -------------------------------------------------------------------------------

void AppendNumber(std::string& out, long long value) {
  // The longest value takes 20 characters with its sign, so the conversion cannot run out of room.
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void AppendHex(std::string& out, std::uint32_t value, int digits) {
  // Goes from the highest digit down and keeps leading zeros: 0x1f with four digits gives 001f.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHexDigits[(value >> shift) & 0xF];
}

// True for the UTF-16 unit at `i` that the file writes as an escape: the backslash, control
// characters, and a surrogate without its partner.
bool NeedsEscape(const char16_t* units, qsizetype n, qsizetype i) {
  const char16_t u = units[i];
  if (u == u'\\' || u < 0x20 || u == 0x7F) return true;
  // A lone surrogate has no UTF-8 form and would not survive without an escape. In D83D D83D DE00
  // the first unit is alone, while the second pairs with the third.
  if (QChar::isHighSurrogate(u)) return i + 1 >= n || !QChar::isLowSurrogate(units[i + 1]);
  if (QChar::isLowSurrogate(u)) return i == 0 || !QChar::isHighSurrogate(units[i - 1]);
  return false;
}

void AppendEscape(std::string& out, char16_t u) {
  switch (u) {
    case u'\\': out += "\\\\"; return;
    case u'\n': out += "\\n"; return;
    case u'\r': out += "\\r"; return;
    case u'\t': out += "\\t"; return;
    default:
      out += "\\u";
      AppendHex(out, u, 4);
  }
}

void AppendEscapedText(std::string& out, const QString& text) {
  const auto units = reinterpret_cast<const char16_t*>(text.utf16());
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n;) {
    const char16_t u = units[i];
    if (u >= 0x20 && u < 0x7F && u != u'\\') {  // plain ASCII, the usual case
      out += static_cast<char>(u);
      ++i;
    } else if (NeedsEscape(units, n, i)) {
      AppendEscape(out, u);
      ++i;
    } else {  // a run of other characters (whole surrogate pairs), encoded by Qt
      // The unit at `i` is at least 0x80 here, as the branches above took the rest. A high
      // surrogate that gets this far has its partner next, which the loop takes in, so a pair is
      // not split between two runs.
      qsizetype end = i + 1;
      while (end < n && units[end] >= 0x80 && !NeedsEscape(units, n, end)) ++end;
      const QByteArray utf8 = QStringView(units + i, end - i).toUtf8();
      out.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
      i = end;
    }
  }
}

// ---- decoding -------------------------------------------------------------------------------

[[noreturn]] void Fail(std::string reason) { throw FormatFault(reason); }
[[noreturn]] void FailAt(std::size_t line, const std::string& reason) {
  Fail("line " + std::to_string(line) + ": " + reason);
}

// A decimal number without sign or leading zero, at most nine digits; consumes it from `text`.
std::optional<std::int64_t> TakeNumber(std::string_view& text) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  // Nine digits keep the value below a billion, so neither the conversion nor a later cast to int
  // overflows. "0" passes and "07" does not; on failure `text` stays as it was.
  if (digits == 0 || digits > 9 || (digits > 1 && text[0] == '0')) return std::nullopt;
  std::int64_t value = 0;
  std::from_chars(text.data(), text.data() + digits, value);
  text.remove_prefix(digits);
  return value;
}

bool TakeChar(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Strict UTF-8 (no overlong forms, no encoded surrogates, nothing above U+10FFFF); a byte-order
// mark inside a text is a character like any other.
void AppendUtf8Run(QString& out, std::string_view run, std::size_t line) {
  if (run.empty()) return;
  if (std::all_of(run.begin(), run.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    out += QLatin1String(run.data(), static_cast<qsizetype>(run.size()));  // ASCII, the usual case
    return;
  }
  // Stateless makes a sequence cut off at the end of the run an error instead of something kept
  // for a next call; ConvertInitialBom keeps a leading byte-order mark in the text.
  QStringDecoder decoder(QStringConverter::Utf8,
                         QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
  // Qt decodes lazily, during the append, so hasError means something only after this line.
  out += decoder.decode(QByteArrayView(run.data(), static_cast<qsizetype>(run.size())));
  if (decoder.hasError()) FailAt(line, "the text is not valid UTF-8");
}

QString DecodeText(std::string_view text, std::size_t line) {
  QString out;
  out.reserve(static_cast<qsizetype>(text.size()));
  // Plain characters are not copied one by one: the run since `runStart` is appended whole when an
  // escape or the end is reached. The bytes a\nb, with a written escape, give the run "a", a line
  // feed and the run "b".
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Bytes from 0x80 up pass here unchecked; AppendUtf8Run judges them with their run.
    if (c != '\\' && (c >= 0x20 || c == '\t') && c != 0x7F) {  // a tab typed in an editor stands for itself
      ++i;
      continue;
    }
    AppendUtf8Run(out, text.substr(runStart, i - runStart), line);
    if (c != '\\') FailAt(line, "a control character must be written as an escape");
    if (i + 1 >= text.size()) FailAt(line, "the text ends inside an escape");
    const char e = text[i + 1];
    i += 2;
    switch (e) {
      case '\\': out += QChar(u'\\'); break;
      case 'n': out += QChar(u'\n'); break;
      case 'r': out += QChar(u'\r'); break;
      case 't': out += QChar(u'\t'); break;
      case 'u': {
        if (i + 4 > text.size()) FailAt(line, "\\u needs four hexadecimal digits");
        int unit = 0;
        for (int k = 0; k < 4; ++k) {
          const int v = HexValue(text[i + k]);
          if (v < 0) FailAt(line, "\\u needs four hexadecimal digits");
          // For the digits 00e9 the value goes 0, 0, 14, 233.
          unit = unit * 16 + v;
        }
        i += 4;
        // Taken without asking for a partner, which is how unpaired surrogates come back as they
        // were written.
        out += QChar(static_cast<char16_t>(unit));
        break;
      }
      default: FailAt(line, std::string("unknown escape \\") + e);
    }
    runStart = i;
  }
  AppendUtf8Run(out, text.substr(runStart), line);
  return out;
}

// Accepts lines ending in CR LF. The checksum is taken over the bytes as stored, so a file whose
// line breaks were converted no longer matches its old one.
std::string_view StripCarriageReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

struct EndLine {
  // Stays false for a bare END, which is accepted without comparing count or checksum.
  bool checked = false;
  std::int64_t count = 0;
  std::uint32_t crc = 0;
};

EndLine ParseEndLine(std::string_view line) {
  EndLine end;
  if (!line.starts_with(kEnd)) Fail("the file is incomplete: its last line is not the END line");
  line.remove_prefix(kEnd.size());
  if (line.empty()) return end;
  end.checked = true;
  const auto count = TakeChar(line, ' ') ? TakeNumber(line) : std::nullopt;
  // Exactly eight characters must remain, so the checksum built below fits into 32 bits.
  if (!count || !TakeChar(line, ' ') || line.size() != 8) Fail("the END line is damaged");
  for (char c : line) {
    // Lower-case digits only, as AppendHex writes them, whereas escapes in a text may use either
    // case.
    const auto digit = std::string_view(kHexDigits).find(c);
    if (digit == std::string_view::npos) Fail("the END line is damaged");
    end.crc = end.crc * 16 + static_cast<std::uint32_t>(digit);
  }
  end.count = *count;
  return end;
}

// Throws NotAWorkbook unless `bytes` (after a byte-order mark) begin with the magic and a space,
// or are a beginning of them: a file cut short inside its first word is still a damaged workbook.
void ExpectWorkbookStart(std::string_view bytes) {
  constexpr std::string_view kStart = "WORKBOOK ";
  static_assert(kStart.starts_with(kMagic));
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  // Shorter input gives a shorter head, so "WORKB" and even an empty file pass here and are
  // reported as incomplete later.
  const std::string_view head = bytes.substr(0, kStart.size());
  if (!kStart.starts_with(head)) throw NotAWorkbook();
}

short ParseHeader(std::string_view line) {
  if (!line.starts_with(kMagic) || line.size() == kMagic.size() || line[kMagic.size()] != ' ') {
    throw NotAWorkbook();
  }
  line.remove_prefix(kMagic.size() + 1);
  const auto version = TakeNumber(line);
  if (!version) Fail("the header line is damaged");
  // Judged before the rest of the line, so another version is named as such even if its header
  // goes on differently.
  if (*version != kVersion) Fail("unsupported workbook format version " + std::to_string(*version));
  if (!TakeChar(line, ' ')) Fail("the header line is damaged");
  const bool negative = TakeChar(line, '-');
  const auto magnitude = TakeNumber(line);
  // "-0" is refused, leaving one spelling for each file type; "WORKBOOK 1 -5" gives -5.
  if (!magnitude || !line.empty() || (negative && *magnitude == 0)) Fail("the header line is damaged");
  const std::int64_t type = negative ? -*magnitude : *magnitude;
  // Must come before the cast, which would silently change a value that does not fit a short.
  if (type < -32768 || type > 32767) Fail("the file type is out of range");
  return static_cast<short>(type);
}

}  // namespace

std::string EncodeWorkbook(const TF1Book::Cells& cells, short fileType) {
  // Points to the texts inside `cells`, which stays unchanged while the list is in use.
  std::vector<std::pair<std::uint32_t, const QString*>> sorted;
  sorted.reserve(cells.size());
  for (const auto& [key, text] : cells) {
    if (!text.isEmpty()) sorted.emplace_back(key, &text);
  }
  // The map's order is arbitrary; sorting makes equal contents give equal bytes.
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  std::string out;
  out.reserve(64 + sorted.size() * 16);
  out += kMagic;
  out += ' ';
  AppendNumber(out, kVersion);
  out += ' ';
  AppendNumber(out, fileType);
  out += '\n';
  for (const auto& [key, text] : sorted) {
    // Undoes cellKey: row 2, column 3 has the key 2 * 256 + 2 = 514, and 514 / 256 is 2 while 514
    // % 256 + 1 is 3.
    AppendNumber(out, key / TF1Book::kMaxColumn);
    out += ' ';
    AppendNumber(out, key % TF1Book::kMaxColumn + 1);
    out += ' ';
    AppendEscapedText(out, *text);
    out += '\n';
  }
  // Taken before END is appended, so it covers the header and the cell lines with their breaks,
  // the same bytes the decoder sums up.
  const std::uint32_t crc = Crc32(out);
  out += kEnd;
  out += ' ';
  AppendNumber(out, static_cast<long long>(sorted.size()));
  out += ' ';
  AppendHex(out, crc, 8);
  out += '\n';
  return out;
}

DecodedWorkbook DecodeWorkbook(std::string_view bytes) {
  ExpectWorkbookStart(bytes);
  if (bytes.empty() || bytes.back() != '\n') Fail("the file is incomplete: it does not end with a line break");
  std::size_t begin = bytes.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;

  // The END line comes first: it says whether the rest was damaged.
  const std::size_t lastBreak = bytes.size() - 1;
  // Searches from before the final break for the one that closes the line above END. In "WORKBOOK
  // 1 0\nEND\n" the breaks are at 12 and 16, so the END line starts at 13.
  const std::size_t previousBreak = lastBreak == 0 ? std::string_view::npos : bytes.rfind('\n', lastBreak - 1);
  const std::size_t endStart = previousBreak == std::string_view::npos ? begin : previousBreak + 1;
  if (endStart < begin) throw NotAWorkbook();
  const EndLine end = ParseEndLine(StripCarriageReturn(bytes.substr(endStart, lastBreak - endStart)));
  if (end.checked && Crc32(bytes.substr(0, endStart)) != end.crc) {
    Fail("checksum mismatch: the file was changed or damaged");
  }
  if (endStart == begin) throw NotAWorkbook();

  // Counted before anything is parsed, so a huge file costs no memory beyond its bytes.
  const auto lines = std::count(bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                                bytes.begin() + static_cast<std::ptrdiff_t>(endStart), '\n');
  // One of the lines is the header, hence the minus one.
  if (lines - 1 > TF1Book::kMaxCells) Fail("more than " + std::to_string(TF1Book::kMaxCells) + " cells");

  DecodedWorkbook result;
  std::size_t lineNumber = 0;
  std::int64_t cellLines = 0;
  for (std::size_t pos = begin; pos < endStart;) {
    // Finds a break each time, since the byte just before `endStart` is one.
    const std::size_t lineEnd = bytes.find('\n', pos);
    std::string_view line = StripCarriageReturn(bytes.substr(pos, lineEnd - pos));
    pos = lineEnd + 1;
    if (++lineNumber == 1) {
      result.fileType = ParseHeader(line);
      continue;
    }
    ++cellLines;
    const auto row = TakeNumber(line);
    // A missing row leaves `col` empty as well, so the test below covers both numbers.
    const auto col = row && TakeChar(line, ' ') ? TakeNumber(line) : std::nullopt;
    if (!col || !TakeChar(line, ' ')) FailAt(lineNumber, "expected <row> <column> <text>");
    if (!TF1Book::inRange(static_cast<int>(*row), static_cast<int>(*col))) {
      FailAt(lineNumber, "cell (" + std::to_string(*row) + ", " + std::to_string(*col) +
                             ") is outside rows 1-" + std::to_string(TF1Book::kMaxRow) + " and columns 1-" +
                             std::to_string(TF1Book::kMaxColumn));
    }
    // What is left of the line is the text, which may be empty or contain spaces of its own.
    QString text = DecodeText(line, lineNumber);
    const auto key = TF1Book::cellKey(static_cast<int>(*row), static_cast<int>(*col));
    if (result.cells.contains(key)) {
      FailAt(lineNumber, "cell (" + std::to_string(*row) + ", " + std::to_string(*col) + ") appears twice");
    }
    result.cells.emplace(key, std::move(text));
  }
  // Done only after the loop: while empty texts are still in the map, a second line for the same
  // cell is caught as a duplicate.
  std::erase_if(result.cells, [](const auto& cell) { return cell.second.isEmpty(); });
  // Compares with the lines read and not with the size of the map, as cells with an empty text
  // were counted but have just been removed.
  if (end.checked && end.count != cellLines) {
    Fail("the END line counts " + std::to_string(end.count) + " cells but the file holds " +
         std::to_string(cellLines));
  }
  return result;
}

}  // namespace spreadsheet
