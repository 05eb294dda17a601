// The "E.T.F" page: each ear's five curves with their labels as recorded canvas calls, and on the
// form the pictures, the settings of the run, the M.E.P of every curve and the ears' colours.
#include "charts/etf_charts.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <string>
#include <vector>

#include "chart_form.h"
#include "chart_records.h"
#include "demonstration_dump.h"
#include "design_pictures.h"
#include "formkit/vcl_colors.h"

namespace uvo_test {
namespace {

using Calls = std::vector<std::string>;
// The ear table holds the right ear at index 0 and the left at index 1. Each curve takes two
// columns from firstColumn on: compliance first, pressure beside it.
const uvo::EtfEar& kRight = uvo::kEtfEars[0];
const uvo::EtfEar& kLeft = uvo::kEtfEars[1];

// Draws one ear on a canvas that keeps each call as text, so that order and coordinates can be
// compared without looking at pixels. The stamps go in as compensated, then not compensated;
// subtractOffset picks the second.
Calls RecordEar(const TF1Book& book, const uvo::EtfEar& ear, bool subtractOffset, bool sixCc) {
  formkit::RecordingCanvas canvas;
  const auto& d = uvo::Designs();
  uvo::DrawEtfEar(book, ear, subtractOffset, sixCc, {d.compensated, d.notCompensated}, canvas);
  return canvas.Recorded();
}

// The stamp's call as the recording canvas writes it, sized from the design picture. Subtracting
// the offset goes with the "not compensated" stamp, so flag and stamp name run opposite ways.
std::string Stamp(bool subtractOffset) {
  const formkit::Picture& stamp = subtractOffset ? uvo::Designs().notCompensated : uvo::Designs().compensated;
  return "Draw 243,35 " + std::to_string(stamp.Width()) + "x" + std::to_string(stamp.Height());
}

class EtfCurvesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { suite::TestApplication(); }
};

// Cells are given as row and column. Sample s lies in row 3 + s, so row 3 is sample 0 and row 4 is
// sample 1; row 304 holds the count N.
TEST_F(EtfCurvesTest, EarDrawsItsFiveCurvesInOrderEachWithItsOwnOffsetAndStamp) {
  // Curve n: N 2 (sample 1 alone is drawn), compliance 60 at a pressure of its own, and an offset
  // sample (sample 0) of 10 n.
  const int x[] = {27, 118, 198, 260, 312};
  // The x values fit 27 + 1.425 * (code - 36), cut to a whole pixel: code 100 gives 27 + 91.2,
  // hence 118.
  const char* const pressures[] = {"36", "100", "156", "200", "236"};
  // Code 60 lies at 236 - 1.8 * 60 = 128. Curve 3 has the offset 30, which leaves 30 codes and y
  // 236 - 54 = 182.
  const int subtractedY[] = {128, 146, 164, 182, 200};  // 60, 50, 40, 30 and 20 codes high
  for (const uvo::EtfEar* ear : {&kRight, &kLeft}) {
    TF1Book book = ZeroRecord();
    for (int n = 0; n < uvo::kEtfCurves; ++n) {
      const int a = ear->firstColumn + 2 * n;
      book = With(book, {{304, a, "2"}, {4, a, "60"}, {4, a + 1, pressures[n]}});
      book.SetCellText(3, a, QString::number(10 * n));
    }
    const std::string colour = ear->colour().name().toStdString();
    for (const bool subtractOffset : {false, true}) {
      Calls expected;
      for (int n = 0; n < uvo::kEtfCurves; ++n) {
        const std::string point = std::to_string(x[n]) + "," + std::to_string(subtractOffset ? subtractedY[n] : 128);
        // Every curve repeats the whole sequence, stamp included. With one sample the path starts,
        // ends and is left at the same point, hence three calls with equal coordinates. No TextOut
        // is expected because the flag in row 303 is zero.
        expected.insert(expected.end(), {"Pen " + colour, "Brush #f0f0f0", Stamp(subtractOffset), "Pen " + colour,
                                         "Brush " + colour, "MoveTo " + point, "LineTo " + point, "MoveTo " + point});
      }
      EXPECT_EQ(RecordEar(book, *ear, subtractOffset, false), expected) << colour << " offset " << subtractOffset;
    }
  }
}

// The label's corner lies 8 pixels left of the peak and 16 above it. Pressure code 156 is x 198
// and compliance code 40 is y 236 - 72 = 164, giving 190,148. On the 6cc scale the height shrinks
// from 72 to 36 pixels, so y is 200 - 16 = 184.
TEST_F(EtfCurvesTest, LabelStandsBesideThePeakWhenTheFlagSaysSo) {
  const std::initializer_list<CellText> peak = {{313, 5, "156"}, {314, 5, "40"}};  // 0 daPa, 1 ml
  const struct {
    const char* what;
    TF1Book book;
    const uvo::EtfEar& ear;
    bool subtractOffset, sixCc;
    Calls labels;
  } rows[] = {
      {"flag 1", With(With(ZeroRecord(), peak), {{303, 5, "1"}}), kRight, false, false, {"TextOut 190,148 \"C0\""}},
      {"6cc halves the height", With(With(ZeroRecord(), peak), {{303, 5, "1"}}), kRight, false, true,
       {"TextOut 190,184 \"C0\""}},
      {"a peak below the offset, not compensated", With(With(ZeroRecord(), peak), {{303, 5, "1"}, {3, 5, "50"}}),
       kRight, true, false, {"TextOut 190,219 \"C0\""}},
      {"compensated: the offset counts for nothing", With(With(ZeroRecord(), peak), {{303, 5, "1"}, {3, 5, "50"}}),
       kRight, false, false, {"TextOut 190,148 \"C0\""}},
      {"flag 3 on the left C2", With(ZeroRecord(), {{303, 19, "3"}, {313, 19, "156"}, {314, 19, "40"}}), kLeft, false,
       false, {"TextOut 190,148 \"C2\""}},
      {"flag 2", With(With(ZeroRecord(), peak), {{303, 5, "2"}}), kRight, false, false, {}},
      {"flag 0: the peak is not read", With(ZeroRecord(), {{303, 5, "0"}, {313, 5, "x"}, {314, 5, ""}}), kRight, false,
       false, {}},
      {"flag 2: the peak is not read", With(ZeroRecord(), {{303, 5, "2"}, {313, 5, "x"}, {314, 5, ""}}), kRight, false,
       false, {}},
  };
  // The rows with "x" or an empty text as the peak would end in a conversion error if the drawing
  // read those cells, so getting through them is part of the check.
  for (const auto& row : rows) {
    const Calls calls = RecordEar(row.book, row.ear, row.subtractOffset, row.sixCc);
    Calls labels;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      // Searching backwards from position 0 can match at the start alone, so this tests for a
      // prefix.
      if (calls[i].rfind("TextOut", 0) != 0) continue;
      labels.push_back(calls[i]);
      // Drawn on the window face, before the stamp.
      EXPECT_EQ(calls[i - 1], "Brush #f0f0f0") << row.what;
      EXPECT_EQ(calls[i + 1], Stamp(row.subtractOffset)) << row.what;
    }
    EXPECT_EQ(labels, row.labels) << row.what;
  }
}

