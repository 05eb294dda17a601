/*
 * Makes the texts of a file pane and puts its items in order. FolderItems turns raw directory
 * entries into list items and adds a sort key for each, and Take hands them over sorted.
 * ListSortKeys flattens the compared texts into one byte buffer, so sorting does not touch the
 * strings of the items. SortOrder and CompareListItems use the same keys, so their results agree.
 */
#include "norvalis/pane_texts.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <numeric>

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

// How many distinct texts a FolderItems shares at most.
constexpr std::size_t kSharedTexts = 4096;
// The sub-item a new listing is sorted by: "dir" or "file".
constexpr int kKindItem = 2;

// Appends `text` in UTF-8, upper-cased when asked; plain ASCII goes straight across.
void AppendUtf8(std::string& bytes, const QString& text, bool upper) {
  const std::size_t start = bytes.size();
  const auto length = static_cast<std::size_t>(text.size());
  // One byte for each UTF-16 unit is enough only while the text is ASCII. The first other unit
  // drops what was written and converts the whole text anew.
  bytes.resize(start + length);
  const auto* in = text.utf16();
  char* out = bytes.data() + start;
  for (std::size_t i = 0; i < length; ++i) {
    const char16_t unit = static_cast<char16_t>(in[i]);
    if (unit >= 0x80) {
      bytes.resize(start);
      const QByteArray utf8 = (upper ? text.toUpper() : text).toUtf8();
      bytes.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
      return;
    }
    out[i] = static_cast<char>(upper && unit >= u'a' && unit <= u'z' ? unit - (u'a' - u'A') : unit);
  }
}

// Meant for the digits after a decimal point: "50" becomes "5" and "00" becomes empty. On a whole
// number it would change the value.
void TrimZeros(std::string& digits) {
  const auto last = digits.find_last_not_of('0');
  digits.erase(last == std::string::npos ? 0 : last + 1);
}

}  // namespace

std::string KilobyteText(std::int64_t size, std::uint32_t attributes) {
  if (attributes & kDirectoryBit) return {};
  if (size < 0) size = 0;
  // Small files count as a full kilobyte, so only an empty one shows 0 KB. Larger sizes are cut,
  // not rounded: 2047 bytes give 1 KB.
  if (size >= 1 && size < kKilobyte) size = kKilobyte;
  return std::to_string(size / kKilobyte) + " KB";
}

// Writes a number with at most the given significant digits and no trailing zeros, as a plain
// decimal or, when too large or too small for that, with an exponent. With 3 digits 1.5 gives
// "1.5", 0.05 gives "0.05" and 1234567 gives "1.23E+06". Infinity and NaN give an empty text.
std::string GeneralNumberText(double value, int digits) {
  if (!std::isfinite(value)) return {};
  // Rounded to `digits` significant digits first; the exponent is that of the rounded value.
  char buffer[64];
  const auto done = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific, digits - 1);
  const std::string scientific(buffer, done.ptr);  // "d.ddde+XX"
  const auto e = scientific.find('e');
  std::string mantissa = scientific.substr(0, e);
  const int exponent = std::atoi(scientific.c_str() + e + 1);
  std::string significant;
  for (char c : mantissa)
    if (c != '.') significant += c;
  const std::string sign = value < 0 ? "-" : "";
  if (value == 0) return "0";
  // Rounding can raise the exponent: 999.6 with 3 digits becomes 1.00e+03 and is written "1E+03".
  // An exponent below digits also guarantees that the cut between integer and fraction falls
  // inside the significant digits.
  if (exponent < digits && std::fabs(value) >= 0.00001) {
    std::string integer, fraction;
    if (exponent >= 0) {
      integer = significant.substr(0, static_cast<std::size_t>(exponent) + 1);
      fraction = significant.substr(static_cast<std::size_t>(exponent) + 1);
    } else {
      integer = "0";
      // For 0.05 the exponent is -2 and the digits are 500: one zero goes in front, giving 0500,
      // which is trimmed to 05.
      fraction = std::string(static_cast<std::size_t>(-exponent - 1), '0') + significant;
    }
    TrimZeros(fraction);
    return sign + integer + (fraction.empty() ? "" : "." + fraction);
  }
  std::string fraction = significant.substr(1);
  TrimZeros(fraction);
  std::string exponentDigits(std::abs(exponent) < 10 ? 1 : 0, '0');  // at least two digits
  exponentDigits += std::to_string(std::abs(exponent));
  return sign + significant.substr(0, 1) + (fraction.empty() ? "" : "." + fraction) + "E" + (exponent < 0 ? "-" : "+") +
         exponentDigits;
}

std::string SizeText(std::int64_t bytes) {
  if (bytes < 0) return {};
  if (bytes < kKilobyte) return std::to_string(bytes) + " Byte(s)";
  if (bytes < kMegabyte) return GeneralNumberText(static_cast<double>(bytes) / kKilobyte, kSizeDigits) + " KByte";
  return GeneralNumberText(static_cast<double>(bytes) / kMegabyte, kSizeDigits) + " MByte";
}

std::string DriveTypeText(std::int64_t type) { return kDriveTypeNames[static_cast<std::size_t>(DriveTypeImage(type))]; }

