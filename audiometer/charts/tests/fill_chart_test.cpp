// Fill Chart on the main form: the reset, the tympanograms and their captions, the run's order and
// end state, the chart check boxes, and records that hold no numbers where numbers belong.
#include "charts/fill_chart.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <utility>

#include "chart_form.h"
#include "chart_records.h"
#include "charts/chart_reset.h"
#include "demonstration_dump.h"
#include "design_pictures.h"
#include "etf2_captions.h"
#include "formkit/control_access.h"
#include "formkit/controls.h"
#include "formkit/error_boundary.h"
#include "formkit/vcl_convert.h"
#include "work_files.h"

namespace uvo_test {
namespace {

using uvo::WorkBitmap;

// Each ear's captions in the order a run sets them.
const char* const kRightCaptions[] = {"Edit84", "Edit85", "Edit86", "Edit87", "Edit76", "Edit77", "Edit78", "Edit79"};
// A position means the same item in both lists: mode, direction, pump speed, probe tone, E.C.V,
// S.C, M.E.P, gradient. The order matters although the left numbers jump about: the bad cell test
// counts captions set from the front, and the page test takes the first four as settings and the
// rest as results.
const char* const kLeftCaptions[] = {"Edit91", "Edit90", "Edit89", "Edit92", "Edit83", "Edit81", "Edit82", "Edit80"};
// The download's run shows the name of an all-zero record as 24 spaces, not as an empty text.
const QString kTwentyFourSpaces(24, QChar(u' '));
// The demonstration record's patient name as the download stores it: 24 characters.
const QString kDemonstrationName = QStringLiteral("JANE DEMONSTRATION").leftJustified(24);

// What the run leaves on the form: every chart picture and every text it may set.
struct Snapshot {
  // The pictures in the order of their Image numbers. Comparing two snapshots compares the
  // contents of the images, so separately drawn pictures can be equal.
  std::vector<QImage> images;
  QStringList texts;
  bool operator==(const Snapshot&) const = default;
};

// Adds the marks that make a run visible: a run that reaches its end zeroes both bars and hides
// the second, and a caption it does not write keeps its mark.
class FillChartTest : public ChartFormTest {
 protected:

