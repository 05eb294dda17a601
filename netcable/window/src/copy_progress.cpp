/*
 * Fits 64-bit copy totals into the int range of a progress bar and shortens long file names for
 * display. The scale made for a total must also be used for its positions, so that both are
 * shifted alike.
 */
#include "norvalis/copy_progress.h"

#include <QString>
#include <algorithm>
#include <climits>

namespace norvalis {
namespace {

constexpr std::size_t kLongestWhole = 30;
constexpr std::size_t kHeadCharacters = 3;
constexpr std::size_t kTailCharacters = 27;

}  // namespace

// Halves the total until it fits an int: 4294967296 needs a shift of 2 and gives a maximum of
// 1073741824. A total of 0 gives 1, because Qt shows a range of 0 to 0 as a busy bar.
BarScale ScaleBar(std::uint64_t total) {
  BarScale scale;
  while ((total >> scale.shift) > static_cast<std::uint64_t>(INT_MAX)) ++scale.shift;
  scale.maximum = std::max(1, static_cast<int>(total >> scale.shift));
  return scale;
}

// A value beyond the total stops at the end of the bar, since Qt ignores a position outside the
// range.
int BarPosition(std::uint64_t value, const BarScale& scale) {
  const std::uint64_t scaled = value >> scale.shift;
  return static_cast<int>(std::min<std::uint64_t>(scaled, static_cast<std::uint64_t>(scale.maximum)));
}

// Counts whole code points, so a multi-byte character is not cut. A name of 40 characters keeps
// its first 3 and last 27 with three dots between, 33 in all; shortening that again gives the same
// text.
std::string ShortenedCopyFileName(const std::string& name) {
  const std::u32string characters = QString::fromStdString(name).toStdU32String();
  if (characters.size() <= kLongestWhole) return name;
  const std::u32string shortened =
      characters.substr(0, kHeadCharacters) + U"..." + characters.substr(characters.size() - kTailCharacters);
  return QString::fromStdU32String(shortened).toStdString();
}

}  // namespace norvalis
