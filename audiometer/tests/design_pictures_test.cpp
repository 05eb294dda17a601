// The design pictures put their axes where the charts' pixel maps expect them.
#include "design_pictures.h"

#include <gtest/gtest.h>

#include <cmath>

#include "testing/ui_test.h"

namespace {

class DesignPicturesTest : public ::testing::Test {
 protected:
  // Runs once before the first test, so the application is set up before the tests ask for the
  // pictures.
  static void SetUpTestSuite() { suite::TestApplication(); }
};

QColor At(const formkit::Picture& picture, int x, int y) { return picture.Image().pixelColor(x, y); }

TEST_F(DesignPicturesTest, ChartGridsHaveTheirAxesWhereTheMapsPutThem) {
  const auto& d = uvo::Designs();
  const QColor black(Qt::black), grey(0xC0, 0xC0, 0xC0);
  const struct {
    const char* what;
    const formkit::Picture& picture;
    int x, y;
    QColor colour;
  } points[] = {
      {"tympanogram 0 ml line", d.tympanogram3ml, 100, 236, black},
      {"tympanogram 0 daPa line", d.tympanogram3ml, 198, 120, black},
      {"tympanogram -600 daPa line", d.tympanogram6ml, 27, 100, grey},
      {"tympanogram +400 daPa line", d.tympanogram6ml, 312, 100, grey},
      {"tympanogram 3 ml line", d.tympanogram3ml, 250, 21, grey},
      {"E.T.F. 2 time 0", d.etf2Grid, 29, 150, black},
      {"E.T.F. 2 0 daPa", d.etf2Grid, 150, 177, black},
      {"E.T.F. 2 +400 daPa", d.etf2Grid, 150, 54, grey},
      {"E.T.F. 2 -200 daPa", d.etf2Grid, 150, 238, grey},
      {"E.T.F. 2 30 s", d.etf2Grid, 80, 150, grey},
      {"audiogram 250 Hz", d.audiogramGrid, 56, 150, grey},
      {"audiogram 8 kHz", d.audiogramGrid, 316, 150, grey},
      {"audiogram 120 dB", d.audiogramGrid, 100, 270, grey},
      {"audiogram 10 dB", d.audiogramGrid, 100, 61, grey},
      {"reflex baseline", d.reflexCell, 30, 31, grey},
      {"reflex middle", d.reflexCell, 30, 17, grey},
      {"reflex top", d.reflexCell, 30, 4, grey},
      {"reflex background", d.reflexCell, 30, 10, QColor(Qt::white)},
  };
  // The points agree with linear scales. On the tympanogram -600 daPa is at x = 27 and +400 at x =
  // 312, which is 0.285 pixels per daPa and puts 0 at 27 + 171 = 198. On the audiogram 250 Hz and
  // 8 kHz are five octaves and 260 pixels apart, so an octave takes 52. Moving a line here means
  // changing the chart's pixel map as well.
  for (const auto& p : points) EXPECT_EQ(At(p.picture, p.x, p.y), p.colour) << p.what;
  EXPECT_EQ(d.reflexCell.Width(), 65);
  EXPECT_EQ(d.reflexCell.Height(), 41);
  EXPECT_NE(d.tympanogram3ml, d.tympanogram6ml);  // the scales differ in their labels only
}

TEST_F(DesignPicturesTest, WordsAndMarkersAreTransparentAndStampsOpaque) {
  const auto& d = uvo::Designs();
  for (const formkit::Picture* p : {&d.rightWord, &d.leftWord, &d.letterC, &d.letterD, &d.rightResponse, &d.leftResponse,
                                    &d.rightNoResponse}) {
    EXPECT_TRUE(p->Transparent());
    EXPECT_FALSE(p->Empty());
  }
  EXPECT_FALSE(d.compensated.Transparent());
  EXPECT_FALSE(d.notCompensated.Transparent());
  EXPECT_FALSE(d.couldNotTest.Transparent());
  EXPECT_FALSE(d.didNotTest.Transparent());
  EXPECT_GT(d.notCompensated.Width(), d.compensated.Width());
  // The ear words carry the ears' colours.
  bool red = false, blue = false;
  // One pixel of the exact ear colour is enough; blended pixels at the edges of the letters do not
  // count.
  for (int y = 0; y < d.rightWord.Height(); ++y)
    for (int x = 0; x < d.rightWord.Width(); ++x) red = red || At(d.rightWord, x, y) == uvo::RightEarColor();
  for (int y = 0; y < d.leftWord.Height(); ++y)
    for (int x = 0; x < d.leftWord.Width(); ++x) blue = blue || At(d.leftWord, x, y) == uvo::LeftEarColor();
  EXPECT_TRUE(red);
  EXPECT_TRUE(blue);
}

TEST_F(DesignPicturesTest, LettersAreCentredOnTheAudiogramPointForBothEars) {
  const auto& d = uvo::Designs();
  // The right ear draws a letter at (x - 6, y - 6), the left at (x - 6, y - 7).
  for (const formkit::Picture* letter : {&d.letterC, &d.letterD}) {
    // Starts empty and grows by each pixel that differs from the bottom left one, which serves as
    // the background. It ends as the smallest rectangle around the letter.
    QRect ink;
    for (int y = 0; y < letter->Height(); ++y)
      for (int x = 0; x < letter->Width(); ++x)
        if (At(*letter, x, y) != At(*letter, 0, letter->Height() - 1)) ink |= QRect(x, y, 1, 1);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_EQ(At(*letter, 0, letter->Height() - 1), QColor(Qt::white));
    // Both edges belong to the ink, so columns 2 to 9 give a centre of 5.5. Dividing by 2.0 keeps
    // the half pixel.
    const double centreX = (ink.left() + ink.right()) / 2.0, centreY = (ink.top() + ink.bottom()) / 2.0;
    EXPECT_LE(std::abs(centreX - 6), 1.0);
    // The offsets put the audiogram point on picture row 6 for the right ear and row 7 for the
    // left. Being within one pixel of both means the centre must lie between 6 and 7.
    for (int pointY : {6, 7}) EXPECT_LE(std::abs(centreY - pointY), 1.0) << pointY;
  }
}

}  // namespace
