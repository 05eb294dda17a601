// The arithmetic every chart shares: truncation to pixels and to hundredths, and the tympanogram
// grid's pixel maps against the blank pictures.
#include "charts/chart_numbers.h"

#include <gtest/gtest.h>

#include <limits>

#include "charts/pressure_compliance.h"
#include "design_pictures.h"
#include "testing/ui_test.h"

namespace {

constexpr int kIntMax = std::numeric_limits<int>::max(), kIntMin = std::numeric_limits<int>::min();

TEST(ChartNumbers, TruncateToHundredthsCutsTowardZero) {
  const struct {
    double x, cut;
  } cases[] = {{1.2345, 1.23}, {0.999, 0.99}, {0.29, 0.28}, {0, 0}, {1.45, 1.45}, {0.025 * 58, 1.45},
               // Negative values (a hand-made record) are cut toward zero instead of wrapping.
               {-15, -15},     {-0.999, -0.99},
               // Beyond 32 bits of hundredths the count no longer wraps.
               {5 * 65535.0 * 1000, 327675000}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(uvo::TruncateToHundredths(c.x), c.cut) << c.x;
  EXPECT_GT(uvo::TruncateToHundredths(1e300), 9e16);  // held at the 64-bit end, no overflow
  EXPECT_LT(uvo::TruncateToHundredths(-1e300), -9e16);
}

TEST(ChartNumbers, PixelsTruncateTowardZeroAndSaturate) {
  const struct {
    double x;
    int pixel;
  } cases[] = {{2.9, 2}, {-2.9, -2}, {0, 0}, {1e300, kIntMax}, {-1e300, kIntMin},
               {std::numeric_limits<double>::infinity(), kIntMax}, {std::numeric_limits<double>::quiet_NaN(), 0},
               {2147483647.9, kIntMax}, {-2147483648.9, kIntMin}};
  for (const auto& c : cases) EXPECT_EQ(uvo::PixelFromReal(c.x), c.pixel) << c.x;
}

TEST(ChartNumbers, PressureAndComplianceMapsHitTheirMarks) {
  const struct {
    double p;
    int x;
  } pressures[] = {{36, 27}, {156, 198}, {236, 312}, {1e300, kIntMax}};
  for (const auto& c : pressures) EXPECT_EQ(uvo::PressureX(c.p), c.x) << c.p;
  const struct {
    int code;
    bool sixCc;
    int y;
  } compliances[] = {{40, false, 164}, {120, false, 21}, {80, true, 164}, {240, true, 21}, {0, true, 236}, {1, true, 236}};
  for (const auto& c : compliances) {
    EXPECT_EQ(uvo::ComplianceY(c.code / uvo::ComplianceDivisor(c.sixCc)), c.y) << c.code << " 6cc " << c.sixCc;
  }
}

TEST(ChartNumbers, BlankGridsHaveTheirAxesWhereTheMapsPutThem) {
  suite::TestApplication();
  const auto& designs = uvo::Designs();
  const QColor black(Qt::black), grey(0xC0, 0xC0, 0xC0);
  for (const formkit::Picture* grid : {&designs.tympanogram3ml, &designs.tympanogram6ml}) {
    const QImage& image = grid->Image();
    const bool sixCc = grid == &designs.tympanogram6ml;
    const int d = uvo::ComplianceDivisor(sixCc);
    const int zeroDaPa = uvo::PressureX(156), midX = uvo::PressureX(100);
    EXPECT_EQ(image.pixelColor(zeroDaPa, uvo::ComplianceY(60 / d)), black) << "0 daPa";
    EXPECT_EQ(image.pixelColor(midX, uvo::ComplianceY(0)), black) << "0 ml";
    // Codes 40 and 120 (1 and 3 ml) on the 0-3 ml grid, 80 and 240 (2 and 6 ml) on the 0-6 ml grid.
    for (int code : {40 * d, 120 * d}) EXPECT_EQ(image.pixelColor(midX, uvo::ComplianceY(code / d)), grey) << code;
    EXPECT_EQ(image.pixelColor(uvo::PressureX(36), uvo::ComplianceY(60 / d)), grey) << "-600 daPa";
    EXPECT_EQ(image.pixelColor(uvo::PressureX(236), uvo::ComplianceY(60 / d)), grey) << "+400 daPa";
  }
}

}  // namespace
