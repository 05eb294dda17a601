/*
 * Checks Canvas by drawing on small white images and comparing the exact pixels, and
 * RecordingCanvas by comparing its list of calls. Lines, text and pictures are each tried at
 * ordinary places and at the ends of the int range, where adding a size or taking a span would
 * overflow. Tests that write text start the test application first; the others run without it.
 */
#include "formkit/canvas.h"

#include <gtest/gtest.h>

#include <limits>

#include "testing/ui_test.h"

namespace {

QImage blank(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}

std::vector<QPoint> penPixels(const QImage& image, const QColor& pen) {
  std::vector<QPoint> out;
  // Scanned row by row, which fixes the order of the expected lists. Only exact matches count, so
  // a blended shade would be missed.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) == pen) out.emplace_back(x, y);
  return out;
}

TEST(CanvasTest, LineLeavesOutItsEndPixel) {
  struct Case {
    QPoint from, to;
    std::vector<QPoint> pixels;  // in row order
  };
  // Swapping the ends changes the pixels: 1 to 4 covers 1, 2, 3, while 4 to 1 covers 4, 3, 2.
  // Equal ends draw nothing. In the last case y is exactly 0.5 at x 1 and 1.5 at x 3, and the ties
  // are expected in rows 0 and 1.
  const Case cases[] = {
      {{1, 1}, {4, 1}, {{1, 1}, {2, 1}, {3, 1}}},
      {{4, 1}, {1, 1}, {{2, 1}, {3, 1}, {4, 1}}},
      {{2, 0}, {2, 3}, {{2, 0}, {2, 1}, {2, 2}}},
      {{0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}}},
      {{3, 0}, {0, 3}, {{3, 0}, {2, 1}, {1, 2}}},
      {{2, 2}, {2, 2}, {}},
      {{0, 0}, {4, 2}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
  };
  for (const Case& c : cases) {
    QImage image = blank(6, 6);
    formkit::Canvas canvas(&image);
    canvas.SetPenColor(Qt::red);
    canvas.MoveTo(c.from.x(), c.from.y());
    canvas.LineTo(c.to.x(), c.to.y());
    EXPECT_EQ(penPixels(image, Qt::red), c.pixels) << c.from.x() << "," << c.from.y() << " to " << c.to.x() << ","
                                                   << c.to.y();
    EXPECT_EQ(canvas.PenPos(), c.to);
  }
}

TEST(CanvasTest, PointsOffThePictureAreClippedByTheCanvas) {
  QImage image = blank(4, 4);
  formkit::Canvas canvas(&image);
  canvas.SetPenColor(Qt::blue);
  canvas.MoveTo(-3, 1);
  canvas.LineTo(2, 1);
  canvas.MoveTo(1, -1);
  canvas.LineTo(1, 40);
  // The first line covers x -3 to 1, of which 0 and 1 are visible; the second fills column 1. They
  // share (1, 1), which is listed once.
  EXPECT_EQ(penPixels(image, Qt::blue), (std::vector<QPoint>{{1, 0}, {0, 1}, {1, 1}, {1, 2}, {1, 3}}));
  EXPECT_FALSE(canvas.Pixel(-1, 0).isValid());
}

TEST(CanvasTest, FarOffEndsCostNoMoreThanThePicture) {
  QImage image = blank(4, 3);
  formkit::Canvas canvas(&image);
  canvas.SetPenColor(Qt::blue);
  // The span of 4,000,000,000 does not fit a 32-bit int, and stepping through it pixel by pixel
  // would make the test crawl.
  canvas.MoveTo(-2'000'000'000, 1);
  canvas.LineTo(2'000'000'000, 1);
  EXPECT_EQ(penPixels(image, Qt::blue), (std::vector<QPoint>{{0, 1}, {1, 1}, {2, 1}, {3, 1}}));
}

TEST(CanvasTest, LineBetweenTheExtremesOfIntStaysExact) {
  constexpr int kLow = std::numeric_limits<int>::min(), kHigh = std::numeric_limits<int>::max();
  QImage image = blank(3, 3);
  formkit::Canvas canvas(&image);
  canvas.SetPenColor(Qt::blue);
  canvas.MoveTo(kLow, kLow);
  canvas.LineTo(kHigh, kHigh);
  EXPECT_EQ(penPixels(image, Qt::blue), (std::vector<QPoint>{{0, 0}, {1, 1}, {2, 2}}));
}

TEST(CanvasTest, TextSitsAtItsTopLeftCornerOnTheBrushColour) {
  suite::TestApplication();
  QImage image = blank(80, 30);
  formkit::Canvas canvas(&image);
  const QColor face = formkit::FromTColor(0x00C8D0D4);
  canvas.SetPenColor(Qt::black);
  canvas.SetBrushColor(face);
  canvas.TextOut(10, 5, "C0");
  const int width = canvas.TextWidth("C0"), height = canvas.TextHeight("C0");
  ASSERT_GT(width, 0);
  // The corner of "C" carries no ink, so the brush shows there; the next three points lie just
  // outside the text box.
  EXPECT_EQ(canvas.Pixel(10, 5), face);
  EXPECT_EQ(canvas.Pixel(9, 5), QColor(Qt::white));
  EXPECT_EQ(canvas.Pixel(10, 4), QColor(Qt::white));
  EXPECT_EQ(canvas.Pixel(10 + width, 5 + height), QColor(Qt::white));
  const auto ink = penPixels(image, Qt::black);
  // Without ink the loop below would pass without checking anything.
  ASSERT_FALSE(ink.empty());
  for (const QPoint& p : ink) EXPECT_TRUE(QRect(10, 5, width, height).contains(p));
}

TEST(CanvasTest, TextFarOffTheImageDrawsNothing) {
  suite::TestApplication();
  constexpr int kLow = std::numeric_limits<int>::min(), kHigh = std::numeric_limits<int>::max();
  const QPoint corners[] = {{kHigh, 5}, {5, kHigh}, {kLow, 5}, {5, kLow}, {kHigh, kHigh}, {kLow, kLow}, {-200, 5}};
  for (const QPoint& corner : corners) {
    QImage image = blank(20, 20);
    formkit::Canvas canvas(&image);
    canvas.SetBrushColor(Qt::red);
    canvas.TextOut(corner.x(), corner.y(), "MAXP");
    EXPECT_TRUE(penPixels(image, Qt::red).empty()) << corner.x() << "," << corner.y();
    // All 20 by 20 pixels must be white, which also catches ink in the pen colour.
    EXPECT_EQ(penPixels(image, Qt::white).size(), 400u) << corner.x() << "," << corner.y();
  }
}

TEST(CanvasTest, TransparentDrawLeavesOutTheBottomLeftColour) {
  QImage marker = blank(3, 2);  // white background, the bottom-left pixel's colour
  marker.setPixelColor(1, 0, Qt::red);
  QImage opaque = blank(5, 5), transparent = blank(5, 5);
  opaque.fill(Qt::green);
  transparent.fill(Qt::green);
  formkit::Canvas(&opaque).Draw(1, 1, marker);
  formkit::Canvas(&transparent).DrawTransparent(1, 1, marker);
  // Marker pixel (0, 0) has the key colour and lands on (1, 1); the red one at (1, 0) lands on (2,
  // 1).
  EXPECT_EQ(opaque.pixelColor(1, 1), QColor(Qt::white));
  EXPECT_EQ(transparent.pixelColor(1, 1), QColor(Qt::green));
  EXPECT_EQ(opaque.pixelColor(2, 1), QColor(Qt::red));
  EXPECT_EQ(transparent.pixelColor(2, 1), QColor(Qt::red));
}

TEST(CanvasTest, TransparentDrawKeepsWhatLandsOnThePictureFromAnyCorner) {
  QImage marker = blank(3, 3);
  marker.fill(Qt::red);
  marker.setPixelColor(0, 2, Qt::white);  // the key
  constexpr int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
  // At (-1, -1) the marker's lower right 2 by 2 pixels are visible, all red, giving 4. The key
  // pixel itself is off the picture there, so the key must come from the whole marker: taken from
  // the visible part it would be red and leave 0. At (3, 3) only marker pixel (0, 0) lands.
  const struct {
    int x, y;
    int redPixels;
  } corners[] = {{-1, -1, 4}, {3, 3, 1}, {kMax, 0, 0}, {0, kMax, 0}, {kMin, kMin, 0}, {kMax - 1, kMin + 1, 0}};
  for (const auto& corner : corners) {
    QImage image = blank(4, 4);
    formkit::Canvas(&image).DrawTransparent(corner.x, corner.y, marker);
    int red = 0;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) red += image.pixelColor(x, y) == QColor(Qt::red) ? 1 : 0;
    EXPECT_EQ(red, corner.redPixels) << corner.x << "," << corner.y;
  }
}

TEST(CanvasTest, RecordingCanvasWritesDownEveryCall) {
  formkit::RecordingCanvas canvas;
  // The low byte is red: 0x001D25DA is recorded as #da251d.
  canvas.SetPenColor(formkit::FromTColor(0x001D25DA));
  canvas.SetBrushColor(Qt::black);
  canvas.MoveTo(29, 416);
  canvas.LineTo(30, 410);
  canvas.TextOut(5, 6, "C1");
  // Only the picture's size is recorded, so its unset pixels do not matter.
  canvas.DrawTransparent(1, 2, QImage(7, 3, QImage::Format_RGB32));
  EXPECT_EQ(canvas.Recorded(), (std::vector<std::string>{"Pen #da251d", "Brush #000000", "MoveTo 29,416",
                                                         "LineTo 30,410", "TextOut 5,6 \"C1\"",
                                                         "DrawTransparent 1,2 7x3"}));
}

}  // namespace
