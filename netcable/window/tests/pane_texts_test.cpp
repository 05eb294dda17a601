// The panes' texts and order, and the path boxes' entries, as tables.
#include "norvalis/pane_texts.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>

#include "norvalis/list_view.h"
#include "norvalis/path_box.h"

namespace norvalis {
namespace {

// A non-empty file shows at least 1 KB, even at 1 byte, yet 1025 bytes still show 1 KB and not 2.
// Zero and negative sizes give "0 KB". The directory attribute 0x10 gives empty text whatever the
// size, also when combined with other bits as in 0x11.
TEST(PaneTexts, KilobyteTextCountsStartedKilobytes) {
  struct Case {
    std::int64_t size;
    std::uint32_t attributes;
    const char* text;
  };
  const Case cases[] = {
      {0, 0x20, "0 KB"},          {1, 0x20, "1 KB"},       {500, 0, "1 KB"},          {1023, 0, "1 KB"},
      {1024, 0, "1 KB"},          {1025, 0, "1 KB"},       {2048, 0, "2 KB"},         {5ll << 30, 0, "5242880 KB"},
      {4096, 0x10, ""},           {0, 0x11, ""},           {-7, 0, "0 KB"},
  };
  for (const Case& c : cases) EXPECT_EQ(KilobyteText(c.size, c.attributes), c.text) << c.size;
}

// The unit changes at 1024 and 1,048,576 bytes and stops at MByte. The number keeps three
// significant digits without trailing zeros: 10,000 / 1024 = 9.7656 shows as 9.77. One byte short
// of a megabyte is 1023.999 KByte, which needs four digits before the point and so turns into
// 1.02E+03.
TEST(PaneTexts, SizeTextUsesThreeSignificantDigitsWhateverTheLocale) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // Copied because a later setlocale call may overwrite the string that the first one returned.
  const std::string saved = previous ? previous : "C";
  std::setlocale(LC_ALL, "de_DE.UTF-8");  // a comma locale where the host has one
  struct Case {
    std::int64_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {-1, ""},
      {0, "0 Byte(s)"},
      {1023, "1023 Byte(s)"},
      {1024, "1 KByte"},
      {1536, "1.5 KByte"},
      {10'000, "9.77 KByte"},
      {1'048'575, "1.02E+03 KByte"},
      {1'048'576, "1 MByte"},
      {1'000'000'000, "954 MByte"},
      {1500ll << 20, "1.5E+03 MByte"},
      {5ll << 30, "5.12E+03 MByte"},
      {LLONG_MAX, "8.8E+12 MByte"},
  };
  for (const Case& c : cases) EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
  // The locale belongs to the whole process, so it is put back for the tests that follow.
  std::setlocale(LC_ALL, saved.c_str());
}

// Types 0 to 6 have a text of their own and serve as their own image index; everything else,
// negative or huge, falls back to "Unknown" and image 0.
TEST(PaneTexts, DriveTypesOutsideTheTableAreUnknown) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "Unknown"},       {1, "======="},      {2, "Floppy Disk"}, {3, "Local Drive"}, {4, "Network Drive"},
      {5, "CD-Rom Drive"},  {6, "RAM-Disk"},     {7, "Unknown"},     {-1, "Unknown"},    {1ll << 40, "Unknown"},
  };
  for (const auto& [type, text] : cases) {
    EXPECT_EQ(DriveTypeText(type), text) << type;
    EXPECT_EQ(DriveTypeImage(type), type >= 0 && type <= 6 ? type : 0) << type;
  }
}

// `k` selects the sub-item to compare: 0 is the size, 1 the date and 2 the kind. Sizes compare by
// text length first, so "9 KB" comes before "10 KB", which plain text order would reverse. Equal
// keys fall back to the captions without regard to case, so "same" and "SAME" give 0. A missing
// sub-item sorts before a present one.
TEST(PaneTexts, CompareListItemsOrdersSizesByLengthKindsAndThenCaptions) {
  const auto item = [](const char* caption, const char* size, const char* kind) {
    return TListItem{caption, 0, {size, "2024/01/01  10:00", kind, ""}};
  };
  struct Case {
    TListItem a;
    TListItem b;
    int k;
    int order;
  };
  const Case cases[] = {
      {item("x", "", "dir"), item("y", "9 KB", "file"), 0, -1},
      {item("x", "9 KB", "file"), item("y", "10 KB", "file"), 0, -1},
      {item("x", "10 KB", "file"), item("y", "9 KB", "file"), 0, 1},
      {item("b", "1 KB", "dir"), item("a", "1 KB", "file"), 2, -1},
      {item("beta", "1 KB", "file"), item("Alpha", "1 KB", "file"), 2, 1},
      {item("same", "1 KB", "file"), item("SAME", "1 KB", "file"), 2, 0},
      {TListItem{"short", 0, {}}, item("long", "1 KB", "file"), 1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareListItems(c.a, c.b, c.k), c.order) << c.a.Caption.toStdString() << " k=" << c.k;
    // Swapping the arguments must flip the sign; a sort needs that to give a consistent order.
    EXPECT_EQ(CompareListItems(c.b, c.a, c.k), -c.order) << c.a.Caption.toStdString() << " k=" << c.k;
  }
}