// Gives an index that fits the name table for any input: -1 and 7 both become 0, so DriveTypeText
// can use the result without a check.
int DriveTypeImage(std::int64_t type) {
  return type >= 0 && type < static_cast<std::int64_t>(kDriveTypeNames.size()) ? static_cast<int>(type) : 0;
}

ListSortKeys::ListSortKeys(int k, std::size_t items) : k_(k) {
  keys_.reserve(items);
  bytes_.reserve(items * 24);
}

void ListSortKeys::Add(const TListItem& item) {
  Key key{};
  // The key stores offsets and lengths, not pointers, because bytes_ may move in memory as it
  // grows.
  key.text = bytes_.size();
  // An item without sub-item k, or a negative k, gets an empty text, which leaves the order to the
  // caption.
  if (k_ >= 0 && k_ < item.SubItems.size()) AppendUtf8(bytes_, item.SubItems[k_], false);
  key.textLength = bytes_.size() - key.text;
  key.caption = bytes_.size();
  // The caption is upper-cased so that names compare without regard to case.
  AppendUtf8(bytes_, item.Caption, true);
  key.captionLength = bytes_.size() - key.caption;
  keys_.push_back(key);
}

int ListSortKeys::Compare(std::size_t a, std::size_t b) const {
  const Key& x = keys_[a];
  const Key& y = keys_[b];
  // For sub-item 0, the size, a shorter text comes first. This gives numeric order without
  // parsing: "9 KB" comes before "10 KB", although '9' sorts after '1'. The empty size of a folder
  // comes before them all.
  if (k_ == 0 && x.textLength != y.textLength) return x.textLength < y.textLength ? -1 : 1;
  if (const int byText = Sign(Text(x.text, x.textLength).compare(Text(y.text, y.textLength))); byText != 0) return byText;
  return Sign(Text(x.caption, x.captionLength).compare(Text(y.caption, y.captionLength)));
}

int CompareListItems(const TListItem& a, const TListItem& b, int k) {
  ListSortKeys keys(k, 2);
  keys.Add(a);
  keys.Add(b);
  return keys.Compare(0, 1);
}

// Returns, for each position, the index of the item that belongs there, which is what
// TListView::Reorder takes. Equal keys keep the order in which they were added.
std::vector<int> ListSortKeys::Order() const {
  std::vector<int> order(keys_.size());
  std::iota(order.begin(), order.end(), 0);
  const auto before = [this](int a, int b) { return Compare(static_cast<std::size_t>(a), static_cast<std::size_t>(b)) < 0; };
  // A listing often comes in order already: that costs one pass.
  if (!std::is_sorted(order.begin(), order.end(), before)) std::stable_sort(order.begin(), order.end(), before);
  return order;
}

std::vector<int> SortOrder(std::span<const TListItem> items, int k) {
  ListSortKeys keys(k, items.size());
  for (const TListItem& item : items) keys.Add(item);
  return keys.Order();
}

FolderItems::FolderItems(const std::string& folder) : folder_(QString::fromStdString(folder)), keys_(kKindItem, 0) {}

FolderItems::~FolderItems() = default;

// Returns a QString for the text, reusing an earlier one where possible, so that equal sizes and
// times share one buffer. The caller passes a separate last for each kind of text, since
// alternating sizes and times would spoil the shortcut. Once the table is full, new texts are
// still converted but no longer remembered.
QString FolderItems::Shared(std::string_view text, LastText& last) {
  // Neighbours in a listing often have the same size or time: no lookup for those.
  if (text == last.text) return last.shared;
  if (const auto found = shared_.find(text); found != shared_.end()) {
    last.shared = found->second;
  } else {
    last.shared = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // Bounded: a listing whose texts all differ gains nothing from more.
    if (shared_.size() < kSharedTexts) shared_.emplace(text, last.shared);
  }
  last.text.assign(text);
  return last.shared;
}

void FolderItems::Add(std::string_view name, std::int64_t size, std::uint32_t attributes, std::string_view time) {
  const bool folder = attributes & kDirectoryBit;
  if (folder && (name == "." || name == "..")) return;
  TListItem item;
  item.Caption = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  item.ImageIndex = folder ? 0 : 1;
  item.SubItems.reserve(4);
  // The order of these four matters: size is sub-item 0, which Compare treats specially, and the
  // kind must stay at kKindItem.
  item.SubItems.append(Shared(KilobyteText(size, attributes), lastSize_));
  item.SubItems.append(Shared(time, lastTime_));
  item.SubItems.append(folder ? folderKind_ : fileKind_);
  // No separator is put between folder and name, so the folder text has to end with one.
  item.SubItems.append(folder_ + item.Caption);
  // The key is built before the item is moved away on the next line. Key i always belongs to
  // items_[i].
  keys_.Add(item);
  items_.push_back(std::move(item));
  total_ += std::max<std::int64_t>(size, 0);
}

// Hands over the items sorted by kind and then by name. Items and keys are both emptied, which
// keeps their indexes in step if more items are added.
std::vector<TListItem> FolderItems::Take() {
  const std::vector<int> order = keys_.Order();
  keys_ = ListSortKeys(kKindItem, 0);
  if (std::is_sorted(order.begin(), order.end())) return std::move(items_);
  std::vector<TListItem> sorted;
  sorted.reserve(items_.size());
  for (int from : order) sorted.push_back(std::move(items_[static_cast<std::size_t>(from)]));
  items_.clear();
  return sorted;
}

}  // namespace norvalis
