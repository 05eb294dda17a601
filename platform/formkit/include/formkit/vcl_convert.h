// The form library's conversions between numbers and text. They never depend on the locale: the
// decimal separator is always '.', digits are ASCII.
#pragma once

#include <QString>
#include <cstdint>
#include <stdexcept>

namespace formkit {

// A text that is not a number of the asked kind. The message quotes the text.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A 32-bit decimal integer: optional leading blanks (spaces, tabs), an optional sign, then digits
// to the end of the text. Anything else, the empty text or a value outside 32 bits raises.
std::int32_t StrToInt(const QString& text);
// A finite decimal number: optional leading blanks, an optional sign, digits with at most one '.',
// an optional exponent ("e" or "E", a sign, digits). "nan", "inf", hexadecimal, the empty text and
// values beyond the range of a double raise.
double StrToFloat(const QString& text);

QString IntToStr(std::int64_t value);
// General format: at most 15 significant digits, no trailing zeros, '.' as separator; plain digits
// from 0.00001 up to below 10^15, otherwise a mantissa and "E" with the exponent ("1.5E-7", "1E20").
// 145 x 0.01 shows as "1.45", 2 as "2", -30 as "-30".
QString FloatToStr(double value);

}  // namespace formkit