// SortOrder returns positions in the input, not the items. "Alpha" at 1 and "alpha" at 5 are equal
// once upper-cased, so they keep their input order and the result begins 1, 5. The added folder
// "zz" at 6 moves to the front despite its caption.
TEST(PaneTexts, SortOrderPutsFoldersFirstThenUpperCasedCaptionsByBytesTiesInPlace) {
  const auto item = [](const char* caption, const char* kind) {
    return TListItem{QString::fromUtf8(caption), 0, {"1 KB", "2024/01/01  10:00", kind, ""}};
  };
  // Upper-cased: ALPHA, ALPHA, BETA, ZED, then '_' (after 'Z'), then the two-byte 'É'.
  const std::vector<TListItem> files = {item("beta", "file"),   item("Alpha", "file"), item("_under", "file"),
                                        item("\xc3\xa9mile", "file"), item("Zed", "file"),   item("alpha", "file")};
  EXPECT_EQ(SortOrder(files, 2), (std::vector<int>{1, 5, 0, 4, 2, 3}));
  std::vector<TListItem> mixed = files;
  mixed.push_back(item("zz", "dir"));
  EXPECT_EQ(SortOrder(mixed, 2), (std::vector<int>{6, 1, 5, 0, 4, 2, 3}));
  const std::vector<TListItem> sorted = {item("a", "dir"), item("A", "file"), item("b", "file")};
  EXPECT_EQ(SortOrder(sorted, 2), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(SortOrder(sorted, 0), (std::vector<int>{0, 1, 2})) << "equal sizes: by caption";
}

// Builds a drive mask with A in bit 0, so "ACD" gives 1 + 4 + 8 = 13. The letters must be upper
// case, since each is offset from 'A'.
DWORD Drives(const char* letters) {
  DWORD mask = 0;
  for (const char* c = letters; *c; ++c) mask |= DWORD{1} << (*c - 'A');
  return mask;
}

// An entry reads as an optional T for the current one, the level, a colon and the target. Level 0
// is the list of drives, level 1 a drive, and deeper levels are the folders of the path, placed
// straight after their own drive and before the next one. The lower-case path "c:\" still finds
// drive C.
TEST(PathBoxEntries, OneEntryPerDriveAndPerLevelWithTheCurrentMarked) {
  struct Case {
    const char* path;
    const char* drives;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"C:\\A\\B\\", "ACD", {"0:Drives", "1:A:\\", "1:C:\\", "2:C:\\A\\", "T3:C:\\A\\B\\", "1:D:\\"}},
      {"Drives", "AC", {"T0:Drives", "1:A:\\", "1:C:\\"}},
      {"c:\\", "C", {"0:Drives", "T1:C:\\"}},
      // The path's drive is not there: nothing is current.
      {"E:\\x\\", "C", {"0:Drives", "1:C:\\"}},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildPathBoxEntries(c.path, Drives(c.drives)).texts, c.texts) << c.path;
  EXPECT_EQ(BuildPathBoxEntries("E:\\x\\", Drives("C")).current, -1);
}

TEST(PathBoxEntries, TwentySixDrivesAndFortyLevelsFitWhole) {
  std::string path = "Z:\\";
  for (int level = 0; level < 40; ++level) path += "d" + std::to_string(level) + "\\";
  // The mask has 26 bits set, one per letter. Z is the last drive, so its 40 folders end the list:
  // the deepest is at index 1 + 26 + 40 - 1 = 66 and at level 1 + 40 = 41.
  const PathBoxEntries entries = BuildPathBoxEntries(path, 0x3FFFFFF);
  ASSERT_EQ(entries.texts.size(), 1u + 26u + 40u);
  EXPECT_EQ(entries.current, 66);
  EXPECT_EQ(entries.texts.back(), "T41:" + path);
  const PathBoxEntry deepest = ParsePathBoxEntry(entries.texts.back());
  EXPECT_EQ(deepest.level, 41);
  EXPECT_TRUE(deepest.current);
  EXPECT_EQ(LevelFolderName(deepest), "d39");
}

TEST(PathBoxEntries, TextRoutines) {
  EXPECT_EQ(CountChar("C:\\A\\B\\", '\\'), 3);
  // Positions count from 1: the second backslash is the fifth character. Asking for one more than
  // there are gives INT_MAX.
  EXPECT_EQ(NthCharPos("C:\\A\\B\\", '\\', 2), 5);
  EXPECT_EQ(NthCharPos("C:\\A\\B\\", '\\', 4), INT_MAX);
  // Only the first colon separates level from target, so the drive's own colon stays in the
  // target. A level that is not a number reads as 0, and text without a colon has an empty target.
  const struct {
    const char* text;
    int level;
    const char* target;
    const char* folder;
  } cases[] = {{"2:C:\\A\\", 2, "C:\\A\\", "A"},
               {"T3:C:\\A\\B\\", 3, "C:\\A\\B\\", "B"},
               {"T0:Drives", 0, "Drives", ""},
               {"x:no level", 0, "no level", ""},
               {"no colon", 0, "", ""}};
  for (const auto& c : cases) {
    const PathBoxEntry entry = ParsePathBoxEntry(c.text);
    EXPECT_EQ(entry.level, c.level) << c.text;
    EXPECT_EQ(entry.target, c.target) << c.text;
    // Levels 0 and 1 are the drive list and a drive root, so folder names are compared from level
    // 2 on.
    if (c.level >= 2) {
      EXPECT_EQ(LevelFolderName(entry), c.folder) << c.text;
    }
  }
}

}  // namespace
}  // namespace norvalis
