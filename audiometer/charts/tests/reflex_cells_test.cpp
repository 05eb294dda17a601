// One acoustic reflex cell drawn from the record, as recorded canvas calls.
#include "charts/reflex_cells.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "chart_records.h"
#include "formkit/vcl_convert.h"
#include "testing/ui_test.h"

namespace uvo_test {
namespace {

// The first of the reflex columns, which run from 29 to 56.
constexpr int kColumn = 29;
// The calls ahead of each curve; a cell without a test does not record even these.
const Calls kBlackPenAndBrush = {"Pen #000000", "Brush #000000"};

class ReflexCellTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { suite::TestApplication(); }

  // Each call has a fresh canvas, so the list holds the calls of one cell. A conversion error
  // passes through to the test.
  static Calls Record(const TF1Book& book, int column = kColumn) {
    formkit::RecordingCanvas canvas;
    uvo::DrawReflexCell(book, column, canvas);
    return canvas.Recorded();
  }
};

// A cell whose first five samples fall on y 31, 17, 0, 0 and -1; its flag and count as given.
TF1Book Cell(const char* flag, const char* count, int column = kColumn) {
  // Sample k is in row 3 + k, the count in row 79 and the flag in row 83. With y = trunc(31 - 0.27
  // v), 118 gives -0.86 and so 0, while 119 gives -1.13 and so -1: the cut is toward zero, not
  // downward.
  return With(ZeroRecord(), {{3, column, "0"}, {4, column, "50"}, {5, column, "112"}, {6, column, "118"},
                             {7, column, "119"}, {79, column, count}, {83, column, flag}});
}

TEST_F(ReflexCellTest, ShortCellsFollowTheirSamples) {
  // A sample's fraction counts, and only y is cut: 3.9 gives 29.947 and so 29, where 3 would give
  // 30. Results beyond the int range end at its limits, with the sign turned because larger
  // samples lie higher up.
  const struct {
    const char* what;
    TF1Book book;
    Calls path;
  } cases[] = {
      {"N 5: samples 0 to 4", Cell("1", "5"), Path({"0,31", "0,17", "1,0", "2,0", "3,-1"})},
      {"N 3: samples 0 to 2", Cell("1", "3"), Path({"0,31", "0,17", "1,0"})},
      {"N 1: the move only", Cell("1", "1"), Path({"0,31"})},
      {"a flag written as a real", Cell("1.0", "2"), Path({"0,31", "0,17"})},
      {"fractional samples truncate toward zero", With(Cell("1", "3"), {{4, kColumn, "3.9"}, {5, kColumn, "118.9"}}),
       Path({"0,31", "0,29", "1,-1"})},
      {"huge samples lie far off the cell", With(Cell("1", "3"), {{4, kColumn, "1e300"}, {5, kColumn, "-1e300"}}),
       Path({"0,31", "0,-2147483648", "1,2147483647"})},
  };
  for (const auto& c : cases) {
    Calls expected = kBlackPenAndBrush;
    expected.insert(expected.end(), c.path.begin(), c.path.end());
    EXPECT_EQ(Record(c.book), expected) << c.what;
  }
}

TEST_F(ReflexCellTest, LongCellsEndAtSample74AndNeverReadSample75) {
  // Sample 75 holds no number: reading it would stop the run.
  TF1Book full = With(Cell("1", "0"), {{78, kColumn, "not read"}});
  // From sample 5 on, each sample holds its own index, so the last point shows where the curve
  // stopped: sample 19 is at trunc(31 - 5.13) = 25 and sample 74 at 11.
  for (int k = 5; k <= 74; ++k) full.SetCellText(3 + k, kColumn, formkit::IntToStr(k));
  const struct {
    const char* count;
    long lines;
    const char* last;
  } cases[] = {
      {"0", 74, "MoveTo 65,11"},      {"75", 74, "MoveTo 65,11"},  {"76", 74, "MoveTo 65,11"},
      {"1e300", 74, "MoveTo 65,11"},  {"-3", 74, "MoveTo 65,11"},  {"20.5", 74, "MoveTo 65,11"},
      {"20", 19, "MoveTo 16,25"},     {"74", 73, "MoveTo 64,11"},
  };
  for (const auto& c : cases) {
    const Calls calls = Record(With(full, {{79, kColumn, c.count}}));
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& s) { return s.rfind("LineTo", 0) == 0; }),
              c.lines)
        << "N " << c.count;
    EXPECT_EQ(calls.back(), c.last) << "N " << c.count;
  }
}

TEST_F(ReflexCellTest, CellsWithoutATestDrawNothingAndReadNothingElse) {
  // These are valid numbers other than 1. The x and the empty count would throw if read, so the
  // flag has to be checked before anything else.
  for (const char* flag : {"0", "2", "0.5", "-1", "1e300"}) {
    const TF1Book book = With(ZeroRecord(), {{3, kColumn, "x"}, {79, kColumn, ""}, {83, kColumn, flag}});
    EXPECT_EQ(Record(book), Calls{}) << "flag " << flag;
  }
  // The flag itself is converted in any case, so a text that is no finite decimal number throws
  // instead of counting as no test.
  for (const char* flag : {"", "x", "nan", "inf", "0x1"}) {
    EXPECT_THROW(Record(With(ZeroRecord(), {{83, kColumn, flag}})), formkit::EConvertError) << "flag " << flag;
  }
  EXPECT_THROW(Record(Cell("1", "n")), formkit::EConvertError) << "the count of a cell with a test";
}

TEST_F(ReflexCellTest, EveryCellIsDrawnOnTheSameScale) {
  const Calls ipsi = Record(Cell("1", "5", 29));
  // The full call lists are compared, so neither the column nor the ear may change the scale, the
  // pen or the brush.
  for (int column : {36, 44, 45, 56}) EXPECT_EQ(Record(Cell("1", "5", column), column), ipsi) << "column " << column;
}

}  // namespace
}  // namespace uvo_test
