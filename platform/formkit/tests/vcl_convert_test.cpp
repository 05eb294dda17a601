// Text-number conversions of the form library: what they accept, what raises, and how reals show.
#include "formkit/vcl_convert.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <limits>

#include "formkit/canvas.h"
#include "formkit/vcl_colors.h"

namespace {

using formkit::EConvertError;

TEST(VclConvert, StrToIntTakesBlanksSignAndDigitsOnly) {
  const struct {
    const char* text;
    std::int32_t value;
  } good[] = {{"0", 0},           {"150", 150},   {"  42", 42},   {"\t7", 7},
              {"+5", 5},          {"-3", -3},     {"007", 7},     {"2147483647", 2147483647},
              {"-2147483648", std::numeric_limits<std::int32_t>::min()}};
  // Blanks and tabs may lead but not trail, and leading zeros do not change the base: "007" is 7.
  for (const auto& c : good) EXPECT_EQ(formkit::StrToInt(QString::fromUtf8(c.text)), c.value) << c.text;

  // 2147483648 and -2147483649 are each one past the 32-bit range and raise instead of wrapping
  // round.
  const char* const bad[] = {"",    " ",       "150.5", "1e3",  "42 ",  "+-5", "- 5",
                             "0x1F", "$1F",    "abc",   "2147483648", "-2147483649", "99999999999999999999",
                             "١٢"};  // Arabic-Indic digits are not ASCII digits
  for (const char* text : bad) EXPECT_THROW(formkit::StrToInt(QString::fromUtf8(text)), EConvertError) << text;
}

TEST(VclConvert, StrToFloatTakesFiniteDecimalsOnly) {
  const struct {
    const char* text;
    double value;
  } good[] = {{"0", 0},      {"1.5", 1.5},       {" -2.25", -2.25}, {"+.5", 0.5},
              {"3.", 3},     {"1e300", 1e300},   {"2E-3", 0.002},   {"150", 150}};
  // Compared exactly: the result has to be the same double that the compiler makes of the literal.
  // Digits may be missing on one side of the point, as in "+.5" and "3.".
  for (const auto& c : good) EXPECT_EQ(formkit::StrToFloat(QString::fromUtf8(c.text)), c.value) << c.text;

  // "1e400" is well formed but too large for a double, so it raises and does not become infinity.
  // A lone point, or an exponent without digits, is no number.
  const char* const bad[] = {"", ".", "-", "nan", "NaN", "inf", "-Infinity", "0x10", "1e", "1e+", "1,5",
                             "1.5 ", "1..5", "e5", "1e400", "--1"};
  for (const char* text : bad) EXPECT_THROW(formkit::StrToFloat(QString::fromUtf8(text)), EConvertError) << text;
}

TEST(VclConvert, ConversionErrorQuotesTheText) {
  try {
    formkit::StrToInt(QStringLiteral("150.5"));
    // Reached only if nothing was thrown.
    FAIL();
  } catch (const EConvertError& error) {
    EXPECT_STREQ(error.what(), "'150.5' is not a valid integer value");
  }
}

TEST(VclConvert, FloatToStrShowsFifteenDigitsWithoutTrailingZeros) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{1.5, "1.5"},        {2, "2"},          {-30, "-30"},          {145 * 0.01, "1.45"},
               {0.1 + 0.2, "0.3"},  {0, "0"},          {-0.0, "0"},           {1.0 / 3, "0.333333333333333"},
               {0.00001, "0.00001"}, {1.5e-7, "1.5E-7"}, {1e20, "1E20"},      {123456789012345, "123456789012345"},
               {1e15, "1E15"},      {-780, "-780"},    {0.37, "0.37"},        {99.99, "99.99"}};
  // Fifteen significant digits hide the rounding error of 0.1 + 0.2. 123456789012345 has fifteen
  // digits and shows in full, while 1e15 would need sixteen and turns to "1E15". Small values stay
  // plain at 0.00001 and use an exponent at 1.5e-7; negative zero loses its sign.
  for (const auto& c : cases) EXPECT_EQ(formkit::FloatToStr(c.value), c.text) << c.text;
  EXPECT_EQ(formkit::IntToStr(-2147483648LL), "-2147483648");
  EXPECT_EQ(formkit::IntToStr(226), "226");
}

TEST(VclConvert, ConversionsIgnoreTheLocale) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // Copied at once, because a later setlocale call may overwrite the string that the pointer
  // refers to.
  const std::string saved = previous ? previous : "C";
  // A locale with a decimal comma, when the machine has one; the C locale otherwise.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) std::setlocale(LC_ALL, "C");
  EXPECT_EQ(formkit::StrToFloat(QStringLiteral("1.25")), 1.25);
  EXPECT_EQ(formkit::FloatToStr(1.25), "1.25");
  // The locale belongs to the whole process, so it is put back for the tests that follow.
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(VclColors, ColoursAreTheirTColorValues) {
  EXPECT_EQ(formkit::FromTColor(formkit::clBlack), QColor(0, 0, 0));
  EXPECT_EQ(formkit::FromTColor(formkit::clBtnFace), QColor(240, 240, 240));
  // The lowest byte is red and the third one blue: DA is 218, 25 is 37 and 1D is 29.
  EXPECT_EQ(formkit::FromTColor(0x001D25DA), QColor(218, 37, 29));
}

}  // namespace