class EtfPageTest : public ChartFormTest {
 protected:
  // Marks every setting and M.E.P text, so that one the run leaves alone can be told from one it
  // writes. Texts outlive a run, so the marks are needed before each.
  void MarkTexts() {
    for (const uvo::EtfEar& ear : uvo::kEtfEars) {
      SetTexts({ear.settings.mode, ear.settings.direction, ear.settings.pumpSpeed, ear.settings.probeTone}, kMark);
      SetTexts(ear.pressures, kMark);
    }
  }
};

// Flag 0 means no results, 1 and 3 give results and a label, and 2 gives results without a label.
// The curve is drawn in all four cases.
TEST_F(EtfPageTest, TestFlagDecidesLabelSettingsAndMep) {
  // Right C0: a curve through (27, 200) on the 6 ml scale, its peak at -30 daPa, 1 ml. The settings
  // rows differ from those of a tympanogram, so reading the tympanogram's rows shows other texts.
  const TF1Book record = With(ZeroRecord(), {{304, 5, "3"}, {4, 5, "40"}, {4, 6, "36"}, {5, 5, "120"}, {5, 6, "156"},
                                             {307, 5, "0"}, {308, 5, "1"}, {309, 5, "150"}, {310, 5, "678"},
                                             {311, 5, "1"}, {312, 5, "0"}, {313, 5, "150"}, {314, 5, "40"}});
  StartWith(record);
  const QColor face = formkit::FromTColor(formkit::clBtnFace);
  for (const char* flag : {"0", "1", "2", "3"}) {
    form().F1Book1 = With(record, {{303, 5, flag}});
    MarkTexts();
    Run();
    const bool results = std::string(flag) != "0", label = std::string(flag) == "1" || std::string(flag) == "3";
    // Peak code 150 is x 189 and code 40 on this scale is y 200, so the label starts at 181,184.
    // The pixel just right of that corner shows the face colour when the label was drawn.
    EXPECT_EQ(PictureOf(5).Image().pixelColor(182, 184) == face, label) << "flag " << flag << ": the label's corner";
    EXPECT_EQ(PictureOf(5).Image().pixelColor(27, 200), uvo::RightEarColor()) << "flag " << flag << ": the curve";
    // Direction comes from row 307, mode from 308, pump speed from 309 and probe tone from 310; a
    // tympanogram has its four settings in rows 309 to 312. The M.E.P is (150 - 156) * 5 = -30
    // daPa.
    const std::pair<const char*, const char*> texts[] = {
        {"Edit94", "Auto Tymp."}, {"Edit95", "+"}, {"Edit96", "150"}, {"Edit98", "678"}, {"Edit42", "-30"}};
    for (const auto& [name, text] : texts) EXPECT_EQ(Text(name), results ? text : kMark) << "flag " << flag << " " << name;
    EXPECT_EQ(Text("Edit41"), kMark) << "C1 has no results";
  }
}

