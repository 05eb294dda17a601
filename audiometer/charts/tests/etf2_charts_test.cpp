// The "E.T.F. 2" page: the pixel maps, one curve with its tags as recorded canvas calls, and on the
// form the curves its boxes choose and the forty result fields.
#include "charts/etf2_charts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "chart_form.h"
#include "chart_records.h"
#include "demonstration_dump.h"
#include "design_pictures.h"
#include "etf2_captions.h"

namespace uvo_test {
namespace {

using Calls = std::vector<std::string>;
// The curves are picked by their position in the table. The tests also write the first one's
// column, 28, as a plain number, so a reordered table would break them.
const uvo::Etf2Curve& kRightInflation = uvo::kEtf2Curves[0];
const uvo::Etf2Curve& kRightDeflation = uvo::kEtf2Curves[1];

Calls Record(const TF1Book& book, const uvo::Etf2Curve& curve) {
  formkit::RecordingCanvas canvas;
  uvo::DrawEtf2Curve(book, curve, canvas);
  return canvas.Recorded();
}

class Etf2CurveTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { suite::TestApplication(); }
};

// A pressure code p means 5 p - 780 daPa, so 116 stands for -200. Higher pressures lie higher on
// the grid, and time moves 17 pixels per 100 samples, which puts sample 300 at 29 + 51 = 80.
TEST_F(Etf2CurveTest, MapsPutPressureAndTimeOnTheGrid) {
  const struct {
    const char* what;
    int pixel, expected;
  } rows[] = {
      {"0 daPa", uvo::Etf2PressureY(156), 177},  {"+400 daPa", uvo::Etf2PressureY(236), 54},
      {"-200 daPa", uvo::Etf2PressureY(116), 238}, {"time 0", uvo::Etf2SampleX(0), 29},
      {"30 s", uvo::Etf2SampleX(300), 80},
  };
  for (const auto& row : rows) EXPECT_EQ(row.pixel, row.expected) << row.what;
}

TEST_F(Etf2CurveTest, TagsStandBesideTheirEventsThenTheCurveFollows) {
  // Eight events 100 samples apart, all at 0 daPa; event 3 has no tag. N 3: samples 0 to 2.
  for (const uvo::Etf2Curve* curve : {&kRightInflation, &kRightDeflation}) {
    // Row 1604 holds the count and samples start in row 3, so the three samples stand for 0, +400
    // and -200 daPa.
    TF1Book book = With(ZeroRecord(), {{1604, curve->column, "3"}, {3, curve->column, "156"}, {4, curve->column, "236"},
                                       {5, curve->column, "116"}});
    // Each event takes four rows from 1605 on: its tag, its sample number and its pressure are in
    // the first three. Event 2, for example, starts at row 1613.
    for (int m = 0; m < 8; ++m) {
      if (m != 3) book.SetCellText(1605 + 4 * m, curve->column, "E" + QString::number(m));
      book.SetCellText(1606 + 4 * m, curve->column, QString::number(100 * m));
      book.SetCellText(1607 + 4 * m, curve->column, "156");
    }
    const std::string y = curve->tagShift < 0 ? "159" : "195";  // 18 pixels above or below 0 daPa
    Calls expected = {"Pen #000000", "Brush #f0f0f0"};
    // A tag starts 15 pixels right of its event: event 1 at sample 100 lies at x 46, so its tag is
    // at 61.
    const int x[] = {44, 61, 78, 95, 112, 129, 146, 163};
    for (int m = 0; m < 8; ++m) {
      if (m != 3) expected.push_back("TextOut " + std::to_string(x[m]) + "," + y + " \"E" + std::to_string(m) + "\"");
    }
    // Samples 0 to 2 share x 29, as 0.17 pixels per sample is truncated away. The brush turns
    // black after the last tag, which ends the tags' light background.
    expected.insert(expected.end(), {"Brush #000000", "MoveTo 29,177", "LineTo 29,54", "MoveTo 29,54", "LineTo 29,238",
                                     "MoveTo 29,238"});
    EXPECT_EQ(Record(book, *curve), expected) << curve->column;
  }
}

// Only a count that equals a sample number in reach ends the curve early. Count 20 stops after
// sample 19; 0, negative, fractional and huge counts match none and run to sample 1599, the last
// one, in row 1602.
TEST_F(Etf2CurveTest, CurveRunsToSampleNMinus1OrToTheEnd) {
  const struct {
    const char* count;
    int last;
  } rows[] = {{"1600", 1599}, {"1601", 1599}, {"0", 1599},       {"20", 19},         {"20.5", 1599},
              {"1", 0},       {"-3", 1599},   {"1e300", 1599}, {"-1e300", 1599}};
  for (const auto& row : rows) {
    const Calls calls = Record(With(ZeroRecord(), {{1604, 28, row.count}}), kRightInflation);
    // Sample 0 is a move without a line, so the number of lines equals the index of the last
    // sample drawn. Count 1 therefore leaves no line at all.
    const auto lines = std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("LineTo", 0) == 0; });
    EXPECT_EQ(lines, row.last) << row.count;
    // Each sample of the zero record is code 0, which lies at y 416.
    EXPECT_EQ(calls.back(), "MoveTo " + std::to_string(uvo::Etf2SampleX(row.last)) + ",416") << row.count;
  }
}

