// Fill Chart on a complete record whose curves all run to their full length (299 samples for the
// pressure-compliance curves, 1,600 with eight tags for the four E.T.F. 2 curves, every chart box
// checked), with every reflex cell and both audiograms, beside the reset of the images alone (the
// floor every run pays before it draws anything).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "charts/chart_reset.h"
#include "fail_fast.h"
#include "dump_builder.h"
#include "dump_decoder.h"
#include "formkit/control_access.h"
#include "uvo_program.h"
#include "win32/machine.h"

namespace {

// The 28 reflex cells, each a full 75 samples rising to a plateau, and both audiograms: a response
// at every frequency, so each ear draws a line through all eight.
void AddReflexCellsAndAudiograms(audiometer_sim::DumpBuilder& dump) {
  std::vector<std::uint8_t> reflex(76);
  for (int k = 0; k < 76; ++k) reflex[k] = static_cast<std::uint8_t>(k < 10 ? 0 : 60 * (k - 10) / (k - 6));
  for (int j = 0; j < 28; ++j) {
    const std::string cell = "reflex" + std::to_string(j);
    dump.setSamples(cell + ".samples", reflex).set(cell + ".count", 75).set(cell + ".stimulus", j % 11);
    dump.set(cell + ".level", 7).set(cell + ".result", 3).set(cell + ".flag", 1);
  }
  const std::vector<std::uint8_t> responses(8, 3), levels = {20, 19, 18, 17, 16, 15, 14, 13};
  for (const char* ear : {"right", "left"}) {
    dump.setSamples(std::string("audiogram_") + ear + "_type", responses);
    dump.setSamples(std::string("audiogram_") + ear + "_level", levels);
  }
}

// Every pressure-compliance curve: 300 samples sweeping +400 to -600 daPa through a peak.
ResultDump CompleteDump() {
  audiometer_sim::DumpBuilder dump;
  dump.setText("name", "BENCH").setText("number", "1");
  std::vector<std::string> curves{"tymp_right", "tymp_left"};
  for (const char* ear : {"right", "left"})
    for (int c = 0; c < 5; ++c) curves.push_back(std::string("etf_") + ear + "_c" + std::to_string(c));
  std::vector<std::uint8_t> compliance(300), pressure(300);
  for (int k = 0; k < 300; ++k) {
    pressure[k] = static_cast<std::uint8_t>(236 - k * 200 / 300);
    const double d = (pressure[k] - 150) / 12.0;
    compliance[k] = static_cast<std::uint8_t>(40 + 60 / (1 + d * d));
  }
  for (const auto& curve : curves) {
    dump.setSamples(curve + ".compliance", compliance).setSamples(curve + ".pressure", pressure);
    dump.set(curve + ".flag", 1).set(curve + ".count", 300).set(curve + ".peak_index", 129);
  }
  // Every E.T.F. 2 curve: 1,600 samples rising from 0 daPa and falling back, an event every 200.
  std::vector<std::uint8_t> etf2(1600);
  for (int k = 0; k < 1600; ++k) etf2[k] = static_cast<std::uint8_t>(156 + 60 * std::sin(k * 3.14159 / 1600));
  for (const char* block : {"etf2_left_deflation", "etf2_right_deflation", "etf2_left_inflation", "etf2_right_inflation"}) {
    dump.setSamples(std::string(block) + ".samples", etf2).set(std::string(block) + ".count", 1600);
    for (int m = 0; m < 8; ++m) {
      const std::string marker = std::string(block) + ".marker" + std::to_string(m);
      dump.setText(marker + ".tag", "S" + std::to_string(m)).set(marker + ".position", 200 * m).set(marker + ".value", etf2[200 * m]);
    }
  }
  AddReflexCellsAndAudiograms(dump);
  const audiometer_sim::DumpBytes bytes = dump.build();
  ResultDump result;
  std::copy(bytes.begin(), bytes.end(), result.begin());
  return result;
}

struct Program {
  Program() : machine(win32::MachineSettings{}), scope(machine) {
    QDir::setCurrent(folder.path());
    forms = uvo::CreateForms({});
    forms.form1->Show();
    // Before the record is in: a box runs Fill Chart only for a record with test data.
    for (const char* box : {"CheckBox15", "CheckBox16", "CheckBox17", "CheckBox18"})
      formkit::SetControlChecked(*forms.form1, box, true);
    WriteDumpToWorkbook(CompleteDump(), forms.form1->F1Book1);
  }
  QTemporaryDir folder;
  win32::Machine machine;
  win32::MachineScope scope;
  uvo::UvoForms forms;
};

// Made on first use, and ended by main while the QApplication still lives: its forms cannot outlive it.
std::unique_ptr<Program> program;

Program& TheProgram() {
  if (!program) program = std::make_unique<Program>();
  return *program;
}

void BM_FillChartCompleteRecord(benchmark::State& state) {
  TForm1& form = *TheProgram().forms.form1;
  for (auto _ : state) form.SpeedButton7Click(nullptr);
}
BENCHMARK(BM_FillChartCompleteRecord)->Unit(benchmark::kMillisecond);

void BM_ResetOfTheImagesAlone(benchmark::State& state) {
  TForm1& form = *TheProgram().forms.form1;
  for (auto _ : state) uvo::ResetChartImages(form);
}
BENCHMARK(BM_ResetOfTheImagesAlone)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::FailFastReporter reporter;
  const bool ok = bench::RunBenchmarks(reporter);
  benchmark::Shutdown();
  program.reset();
  return ok ? 0 : 1;
}
