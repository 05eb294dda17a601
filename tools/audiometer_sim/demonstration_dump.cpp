#include "demonstration_dump.h"

#include <algorithm>
#include <string>
#include <vector>

namespace audiometer_sim {
namespace {

// Pressure codes p stand for 5p - 780 daPa, compliance codes c for 0.025c ml.
constexpr int kZeroPressure = 156;
constexpr int kSweepStart = 236;  // +400 daPa
constexpr int kSweepSamples = 200;

struct Tympanogram {
  int canalVolume;  // compliance code of the ear canal
  int peakHeight;   // static compliance code
  int peakPressure;
};

std::uint8_t Byte(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

// A sweep from +400 daPa down, the compliance a bell around the middle-ear pressure.
void AddSweep(DumpBuilder& dump, const std::string& curve, const Tympanogram& ear) {
  std::vector<std::uint8_t> compliance, pressure;
  int peakIndex = 0;
  for (int k = 0; k < kSweepSamples; ++k) {
    const int p = kSweepStart - k;
    const int d = p - ear.peakPressure;
    compliance.push_back(Byte(ear.canalVolume + ear.peakHeight * 64 / (64 + d * d)));
    pressure.push_back(Byte(p));
    if (p == ear.peakPressure) peakIndex = k;
  }
  dump.setSamples(curve + ".compliance", compliance).setSamples(curve + ".pressure", pressure);
  dump.set(curve + ".flag", 1).set(curve + ".count", kSweepSamples).set(curve + ".peak_index", peakIndex);
}

void AddTympanogram(DumpBuilder& dump, const std::string& curve, const Tympanogram& ear, int gradient) {
  AddSweep(dump, curve, ear);
  dump.set(curve + ".volume_index", 0)
      .set(curve + ".static_compliance", ear.peakHeight)
      .set(curve + ".gradient", gradient)
      .set(curve + ".direction", 1)
      .set(curve + ".run_mode", 1)
      .set(curve + ".pump_speed", 200)
      .set(curve + ".probe_tone", 226);
}

void AddEtfCurves(DumpBuilder& dump, const std::string& ear, Tympanogram curve, const int (&shifts)[5]) {
  const int basePressure = curve.peakPressure;
  for (int c = 0; c < 5; ++c) {
    const std::string name = "etf_" + ear + "_c" + std::to_string(c);
    curve.peakPressure = basePressure + shifts[c];
    AddSweep(dump, name, curve);
    dump.set(name + ".offset_index", 0)
        .set(name + ".peak_pressure", curve.peakPressure)
        .set(name + ".peak_compliance", curve.canalVolume + curve.peakHeight);
    if (c == 0)
      dump.set(name + ".direction", 1).set(name + ".run_mode", 1).set(name + ".pump_speed", 200).set(name + ".probe_tone", 226);
  }
}

// Pressure over time: a pump to the peak, three swallows that each relieve part of it, the rest.
void AddEtf2(DumpBuilder& dump, const std::string& block, int direction, int peak, const int (&relief)[3]) {
  constexpr int kRise = 200, kSamples = 1200;
  constexpr int kSwallowAt[3] = {400, 600, 800};
  std::vector<std::uint8_t> samples;
  int offset = 0;
  for (int k = 0; k < kSamples; ++k) {
    if (k <= kRise) offset = peak * k / kRise;
    for (int s = 0; s < 3; ++s)
      if (k > kSwallowAt[s] && k <= kSwallowAt[s] + 10) offset -= relief[s] / 10;
    samples.push_back(Byte(kZeroPressure + direction * offset));
  }
  dump.setSamples(block + ".samples", samples).set(block + ".count", kSamples);
  const std::pair<const char*, int> markers[] = {
      {"MA", kRise}, {"S1", kSwallowAt[0] + 10}, {"S2", kSwallowAt[1] + 10}, {"S3", kSwallowAt[2] + 10}, {"RP", kSamples - 1}};
  for (int m = 0; m < 5; ++m) {
    const std::string marker = block + ".marker" + std::to_string(m);
    dump.setText(marker + ".tag", markers[m].first)
        .set(marker + ".position", markers[m].second)
        .set(marker + ".value", samples[markers[m].second]);
  }
}

struct ReflexCell {
  int stimulus;  // 0 250 Hz ... 10 L.P.
  int level;     // 120 - 5 x code dB
  int result;    // 3 reflex at the level, 2 N.R., 4 DECAY, 5 NO DECAY
};

void AddReflex(DumpBuilder& dump, int j, const ReflexCell& cell) {
  constexpr int kSamples = 75, kOnset = 10;
  const int height = cell.result == 2 ? 0 : 40 + 2 * (j % 5);
  std::vector<std::uint8_t> samples;
  for (int k = 0; k < kSamples + 1; ++k) {
    int v = k < kOnset ? 0 : height * (k - kOnset) / (k - kOnset + 4);
    if (cell.result == 4 && k > 40) v = v * (100 - 2 * (k - 40)) / 100;  // the reflex fades: decay
    samples.push_back(Byte(v));
  }
  const std::string name = "reflex" + std::to_string(j);
  dump.setSamples(name + ".samples", samples)
      .set(name + ".count", kSamples)
      .set(name + ".stimulus", cell.stimulus)
      .set(name + ".level", cell.level)
      .set(name + ".result", cell.result)
      .set(name + ".flag", 1);
}

}  // namespace

DumpBytes DemonstrationDump() {
  DumpBuilder dump;
  dump.setText("name", "JANE DEMONSTRATION").setText("number", "0042");

  const Tympanogram right{40, 30, 150}, left{44, 22, 146};
  AddTympanogram(dump, "tymp_right", right, 37);
  AddTympanogram(dump, "tymp_left", left, 29);
  AddEtfCurves(dump, "right", right, {0, 8, -10, 2, -1});
  AddEtfCurves(dump, "left", left, {0, 6, -8, 1, -2});

  AddEtf2(dump, "etf2_right_inflation", +1, 40, {12, 10, 8});
  AddEtf2(dump, "etf2_right_deflation", -1, 40, {14, 10, 6});
  AddEtf2(dump, "etf2_left_inflation", +1, 36, {10, 8, 6});
  AddEtf2(dump, "etf2_left_deflation", -1, 36, {12, 8, 8});

  // Per ear: four ipsilateral and four contralateral cells at 500, 1000, 2000 and 4000 Hz, then
  // three decay cells per ear and side at 500, 1000 and 2000 Hz.
  const ReflexCell reflex[28] = {
      {1, 7, 3}, {2, 7, 3}, {3, 6, 3}, {5, 5, 3},  // ipsi right
      {1, 7, 3}, {2, 6, 3}, {3, 6, 3}, {5, 4, 2},  // ipsi left
      {1, 6, 3}, {2, 6, 3}, {3, 5, 3}, {5, 4, 3},  // contra right
      {1, 6, 3}, {2, 5, 3}, {3, 5, 3}, {5, 4, 2},  // contra left
      {1, 5, 5}, {2, 5, 5}, {3, 5, 4},             // decay ipsi right
      {1, 5, 5}, {2, 5, 5}, {3, 5, 5},             // decay ipsi left
      {1, 4, 5}, {2, 4, 4}, {3, 4, 5},             // decay contra right
      {1, 4, 5}, {2, 4, 5}, {3, 4, 5},             // decay contra left
  };
  for (int j = 0; j < 28; ++j) AddReflex(dump, j, reflex[j]);

  // Levels as codes (120 - 5 x code dB); types 3 response, 2 no response, 1 C, 0 D.
  const std::uint8_t rightType[8] = {3, 3, 3, 3, 3, 3, 3, 3};
  const std::uint8_t rightLevel[8] = {20, 20, 19, 18, 17, 16, 15, 14};
  const std::uint8_t leftType[8] = {3, 3, 3, 3, 1, 3, 3, 2};
  const std::uint8_t leftLevel[8] = {21, 20, 20, 19, 18, 16, 13, 4};
  dump.setSamples("audiogram_right_type", rightType).setSamples("audiogram_right_level", rightLevel);
  dump.setSamples("audiogram_left_type", leftType).setSamples("audiogram_left_level", leftLevel);
  return dump.build();
}

}  // namespace audiometer_sim
