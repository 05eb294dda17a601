// The download against the audiometer simulator over a real pseudo-terminal.
#include "device_download.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <vector>

#include "Tserial.h"
#include "demonstration_dump.h"
#include "dump_decoder.h"
#include "running_simulator.h"
#include "serial/port_map.h"
#include "spreadsheet/f1book.h"
#include "testing/temp_machine.h"
#include "ui/message_box.h"

namespace {

using namespace std::chrono_literals;
using audiometer_sim::AnswerMode;
using audiometer_sim::RunningSimulator;
using audiometer_sim::Serving;

// The copy is bounded by the source alone, so DumpBytes must be exactly as long as ResultDump; a
// shorter one would leave the tail uninitialised.
ResultDump AsResultDump(const audiometer_sim::DumpBytes& bytes) {
  ResultDump dump;
  std::copy(bytes.begin(), bytes.end(), dump.begin());
  return dump;
}

// The device's per-byte bound runs on this clock: scale 0.1 leaves a loaded machine room to keep up.
class DeviceDownloadTest : public ::testing::Test {
 protected:
  suite::TempMachine pc{"PC", 0.1};
  // Declared after `pc` because members are built in order and this one needs its machine.
  win32::MachineScope scope{pc.machine()};

  // A record loaded from a file: case history, memo chunks, an earlier download's cells.
  DeviceDownloadTest() {
    // Cells (1,2) and (3,1) lie in the dump's map and must be replaced by a good download. The
    // others, including (315,1) just below the parameter rows and (3,91) to the right of the test
    // columns, must survive.
    record.SetCellText(1, 1, "Uvo");
    record.SetCellText(1, 2, "Old Name");
    record.SetCellText(1, 3, "Family");
    record.SetCellText(2, 1, "Female");
    record.SetCellText(3, 91, "comment");
    record.SetCellText(3, 1, "17");
    record.SetCellText(315, 1, "2");
  }

  DownloadResult download(const QString& port = "COM1") {
    // Cleared so that the positions describe the latest download alone.
    positions.clear();
    return DownloadTestResult(port, record, [this](int position) { positions.push_back(position); });
  }