class Etf2PageTest : public ChartFormTest {
 protected:
  // The arguments must stay in the order of kEtf2Curves, since box i simply gets state i.
  void SetBoxes(bool rightInflation, bool rightDeflation, bool leftInflation, bool leftDeflation) {
    const bool states[] = {rightInflation, rightDeflation, leftInflation, leftDeflation};
    for (std::size_t i = 0; i < uvo::kEtf2Curves.size(); ++i) {
      formkit::SetControlChecked(form(), uvo::kEtf2Curves[i].box, states[i]);
    }
  }
  // A field that the run leaves alone still shows the mark afterwards, so a missing clear is
  // noticed.
  void MarkFields() {
    SetTexts(uvo::kEtf2TagCaptions, kMark);
    SetTexts(uvo::kEtf2ResultEdits, kMark);
  }
};

// The expected pictures are made with DrawEtf2Curve itself, so this test checks which curves are
// drawn, on which image and in what order, not how a curve looks.
TEST_F(Etf2PageTest, BoxesChooseTheCurvesInflationFirst) {
  const auto& d = uvo::Designs();
  // A right deflation tag whose background covers the right inflation curve near its start.
  StartWith(With(RecordFromDump(audiometer_sim::DemonstrationDump()), {{1625, 26, "OV"}, {1626, 26, "0"}, {1627, 26, "188"}}));
  // Each image as the reset leaves it with the curves drawn on it in the order given.
  const auto expected = [&](int image, const formkit::Picture& word, std::initializer_list<int> curves) {
    // The right ear is in image 7 and the left in image 6, each a blank grid with the ear's word
    // at 127,10. The same form is run again for each row, so a curve left over from the row before
    // would show as a difference.
    formkit::Picture picture = Drawn(uvo::WorkBitmap::Brl, {{127, 10, &word}});
    formkit::Canvas canvas(&picture.Bitmap());
    for (int curve : curves) uvo::DrawEtf2Curve(form().F1Book1, uvo::kEtf2Curves[curve], canvas);
    return PictureOf(image) == picture;
  };
  const struct {
    const char* what;
    bool boxes[4];
    std::initializer_list<int> right, left;
  } rows[] = {
      {"design time: inflation only", {true, false, true, false}, {0}, {2}},
      {"all four", {true, true, true, true}, {0, 1}, {2, 3}},
      {"right ear none, left deflation", {false, false, false, true}, {}, {3}},
  };
  for (const auto& row : rows) {
    SetBoxes(row.boxes[0], row.boxes[1], row.boxes[2], row.boxes[3]);
    Run();
    EXPECT_TRUE(expected(7, d.rightWord, row.right)) << row.what;
    EXPECT_TRUE(expected(6, d.leftWord, row.left)) << row.what;
  }
  SetBoxes(true, true, true, true);
  Run();
  // The added tag's background hides part of the inflation curve only when deflation is drawn
  // second. Without such an overlap the two orders could give the same pixels and the check above
  // would prove nothing about order.
  EXPECT_FALSE(expected(7, d.rightWord, {1, 0})) << "the order shows";
  // Keeps the comparisons from passing merely because nothing visible is drawn on either side.
  EXPECT_FALSE(PictureOf(6) == Drawn(uvo::WorkBitmap::Brl, {{127, 10, &d.leftWord}})) << "a curve was drawn";
}

