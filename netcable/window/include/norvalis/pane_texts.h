// The texts the panes show and sort by: sizes in kilobytes and in bytes, kilobytes or megabytes,
// drive type names, the order of list items, and the items of a folder listing. None depends on
// the locale.
#pragma once

#include <QString>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "norvalis/list_view.h"
#include "norvalis/listing_batch.h"

namespace norvalis {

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

// What CompareListItems looks at, taken once per item for sorting many: sub-item `k` and the
// upper-cased caption of each item in UTF-8, side by side in one buffer.
class ListSortKeys {
 public:
  ListSortKeys(int k, std::size_t items);
  void Add(const TListItem& item);
  // CompareListItems of the items added as `a` and `b` (counted from 0).
  int Compare(std::size_t a, std::size_t b) const;
  // The order of the items added, ties kept in place: position i takes the item added as order[i].
  std::vector<int> Order() const;

 private:
  struct Key {
    std::size_t text, textLength, caption, captionLength;
  };
  std::string_view Text(std::size_t at, std::size_t length) const { return std::string_view(bytes_).substr(at, length); }

  int k_;
  std::string bytes_;
  std::vector<Key> keys_;
};

// The order CompareListItems gives `items` on sub-item `k`, ties kept in place: position i takes
// the item at order[i].
std::vector<int> SortOrder(std::span<const TListItem> items, int k);

// The items a folder pane shows for a listing's entries: a folder with picture 0, a file with
// picture 1; as sub-items KilobyteText, the time, "dir" or "file" and the full path. "." and ".." are
// left out. Texts many items have alike (sizes, times, the two kinds) are made once and shared.
class FolderItems {
 public:
  // `folder` ends with a backslash.
  explicit FolderItems(const std::string& folder);
  ~FolderItems();
  void Add(std::string_view name, std::int64_t size, std::uint32_t attributes, std::string_view time);
  void Add(const ListingEntry& entry) { Add(entry.name, entry.size, entry.attributes, entry.time); }
  // The sum of the sizes of what was added (a negative size counts 0).
  std::int64_t totalBytes() const { return total_; }
  // The items as a new listing shows them: sorted as CompareListItems orders them on the kind
  // (sub-item 2), so folders first, then by caption.
  std::vector<TListItem> Take();

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  struct LastText {
    std::string text;
    QString shared;
  };
  QString Shared(std::string_view text, LastText& last);

  const QString folder_;
  const QString folderKind_ = QStringLiteral("dir");
  const QString fileKind_ = QStringLiteral("file");
  std::vector<TListItem> items_;
  ListSortKeys keys_;
  std::int64_t total_ = 0;
  std::unordered_map<std::string, QString, TextHash, std::equal_to<>> shared_;
  LastText lastSize_, lastTime_;
};

}  // namespace norvalis
