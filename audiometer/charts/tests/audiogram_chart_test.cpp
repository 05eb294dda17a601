// The screening audiograms drawn from the record, as recorded canvas calls per ear.
#include "charts/audiogram_chart.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "chart_records.h"
#include "design_pictures.h"
#include "formkit/vcl_convert.h"
#include "testing/ui_test.h"

namespace uvo_test {
namespace {

struct EarCalls {
  Calls right, left;
};

// Types and levels of one ear at the eight frequencies; an empty level stays "0".
struct EarRows {
  std::array<const char*, 8> types;
  std::array<const char*, 8> levels{"0", "0", "0", "0", "0", "0", "0", "0"};
};

// Type 5 draws neither marker nor line. An ear that should stay empty needs it, because the zero
// record's type 0 draws the letter D at every frequency.
constexpr std::array<const char*, 8> kNoMarkers = {"5", "5", "5", "5", "5", "5", "5", "5"};

// Rows 3 to 10 are the eight frequencies; columns 57 and 58 hold the right ear's types and levels,
// 59 and 60 the left ear's. All other cells keep the zero record's values.
TF1Book Audiograms(const EarRows& right, const EarRows& left) {
  TF1Book book = ZeroRecord();
  for (int l = 0; l < 8; ++l) {
    book.SetCellText(3 + l, 57, QString::fromUtf8(right.types[l]));
    book.SetCellText(3 + l, 58, QString::fromUtf8(right.levels[l]));
    book.SetCellText(3 + l, 59, QString::fromUtf8(left.types[l]));
    book.SetCellText(3 + l, 60, QString::fromUtf8(left.levels[l]));
  }
  return book;
}

// "DrawTransparent x,y WxH" of a marker picture.
std::string Marker(int x, int y, const formkit::Picture& picture) {
  // Only position and size are in the text, so two pictures of equal size at the same place
  // compare as equal.
  return "DrawTransparent " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(picture.Width()) + "x" +
         std::to_string(picture.Height());
}

// The calls without the pen and brush colours.
Calls Drawing(const Calls& calls) {
  Calls drawing;
  // A search with rfind from position 0 can match only at the start, which makes it a prefix test.
  std::copy_if(calls.begin(), calls.end(), std::back_inserter(drawing),
               [](const std::string& c) { return c.rfind("Pen ", 0) != 0 && c.rfind("Brush ", 0) != 0; });
  return drawing;
}

// No form is needed: the drawing takes just a record, two canvases and the marker pictures, so
// each test compares lists of calls.
class AudiogramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { suite::TestApplication(); }

