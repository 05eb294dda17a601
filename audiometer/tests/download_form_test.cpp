// Uvo's download from the audiometer simulator over a pseudo-terminal, through the form's buttons.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <chrono>
#include <functional>
#include <memory>
#include <type_traits>

#include "Tserial.h"
#include "demonstration_dump.h"
#include "dump_builder.h"
#include "dump_decoder.h"
#include "formkit/control_access.h"
#include "running_simulator.h"
#include "serial/port_map.h"
#include "uvo_fixture.h"

namespace uvo_test {
namespace {

using namespace std::chrono_literals;
using audiometer_sim::AnswerMode;
using audiometer_sim::RunningSimulator;
using audiometer_sim::Serving;

// The simulator's dump is the program's result dump, byte for byte.
static_assert(std::is_same_v<audiometer_sim::DumpBytes, ResultDump>);

// The fixture holds the counter that the form's StepObserver writes to. StartWithRecord hooks it
// up but does not zero it, so a test that starts several forms must reset it or expect the sum of
// all rounds.
class DownloadFormTest : public UvoTest {
 protected:
  // A record on the form as a load leaves it: case history and an earlier download.
  TForm1& StartWithRecord() {
    TForm1& form = Start();
    TF1Book record = form.F1Book1;
    record.SetCellText(1, 3, "Family");
    record.SetCellText(2, 1, "Female");
    record.SetCellText(3, 91, "comment");
    record.SetCellText(3, 100, "tester");
    // The name EARLIER differs from that of the dumps served later, so a download that left the
    // old cells alone would show up when the records are compared.
    WriteDumpToWorkbook(audiometer_sim::DumpBuilder().setText("name", "EARLIER").build(), record);
    form.F1Book1 = record;
    form.StepObserver = [this](std::string_view step) {
      if (step == "fill chart") ++fillChartRuns;
    };
    return form;
  }

  // Presses Button4 or the toolbar's Download.
  static void Press(TForm1& form, bool toolbar) {
    if (toolbar) {
      form.SpeedButton10->click();
    } else {
      form.Button4->click();
    }
  }

