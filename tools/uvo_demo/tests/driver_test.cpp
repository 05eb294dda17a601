// The demonstration driver as a program of its own, downloading from a simulator in this process
// over a pseudo-terminal.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <filesystem>
#include <map>
#include <sstream>
#include <utility>

#include "demonstration_dump.h"
#include "dump_builder.h"
#include "running_simulator.h"
#include "spreadsheet/f1book.h"
#include "testing/child_process.h"
#include "testing/temp_machine.h"

namespace {

namespace fs = std::filesystem;
using audiometer_sim::AnswerMode;
using audiometer_sim::RunningSimulator;
using audiometer_sim::Serving;

// The simulator runs inside the test process and the driver in a child process; they meet only at
// the simulator's terminal, so a test keeps its RunningSimulator alive while RunDriver runs.
class UvoDemoDriverTest : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so pc is ready when folder is derived from it;
  // moving folder above pc would break this.
  UvoDemoDriverTest() : folder(pc.driveC() / "demo") { fs::create_directories(folder); }

  // The driver's reads wait 3 s of program time a byte: at a tenth of host time a loaded machine
  // still answers within it.
  suite::TempMachine pc{"PC", 0.1};
  // Has to be in place before a test creates a RunningSimulator, which maps its port on the
  // current machine of the creating thread.
  win32::MachineScope scope{pc.machine()};

  suite::ChildResult RunDriver(const RunningSimulator& device, std::vector<std::string> args = {}) {
    suite::ChildOptions options;
    options.args = std::move(args);
    options.machineSettings = pc.writeSettingsFile();
    // Hands the child the simulator's terminal as COM1, which is also the driver's default port,
    // so tests need no --port.
    options.env["SUITE_COM1"] = device.devicePath();
    // Read at each call, so a test can send the driver's files elsewhere by assigning `folder`
    // first.
    options.workingDirectory = folder;
    return suite::RunChild(suite::ProgramPath("uvo-demo-driver"), options);
  }

  // The paths after "<label>: " in the driver's output.
  static std::vector<std::string> Printed(const std::string& out, const std::string& label) {
    // For the label "Chart page" the prefix is 10 + 2 characters long, so "Chart page: /x/etf.png"
    // yields "/x/etf.png". Lines that merely contain the label further in are skipped.
    std::vector<std::string> paths;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind(label + ": ", 0) == 0) paths.push_back(line.substr(label.size() + 2));
    }
    return paths;
  }

  fs::path folder;
};

TEST_F(UvoDemoDriverTest, DownloadsAndLeavesThePatientFileAndTheChartPages) {
  RunningSimulator device(Serving(audiometer_sim::DemonstrationDump()));

  const suite::ChildResult result = RunDriver(device);

  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(device.requestsAnswered(), 1u);
  const auto patientFiles = Printed(result.out, "Patient file");
  ASSERT_EQ(patientFiles.size(), 1u) << result.out;
  EXPECT_EQ(fs::path(patientFiles[0]), folder / "demonstration.uvo");
  // Reads the saved record back instead of relying on the driver's printed name, which is trimmed:
  // the cell itself keeps its padding, 18 characters and 6 spaces.
  TF1Book record;
  short type = 0;
  record.ReadWorkbook(QString::fromStdString(patientFiles[0]), type);
  EXPECT_EQ(record.GetCellText(1, 2), "JANE DEMONSTRATION      ");
  EXPECT_FALSE(record.GetCellText(3, 1).isEmpty());

  const auto pages = Printed(result.out, "Chart page");
  // The driver builds these names from the tab captions, in the order of its page list, so a
  // renamed or reordered tab changes what is expected here.
  const std::vector<std::string> names = {"tympangram.png", "acoustic-reflex.png", "etf.png", "etf-2.png",
                                          "screening-audiogram.png"};
  ASSERT_EQ(pages.size(), names.size()) << result.out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(fs::path(pages[i]), folder / names[i]);
    // A missing or unreadable file gives a null image of width 0, which fails the size checks.
    const QImage picture(QString::fromStdString(pages[i]));
    EXPECT_GT(picture.width(), 800) << pages[i];
    EXPECT_GT(picture.height(), 400) << pages[i];
  }
  EXPECT_TRUE(fs::exists(folder / "uvoset.ini")) << "Uvo ended normally";
  EXPECT_FALSE(fs::exists(folder / "NORM.UVO"));
}

TEST_F(UvoDemoDriverTest, ChartPagesShowWhatWasDownloaded) {
  // An all-zero dump leaves grids, ear words, stamps and blank cells (a D at every audiogram frequency);
  // the demonstration's curves, labels, tags, cells and markers make each picture of the pages another.
  const std::pair<std::string, audiometer_sim::DumpBytes> dumps[] = {
      {"zero", audiometer_sim::DumpBuilder().build()}, {"demonstration", audiometer_sim::DemonstrationDump()}};
  const char* const pages[] = {"etf.png", "etf-2.png", "acoustic-reflex.png", "screening-audiogram.png"};
  std::map<std::string, QImage> pictures;
  for (const auto& [name, dump] : dumps) {
    // A folder for each dump keeps the second run from overwriting the first run's pictures, which
    // have the same names.
    folder = pc.driveC() / name;
    fs::create_directories(folder);
    // Destroyed at the end of each pass, which frees the COM1 mapping before the next simulator
    // takes it.
    RunningSimulator device(Serving(dump));
    const suite::ChildResult result = RunDriver(device);
    ASSERT_EQ(result.exitCode, 0) << name << result.out << result.err;
    // Keys join dump and page, as in "zeroetf.png".
    for (const char* page : pages) pictures[name + page] = QImage(QString::fromStdString((folder / page).string()));
  }
  for (const char* page : pages) {
    ASSERT_FALSE(pictures["zero" + std::string(page)].isNull()) << page;
    // Images of different sizes also compare unequal, so without this check the next one could
    // pass with no difference in content.
    EXPECT_EQ(pictures["zero" + std::string(page)].size(), pictures["demonstration" + std::string(page)].size()) << page;
    EXPECT_NE(pictures["zero" + std::string(page)], pictures["demonstration" + std::string(page)]) << page;
  }
}

TEST_F(UvoDemoDriverTest, AFailedDownloadIsToldAndLeavesNoFiles) {
  // The simulator stays silent, so the driver reports the failed download and returns 1 before it
  // reaches the code that saves the record and the pictures.
  RunningSimulator device(Serving(audiometer_sim::DemonstrationDump(), AnswerMode::Silence));

  const suite::ChildResult result = RunDriver(device);

  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("did not answer on COM1"), std::string::npos) << result.err;
  EXPECT_FALSE(fs::exists(folder / "demonstration.uvo"));
  EXPECT_FALSE(fs::exists(folder / "tympangram.png"));
}

TEST_F(UvoDemoDriverTest, HelpAndWrongOptions) {
  // Present only to be left alone: both runs end during option parsing, before any window or
  // download, and the count of 0 at the end confirms it.
  RunningSimulator device(Serving(audiometer_sim::DemonstrationDump()));
  const suite::ChildResult help = RunDriver(device, {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("usage: uvo-demo-driver"), std::string::npos);
  const suite::ChildResult wrong = RunDriver(device, {"--fast"});
  EXPECT_EQ(wrong.exitCode, 2);
  EXPECT_NE(wrong.err.find("unknown option --fast"), std::string::npos);
  EXPECT_EQ(device.requestsAnswered(), 0u);
}

}  // namespace