  static EarCalls Record(const TF1Book& book) {
    formkit::RecordingCanvas right, left;
    const auto& d = uvo::Designs();
    // The pictures are matched by position. The left ear has a single one, which serves for
    // response and no response alike.
    uvo::DrawAudiograms(book, right, left, {d.letterC, d.letterD, d.rightResponse, d.rightNoResponse, d.leftResponse});
    return {right.Recorded(), left.Recorded()};
  }
};

// Covers the full call order, colours included: pen and brush are set again at each of the eight
// frequencies, even where nothing is drawn, and the markers follow once the whole line is done.
TEST_F(AudiogramTest, LinesJoinTheResponsesAndTheMarkersComeAfterAllLines) {
  const auto& d = uvo::Designs();
  // Right: responses at 250, 500 and 2000 Hz, a C at 1000 Hz (levels 20, 18, 10, 16).
  const EarCalls calls = Record(Audiograms({{"3", "3", "1", "3", "5", "5", "5", "5"}, {"20", "18", "10", "16"}}, {kNoMarkers}));
  Calls right;
  for (int l = 0; l < 8; ++l) {
    right.insert(right.end(), {"Pen #da251d", "Brush #da251d"});
    if (l == 0) right.push_back("MoveTo 56,80");
    // The expected heights fit 270 - 9.5 x level: 20 gives 80, 18 gives 99 and 16 gives 118. The C
    // at 1000 Hz adds no point, so the line runs straight from 500 to 2000 Hz.
    if (l == 1) right.insert(right.end(), {"LineTo 110,99", "MoveTo 110,99"});
    if (l == 3) right.insert(right.end(), {"LineTo 200,118", "MoveTo 200,118"});
  }
  // Right response and letter markers start 6 pixels left of and above their point: 56,80 becomes
  // 50,74. The C at level 10 has its point at y 175 and so its corner at 169.
  right.insert(right.end(), {Marker(50, 74, d.rightResponse), Marker(104, 93, d.rightResponse),
                             Marker(159, 169, d.letterC), Marker(194, 112, d.rightResponse)});
  EXPECT_EQ(calls.right, right);
  Calls left;
  for (int l = 0; l < 8; ++l) left.insert(left.end(), {"Pen #00a7dd", "Brush #00a7dd"});
  EXPECT_EQ(calls.left, left);
}

TEST_F(AudiogramTest, EachTypeHasItsMarkerAndCorner) {
  const auto& d = uvo::Designs();
  // Fractional and huge types stand in the left ear only, since the right ear's markers need
  // integers. In the last case level 28.1 gives y 3.05; taking off 6 first and then truncating
  // -2.95 gives -2, while truncating first would give -3.
  const struct {
    const char* what;
    EarRows right, left;
    Calls rightDrawing, leftDrawing;
  } cases[] = {
      {"right no response at 1000 Hz, level 10: the circle with the arrow",
       {{"5", "5", "2", "5", "5", "5", "5", "5"}, {"0", "0", "10"}}, {kNoMarkers},
       {Marker(145, 165, d.rightNoResponse)}, {}},
      {"left no response: the cross where a response would be, not joined",
       {kNoMarkers}, {{"3", "2", "3", "5", "5", "5", "5", "5"}, {"20", "10", "12"}},
       {}, {"MoveTo 56,80", "LineTo 165,156", "MoveTo 165,156", Marker(49, 73, d.leftResponse),
            Marker(103, 168, d.leftResponse), Marker(158, 149, d.leftResponse)}},
      {"one response: no line",
       {{"5", "3", "5", "5", "5", "5", "5", "5"}, {"0", "22"}}, {kNoMarkers},
       {"MoveTo 110,61", Marker(104, 55, d.rightResponse)}, {}},
      {"types 4, -1 and 3.5: nothing",
       {{"4", "-1", "4", "4", "4", "4", "4", "4"}}, {{"3.5", "4", "-1", "4", "4", "4", "4", "1e300"}}, {}, {}},
      {"a fractional level is truncated after the corner's offset",
       {{"1", "5", "5", "5", "5", "5", "5", "5"}, {"28.1"}}, {kNoMarkers}, {Marker(50, -2, d.letterC)}, {}},
  };
  // Colours are left out of the comparison here, so an ear without markers or lines is expected as
  // an empty list.
  for (const auto& c : cases) {
    const EarCalls calls = Record(Audiograms(c.right, c.left));
    EXPECT_EQ(Drawing(calls.right), c.rightDrawing) << c.what;
    EXPECT_EQ(Drawing(calls.left), c.leftDrawing) << c.what;
  }
}

TEST_F(AudiogramTest, AllTypesZeroShowTheLetterDAtEveryFrequency) {
  const auto& d = uvo::Designs();
  const EarCalls calls = Record(ZeroRecord());
  Calls right, left;
  // These are the x positions of the eight frequencies. Level 0 lies at y 270; the letter's corner
  // is 6 pixels higher in the right ear and 7 in the left, but 6 to the left in both.
  for (int x : {56, 110, 165, 200, 236, 265, 291, 316}) {
    right.push_back(Marker(x - 6, 264, d.letterD));
    left.push_back(Marker(x - 6, 263, d.letterD));
  }
  EXPECT_EQ(Drawing(calls.right), right);
  EXPECT_EQ(Drawing(calls.left), left);
}

TEST_F(AudiogramTest, RightTypesAreIntegersForTheMarkersOnly) {
  // "3.0" is a response for the line (a real) and no integer for the marker.
  const TF1Book book = Audiograms({{"3", "3.0", "5", "5", "5", "5", "5", "5"}, {"20", "20"}}, {kNoMarkers});
  // The canvases are made here and not through Record, so that the calls made before the exception
  // can still be looked at.
  formkit::RecordingCanvas right, left;
  const auto& d = uvo::Designs();
  EXPECT_THROW(
      uvo::DrawAudiograms(book, right, left, {d.letterC, d.letterD, d.rightResponse, d.rightNoResponse, d.leftResponse}),
      formkit::EConvertError);
  // The line pass has finished with both points, and the marker at 250 Hz is drawn. The second
  // marker then stops at "3.0".
  EXPECT_EQ(Drawing(right.Recorded()), (Calls{"MoveTo 56,80", "LineTo 110,80", "MoveTo 110,80", Marker(50, 74, d.rightResponse)}));

  // The left types are reals in both passes.
  const EarCalls calls = Record(Audiograms({kNoMarkers}, {{"3", "3.0", "5", "5", "5", "5", "5", "5"}, {"20", "20"}}));
  EXPECT_EQ(Drawing(calls.left), (Calls{"MoveTo 56,80", "LineTo 110,80", "MoveTo 110,80", Marker(49, 73, d.leftResponse),
                                        Marker(103, 73, d.leftResponse)}));
}

}  // namespace
}  // namespace uvo_test
