// Fill Chart on a complete record whose curves all run to their full 299 samples, beside the reset
// of the images alone (the floor every run pays before it draws anything).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cmath>
#include <string>
#include <vector>

#include "charts/chart_reset.h"
#include "dump_builder.h"
#include "dump_decoder.h"
#include "uvo_program.h"
#include "win32/machine.h"

namespace {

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
    WriteDumpToWorkbook(CompleteDump(), forms.form1->F1Book1);
  }
  QTemporaryDir folder;
  win32::Machine machine;
  win32::MachineScope scope;
  uvo::UvoForms forms;
};

Program& TheProgram() {
  static Program program;
  return program;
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
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
