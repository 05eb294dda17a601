// Cell texts in memory: exact keeping, the empty text, the supported range, copy and equality.
#include <gtest/gtest.h>

#include "spreadsheet/f1book.h"
#include "text_cases.h"

namespace {

TEST(F1BookCells, FreshBookHoldsNoText) {
  TF1Book book;
  EXPECT_EQ(book.cellCount(), 0u);
  EXPECT_EQ(book.GetCellText(1, 1), QString());
  EXPECT_EQ(book.GetCellText(3, 1), QString());
}

TEST(F1BookCells, CellReadsBackExactlyWhatWasWritten) {
  for (const auto& c : TextCases()) {
    TF1Book book;
    book.SetCellText(1636, 100, c.text);
    EXPECT_EQ(book.GetCellText(1636, 100), c.text) << c.name;
    // The neighbouring column must stay empty, which shows that the write reached its own cell
    // only.
    EXPECT_EQ(book.GetCellText(1636, 99), QString()) << c.name;
  }
}

TEST(F1BookCells, EmptyTextEqualsNeverWritten) {
  TF1Book written;
  written.SetCellText(2, 5, QStringLiteral("old"));
  // Writing the empty text has to drop the entry rather than store an empty one, or the count
  // would stay at 1 and the books would differ.
  written.SetCellText(2, 5, QString());
  EXPECT_EQ(written, TF1Book());
  EXPECT_EQ(written.cellCount(), 0u);
}

TEST(F1BookCells, OutsideTheSupportedCellsReadsEmptyAndWritesRaise) {
  // Rows and columns count from 1, so 0 is already outside. INT_MAX catches a range check made
  // after arithmetic that overflows.
  const std::pair<int, int> outside[] = {{0, 1},  {1, 0},  {-1, -1}, {TF1Book::kMaxRow + 1, 1},
                                         {1, TF1Book::kMaxColumn + 1}, {INT_MAX, INT_MAX}};
  for (auto [row, col] : outside) {
    TF1Book book;
    book.SetCellText(1, 1, QStringLiteral("kept"));
    const TF1Book before = book;
    EXPECT_EQ(book.GetCellText(row, col), QString()) << row << "," << col;
    EXPECT_THROW(book.SetCellText(row, col, QStringLiteral("x")), WorkbookError) << row << "," << col;
    // The range must be checked before anything is stored, so a refused write changes nothing.
    EXPECT_EQ(book, before);
  }
  // Both limits are themselves valid; only one past them is refused.
  TF1Book corner;
  corner.SetCellText(TF1Book::kMaxRow, TF1Book::kMaxColumn, QStringLiteral("corner"));
  EXPECT_EQ(corner.GetCellText(TF1Book::kMaxRow, TF1Book::kMaxColumn), QStringLiteral("corner"));
}

TEST(F1BookCells, CopyIsIndependentAndComparesByContent) {
  TF1Book original;
  original.SetCellText(1, 2, QStringLiteral("Smith"));
  TF1Book copy = original;
  EXPECT_EQ(copy, original);
  // One trailing space makes the books differ, so comparison must not trim.
  copy.SetCellText(1, 2, QStringLiteral("Smith "));
  EXPECT_NE(copy, original);
  EXPECT_EQ(original.GetCellText(1, 2), QStringLiteral("Smith"));
}

}  // namespace
