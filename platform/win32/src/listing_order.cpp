#include "listing_order.h"

#include <algorithm>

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

}  // namespace

std::vector<std::uint32_t> ListingOrder(const std::string& names, const std::vector<std::uint32_t>& nameAt) {
  std::vector<Keyed> keyed(nameAt.size());
  for (std::uint32_t i = 0; i < keyed.size(); ++i) {
    const char* name = names.c_str() + nameAt[i];
    keyed[i].head = TakeEight(name);
    keyed[i].tail = TakeEight(name);
    keyed[i].index = i;
  }
  const auto listsBefore = [&](const Keyed& a, const Keyed& b) {
    if (a.head != b.head) return a.head < b.head;
    if (a.tail != b.tail) return a.tail < b.tail;
    // Equal so far: both are longer than sixteen bytes (a name holds no zero byte) or equal but for case.
    return ListsBefore(names.c_str() + nameAt[a.index], names.c_str() + nameAt[b.index]);
  };
  std::sort(keyed.begin(), keyed.end(), listsBefore);
  std::vector<std::uint32_t> order(keyed.size());
  for (std::size_t i = 0; i < keyed.size(); ++i) order[i] = keyed[i].index;
  return order;
}

}  // namespace win32::detail