TEST_F(Etf2PageTest, FieldsShowTheTagsAndTheCurvesPressureAtTheFirstFiveEvents) {
  // The pressure shown comes from the curve at the event's sample, not from the event's own
  // pressure row: event 0 at sample 10 reads row 13, and 150 gives 5 x 150 - 780 = -30, where its
  // own 200 would give 220. The "x" cells would raise if read, so they show that an event without
  // a tag and a curve with a clear box are skipped.
  const TF1Book record = With(
      ZeroRecord(),
      {// right inflation: events 0, 2, 3 and 4 at samples 10, 20, 1599 and 0; event 1 has no tag, event 5 no field
       {1605, 28, "MAXP"}, {1606, 28, "10"}, {1607, 28, "200"}, {13, 28, "150"},
       {1609, 28, ""}, {1610, 28, "x"},
       {1613, 28, "S2"}, {1614, 28, "20"}, {23, 28, "-3"},
       {1617, 28, "S3"}, {1618, 28, "1599"}, {1602, 28, "236"},
       {1621, 28, "<b>R</b>\t&"}, {1622, 28, "0"}, {3, 28, "156"},
       {1625, 28, "X5"}, {1626, 28, "5"},
       // right deflation: event 0 at sample 1
       {1605, 26, "D0"}, {1606, 26, "1"}, {4, 26, "100"},
       // left inflation: event 0 at sample 7
       {1605, 27, "L0"}, {1606, 27, "7"}, {10, 27, "160"},
       // left deflation: nothing in it is a number
       {1605, 25, "G"}, {1606, 25, "x"}, {1607, 25, "x"}, {3, 25, "x"}, {1604, 25, "x"}});
  StartWith(record);
  // The tag of event 4 must arrive as plain text, with its markup, tab and ampersand unchanged.
  const std::map<std::string_view, QString> rightInflation = {
      {"Label97", "MAXP"}, {"Edit68", "-30"}, {"Label99", "S2"},         {"Edit70", "-795"},
      {"Label100", "S3"},  {"Edit71", "400"}, {"Label165", "<b>R</b>\t&"}, {"Edit105", "0"}};
  const std::map<std::string_view, QString> rightDeflation = {{"Label86", "D0"}, {"Edit60", "-280"}};
  const std::map<std::string_view, QString> leftInflation = {{"Label104", "L0"}, {"Edit72", "20"}};
  const struct {
    const char* what;
    bool boxes[4];
    std::vector<const std::map<std::string_view, QString>*> shown;
  } rows[] = {
      {"design time", {true, false, true, false}, {&rightInflation, &leftInflation}},
      {"right deflation too", {true, true, true, false}, {&rightInflation, &rightDeflation, &leftInflation}},
      {"none", {false, false, false, false}, {}},
  };
  for (const auto& row : rows) {
    SetBoxes(row.boxes[0], row.boxes[1], row.boxes[2], row.boxes[3]);
    MarkFields();
    Run();
    std::map<std::string_view, QString> expected;
    // No field name occurs in two of these maps, so the merge drops nothing; insert would keep the
    // first of two equal keys.
    for (const auto* fields : row.shown) expected.insert(fields->begin(), fields->end());
    // The braced list works only while both name tables have the same type.
    for (const auto& names : {uvo::kEtf2TagCaptions, uvo::kEtf2ResultEdits}) {
      for (std::string_view name : names) {
        const auto it = expected.find(name);
        // Names without an expected text must be empty, not marked. This covers the fields of
        // clear boxes and of events without a tag.
        EXPECT_EQ(Text(name), it == expected.end() ? QString() : it->second) << row.what << " " << name;
      }
    }
  }
  EXPECT_TRUE(dialogs.shown().empty());
}

}  // namespace
}  // namespace uvo_test
