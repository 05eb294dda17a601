// The texts the panes show and sort by: sizes in kilobytes and in bytes, kilobytes or megabytes,
// drive type names, and the order of list items. None depends on the locale.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <string>

namespace norvalis {

struct TListItem;

// size div 1024 and " KB", a size from 1 to 1,023 counting as 1,024; empty for a folder
// (attribute bit 0x10). A negative size (a peer's bad number) shows as 0 KB.
std::string KilobyteText(std::int64_t size, std::uint32_t attributes);

// Empty for a negative count; below 1,024 the number and " Byte(s)"; below 1,048,576 the
// kilobytes and " KByte"; else the megabytes and " MByte", both with three significant digits in
// the general number format ("1.5", "954", "1.02E+03").
std::string SizeText(std::int64_t bytes);

// `value` with `digits` significant digits: plain while its integer part has at most `digits`
// digits (and it is at least 0.00001), else a mantissa and "E", a sign and at least two exponent
// digits. No trailing zeros, '.' as separator.
std::string GeneralNumberText(double value, int digits);

// "Unknown", "=======", "Floppy Disk", "Local Drive", "Network Drive", "CD-Rom Drive", "RAM-Disk"
// for drive types 0 to 6; "Unknown" for any other.
std::string DriveTypeText(std::int64_t type);
// The drive type itself for 0 to 6, else 0 (unknown): an index into the drive-type pictures.
int DriveTypeImage(std::int64_t type);

// -1 when `a` comes first, 1 when `b` does, 0 when equal, on sub-item `k`: for the sizes (k = 0)
// the shorter text first; then the texts byte by byte; then the upper-cased captions byte by byte.
// A missing sub-item reads as empty.
int CompareListItems(const TListItem& a, const TListItem& b, int k);

// What CompareListItems looks at, taken once per item for sorting many.
struct ListSortKey {
  QByteArray text;
  QByteArray caption;  // upper-cased
  bool shorterFirst = false;
};
ListSortKey SortKeyOf(const TListItem& item, int k);
int CompareSortKeys(const ListSortKey& a, const ListSortKey& b);

}  // namespace norvalis
