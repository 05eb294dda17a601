#include "listing_order.h"

#include <algorithm>
#include <array>
#include <utility>

#include "windows_path.h"

namespace win32::detail {
namespace {

struct Keyed {
  std::uint64_t head = 0, tail = 0;  // upper-cased bytes 0-7 and 8-15, big-endian, zeros past the end
  std::uint32_t index = 0;
};

// Reads up to eight upper-cased bytes of a NUL-ended name; `name` moves past them (never past the NUL).
std::uint64_t TakeEight(const char*& name) {
  std::uint64_t key = 0;
  for (int i = 0; i < 8; ++i) {
    key <<= 8;
    if (*name) key |= static_cast<unsigned char>(FoldCase(*name++));
  }
  return key;
}

// Digit 0 is the key's last byte, digit 15 its first.
unsigned ByteOf(const Keyed& keyed, int digit) {
  const std::uint64_t word = digit < 8 ? keyed.tail : keyed.head;
  return unsigned(word >> (8 * (digit % 8))) & 0xFF;
}

bool KeyLess(const Keyed& a, const Keyed& b) { return a.head != b.head ? a.head < b.head : a.tail < b.tail; }

// Sorts [begin, end) on the key bytes from `digit` down, in place: the counts of one byte split the
// range into buckets (a byte all names share splits nothing and is passed over), and each bucket is
// sorted the same way on the next byte. In place, because a second array as large as the names
// costs a large folder's search more in fresh pages than it saves.
void SortOnKeys(Keyed* begin, Keyed* end, int digit) {
  constexpr std::ptrdiff_t kFewEnoughToCompare = 32;
  for (; end - begin > 1 && digit >= 0; --digit) {
    if (end - begin < kFewEnoughToCompare) return std::sort(begin, end, KeyLess);
    std::array<std::size_t, 256> count{};
    for (const Keyed* k = begin; k != end; ++k) ++count[ByteOf(*k, digit)];
    if (count[ByteOf(*begin, digit)] == std::size_t(end - begin)) continue;
    std::array<std::size_t, 256> next{}, bucketEnd{};
    for (std::size_t b = 0, total = 0; b < 256; ++b) {
      next[b] = total;
      total += count[b];
      bucketEnd[b] = total;
    }
    // Each name goes straight to its bucket, taking the place of one that goes on to its own.
    for (unsigned b = 0; b < 256; ++b) {
      while (next[b] < bucketEnd[b]) {
        Keyed moving = begin[next[b]];
        for (unsigned to = ByteOf(moving, digit); to != b; to = ByteOf(moving, digit)) {
          std::swap(moving, begin[next[to]++]);
        }
        begin[next[b]++] = moving;
      }
    }
    for (std::size_t b = 0; b < 256; ++b) {
      if (count[b] > 1) SortOnKeys(begin + (bucketEnd[b] - count[b]), begin + bucketEnd[b], digit - 1);
    }
    return;
  }
}

}  // namespace

std::vector<std::uint32_t> ListingOrder(const std::string& names, const std::vector<std::uint32_t>& nameAt) {
  std::vector<Keyed> keyed(nameAt.size());
  for (std::uint32_t i = 0; i < keyed.size(); ++i) {
    const char* name = names.c_str() + nameAt[i];
    keyed[i].head = TakeEight(name);
    keyed[i].tail = TakeEight(name);
    keyed[i].index = i;
  }
  SortOnKeys(keyed.data(), keyed.data() + keyed.size(), 15);
  // Names with equal keys are both longer than sixteen bytes (a name holds no zero byte) or equal but
  // for case: they are compared whole.
  const auto listsBefore = [&](const Keyed& a, const Keyed& b) {
    return ListsBefore(names.c_str() + nameAt[a.index], names.c_str() + nameAt[b.index]);
  };
  const auto sameKey = [](const Keyed& a, const Keyed& b) { return a.head == b.head && a.tail == b.tail; };
  for (auto run = keyed.begin(); run != keyed.end();) {
    const auto end = std::find_if_not(run + 1, keyed.end(), [&](const Keyed& k) { return sameKey(k, *run); });
    if (end - run > 1) std::sort(run, end, listsBefore);
    run = end;
  }
  std::vector<std::uint32_t> order(keyed.size());
  for (std::size_t i = 0; i < keyed.size(); ++i) order[i] = keyed[i].index;
  return order;
}

}  // namespace win32::detail
