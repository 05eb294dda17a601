/*
 * Converts between text and numbers under fixed rules that do not depend on the locale. Parsing
 * takes the same steps for both kinds: reduce to ASCII, strip leading blanks and one sign, check
 * the grammar, then let from_chars do the arithmetic; whatever fails a step throws EConvertError
 * with the original text. Floating point values are written from 15 significant digits.
 */
#include "formkit/vcl_convert.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

namespace formkit {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void Refuse(const QString& text, const char* kind) {
  throw EConvertError("'" + text.toStdString() + "' is not a valid " + kind + " value");
}

// The text as ASCII, or nothing when it holds another character (which no number may hold).
bool ToAscii(const QString& text, std::string& ascii) {
  ascii.clear();
  ascii.reserve(static_cast<std::size_t>(text.size()));
  for (const QChar c : text) {
    if (c.unicode() > 0x7F) return false;
    ascii.push_back(static_cast<char>(c.unicode()));
  }
  return true;
}

// Skips leading blanks and a '+' (which from_chars does not take); '-' stays for from_chars.
std::string_view Unsigned(std::string_view s, bool& negative) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  // Only one sign is taken: "--5" leaves "-5", which the callers' digit checks refuse.
  negative = !s.empty() && s.front() == '-';
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  return s;
}

std::size_t Digits(std::string_view s, std::size_t at) {
  std::size_t n = 0;
  while (at + n < s.size() && IsDigit(s[at + n])) ++n;
  return n;
}

// digits [ '.' digits ] [ ('e' | 'E') [sign] digits ], at least one digit before the exponent.
bool IsDecimal(std::string_view s) {
  // "1.5e-3" moves at from 1 past the fraction to 3, past the sign to 5 and past the last digit to
  // 6, the length. "1." and ".5" pass; "." and "1e" do not.
  std::size_t at = Digits(s, 0);
  std::size_t mantissaDigits = at;
  if (at < s.size() && s[at] == '.') {
    const std::size_t fraction = Digits(s, at + 1);
    mantissaDigits += fraction;
    at += 1 + fraction;
  }
  if (mantissaDigits == 0) return false;
  if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
    ++at;
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
    const std::size_t exponent = Digits(s, at);
    if (exponent == 0) return false;
    at += exponent;
  }
  return at == s.size();
}

}  // namespace

std::int32_t StrToInt(const QString& text) {
  std::string ascii;
  if (!ToAscii(text, ascii)) Refuse(text, "integer");
  bool negative = false;
  const std::string_view digits = Unsigned(ascii, negative);
  // Trailing blanks are refused here, as is an empty remainder.
  if (digits.empty() || Digits(digits, 0) != digits.size()) Refuse(text, "integer");
  // Parsed with its sign so that -2147483648 fits.
  const std::string number = (negative ? "-" : "") + std::string(digits);
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // Digits alone can still overflow: 2147483648 ends here.
  if (error != std::errc() || end != number.data() + number.size()) Refuse(text, "integer");
  return value;
}

double StrToFloat(const QString& text) {
  std::string ascii;
  if (!ToAscii(text, ascii)) Refuse(text, "floating point");
  bool negative = false;
  const std::string_view number = Unsigned(ascii, negative);
  // Checked first because from_chars would also take "inf" and "nan".
  if (!IsDecimal(number)) Refuse(text, "floating point");
  double value = 0;
  const auto [end, error] =
      std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
  if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) {
    Refuse(text, "floating point");
  }
  return negative ? -value : value;
}

QString IntToStr(std::int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
}

QString FloatToStr(double value) {
  if (std::isnan(value)) return QStringLiteral("NAN");
  if (std::isinf(value)) return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
  // Negative zero equals 0 too, so it loses its sign.
  if (value == 0) return QStringLiteral("0");
  constexpr int kSignificant = 15;
  // d.dddddddddddddde±x: the 15 significant digits, rounded, and the decimal exponent.
  char buffer[40];
  // The precision counts digits after the point, hence one less than 15. Reading the exponent
  // after rounding matters: 999999999999999.9 becomes 1.00000000000000e+15 and so prints as 1E15.
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific, kSignificant - 1);
  const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = scientific.find('e');
  std::string digits;
  for (char c : scientific.substr(0, e)) {
    if (IsDigit(c)) digits.push_back(c);
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());

  std::string text = value < 0 ? "-" : "";
  // 0.00001 has exponent -5 and stays plain; 0.000001 becomes 1E-6.
  if (exponent < -5 || exponent >= kSignificant) {
    text += digits.substr(0, 1);
    if (digits.size() > 1) text += "." + digits.substr(1);
    text += "E" + std::to_string(exponent);
  } else if (exponent < 0) {
    // For 0.00012 the exponent is -4 and digits is "12", so three zeros go between the point and
    // the digits.
    text += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else {
    // 123.45 has digits "12345" and exponent 2, so three stand before the point; 1500 has "15" and
    // exponent 3, so two zeros fill it up.
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= whole) {
      text += digits + std::string(whole - digits.size(), '0');
    } else {
      text += digits.substr(0, whole) + "." + digits.substr(whole);
    }
  }
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace formkit