// The M.E.P is (code - 156) * 5 daPa and is not clamped: code -3 gives -159 * 5 = -795. All ten
// results differ, so a value sent to another curve's edit is noticed.
TEST_F(EtfPageTest, EveryCurvesMepGoesToItsOwnEdit) {
  const struct {
    int column;
    const char* peak;
    const char* edit;
    const char* text;
  } curves[] = {{5, "156", "Edit42", "0"},    {7, "150", "Edit41", "-30"},  {9, "-3", "Edit40", "-795"},
                {11, "160", "Edit52", "20"},  {13, "100", "Edit108", "-280"}, {15, "0", "Edit53", "-780"},
                {17, "236", "Edit51", "400"}, {19, "36", "Edit50", "-600"},  {21, "157", "Edit43", "5"},
                {23, "1", "Edit109", "-775"}};
  TF1Book record = ZeroRecord();
  for (const auto& c : curves) record = With(record, {{303, c.column, "1"}, {313, c.column, c.peak}});
  StartWith(record);
  Run();
  for (const auto& c : curves) EXPECT_EQ(Text(c.edit), c.text) << c.edit;
}

// CheckBox13 belongs to the right ear in Image5 and starts checked; Image4 is the left ear and
// must stay the same throughout.
TEST_F(EtfPageTest, CompensatedBoxRedrawsItsOwnEarOnly) {
  const auto& d = uvo::Designs();
  StartWith(RecordFromDump(audiometer_sim::DemonstrationDump()));
  Run();
  const formkit::Picture right = PictureOf(5), left = PictureOf(4);
  const auto stampOf = [this](const formkit::Picture& stamp) {
    return PictureOf(5).Image().copy(243, 35, stamp.Width(), stamp.Height());
  };
  EXPECT_EQ(stampOf(d.compensated), d.compensated.Image());

  Box("CheckBox13")->click();  // cleared: the offset is subtracted from all five right curves
  EXPECT_FALSE(PictureOf(5) == right);
  EXPECT_EQ(stampOf(d.notCompensated), d.notCompensated.Image());
  EXPECT_TRUE(PictureOf(4) == left);

  // Setting the box again must restore the picture exactly, which works only if a redraw starts
  // from a blank grid and not from the curves already there.
  Box("CheckBox13")->click();
  EXPECT_TRUE(PictureOf(5) == right);
  EXPECT_TRUE(PictureOf(4) == left);
}

TEST_F(EtfPageTest, SettingCaptionsAndMepEditsAreInTheirEarsColours) {
  Start();
  for (const uvo::EtfEar& ear : uvo::kEtfEars) {
    const auto& s = ear.settings;
    for (std::string_view name : {s.mode, s.direction, s.pumpSpeed, s.probeTone}) {
      // Settings are labels, coloured through WindowText; the M.E.P fields below are line edits,
      // whose writing takes the Text role.
      EXPECT_EQ(form().findControl<QLabel>(name)->palette().color(QPalette::WindowText), ear.colour()) << name;
    }
    for (std::string_view name : ear.pressures) {
      EXPECT_EQ(form().findControl<QLineEdit>(name)->palette().color(QPalette::Text), ear.colour()) << name;
    }
  }
  // The loops compare the form with the ear table, so they would accept any colours the two share;
  // these lines pin the actual values.
  EXPECT_EQ(kRight.colour(), QColor(218, 37, 29));
  EXPECT_EQ(kLeft.colour(), QColor(0, 167, 221));
}

}  // namespace
}  // namespace uvo_test
