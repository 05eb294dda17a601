// The "Acoustic Reflex" and "Screening Audiogram" pages after Fill Chart on the main form: the cell
// table, the edits' texts and colours, the pictures, and records that hold no numbers where numbers
// belong.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <map>
#include <set>
#include <utility>

#include "chart_records.h"
#include "charts/reflex_cells.h"
#include "demonstration_dump.h"
#include "design_pictures.h"
#include "formkit/control_access.h"
#include "formkit/error_boundary.h"
#include "formkit/vcl_convert.h"
#include "uvo_fixture.h"
#include "work_files.h"

namespace uvo_test {
namespace {

using uvo::kReflexCells;
using uvo::WorkBitmap;

// No text expected from a run equals this one, so an edit that still shows it was not written.
const QString kMark = QStringLiteral("mark");
// Centre columns of the eight audiogram frequencies, 250 Hz to 8 kHz. They have to agree with the
// columns the audiogram grid is drawn with.
constexpr int kFrequencyX[] = {56, 110, 165, 200, 236, 265, 291, 316};

// Drives the form itself: a test calls Start, puts a record in F1Book1, clicks Fill Chart through
// SpeedButton7Click and reads the edits and pictures back. Start has to come before the first use
// of form().
class ReflexAudiogramPageTest : public UvoTest {
 protected:
  TForm1& form() { return *forms.form1; }
  QString Text(std::string_view name) { return formkit::ControlText(form(), name); }
  // std::as_const picks the read-only picture(), since the tests only compare what was drawn.
  const formkit::Picture& PictureOf(int n) { return std::as_const(*form().Images[n]).picture(); }