  TF1Book record;
  std::vector<int> positions;
};

TEST_F(DeviceDownloadTest, AGoodDumpIsWrittenOverTheRecordsTestCells) {
  const auto dump = audiometer_sim::DemonstrationDump();
  RunningSimulator device(Serving(dump));
  // Running the decoder on a copy of the seeded record gives the expected workbook, so one
  // comparison covers both the cells written and those kept.
  TF1Book expected = record;
  WriteDumpToWorkbook(AsResultDump(dump), expected);

  const DownloadResult result = download();

  ASSERT_TRUE(result.ok()) << DownloadFailureMessage(result, "COM1").text;
  EXPECT_EQ(result.received, 16277u);
  EXPECT_TRUE(record == expected) << "every cell of the map written, the case history kept";
  EXPECT_EQ(record.GetCellText(1, 3), "Family");
  EXPECT_EQ(record.GetCellText(1, 2), "JANE DEMONSTRATION      ");
  // One progress call per byte, each made before its read, hence 0 to 16276.
  ASSERT_EQ(positions.size(), 16277u);
  EXPECT_EQ(positions.front(), 0);
  EXPECT_EQ(positions.back(), 16276);
  EXPECT_EQ(device.requestsAnswered(), 1u);
}

// Zero bytes add up to 0, which matches the zero checksum, so the dump is accepted and "0"
// replaces the seeded "17".
TEST_F(DeviceDownloadTest, AZeroDumpThatArrivedIsAGoodDump) {
  RunningSimulator device(Serving(audiometer_sim::DumpBytes{}));
  ASSERT_TRUE(download().ok());
  EXPECT_EQ(record.GetCellText(3, 1), "0");
  EXPECT_EQ(record.GetCellText(1, 2), QString(24, u' '));
}

// The second download can open COM1 only if the first has released it.
TEST_F(DeviceDownloadTest, TwoDownloadsInARow) {
  RunningSimulator device(Serving(audiometer_sim::DemonstrationDump()));
  EXPECT_TRUE(download().ok());
  EXPECT_TRUE(download().ok());
  EXPECT_EQ(device.requestsAnswered(), 2u);
}

struct FailureCase {
  const char* name;
  AnswerMode mode;
  std::size_t shortAfter;
  std::function<void()> arrange;  // after the simulator is mapped to COM1
  QString port;
  DownloadOutcome outcome;
  std::uint32_t received;
  const char* words;  // in the message
};

TEST_F(DeviceDownloadTest, FailuresLeaveTheRecordAsItWasAndSayWhy) {
  // Lives outside the loop because the busy case opens the port in its arrange step and must still
  // hold it while the download runs.
  std::unique_ptr<Tserial> holder;
  const FailureCase cases[] = {
      {"bad sum", AnswerMode::BadSum, 0, {}, "COM1", DownloadOutcome::ChecksumFailure, 16277, "Checksum Failure"},
      {"unmapped port", AnswerMode::Good, 0, [] { serial::MapPort(3, ""); }, "COM3", DownloadOutcome::PortNotOpened, 0,
       "COM3 is not mapped"},
      {"typed path", AnswerMode::Good, 0, {}, "/dev/null", DownloadOutcome::PortNotOpened, 0, "is not a serial port"},
      {"missing device", AnswerMode::Good, 0, [] { serial::MapPort(4, "/dev/no-such-line"); }, "COM4",
       DownloadOutcome::PortNotOpened, 0, "/dev/no-such-line): No such file or directory"},
      {"not a serial line", AnswerMode::Good, 0, [this] { serial::MapPort(4, pc.folder() / "plain"); }, "COM4",
       DownloadOutcome::PortNotOpened, 0, "is not a serial line"},
      {"busy port", AnswerMode::Good, 0,
       [&] {
         holder = std::make_unique<Tserial>();
         // A failed ASSERT returns from this lambda alone; the loop would still go on to the
         // download.
         ASSERT_EQ(holder->OpenPort("COM1", 9600, 0), 0);
       },
       "COM1", DownloadOutcome::PortNotOpened, 0, "in use by another program"},
      {"silence", AnswerMode::Silence, 0, {}, "COM1", DownloadOutcome::NoAnswer, 0, "did not answer on COM1"},
      {"cut after 1,000 bytes", AnswerMode::Short, 1000, {}, "COM1", DownloadOutcome::DumpCutShort, 1000,
       "COM1 stopped sending after 1000 of 16277 bytes"},
  };
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // case that maps COM4 to it.
  std::ofstream(pc.folder() / "plain") << "not a line";
  // Taken once for all cases, so a change made by one case would also show up in those after it.
  const TF1Book before = record;
  for (const auto& c : cases) {
    RunningSimulator device(Serving(audiometer_sim::DemonstrationDump(), c.mode, c.shortAfter));
    // Calling an empty std::function throws, and several cases have nothing to arrange.
    if (c.arrange) c.arrange();
    const auto start = std::chrono::steady_clock::now();

    const DownloadResult result = download(c.port);

    // Bounds the silent and cut-short cases, where the download has to wait for a byte that never
    // comes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << c.name;
    EXPECT_EQ(result.outcome, c.outcome) << c.name;
    EXPECT_EQ(result.received, c.received) << c.name;
    EXPECT_TRUE(record == before) << c.name << ": the record is untouched";
    const DownloadMessage message = DownloadFailureMessage(result, c.port);
    EXPECT_NE(message.text.find(c.words), std::string::npos) << c.name << ": " << message.text;
    // The checksum text is fixed and does not mention the port.
    if (c.outcome != DownloadOutcome::ChecksumFailure) {
      EXPECT_NE(message.text.find(c.port.toStdString()), std::string::npos) << c.name << ": names the port";
    }
    // Frees COM1 after the busy case; otherwise the silence case would end as PortNotOpened
    // instead of NoAnswer.
    holder.reset();
  }
}

TEST_F(DeviceDownloadTest, ABadSumIsReportedAsTheDeviceProgramDid) {
  RunningSimulator device(Serving(audiometer_sim::DemonstrationDump(), AnswerMode::BadSum));
  const DownloadResult result = download();
  const DownloadMessage message = DownloadFailureMessage(result, "COM1");
  EXPECT_EQ(message.text, "Checksum Failure");
  EXPECT_EQ(message.caption, "Rescive Report");
  // The other failures carry a warning icon and the caption "Download Test Result".
  EXPECT_EQ(message.flags, MB_OK) << "OK only, no icon";
  EXPECT_EQ(positions.back(), 16276) << "the bars stop where the transfer ended";
}

}  // namespace