  void MarkCaptions() {
    for (const char* name : kRightCaptions) formkit::SetControlText(form(), name, kMark);
    for (const char* name : kLeftCaptions) formkit::SetControlText(form(), name, kMark);
  }
  // Puts the bars in a state that no finished run leaves. Without this BarsAtEnd could hold before
  // the run had begun.
  void MarkBars() {
    form().ProgressBar1->setValue(7);
    form().ProgressBar2->setValue(9);
    form().ProgressBar2->setVisible(true);
  }
  bool BarsAtEnd() {
    // isHidden tells whether the bar itself was hidden; isVisible would also be false whenever the
    // window around it is not shown.
    return form().ProgressBar1->value() == 0 && form().ProgressBar2->value() == 0 && form().ProgressBar2->isHidden();
  }
  // Gathers what two equal runs must agree on. Images 10 to 14 are passed over, so a snapshot
  // holds 8 + 28 = 36 pictures.
  Snapshot Take() {
    Snapshot s;
    for (int n = 2; n <= 42; ++n) {
      if (n <= 9 || n >= 15) s.images.push_back(PictureOf(n).Image());
    }
    for (int n = 1; n <= 132; ++n) {
      const std::string name = "Edit" + std::to_string(n);
      // A number without a control is skipped, so gaps in the numbering do no harm.
      if (formkit::HasControl(form(), name)) s.texts << formkit::ControlText(form(), name);
    }
    // The tag captions come from their own list, since the loop above asks for names that start
    // with "Edit".
    for (std::string_view name : uvo::kEtf2TagCaptions) s.texts << formkit::ControlText(form(), name);
    return s;
  }
};

// The page is looked up through the box's parent, so each box must be a direct child of its tab
// page. Captions are compared to the letter: "Compensated " on the E.T.F page ends in a space, and
// the one on the first page does not.
TEST_F(FillChartTest, ChartBoxesHaveTheirCaptionsPagesAndDesignStates) {
  Start();
  const struct {
    const char* box;
    const char* caption;
    const char* page;
    bool checked;
  } boxes[] = {
      {"CheckBox11", "Compensated", "Tympangram", true},  {"CheckBox12", "Compensated", "Tympangram", true},
      {"CheckBox13", "Compensated ", "E.T.F", true},      {"CheckBox14", "Compensated ", "E.T.F", true},
      {"CheckBox15", "Inflation", "E.T.F. 2", true},      {"CheckBox16", "Deflation", "E.T.F. 2", false},
      {"CheckBox17", "Inflation", "E.T.F. 2", true},      {"CheckBox18", "Deflation", "E.T.F. 2", false},
      {"CheckBox19", "6cc", "Tympangram", true},          {"CheckBox20", "6cc", "Tympangram", true},
      {"CheckBox21", "6cc", "E.T.F", true},               {"CheckBox22", "6cc", "E.T.F", true},
  };
  for (const auto& b : boxes) {
    formkit::CheckBox* box = Box(b.box);
    // Asserted rather than expected, because the lines below use the pointer.
    ASSERT_NE(box, nullptr) << b.box;
    EXPECT_EQ(box->text(), b.caption) << b.box;
    EXPECT_EQ(form().PageControl1->tabText(form().PageControl1->indexOf(box->parentWidget())), b.page) << b.box;
    EXPECT_EQ(box->isChecked(), b.checked) << b.box;
  }
}

// An empty workbook counts as no test data, whereas a record full of zeros counts as data. The
// bars are the evidence: they keep 7 and 9 when no run took place.
TEST_F(FillChartTest, ChartBoxRunsFillChartExactlyWhenTheRecordHasTestData) {
  Start();
  for (const bool testData : {false, true}) {
    for (const char* name : {"CheckBox19", "CheckBox11"}) {
      for (const bool byUser : {true, false}) {
        form().F1Book1 = testData ? ZeroRecord() : TF1Book();
        MarkBars();
        formkit::CheckBox* box = Box(name);
        // Read afresh on every pass, as each pass leaves the box the other way round.
        const bool was = box->isChecked();
        if (byUser) {
          box->click();
        } else {
          // A change made from code has to start the run just as a click does.
          formkit::SetControlChecked(form(), name, !was);
        }
        EXPECT_NE(box->isChecked(), was);
        EXPECT_EQ(BarsAtEnd(), testData) << name << (byUser ? " clicked" : " set") << " test data " << testData;
      }
    }
  }
}

TEST_F(FillChartTest, ResetRebuildsEveryImageFromTheBlankPicturesInMemory) {
  Start();
  const auto& d = uvo::Designs();
  // The second row checks CheckBox19 alone, so Image2 alone may get the 6cc grid; the third checks
  // CheckBox21 alone, which belongs to Image4.
  const struct {
    bool box19, box20, box21, box22;
  } rows[] = {{true, true, true, true}, {true, false, false, false}, {false, false, true, false}, {false, false, false, false}};
  for (const auto& row : rows) {
    formkit::SetControlChecked(form(), "CheckBox19", row.box19);
    formkit::SetControlChecked(form(), "CheckBox20", row.box20);
    formkit::SetControlChecked(form(), "CheckBox21", row.box21);
    formkit::SetControlChecked(form(), "CheckBox22", row.box22);
    // Whatever the images showed and whatever lies in the working folder counts for nothing.
    for (int n = 2; n <= 42; ++n) {
      // With the whole bitmap red, any part that the reset does not rebuild stands out in the
      // comparison.
      if (n <= 9 || n >= 15) form().Images[n]->picture().Bitmap().fill(Qt::red);
    }
    // The work files are removed and two of them replaced by plain text, so a reset that loaded
    // its grids from the folder could not give the expected pictures.
    uvo::DeleteWorkFiles(form().AppDir);
    WriteFile("ARL.BMP", "not a picture");
    WriteFile("ARL2.bmp", "not a picture");

    uvo::ResetChartImages(form());
    // A checked 6cc box selects Arl2 and a cleared one Arl. Numbers cross on the E.T.F page:
    // CheckBox22 governs the right ear in Image5 and CheckBox21 the left ear in Image4.
    const auto grid = [](bool sixCc) { return sixCc ? WorkBitmap::Arl2 : WorkBitmap::Arl; };
    const std::pair<int, formkit::Picture> expected[] = {
        {2, Drawn(grid(row.box19), {{160, 0, &d.rightWord}})}, {3, Drawn(grid(row.box20), {{160, 0, &d.leftWord}})},
        {5, Drawn(grid(row.box22), {{160, 0, &d.rightWord}})}, {4, Drawn(grid(row.box21), {{160, 0, &d.leftWord}})},
        {7, Drawn(WorkBitmap::Brl, {{127, 10, &d.rightWord}})}, {6, Drawn(WorkBitmap::Brl, {{127, 10, &d.leftWord}})},
        {9, Drawn(WorkBitmap::Crl, {{150, 0, &d.rightWord}})},  {8, Drawn(WorkBitmap::Crl, {{150, 0, &d.leftWord}})},
    };
    for (const auto& [n, picture] : expected) EXPECT_TRUE(PictureOf(n) == picture) << "Image" << n;
    // These pictures carry no ear word, so they must equal the blank exactly.
    for (int n = 15; n <= 42; ++n) EXPECT_TRUE(PictureOf(n) == form().BlankPicture(WorkBitmap::Drl)) << "Image" << n;
  }
}

// With every count and flag at zero no curve shows on the four stamped grids. Their stamp is the
// compensated one because the Compensated boxes start checked.
TEST_F(FillChartTest, AllZeroDownloadShowsGridsWordsAndStampsOnly) {
  StartWith(ZeroRecord());
  const auto& d = uvo::Designs();
  MarkCaptions();
  MarkBars();
  SetTexts(uvo::kEtf2TagCaptions, kMark);
  formkit::SetControlText(form(), "Edit11", "typed");
  // Passing Button4 makes this the download's run, so the name in Edit2 and the number in Edit11
  // are replaced too.
  form().SpeedButton7Click(form().Button4);
  EXPECT_TRUE(PictureOf(2) == Drawn(WorkBitmap::Arl2, {{160, 0, &d.rightWord}, {243, 35, &d.compensated}}));
  EXPECT_TRUE(PictureOf(3) == Drawn(WorkBitmap::Arl2, {{160, 0, &d.leftWord}, {243, 35, &d.compensated}}));
  EXPECT_TRUE(PictureOf(5) == Drawn(WorkBitmap::Arl2, {{160, 0, &d.rightWord}, {243, 35, &d.compensated}}));
  EXPECT_TRUE(PictureOf(4) == Drawn(WorkBitmap::Arl2, {{160, 0, &d.leftWord}, {243, 35, &d.compensated}}));
  // The E.T.F. 2 curves lie at y 416, below the pictures.
  EXPECT_TRUE(PictureOf(7) == Drawn(WorkBitmap::Brl, {{127, 10, &d.rightWord}}));
  EXPECT_TRUE(PictureOf(6) == Drawn(WorkBitmap::Brl, {{127, 10, &d.leftWord}}));
  // The E.T.F. 2 captions lose their marks even though the record has no tags, while the
  // tympanogram captions below keep theirs because the flag in row 303 is zero.
  for (std::string_view name : uvo::kEtf2TagCaptions) EXPECT_EQ(Text(name), "") << name;
  for (std::string_view name : uvo::kEtf2ResultEdits) EXPECT_EQ(Text(name), "") << name;
  EXPECT_EQ(Text("Edit2"), kTwentyFourSpaces);
  EXPECT_EQ(Text("Edit11"), "");
  for (const char* name : kRightCaptions) EXPECT_EQ(Text(name), kMark) << name;
  for (const char* name : kLeftCaptions) EXPECT_EQ(Text(name), kMark) << name;
  EXPECT_TRUE(BarsAtEnd());
}

// Rows 305 and 306 hold sample indices, not values, and sample s lies in row 3 + s. Index 5 leads
// to row 8, where code 58 gives 58 / 40 = 1.45 ml. Peak index 7 leads to row 10 of the pressure
// column, where 150 gives (150 - 156) * 5 = -30 daPa. S.C is 30 / 40 = 0.75 and the gradient 37 /
// 100.
TEST_F(FillChartTest, ResultCaptionsShowTheRecordsValues) {
  StartWith(ZeroRecord());
  // Results are written only for an ear whose flag in row 303 is set, so both ears get it here:
  // column 1 is the right, column 3 the left. The last row clears the right flag again.
  const TF1Book withResults = With(ZeroRecord(), {{303, 1, "1"}, {303, 3, "1"}});
  const struct {
    const char* what;
    std::initializer_list<CellText> cells;
    const char* caption;
    const char* text;
  } rows[] = {
      {"E.C.V of the sample at (306)", {{306, 1, "5"}, {8, 1, "58"}}, "Edit76", "1.45"},
      {"S.C", {{307, 1, "30"}}, "Edit77", "0.75"},
      {"M.E.P of the sample at (305)", {{305, 1, "7"}, {10, 2, "150"}}, "Edit78", "-30"},
      {"M.E.P at 0 daPa", {{305, 1, "7"}, {10, 2, "156"}}, "Edit78", "0"},
      {"M.E.P of code 0", {}, "Edit78", "-780"},
      {"M.E.P of a negative code", {{305, 1, "7"}, {10, 2, "-3"}}, "Edit78", "-795"},
      {"Gradient", {{308, 1, "37"}}, "Edit79", "0.37"},
      {"automatic run", {{310, 1, "1"}}, "Edit84", "Auto Tymp."},
      {"manual run", {{310, 1, "0"}}, "Edit84", "Manual Tymp."},
      {"pressure falling", {{309, 1, "2"}}, "Edit85", "-"},
      {"pressure rising", {{309, 1, "0"}}, "Edit85", "+"},
      {"pump speed", {{311, 1, "200"}}, "Edit86", "200"},
      {"probe tone", {{312, 1, "226"}}, "Edit87", "226"},
      {"left E.C.V from its own column", {{306, 3, "2"}, {5, 3, "30"}, {5, 1, "99"}}, "Edit83", "0.75"},
      {"left M.E.P from its pressures", {{305, 3, "1"}, {4, 4, "150"}}, "Edit82", "-30"},
      {"left gradient", {{308, 3, "100"}}, "Edit80", "1"},
      {"left probe tone", {{312, 3, "1000"}}, "Edit92", "1000"},
      {"no results: the captions stay", {{303, 1, "0"}, {308, 1, "37"}}, "Edit79", "mark"},
  };
  for (const auto& row : rows) {
    // Every row is laid over the same base, so nothing is left from the row before. The left E.C.V
    // row also puts 99 in the right ear's column, which would give another text if the wrong
    // column were read.
    form().F1Book1 = With(withResults, row.cells);
    MarkCaptions();
    form().SpeedButton7Click(nullptr);
    EXPECT_EQ(Text(row.caption), row.text) << row.what;
  }
}

// The flag in row 303 governs the captions, not the curve. N is 3, so samples 1 and 2 are drawn,
// from pressure code 36 at x 27 to code 156.
TEST_F(FillChartTest, NoResultsKeepTheCaptionsButTheCurveIsDrawn) {
  const auto& d = uvo::Designs();
  StartWith(With(ZeroRecord(), {{304, 1, "3"}, {4, 1, "40"}, {4, 2, "36"}, {5, 1, "120"}, {5, 2, "156"}}));
  MarkCaptions();
  form().SpeedButton7Click(nullptr);
  for (const char* name : kRightCaptions) EXPECT_EQ(Text(name), kMark) << name;
  EXPECT_FALSE(PictureOf(2) == Drawn(WorkBitmap::Arl2, {{160, 0, &d.rightWord}, {243, 35, &d.compensated}}));
  EXPECT_EQ(PictureOf(2).Image().pixelColor(27, 200), uvo::RightEarColor());  // code 40 on the 6 ml scale
}

TEST_F(FillChartTest, TympanogramPageHoldsBothEarsCaptionsInTheirColours) {
  Start();
  const struct {
    int image;
    // A reference to the whole array keeps its length of eight in the type. The controls named
    // here are labels, in spite of names that begin with "Edit".
    const char* const (&captions)[8];
    const char* setting;
    const char* results;
    QColor colour;
  } ears[] = {{2, kRightCaptions, "GroupBox30", "GroupBox31", QColor(218, 37, 29)},
              {3, kLeftCaptions, "GroupBox32", "GroupBox33", QColor(0, 167, 221)}};
  for (const auto& ear : ears) {
    // The picture and both group boxes must sit directly on the tab page, since the page is looked
    // up by their parent.
    for (const QWidget* control : {static_cast<QWidget*>(form().Images[ear.image]), form().findControl<QWidget>(ear.setting),
                                   form().findControl<QWidget>(ear.results)}) {
      EXPECT_EQ(form().PageControl1->tabText(form().PageControl1->indexOf(control->parentWidget())), "Tympangram")
          << control->objectName().toStdString();
    }
    for (int i = 0; i < 8; ++i) {
      const auto* caption = form().findControl<QLabel>(ear.captions[i]);
      EXPECT_EQ(caption->palette().color(QPalette::WindowText), ear.colour) << ear.captions[i];
      EXPECT_EQ(caption->parentWidget()->objectName(), i < 4 ? ear.setting : ear.results) << ear.captions[i];
    }
    EXPECT_EQ(Text(ear.setting), "Setting");
    EXPECT_EQ(Text(ear.results), "Results");
    EXPECT_EQ(Text(ear.captions[0]), "Manual Tymp.");
    // Collects the fixed wording around the values; labels named "Edit" hold the values and are
    // left out. The settings box gives the first five texts and the results box the other seven,
    // in the order of their child labels.
    QStringList fixed;
    for (const char* group : {ear.setting, ear.results}) {
      for (const QLabel* label : form().findControl<QWidget>(group)->findChildren<QLabel*>()) {
        if (!label->objectName().startsWith("Edit")) fixed << label->text();
      }
    }
    // The list stands in parentheses because the commas inside its braces would otherwise split
    // the macro's arguments.
    EXPECT_EQ(fixed, (QStringList{"Dir.", "P.Speed =", "daPa/s", "Probe Tone =", "Hz", "E.C.V =", "ml", "S.C =", "ml",
                                  "M.E.P =", "daPa", "Gradient ="}));
  }
}

// The bad cells pin the order of a run: reset, right curve, left curve, right results, left
// results. Whatever was finished before the bad cell stays on the form.
TEST_F(FillChartTest, BadCellStopsTheRunWhereItIsRead) {
  const auto& d = uvo::Designs();
  const TF1Book good = RecordFromDump(audiometer_sim::DemonstrationDump());
  StartWith(good);
  form().SpeedButton7Click(nullptr);
  const formkit::Picture goodRight = PictureOf(2);

  // How far the run got before it stopped. From AfterRightCurve on, the right picture must be
  // complete; the caption counts tell the later stages apart.
  enum Stage { AfterReset, AfterRightCurve, InRightResults, InLeftResults };
  // A bad left sample count leaves no right caption set, so both curves come before any result. A
  // bad right pump speed leaves two, mode and direction. A bad left gradient leaves all eight on
  // the right and seven on the left, as the gradient is written last.
  const struct {
    const char* what;
    CellText bad;
    Stage stage;
    int rightCaptionsSet, leftCaptionsSet;
  } rows[] = {
      {"right offset index", {306, 1, "x"}, AfterReset, 0, 0},
      {"left sample count", {304, 3, "x"}, AfterRightCurve, 0, 0},
      {"right pump speed", {311, 1, "x"}, InRightResults, 2, 0},
      {"left gradient", {308, 3, "x"}, InLeftResults, 8, 7},
  };
  for (const auto& row : rows) {
    const TF1Book bad = With(good, {row.bad});
    form().F1Book1 = bad;
    MarkCaptions();
    MarkBars();
    formkit::SetControlText(form(), "Edit2", "typed");
    // Called without the guard, so the error leaves the click handler and reaches the test instead
    // of a dialog.
    EXPECT_THROW(form().SpeedButton7Click(form().Button4), formkit::EConvertError) << row.what;

    EXPECT_TRUE(form().F1Book1 == bad) << row.what;
    EXPECT_FALSE(BarsAtEnd()) << row.what;
    EXPECT_EQ(Text("Edit2"), kDemonstrationName) << row.what << ": the download's name, even when the run stops";
    if (row.stage == AfterReset) {
      // The ear word is there but no stamp, so the offset index is read before the stamp is drawn.
      EXPECT_TRUE(PictureOf(2) == Drawn(WorkBitmap::Arl2, {{160, 0, &d.rightWord}})) << row.what;
    } else {
      EXPECT_TRUE(PictureOf(2) == goodRight) << row.what;
    }
    if (row.stage == AfterRightCurve) {
      // Here the stamp is there without a curve: the sample count is read after stamping.
      EXPECT_TRUE(PictureOf(3) == Drawn(WorkBitmap::Arl2, {{160, 0, &d.leftWord}, {243, 35, &d.compensated}})) << row.what;
    }
    for (int i = 0; i < 8; ++i) {
      // Captions before the count were written and the rest keep the mark, which holds only while
      // the run sets them in list order.
      EXPECT_EQ(Text(kRightCaptions[i]) != kMark, i < row.rightCaptionsSet) << row.what << " " << kRightCaptions[i];
      EXPECT_EQ(Text(kLeftCaptions[i]) != kMark, i < row.leftCaptionsSet) << row.what << " " << kLeftCaptions[i];
    }
  }
}

// Text that is no number ends the run in a conversion error, while a huge real is drawn off the
// canvas without one. An index far out of range yields an empty text, which then fails to convert.
TEST_F(FillChartTest, RecordsWithoutNumbersWhereNumbersBelongNeverCrash) {
  StartWith(ZeroRecord());
  const struct {
    const char* what;
    std::initializer_list<CellText> cells;
    bool conversionError;
  } rows[] = {
      {"a word as a compliance sample", {{304, 1, "3"}, {5, 1, "abc"}}, true},
      {"an empty first pressure", {{4, 2, ""}}, true},
      {"an empty sample count", {{304, 3, ""}}, true},
      {"huge compliance samples", {{304, 1, "4"}, {4, 1, "1e300"}, {5, 1, "-1e300"}, {6, 1, "1.7e308"}}, false},
      {"huge pressures", {{304, 1, "4"}, {4, 2, "1e300"}, {5, 2, "-1e300"}, {6, 2, "-1.7e308"}}, false},
      {"a huge sample count", {{304, 1, "1e300"}}, false},
      {"a huge negative sample count", {{304, 1, "-1e300"}}, false},
      {"a sample count that is no number", {{304, 1, "nan"}}, true},
      {"offset index -5", {{306, 1, "-5"}}, true},
      {"offset index 2147483647", {{306, 1, "2147483647"}}, true},
      {"offset index beyond 32 bits", {{306, 3, "2147483648"}}, true},
      {"peak index -5", {{303, 1, "1"}, {305, 1, "-5"}}, true},
      {"peak index 2147483647", {{303, 1, "1"}, {305, 1, "2147483647"}}, true},
      {"extreme integer results", {{303, 1, "1"}, {3, 1, "2147483647"}, {307, 1, "-2147483648"}, {308, 1, "1e300"}}, false},
      {"a real where an integer belongs", {{303, 3, "1"}, {311, 3, "150.5"}}, true},
  };
  // A running position in the list of dialogs, which keeps growing over all rows.
  std::size_t shown = 0;
  for (const auto& row : rows) {
    const TF1Book record = With(ZeroRecord(), row.cells);
    form().F1Book1 = record;
    // Both states of "Compensated": the offset subtracted and not.
    const int runs = 2;
    // The answers are queued before the clicks because each dialog comes up while its click is
    // still being handled.
    if (row.conversionError) for (int i = 0; i < runs; ++i) dialogs.answerMessage(IDOK);
    // The first click clears the box and the second sets it again. A bad offset index must fail
    // both runs, so it is read even when the offset is not subtracted.
    Box("CheckBox11")->click();
    Box("CheckBox11")->click();
    const std::size_t expected = shown + (row.conversionError ? runs : 0);
    ASSERT_EQ(dialogs.shown().size(), expected) << row.what;
    for (; shown < expected; ++shown) {
      EXPECT_NE(dialogs.shown()[shown].text.find("is not a valid"), std::string::npos) << row.what;
    }
    EXPECT_TRUE(form().F1Book1 == record) << row.what;
  }
  // The gradient is 1e300 / 100. The row after it sets the flag for the left ear only, so the
  // right caption is not written again.
  EXPECT_EQ(Text("Edit79"), "1E298");  // the gradient of the extreme results, kept by the later rows
}

// The second run begins with the first one's curves and texts still on the form, so equal
// snapshots show that nothing adds up from run to run.
TEST_F(FillChartTest, RunsRepeatExactlyAndNeedNoWorkFiles) {
  const TF1Book record = RecordFromDump(audiometer_sim::DemonstrationDump());
  StartWith(record);
  form().SpeedButton7Click(form().Button4);
  const Snapshot first = Take();
  EXPECT_TRUE(form().F1Book1 == record);
  uvo::DeleteWorkFiles(form().AppDir);  // as a second copy of the program closing in the same folder does
  form().SpeedButton7Click(form().Button4);
  EXPECT_TRUE(Take() == first);
  EXPECT_TRUE(form().F1Book1 == record);
}

// The sender decides: Button4 stands for the download, and a null sender or a chart box must not
// overwrite a name or number typed by the user.
TEST_F(FillChartTest, OnlyTheDownloadsRunShowsTheRecordsNameAndNumber) {
  StartWith(RecordFromDump(audiometer_sim::DemonstrationDump()));
  const struct {
    const char* what;
    std::function<void()> run;
    bool identityShown;
  } runs[] = {
      {"a chart box toggled", [this] { Box("CheckBox16")->click(); }, false},
      {"another caller", [this] { form().SpeedButton7Click(nullptr); }, false},
      {"the download", [this] { form().SpeedButton7Click(form().Button4); }, true},
  };
  for (const auto& run : runs) {
    formkit::SetControlText(form(), "Edit2", "typed");
    formkit::SetControlText(form(), "Edit11", "7");
    // With the bars marked first, a run that never started cannot pass for one that left the name
    // alone.
    MarkBars();
    run.run();
    EXPECT_TRUE(BarsAtEnd()) << run.what;
    EXPECT_EQ(Text("Edit2"), run.identityShown ? kDemonstrationName : "typed") << run.what;
    // The number is shown as text, with its leading zeros.
    EXPECT_EQ(Text("Edit11"), run.identityShown ? "0042" : "7") << run.what;
  }
}

// Putting the record on the form changes the two 6cc boxes, and a changed chart box starts a run
// by itself when there is test data. The open sequence must still come to one run, the explicit
// one.
TEST_F(FillChartTest, TableToFormThenFillChartIsOneRun) {
  // The record puts two "6cc" boxes of the form the other way.
  const TF1Book record = With(RecordFromDump(audiometer_sim::DemonstrationDump()), {{315, 1, "1"}, {315, 3, "1"}});
  StartWith(record);
  const auto open = [this] {
    formkit::RunGuarded(&form(), [this] {
      form().SpeedButton4Click();
      // An empty first sample cell means that no test data is loaded, and Fill Chart is then not
      // called.
      if (!form().F1Book1.GetCellText(3, 1).isEmpty()) form().SpeedButton7Click(nullptr);
    });
  };
  open();
  EXPECT_TRUE(dialogs.shown().empty());
  // Row 315 sets the ear's 6cc box: 1 clears it, and 2, used further down, checks it.
  EXPECT_FALSE(Box("CheckBox19")->isChecked());
  EXPECT_FALSE(Box("CheckBox20")->isChecked());
  const Snapshot opened = Take();
  // A further run must change nothing, so the pictures left by opening already agree with the new
  // state of the boxes.
  form().SpeedButton7Click(nullptr);
  EXPECT_TRUE(Take() == opened);

  // A bad record that turns the two boxes back: its error is shown once.
  form().F1Book1 = With(record, {{315, 1, "2"}, {315, 3, "2"}, {306, 1, "x"}});
  // One answer for one dialog. The bad offset index stops each run of this record, so runs started
  // by the two boxes would show the error again.
  dialogs.answerMessage(IDOK);
  open();
  ASSERT_EQ(dialogs.shown().size(), 1u);
  EXPECT_EQ(dialogs.shown()[0].text, "'x' is not a valid integer value");
  // The box did change, so the single dialog above is not due to the boxes having stayed as they
  // were.
  EXPECT_TRUE(Box("CheckBox19")->isChecked());
}

}  // namespace
}  // namespace uvo_test