  // Call this before a run: a column without a test keeps its old texts, so only a fresh mark
  // shows what the run wrote.
  void MarkEdits() {
    for (const uvo::ReflexCell& cell : kReflexCells) {
      formkit::SetControlText(form(), cell.stimulusEdit, kMark);
      formkit::SetControlText(form(), cell.levelEdit, kMark);
    }
  }
  // The click is a plain call with no error boundary around it, so a conversion error leaves Run
  // as an exception.
  void Run(const TF1Book& record) {
    form().F1Book1 = record;
    form().SpeedButton7Click(nullptr);
  }
};

// Pins the table that ties a record column to its controls. Image numbers do not follow the
// columns throughout: column 44 has Image42 and column 45 has Image23, so an image cannot be
// worked out from its column by a fixed difference.
TEST_F(ReflexAudiogramPageTest, ReflexTableNamesTheControlsOfEachColumn) {
  Start();
  const struct {
    int column, image;
    const char* stimulus;
    const char* level;
    QColor colour;
  } spots[] = {{29, 15, "Edit27", "Edit1", uvo::RightEarColor()},
               {33, 19, "Edit39", "Edit113", uvo::LeftEarColor()},
               {44, 42, "Edit126", "Edit125", uvo::LeftEarColor()},
               {45, 23, "Edit49", "Edit48", uvo::RightEarColor()},
               {56, 34, "Edit21", "Edit20", uvo::LeftEarColor()}};
  for (const auto& spot : spots) {
    // The table starts at column 29, so column 45 is entry 16.
    const uvo::ReflexCell& cell = kReflexCells[static_cast<std::size_t>(spot.column - 29)];
    EXPECT_EQ(cell.column, spot.column);
    EXPECT_EQ(cell.image, spot.image) << spot.column;
    EXPECT_EQ(cell.stimulusEdit, spot.stimulus) << spot.column;
    EXPECT_EQ(cell.levelEdit, spot.level) << spot.column;
    EXPECT_EQ(cell.colour(), spot.colour) << spot.column;
  }
  // Sets drop duplicates. 28 different image numbers between 15 and 42 must be exactly that range,
  // and 56 different names mean that no edit serves two columns.
  std::set<int> images;
  std::set<std::string_view> edits;
  for (std::size_t i = 0; i < kReflexCells.size(); ++i) {
    const uvo::ReflexCell& cell = kReflexCells[i];
    EXPECT_EQ(cell.column, 29 + static_cast<int>(i));
    images.insert(cell.image);
    edits.insert({cell.stimulusEdit, cell.levelEdit});
    const auto* stimulus = form().findControl<QLineEdit>(cell.stimulusEdit);
    const auto* level = form().findControl<QLineEdit>(cell.levelEdit);
    // indexOf finds only the pages themselves, so each control must be a direct child of its tab
    // page; one moved into a nested group box would fail here.
    for (const QWidget* control : {static_cast<const QWidget*>(form().Images[cell.image]), static_cast<const QWidget*>(stimulus),
                                   static_cast<const QWidget*>(level)}) {
      EXPECT_EQ(form().PageControl1->tabText(form().PageControl1->indexOf(control->parentWidget())), "Acoustic Reflex")
          << control->objectName().toStdString();
    }
    // Only the level edit carries the ear's colour; the stimulus edit is black for both ears.
    EXPECT_EQ(level->palette().color(QPalette::Text), cell.colour()) << cell.levelEdit;
    EXPECT_EQ(stimulus->palette().color(QPalette::Text), QColor(Qt::black)) << cell.stimulusEdit;
  }
  EXPECT_EQ(images.size(), 28u);
  EXPECT_EQ(*images.begin(), 15);
  EXPECT_EQ(*images.rbegin(), 42);
  EXPECT_EQ(edits.size(), 56u);
}

// Follows the codes of one column into its two edits: row 83 is the flag, 80 the stimulus, 82 the
// result and 81 the level, which is shown with result 3. Codes outside the lists of texts give an
// empty text, not an error.
TEST_F(ReflexAudiogramPageTest, ReflexEditsShowTheStimulusAndTheLevelOrResult) {
  Start();
  // Column 33: Edit39 and Edit113. Its codes are 0 unless the row says otherwise.
  const TF1Book withTest = With(ZeroRecord(), {{83, 33, "1"}});
  // The level is 120 - 5 times the code, in dB: code 7 gives 85 and code 26 gives -10. The extreme
  // codes need more than 32 bits, as 120 - 5 times 2147483647 is -10737418115.
  const struct {
    const char* what;
    std::initializer_list<CellText> cells;
    const char* stimulus;
    const char* level;
  } rows[] = {
      {"reflex at level code 7", {{82, 33, "3"}, {81, 33, "7"}}, "250Hz", "85 dB"},
      {"reflex at level code 0", {{82, 33, "3"}, {81, 33, "0"}}, "250Hz", "120 dB"},
      {"reflex at level code 26", {{82, 33, "3"}, {81, 33, "26"}}, "250Hz", "-10 dB"},
      {"the largest level code", {{82, 33, "3"}, {81, 33, "2147483647"}}, "250Hz", "-10737418115 dB"},
      {"the smallest level code", {{82, 33, "3"}, {81, 33, "-2147483648"}}, "250Hz", "10737418360 dB"},
      {"result 0", {{82, 33, "0"}}, "250Hz", "D.N.T."},
      {"result 1", {{82, 33, "1"}}, "250Hz", "C.N.T."},
      {"result 2", {{82, 33, "2"}}, "250Hz", "N.R."},
      {"result 4", {{82, 33, "4"}}, "250Hz", "DECAY"},
      {"result 5", {{82, 33, "5"}}, "250Hz", "NO DECAY"},
      {"result 6", {{82, 33, "6"}}, "250Hz", ""},
      {"result 7: no text", {{82, 33, "7"}}, "250Hz", ""},
      {"a negative result: no text", {{82, 33, "-1"}}, "250Hz", ""},
      {"the largest result: no text", {{82, 33, "2147483647"}}, "250Hz", ""},
      {"stimulus 8", {{80, 33, "8"}, {82, 33, "4"}}, "W.B.", "DECAY"},
      {"stimulus 10", {{80, 33, "10"}}, "L.P.", "D.N.T."},
      {"stimulus 11: no text", {{80, 33, "11"}}, "", "D.N.T."},
      {"a negative stimulus: no text", {{80, 33, "-1"}}, "", "D.N.T."},
      {"the smallest stimulus: no text", {{80, 33, "-2147483648"}}, "", "D.N.T."},
      {"flag 0: the old texts stay", {{83, 33, "0"}, {80, 33, "x"}, {82, 33, "x"}}, "mark", "mark"},
      {"flag 2: the old texts stay", {{83, 33, "2"}, {81, 33, "x"}}, "mark", "mark"},
  };
  for (const auto& row : rows) {
    // Marked anew for each row, or the texts of the row before could pass for this one's.
    MarkEdits();
    // The row's cells are laid over a record whose flag is 1, so the last two rows replace that
    // flag. The x in their other cells would throw if it were read.
    Run(With(withTest, row.cells));
    EXPECT_EQ(Text("Edit39"), row.stimulus) << row.what;
    EXPECT_EQ(Text("Edit113"), row.level) << row.what;
    EXPECT_EQ(Text("Edit27"), kMark) << row.what << ": column 29 has no test";
  }
}

// Runs the whole of Fill Chart on a few odd cells at a time. Numbers that are huge, negative or
// fractional may still be drawn, while text that is no number raises EConvertError, but only where
// the cell is read at all.
TEST_F(ReflexAudiogramPageTest, CellsFromAPatientFileGiveTheConversionErrorOrADefinedPicture) {
  Start();
  // The same text can pass in one cell and fail in another, depending on whether it is read as a
  // real or as an integer. Flag 1.0 passes the drawing and fails at the texts; type 3.0 fails for
  // the right ear and passes for the left. Rows 3 to 10 of columns 57 to 60 hold the right type
  // and level, then the left type and level.
  const struct {
    const char* what;
    std::initializer_list<CellText> cells;
    bool conversionError;
  } rows[] = {
      {"a reflex flag that is a word", {{83, 40, "abc"}}, true},
      {"an empty reflex flag", {{83, 40, ""}}, true},
      {"a reflex flag inf", {{83, 40, "inf"}}, true},
      {"a reflex flag nan", {{83, 40, "nan"}}, true},
      {"a hexadecimal reflex flag", {{83, 40, "0x1"}}, true},
      {"garbage under a cell without a test", {{3, 40, "x"}, {79, 40, "?"}, {80, 40, ""}, {81, 40, "nan"}, {82, 40, "0x3"}}, false},
      {"a word as a reflex sample", {{83, 40, "1"}, {10, 40, "abc"}}, true},
      {"huge reflex samples", {{83, 40, "1"}, {3, 40, "1e300"}, {4, 40, "-1e300"}, {5, 40, "1.7e308"}}, false},
      {"a huge sample count", {{83, 40, "1"}, {79, 40, "1e300"}}, false},
      {"a negative sample count", {{83, 40, "1"}, {79, 40, "-7"}}, false},
      {"a fractional sample count", {{83, 40, "1"}, {79, 40, "3.5"}}, false},
      {"an empty sample count", {{83, 40, "1"}, {79, 40, ""}}, true},
      {"the largest level code", {{83, 40, "1"}, {82, 40, "3"}, {81, 40, "2147483647"}}, false},
      {"a level code beyond 32 bits", {{83, 40, "1"}, {82, 40, "3"}, {81, 40, "2147483648"}}, true},
      {"huge stimulus and result codes", {{83, 40, "1"}, {80, 40, "2147483647"}, {82, 40, "-2147483648"}}, false},
      {"a real stimulus code", {{83, 40, "1"}, {80, 40, "1.5"}}, true},
      {"flag 1.0: drawn, then no integer for the texts", {{83, 40, "1.0"}}, true},
      {"a right marker type that is a word", {{3, 57, "D"}}, true},
      {"an empty left marker type", {{5, 59, ""}}, true},
      {"right type 3.0", {{4, 57, "3.0"}}, true},
      {"left type 3.0", {{4, 59, "3.0"}}, false},
      {"right type 1e300", {{4, 57, "1e300"}}, true},
      {"left type 1e300", {{4, 59, "1e300"}}, false},
      {"the largest right type", {{4, 57, "2147483647"}}, false},
      {"huge levels", {{3, 57, "3"}, {3, 58, "1e300"}, {4, 57, "3"}, {4, 58, "-1e300"}, {5, 59, "2"}, {5, 60, "1.7e308"}}, false},
      {"a level under a type without a marker", {{4, 57, "5"}, {4, 58, "x"}, {6, 59, "-1"}, {6, 60, ""}}, false},
      {"a level of nan under a letter", {{4, 58, "nan"}}, true},
  };
  // Cells not named in a row are 0. Marker type 0 is the letter D, which is placed by its level,
  // so the last row gets its nan read without setting a type.
  for (const auto& row : rows) {
    const TF1Book record = With(ZeroRecord(), row.cells);
    form().F1Book1 = record;
    if (row.conversionError) {
      EXPECT_THROW(form().SpeedButton7Click(nullptr), formkit::EConvertError) << row.what;
    } else {
      EXPECT_NO_THROW(form().SpeedButton7Click(nullptr)) << row.what;
    }
    // Checked after an error as well as after a full run: filling the charts must not alter the
    // record.
    EXPECT_TRUE(form().F1Book1 == record) << row.what;
  }
}

// Fixes the order of the run: reflex pictures by column, then the audiogram, then the reflex texts
// by column. What was finished before the bad cell stays, so the place of the stop can be read off
// the form.
TEST_F(ReflexAudiogramPageTest, BadCellStopsTheRunWhereItIsRead) {
  const TF1Book good = RecordFromDump(audiometer_sim::DemonstrationDump());
  Start();
  // A complete run gives the pictures that the broken runs are compared with. They are copied,
  // because the runs below draw on the same images again.
  Run(good);
  std::map<int, formkit::Picture> goodPictures;
  for (int n : {8, 9}) goodPictures[n] = PictureOf(n);
  for (const uvo::ReflexCell& cell : kReflexCells) goodPictures[cell.image] = PictureOf(cell.image);
  const formkit::Picture blankCell = form().BlankPicture(WorkBitmap::Drl);

  enum Stage { ReflexDrawing, Audiogram, ReflexTexts };
  const struct {
    const char* what;
    CellText bad;
    Stage stage;
    int lastDrawnColumn;  // reflex pictures up to this column are drawn, the rest blank
    // For the last row, columns 29 to 32 set two edits each and column 33 sets its stimulus before
    // its result is read: 4 times 2 plus 1 is 9.
    int editsSet;         // edits set, in column order (stimulus, level, stimulus, ...)
  } rows[] = {
      {"the flag of column 40", {83, 40, "x"}, ReflexDrawing, 39, 0},
      {"the first sample of column 52", {3, 52, ""}, ReflexDrawing, 51, 0},
      {"the right type at 2000 Hz, in the markers' pass", {6, 57, "3.0"}, Audiogram, 56, 0},
      {"the result of column 33", {82, 33, "x"}, ReflexTexts, 56, 9},
  };
  for (const auto& row : rows) {
    const TF1Book bad = With(good, {row.bad});
    form().F1Book1 = bad;
    MarkEdits();
    // A stopped run must leave the bar alone, which a value set beforehand makes visible.
    form().ProgressBar1->setValue(7);
    // The list of dialogs grows over the whole test, so the count before the run is needed to see
    // that exactly one was added.
    const std::size_t shown = dialogs.shown().size();
    // The answer is given in advance because the error message appears inside the guarded call.
    dialogs.answerMessage(IDOK);
    // Here a boundary stands around the click: it turns the conversion error into a message and
    // returns false.
    EXPECT_FALSE(formkit::RunGuarded(&form(), [this] { form().SpeedButton7Click(nullptr); })) << row.what;
    ASSERT_EQ(dialogs.shown().size(), shown + 1) << row.what;
    EXPECT_NE(dialogs.shown().back().text.find("is not a valid"), std::string::npos) << row.what;

    EXPECT_TRUE(form().F1Book1 == bad) << row.what;
    EXPECT_EQ(form().ProgressBar1->value(), 7) << row.what;
    for (const uvo::ReflexCell& cell : kReflexCells) {
      // Columns after the stop must be blank rather than show the previous run's curves, so the
      // cells have to be reset before drawing starts.
      const bool drawn = cell.column <= row.lastDrawnColumn;
      EXPECT_TRUE(PictureOf(cell.image) == (drawn ? goodPictures[cell.image] : blankCell))
          << row.what << ": column " << cell.column;
    }
    // Only a stop in the texts comes after a finished audiogram. In the other stages both charts
    // must differ from the good ones, even the left chart when the bad cell belongs to the right
    // ear.
    const bool audiogramDone = row.stage == ReflexTexts;
    EXPECT_EQ(PictureOf(8) == goodPictures[8], audiogramDone) << row.what;
    EXPECT_EQ(PictureOf(9) == goodPictures[9], audiogramDone) << row.what;
    int set = 0;
    for (const uvo::ReflexCell& cell : kReflexCells) {
      for (std::string_view edit : {cell.stimulusEdit, cell.levelEdit}) {
        // set counts the edits in the order they are written: the first editsSet of them have lost
        // the mark, and the others still show it.
        EXPECT_EQ(Text(edit) != kMark, set < row.editsSet) << row.what << ": " << edit;
        ++set;
      }
    }
  }
}

TEST_F(ReflexAudiogramPageTest, PicturesShowCurvesAndMarkersInTheirColours) {
  Start();
  // A flat reflex at sample value 50 in the first cell; right: responses at 250 and 500 Hz, no
  // response at 1000 Hz, C and D; left: a response and a no response (both crosses).
  TF1Book record = With(ZeroRecord(), {{83, 29, "1"}, {79, 29, "0"}});
  for (int k = 0; k <= 75; ++k) record.SetCellText(3 + k, 29, "50");
  // Pairs of type and level from 250 Hz to 8 kHz. Type 3 is a response, 2 no response, 1 the
  // letter C, 0 the letter D, and 5 gives no marker.
  const char* const right[][2] = {{"3", "20"}, {"3", "20"}, {"2", "10"}, {"1", "10"}, {"0", "10"}, {"5", "0"}, {"5", "0"}, {"5", "0"}};
  const char* const left[][2] = {{"3", "20"}, {"2", "10"}, {"5", "0"}, {"5", "0"}, {"5", "0"}, {"5", "0"}, {"5", "0"}, {"5", "0"}};
  for (int l = 0; l < 8; ++l) {
    record = With(record, {{3 + l, 57, right[l][0]}, {3 + l, 58, right[l][1]}, {3 + l, 59, left[l][0]}, {3 + l, 60, left[l][1]}});
  }
  Run(record);

  const QImage& cell = PictureOf(15).Image();
  // Value 50 lies at trunc(31 - 0.27 times 50) = 17. The blank cell has a grey line there, so
  // black can only come from the curve.
  EXPECT_EQ(cell.pixelColor(30, 17), QColor(Qt::black)) << "the reflex curve on the middle line";
  EXPECT_EQ(cell.pixelColor(64, 17), QColor(Qt::black)) << "the curve runs to the cell's edge";
  EXPECT_EQ(cell.pixelColor(30, 31), QColor(0xC0, 0xC0, 0xC0)) << "the baseline stays grey";
  EXPECT_TRUE(PictureOf(16) == form().BlankPicture(WorkBitmap::Drl)) << "a cell without a test";

  const QImage& rightChart = PictureOf(9).Image();
  // Level code 20 is at y 270 - 9.5 times 20 = 80 for both frequencies, and x 83 is midway between
  // 56 and 110, clear of both circles.
  EXPECT_EQ(rightChart.pixelColor(83, 80), uvo::RightEarColor()) << "the line from 250 to 500 Hz";
  // Each marker's first pixel of `colour`, found in its picture, stands at the marker's corner.
  const auto& d = uvo::Designs();
  // x and y are the marked point less the marker's own offset. Level code 10 at 1000 Hz is the
  // point (165,175), and the circle's centre is at (20,10) in its picture, so the corner is
  // (145,165). The crosses are offset by 7 both ways: (56,80) gives (49,73).
  const struct {
    const char* what;
    int image;
    int x, y;
    const formkit::Picture& marker;
    QColor colour;
  } markers[] = {
      {"right response at 250 Hz", 9, 50, 74, d.rightResponse, uvo::RightEarColor()},
      {"right no response at 1000 Hz", 9, 145, 165, d.rightNoResponse, uvo::RightEarColor()},
      {"C at 2000 Hz", 9, 194, 169, d.letterC, QColor(Qt::black)},
      {"D at 3000 Hz", 9, 230, 169, d.letterD, QColor(Qt::black)},
      {"left response at 250 Hz", 8, 49, 73, d.leftResponse, uvo::LeftEarColor()},
      {"left no response at 500 Hz", 8, 103, 168, d.leftResponse, uvo::LeftEarColor()},
  };
  for (const auto& m : markers) {
    // x stays negative until a pixel is found, which then ends both loops. The cross has its first
    // pixel at (2,2), so the left response at 250 Hz is looked up at (51,75).
    QPoint offset(-1, -1);
    for (int y = 0; y < m.marker.Height() && offset.x() < 0; ++y)
      for (int x = 0; x < m.marker.Width() && offset.x() < 0; ++x)
        if (m.marker.Image().pixelColor(x, y) == m.colour) offset = {x, y};
    // Without this stop, a marker lacking its colour would be compared one pixel up and left of
    // its corner.
    ASSERT_GE(offset.x(), 0) << m.what << ": the picture has the colour";
    EXPECT_EQ(PictureOf(m.image).Image().pixelColor(m.x + offset.x(), m.y + offset.y()), m.colour) << m.what;
  }
}

// Zero means something different in each field: reflex flag 0 is no test, but marker type 0 is the
// letter D, so an all-zero record still puts eight letters on each chart.
TEST_F(ReflexAudiogramPageTest, AllZeroDownloadLeavesBlankCellsAndTheLetterDEverywhere) {
  Start();
  MarkEdits();
  Run(ZeroRecord());
  for (const uvo::ReflexCell& cell : kReflexCells) {
    EXPECT_TRUE(PictureOf(cell.image) == form().BlankPicture(WorkBitmap::Drl)) << "Image" << cell.image;
    EXPECT_EQ(Text(cell.stimulusEdit), kMark);
    EXPECT_EQ(Text(cell.levelEdit), kMark);
  }
  // The grid with its ear word, then a D at each frequency.
  const auto& d = uvo::Designs();
  formkit::Picture right = form().BlankPicture(WorkBitmap::Crl), left = right;
  right.Draw(150, 0, d.rightWord);
  left.Draw(150, 0, d.leftWord);
  // Level 0 lies at y 270. The letters start 6 pixels above it for the right ear and 7 for the
  // left, hence 264 and 263.
  for (int x : kFrequencyX) {
    right.Draw(x - 6, 264, d.letterD);
    left.Draw(x - 6, 263, d.letterD);
  }
  // Whole pictures are compared, so a line joining the letters would fail too.
  EXPECT_TRUE(PictureOf(9) == right);
  EXPECT_TRUE(PictureOf(8) == left);
}

}  // namespace
}  // namespace uvo_test