  DeviceClock clock;
  int fillChartRuns = 0;
};

TEST_F(DownloadFormTest, AGoodDumpFillsTheRecordAndRunsFillChartOnce) {
  const auto dump = audiometer_sim::DumpBuilder().setText("name", "SMITH").setText("number", "0042").build();
  RunningSimulator device(Serving(dump));
  for (const bool toolbar : {false, true}) {
    TForm1& form = StartWithRecord();
    // The expected record is the form's own record before the press with the dump laid over it.
    // One comparison therefore checks the cells that must change and those that must stay.
    TF1Book expected = form.F1Book1;
    WriteDumpToWorkbook(dump, expected);
    fillChartRuns = 0;

    Press(form, toolbar);

    EXPECT_TRUE(form.F1Book1 == expected) << "toolbar " << toolbar << ": the map's cells, the rest kept";
    EXPECT_EQ(form.F1Book1.GetCellText(1, 3), "Family");
    EXPECT_EQ(fillChartRuns, 1) << toolbar;
    EXPECT_EQ(formkit::ControlText(form, "Edit2"), "SMITH                   ") << toolbar;
    EXPECT_EQ(formkit::ControlText(form, "Edit11"), "0042") << toolbar;
    EXPECT_EQ(form.ProgressBar1->value(), 0) << toolbar;
    EXPECT_EQ(form.ProgressBar2->value(), 0) << toolbar;
    EXPECT_TRUE(form.ProgressBar2->isHidden()) << toolbar;
    // The text after the expectation is evaluated only when it fails, so front() is not reached on
    // an empty list.
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.shown().front().describe();
    forms = {};
  }
  // One simulator serves both presses, the button's and the toolbar's, so two answers mean one
  // request for each download.
  EXPECT_EQ(device.requestsAnswered(), 2u);
}

TEST_F(DownloadFormTest, AFailedDownloadSaysWhyAndLeavesTheRecord) {
  // Declared outside the table because the busy port case captures it by reference and the port
  // must stay open until the end of that round.
  std::unique_ptr<Tserial> holder;
  const struct {
    const char* name;
    AnswerMode mode;
    std::size_t shortAfter;
    std::function<void()> arrange;
    QString port;
    bool toolbar;
    const char* text;  // in the message
    const char* caption;
    ui::Icon icon;
    // The whole dump is 16277 bytes. A bad sum leaves the bars at 16276, a transfer cut after
    // 1,000 bytes at 1000, and a port that cannot be used at 0.
    int barsAt;  // where the transfer stopped
  } cases[] = {
      {"bad sum", AnswerMode::BadSum, 0, {}, "COM1", false, "Checksum Failure", "Rescive Report", ui::Icon::None, 16276},
      {"bad sum from the toolbar", AnswerMode::BadSum, 0, {}, "COM1", true, "Checksum Failure", "Rescive Report",
       ui::Icon::None, 16276},
      {"unmapped port", AnswerMode::Good, 0, [] { serial::MapPort(3, ""); }, "COM3", false, "COM3 is not mapped",
       "Download Test Result", ui::Icon::Warning, 0},
      {"typed path", AnswerMode::Good, 0, {}, "/dev/null", false, "/dev/null", "Download Test Result",
       ui::Icon::Warning, 0},
      {"busy port", AnswerMode::Good, 0,
       [&] {
         // The test itself opens COM1, so the form finds it taken. A failing ASSERT returns from
         // this lambda only, not from the test.
         holder = std::make_unique<Tserial>();
         ASSERT_EQ(holder->OpenPort("COM1", 9600, 0), 0);
       },
       "COM1", true, "in use by another program", "Download Test Result", ui::Icon::Warning, 0},
      {"silence", AnswerMode::Silence, 0, {}, "COM1", false, "did not answer on COM1", "Download Test Result",
       ui::Icon::Warning, 0},
      {"cut after 1,000 bytes", AnswerMode::Short, 1000, {}, "COM1", true, "COM1 stopped sending after 1000 of 16277",
       "Download Test Result", ui::Icon::Warning, 1000},
  };
  for (const auto& c : cases) {
    RunningSimulator device(Serving(audiometer_sim::DemonstrationDump(), c.mode, c.shortAfter));
    // Cases with nothing to arrange hold an empty function, and calling that would throw.
    if (c.arrange) c.arrange();
    TForm1& form = StartWithRecord();
    // The box is editable, so a text that is not in its list, such as /dev/null, can be set as
    // well.
    form.ComboBox31->setCurrentText(c.port);
    // This text stands in the control only, so a failed download that refilled the form from the
    // record would wipe it out.
    formkit::SetControlText(form, "Edit2", "typed name");
    const TF1Book before = form.F1Book1;
    // Each round has a script of its own, so the count of dialogs below is that of this case
    // alone.
    ui::DialogScript script;
    script.answerMessage(IDOK);
    const auto start = std::chrono::steady_clock::now();

    Press(form, c.toolbar);

    // With a bad sum nearly the whole dump is transferred before the failure, so that case has no
    // time limit.
    if (c.mode != AnswerMode::BadSum) {
      EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << c.name << ": no hang";
    }
    EXPECT_TRUE(form.F1Book1 == before) << c.name << ": the record is untouched";
    EXPECT_EQ(fillChartRuns, 0) << c.name;
    EXPECT_EQ(formkit::ControlText(form, "Edit2"), "typed name") << c.name;
    ASSERT_EQ(script.shown().size(), 1u) << c.name;
    const ui::ShownDialog& shown = script.shown()[0];
    EXPECT_NE(shown.text.find(c.text), std::string::npos) << c.name << ": " << shown.text;
    if (c.mode != AnswerMode::BadSum) {
      EXPECT_NE(shown.text.find(c.port.toStdString()), std::string::npos) << c.name << ": names the port";
    }
    EXPECT_EQ(shown.caption, c.caption) << c.name;
    EXPECT_EQ(shown.buttons, std::vector<int>{IDOK}) << c.name;
    EXPECT_EQ(shown.icon, c.icon) << c.name;
    EXPECT_EQ(form.ProgressBar1->value(), c.barsAt) << c.name << ": the bars stay where the transfer stopped";
    // The second bar appears only for the toolbar's download. After a failure it stays on show,
    // while a good download hides it again.
    EXPECT_EQ(form.ProgressBar2->isVisible(), c.toolbar) << c.name;
    if (c.toolbar) {
      EXPECT_EQ(form.ProgressBar2->value(), c.barsAt) << c.name;
    }
    forms = {};
    // COM1 has to be given back here, because the cases after the busy one download from it again.
    holder.reset();
  }
}

}  // namespace
}  // namespace uvo_test
