/*
 * Turns sizes, numbers and drive types into the texts the panes show, and orders list items by
 * such texts. SizeText picks a unit and leaves the digits to GeneralNumberText, while KilobyteText
 * works in whole numbers. Comparing two items first reduces each to a ListSortKey, and
 * CompareSortKeys then works on the keys alone. Nothing here keeps state between calls.
 */
#include "norvalis/pane_texts.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "norvalis/list_view.h"

namespace norvalis {
namespace {

constexpr std::uint32_t kDirectoryBit = 0x10;
constexpr std::int64_t kKilobyte = 1024;
constexpr std::int64_t kMegabyte = 1024 * 1024;
constexpr int kSizeDigits = 3;

constexpr std::array<const char*, 7> kDriveTypeNames = {"Unknown",       "=======",      "Floppy Disk", "Local Drive",
                                                        "Network Drive", "CD-Rom Drive", "RAM-Disk"};

int Sign(int comparison) { return comparison < 0 ? -1 : (comparison > 0 ? 1 : 0); }

QByteArray SubItem(const TListItem& item, int k) {
  return k >= 0 && k < item.SubItems.size() ? item.SubItems[k].toUtf8() : QByteArray();
}

// Meant for fraction digits only: an integer part such as "100" would lose its value. Text that is
// empty or all zeros becomes empty, which callers read as "no decimal point".
void TrimZeros(std::string& digits) {
  const auto last = digits.find_last_not_of('0');
  digits.erase(last == std::string::npos ? 0 : last + 1);
}

}  // namespace

std::string KilobyteText(std::int64_t size, std::uint32_t attributes) {
  if (attributes & kDirectoryBit) return {};
  if (size < 0) size = 0;
  // Keeps a small non-empty file from showing as 0 KB; above that the division truncates, so 1,536
  // bytes show as 1 KB.
  if (size >= 1 && size < kKilobyte) size = kKilobyte;
  return std::to_string(size / kKilobyte) + " KB";
}

std::string GeneralNumberText(double value, int digits) {
  if (!std::isfinite(value)) return {};
  // Rounded to `digits` significant digits first; the exponent is that of the rounded value.
  char buffer[64];
  // Rounding before the notation is chosen matters at the edge: 999.9 with 3 digits becomes
  // 1.00e+03, so its exponent is 3 and the result "1E+03".
  const auto done = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific, digits - 1);
  const std::string scientific(buffer, done.ptr);  // "d.ddde+XX"
  const auto e = scientific.find('e');
  std::string mantissa = scientific.substr(0, e);
  const int exponent = std::atoi(scientific.c_str() + e + 1);
  std::string significant;
  for (char c : mantissa)
    if (c != '.') significant += c;
  const std::string sign = value < 0 ? "-" : "";
  // Zero would fail the lower bound below and come out as "0E+00".
  if (value == 0) return "0";
  // An exponent below `digits` also keeps both substr calls within the significant digits.
  if (exponent < digits && std::fabs(value) >= 0.00001) {
    std::string integer, fraction;
    if (exponent >= 0) {
      integer = significant.substr(0, static_cast<std::size_t>(exponent) + 1);
      fraction = significant.substr(static_cast<std::size_t>(exponent) + 1);
    } else {
      integer = "0";
      // For 0.05 the digits are "500" and the exponent -2, so one zero goes in front: "0500",
      // trimmed to "0.05".
      fraction = std::string(static_cast<std::size_t>(-exponent - 1), '0') + significant;
    }
    TrimZeros(fraction);
    return sign + integer + (fraction.empty() ? "" : "." + fraction);
  }
  std::string fraction = significant.substr(1);
  TrimZeros(fraction);
  std::string exponentDigits = std::to_string(std::abs(exponent));
  if (exponentDigits.size() < 2) exponentDigits.insert(0, "0");
  return sign + significant.substr(0, 1) + (fraction.empty() ? "" : "." + fraction) + "E" + (exponent < 0 ? "-" : "+") +
         exponentDigits;
}

std::string SizeText(std::int64_t bytes) {
  if (bytes < 0) return {};
  if (bytes < kKilobyte) return std::to_string(bytes) + " Byte(s)";
  // The unit follows the unrounded byte count, so 1,048,575 gives "1.02E+03 KByte", not "1 MByte".
  if (bytes < kMegabyte) return GeneralNumberText(static_cast<double>(bytes) / kKilobyte, kSizeDigits) + " KByte";
  return GeneralNumberText(static_cast<double>(bytes) / kMegabyte, kSizeDigits) + " MByte";
}

std::string DriveTypeText(std::int64_t type) { return kDriveTypeNames[static_cast<std::size_t>(DriveTypeImage(type))]; }

int DriveTypeImage(std::int64_t type) {
  return type >= 0 && type < static_cast<std::int64_t>(kDriveTypeNames.size()) ? static_cast<int>(type) : 0;
}

ListSortKey SortKeyOf(const TListItem& item, int k) { return {SubItem(item, k), item.Caption.toUpper().toUtf8(), k == 0}; }

int CompareSortKeys(const ListSortKey& a, const ListSortKey& b) {
  // Byte order alone would put "10 KB" before "9 KB". Only `a` is asked, so both keys must come
  // from the same `k`.
  if (a.shorterFirst && a.text.size() != b.text.size()) return a.text.size() < b.text.size() ? -1 : 1;
  if (const int byText = Sign(a.text.compare(b.text)); byText != 0) return byText;
  return Sign(a.caption.compare(b.caption));
}

int CompareListItems(const TListItem& a, const TListItem& b, int k) {
  return CompareSortKeys(SortKeyOf(a, k), SortKeyOf(b, k));
}

}  // namespace norvalis
