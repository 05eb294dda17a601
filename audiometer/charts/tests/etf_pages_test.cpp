// Both E.T.F. pages under records that hold no number, or an absurd one, where a number is read: the
// run stops there with the conversion error or draws something defined, and never crashes.
#include <gtest/gtest.h>

#include <QProgressBar>
#include <map>
#include <set>

#include "chart_form.h"
#include "chart_records.h"
#include "charts/etf2_charts.h"
#include "charts/etf_charts.h"
#include "demonstration_dump.h"
#include "design_pictures.h"
#include "etf2_captions.h"
#include "formkit/error_boundary.h"

namespace uvo_test {
namespace {

class EtfPagesTest : public ChartFormTest {
 protected:
  // Every text of both pages that a run may set.
  static std::vector<std::string_view> PageTexts() {
    std::vector<std::string_view> names;
    for (const uvo::EtfEar& ear : uvo::kEtfEars) {
      const auto& s = ear.settings;
      names.insert(names.end(), {s.mode, s.direction, s.pumpSpeed, s.probeTone});
      names.insert(names.end(), ear.pressures.begin(), ear.pressures.end());
    }
    names.insert(names.end(), uvo::kEtf2TagCaptions.begin(), uvo::kEtf2TagCaptions.end());
    names.insert(names.end(), uvo::kEtf2ResultEdits.begin(), uvo::kEtf2ResultEdits.end());
    return names;
  }
  void MarkTexts() {
    SetTexts(PageTexts(), kMark);
    form().ProgressBar1->setValue(7);
  }
  // Runs Fill Chart as the chart boxes do: an error is shown and the program goes on.
  void RunGuarded() {
    formkit::RunGuarded(&form(), [this] { Run(); });
  }
  void CheckAllBoxes() {
    for (const uvo::Etf2Curve& curve : uvo::kEtf2Curves) formkit::SetControlChecked(form(), curve.box, true);
  }
};

TEST_F(EtfPagesTest, NonNumberStopsTheRunWhereItIsRead) {
  const auto& d = uvo::Designs();
  const TF1Book good = RecordFromDump(audiometer_sim::DemonstrationDump());
  StartWith(good);
  CheckAllBoxes();
  Run();
  std::map<int, formkit::Picture> drawn;
  for (int n : {2, 3, 4, 5, 6, 7}) drawn[n] = PictureOf(n);
  const std::map<int, formkit::Picture> blank = {{5, Drawn(uvo::WorkBitmap::Arl2, {{160, 0, &d.rightWord}})},
                                                 {4, Drawn(uvo::WorkBitmap::Arl2, {{160, 0, &d.leftWord}})},
                                                 {7, Drawn(uvo::WorkBitmap::Brl, {{127, 10, &d.rightWord}})},
                                                 {6, Drawn(uvo::WorkBitmap::Brl, {{127, 10, &d.leftWord}})}};
  const struct {
    const char* what;
    std::initializer_list<CellText> cells;
    std::set<int> asDrawn, asBlank;  // the images in neither are drawn in part
    std::size_t textsSet;            // how many of the page texts, in their order, were set
  } rows[] = {
      {"right C2's peak compliance", {{314, 9, "x"}}, {2, 3}, {4, 7, 6}, 0},
      {"right deflation's sample count", {{1604, 26, "x"}}, {2, 3, 5, 4}, {6}, 0},
      {"left C3's M.E.P, without a label", {{303, 21, "2"}, {313, 21, "1.5"}}, {2, 3, 5, 7, 6}, {}, 9 + 4 + 3},
      // The drawing places the tag at sample 2.5; every field is emptied first, so all are set.
      {"left inflation's event index in the results", {{1606, 27, "2.5"}}, {2, 3, 5, 4, 7}, {}, PageTexts().size()},
  };
  for (const auto& row : rows) {
    const TF1Book bad = With(good, row.cells);
    form().F1Book1 = bad;
    MarkTexts();
    const std::size_t shown = dialogs.shown().size();
    dialogs.answerMessage(IDOK);
    RunGuarded();
    ASSERT_EQ(dialogs.shown().size(), shown + 1) << row.what;
    EXPECT_NE(dialogs.shown()[shown].text.find("is not a valid"), std::string::npos) << row.what;
    EXPECT_TRUE(form().F1Book1 == bad) << row.what;
    EXPECT_EQ(form().ProgressBar1->value(), 7) << row.what << ": the end state is not reached";
    for (const auto& [n, picture] : drawn) {
      EXPECT_EQ(PictureOf(n) == picture, row.asDrawn.count(n) != 0) << row.what << " Image" << n;
      if (blank.count(n)) {
        EXPECT_EQ(PictureOf(n) == blank.at(n), row.asBlank.count(n) != 0) << row.what << " Image" << n;
      }
    }
    const std::vector<std::string_view> texts = PageTexts();
    for (std::size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(Text(texts[i]) != kMark, i < row.textsSet) << row.what << " " << texts[i];
    }
  }
  EXPECT_EQ(Text("Label104"), "MAXP") << "the caption set before the bad index was read";
  EXPECT_EQ(Text("Edit72"), "");

  // The program goes on: the good record is drawn as before.
  form().F1Book1 = good;
  const std::size_t shown = dialogs.shown().size();
  RunGuarded();
  EXPECT_EQ(dialogs.shown().size(), shown);
  for (const auto& [n, picture] : drawn) EXPECT_TRUE(PictureOf(n) == picture) << "Image" << n;
}

TEST_F(EtfPagesTest, AbsurdCellsGiveTheConversionErrorOrADefinedDrawing) {
  StartWith(ZeroRecord());
  CheckAllBoxes();
  formkit::SetControlChecked(form(), "CheckBox14", false);  // the left ear's offsets subtracted
  const QString longTag(10000, u'W');
  const struct {
    const char* what;
    std::initializer_list<CellText> cells;
    bool conversionError;
  } rows[] = {
      // no number where one is read
      {"an empty peak pressure behind flag 1", {{303, 5, "1"}, {313, 5, ""}}, true},
      {"a word as an E.T.F. 2 sample", {{1604, 28, "3"}, {4, 28, "abc"}}, true},
      {"an empty E.T.F. 2 sample count", {{1604, 27, ""}}, true},
      {"inf as a sample count", {{1604, 26, "inf"}}, true},
      {"nan as a tag's pressure", {{1605, 25, "T"}, {1607, 25, "nan"}}, true},
      {"a hexadecimal event index", {{1605, 28, "T"}, {1606, 28, "0x10"}}, true},
      {"a real where the results read an integer event index", {{1605, 28, "T"}, {1606, 28, "1.5"}}, true},
      // huge reals: the pixels saturate far off the canvas
      {"huge E.T.F. 2 samples", {{1604, 28, "4"}, {3, 28, "1e300"}, {4, 28, "-1e300"}, {5, 28, "1.7e308"}}, false},
      {"huge tag position and pressure on an event without fields",
       {{1625, 28, "T"}, {1626, 28, "1e300"}, {1627, 28, "-1e300"}, {1629, 26, "U"}, {1630, 26, "-1e300"}, {1631, 26, "1e300"}},
       false},
      {"a huge tag position on an event with fields", {{1605, 27, "T"}, {1606, 27, "1e300"}}, true},
      {"huge E.T.F. samples", {{304, 7, "4"}, {4, 7, "1e300"}, {5, 8, "-1e300"}}, false},
      {"extreme peaks", {{303, 5, "1"}, {313, 5, "2147483647"}, {314, 5, "-2147483648"},
                         {303, 15, "3"}, {313, 15, "-2147483648"}, {314, 15, "2147483647"}}, false},
      {"an extreme offset sample under a peak", {{303, 17, "1"}, {3, 17, "-2147483648"}, {314, 17, "2147483647"}}, false},
      // indices far out of range: the empty text, nothing read outside the workbook
      {"E.T.F. offset index -5", {{306, 7, "-5"}}, true},
      {"E.T.F. offset index 2147483647", {{306, 23, "2147483647"}}, true},
      {"event index -5", {{1605, 26, "T"}, {1606, 26, "-5"}}, true},
      {"event index 2147483647", {{1605, 25, "T"}, {1606, 25, "2147483647"}}, true},
      // counts without bounds: the loops end at sample 299 and 1600
      {"huge and negative counts", {{304, 5, "1e300"}, {304, 15, "-1e300"}, {1604, 28, "1e300"}, {1604, 25, "-7"}}, false},
  };
  std::size_t shown = 0;
  for (const auto& row : rows) {
    const TF1Book record = With(ZeroRecord(), row.cells);
    form().F1Book1 = record;
    if (row.conversionError) dialogs.answerMessage(IDOK);
    RunGuarded();
    ASSERT_EQ(dialogs.shown().size(), shown + (row.conversionError ? 1 : 0)) << row.what;
    if (row.conversionError) {
      EXPECT_NE(dialogs.shown()[shown++].text.find("is not a valid"), std::string::npos) << row.what;
    }
    EXPECT_TRUE(form().F1Book1 == record) << row.what;
  }
  EXPECT_EQ(Text("Edit42"), "10737417455") << "the extreme peak's M.E.P";

  // Tags of any length, with markup or control characters, are drawn and shown as they stand.
  const QString markup = QStringLiteral("<b>x</b>&amp;\t\r\n\x01");
  form().F1Book1 = With(ZeroRecord(), {});
  form().F1Book1.SetCellText(1605, 28, markup);
  form().F1Book1.SetCellText(1609, 28, longTag);
  form().F1Book1.SetCellText(1605, 26, longTag);
  RunGuarded();
  EXPECT_EQ(dialogs.shown().size(), shown);
  EXPECT_EQ(Text("Label97"), markup);
  EXPECT_EQ(Text("Label98"), longTag);
  EXPECT_EQ(Text("Label86"), longTag);
}

}  // namespace
}  // namespace uvo_test
