// A whole folder's names put in listing order give what sorting them one comparison at a time gives.
#include "listing_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>

#include "windows_path.h"

namespace {

TEST(ListingOrder, MatchesListsBeforeAroundTheSixteenthByte) {
  // Few letters, mixed case and lengths around the integer keys' edges: many names agree for sixteen
  // bytes or differ only in case, and bytes above 0x7F must sort after letters.
  const std::string letters = "aAbB_~\xE9.";
  std::mt19937 random(11);
  std::set<std::string> unique;
  while (unique.size() < 20'000) {
    const std::size_t length = 1 + random() % 20;
    std::string name(length, ' ');
    for (char& c : name) c = letters[random() % letters.size()];
    unique.insert(name);
  }
  std::vector<std::string> expected(unique.begin(), unique.end());
  std::string names;
  std::vector<std::uint32_t> nameAt;
  for (const auto& name : expected) {
    nameAt.push_back(std::uint32_t(names.size()));
    names.append(name).push_back('\0');
  }
  std::sort(expected.begin(), expected.end(), win32::detail::ListsBefore);
  std::vector<std::string> ordered;
  for (const std::uint32_t i : win32::detail::ListingOrder(names, nameAt)) ordered.emplace_back(names.c_str() + nameAt[i]);
  EXPECT_EQ(ordered, expected);
}

}  // namespace
