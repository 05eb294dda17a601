// One pressure-compliance curve drawn from the record, as recorded canvas calls and as pixels.
#include "charts/pressure_compliance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chart_records.h"
#include "design_pictures.h"
#include "formkit/vcl_convert.h"
#include "testing/ui_test.h"

namespace uvo_test {
namespace {

// Each test compares the full list of canvas calls: Record draws one curve, and Opening gives the
// calls expected ahead of its path. The application is set up first because the design pictures
// measure their text with fonts.
class CurveTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { suite::TestApplication(); }

  // The recorder notes a drawn picture by its corner and size alone, so the two stamps are told
  // apart by width: the framed "N.Comp." is wider than "Comp.".
  static std::string Stamp(const formkit::Picture& picture) {
    return "Draw 243,35 " + std::to_string(picture.Width()) + "x" + std::to_string(picture.Height());
  }
  // Pen, brush, stamp and the curve's own pen and brush: what every curve starts with.
  static Calls Opening(bool subtractOffset) {
    const auto& d = uvo::Designs();
    // Subtracting the offset goes with the "N.Comp." stamp. #da251d is RightEarColor(): 0x001D25DA
    // holds blue, green and red from high byte to low.
    return {"Pen #da251d", "Brush #f0f0f0", Stamp(subtractOffset ? d.notCompensated : d.compensated),
            "Pen #da251d", "Brush #da251d"};
  }
  static Calls Record(const TF1Book& book, bool subtractOffset, bool sixCc) {
    formkit::RecordingCanvas canvas;
    const auto& d = uvo::Designs();
    uvo::DrawPressureComplianceCurve(book, {1, subtractOffset, sixCc, uvo::RightEarColor()},
                                     {d.compensated, d.notCompensated}, canvas);
    return canvas.Recorded();
  }
};

// Samples 0 to 3 of the right tympanogram (compliance, pressure), the offset sample and N.
TF1Book FourSamples(const char* offsetIndex, const char* count) {
  // Each entry is row, column and text, with sample k in row 3 + k. offsetIndex names a sample,
  // not a value: "3" leads to row 6 and its code 10.
  return With(ZeroRecord(), {{3, 1, "50"}, {3, 2, "100"},   // sample 0: never drawn
                             {4, 1, "40"}, {4, 2, "36"},    // -600 daPa, 1 ml
                             {5, 1, "120"}, {5, 2, "156"},  // 0 daPa, 3 ml
                             {6, 1, "10"}, {6, 2, "236"},   // +400 daPa, 0.25 ml
                             {306, 1, offsetIndex}, {304, 1, count}});
}

TEST_F(CurveTest, CurveFollowsTheSamplesWithOrWithoutTheOffset) {
  // Heights are trunc(236 - 1.7875 v): code 40 gives 164, and less the offset 10 it gives 182.
  // With offset sample 2 (120) no difference is above 0, so the points stay at 236. The path moves
  // to sample 1 and then draws a line to each of samples 1 to N - 1, so its first line has no
  // length.
  const struct {
    const char* what;
    TF1Book book;
    bool subtractOffset, sixCc;
    Calls path;
  } cases[] = {
      {"compensated: the samples as stored", FourSamples("3", "4"), false, false,
       Path({"27,164", "27,164", "198,21", "312,218"})},
      {"not compensated: sample 3 (10) subtracted", FourSamples("3", "4"), true, false,
       Path({"27,182", "27,182", "198,39", "312,236"})},
      {"not compensated: below the offset on the zero line", FourSamples("2", "4"), true, false,
       Path({"27,236", "27,236", "198,236", "312,236"})},
      {"6cc halves the heights", FourSamples("3", "4"), false, true, Path({"27,200", "27,200", "198,128", "312,227"})},
      {"N 0: the move only", FourSamples("3", "0"), false, false, Path({"27,164"})},
      {"N 1: the move only", FourSamples("3", "1"), false, false, Path({"27,164"})},
      {"N 2: one line of no length", FourSamples("3", "2"), false, false, Path({"27,164", "27,164"})},
      {"N 2.5: as N 2", FourSamples("3", "2.5"), false, false, Path({"27,164", "27,164"})},
  };
  for (const auto& c : cases) {
    Calls expected = Opening(c.subtractOffset);
    expected.insert(expected.end(), c.path.begin(), c.path.end());
    EXPECT_EQ(Record(c.book, c.subtractOffset, c.sixCc), expected) << c.what;
  }
}

TEST_F(CurveTest, CurveEndsAtSample299HoweverLargeN) {
  TF1Book full = ZeroRecord();
  // The compliances stay 0, so the points share y 236 and only x tells them apart. Sample 299 has
  // pressure code 99, which is x 116.
  for (int k = 0; k <= 299; ++k) full.SetCellText(3 + k, 2, formkit::IntToStr(k % 200));  // pressures
  for (const char* count : {"300", "1000", "1e300"}) {
    const Calls calls = Record(With(full, {{304, 1, count}}), false, false);
    const auto lines = std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("LineTo", 0) == 0; });
    // One line for each of samples 1 to 299. Going on to 300 would read row 303, which holds the
    // test flag and not a sample.
    EXPECT_EQ(lines, 299) << count;
    EXPECT_EQ(calls.back(), "MoveTo " + std::to_string(uvo::PressureX(299 % 200)) + ",236") << count;
  }
}

TEST_F(CurveTest, RasterCurveIsInTheEarColourWithoutItsEndPixel) {
  // The size of the tympanogram grid, so chart coordinates are pixel coordinates here.
  QImage image(330, 256, QImage::Format_RGB32);
  image.fill(Qt::white);
  formkit::Canvas canvas(&image);
  const auto& d = uvo::Designs();
  uvo::DrawPressureComplianceCurve(FourSamples("3", "3"), {1, false, false, uvo::LeftEarColor()},
                                   {d.compensated, d.notCompensated}, canvas);
  EXPECT_EQ(image.pixelColor(27, 164), uvo::LeftEarColor()) << "the first point";
  // From (27,164) to (198,21) y falls by 143 over 171 columns; 85 columns along it has fallen by
  // 71, hence 93.
  EXPECT_EQ(image.pixelColor(112, 93), uvo::LeftEarColor()) << "half-way to the second";
  // LineTo leaves out the pixel it ends on. N 3 makes sample 2 the last point, so no further line
  // starts there and covers it.
  EXPECT_EQ(image.pixelColor(198, 21), QColor(Qt::white)) << "the last point is left out";
  EXPECT_EQ(image.pixelColor(243, 35), QColor(Qt::black)) << "the stamp's frame";
}

}  // namespace
}  // namespace uvo_test
