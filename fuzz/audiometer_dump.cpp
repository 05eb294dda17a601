// The audiometer's result dump as a download hands it on: decoded into the patient record, then
// Fill Chart's download run draws every chart from it. Any 16,277 bytes with a good sum give charts
// and result texts, never a fault.
#include <algorithm>

#include "demonstration_dump.h"
#include "dump_builder.h"
#include "dump_decoder.h"
#include "support/fuzz_target.h"
#include "support/uvo_form.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ResultDump dump{};
  std::copy_n(data, std::min(size, dump.size()), dump.begin());
  // The download passes on only a dump whose sum holds.
  const std::uint16_t sum = DumpChecksum(dump);
  dump[kDumpChecksumOffset] = static_cast<std::uint8_t>(sum >> 8);
  dump[kDumpChecksumOffset + 1] = static_cast<std::uint8_t>(sum);

  TForm1& form = fuzz::UvoForm();
  form.F1Book1 = form.BlankRecord();
  WriteDumpToWorkbook(dump, form.F1Book1);
  fuzz::ShowRecord(form, true);
  return 0;
}

namespace fuzz {

std::vector<std::string> Seeds() {
  using audiometer_sim::DumpBuilder;
  const auto text = [](const audiometer_sim::DumpBytes& dump) { return std::string(dump.begin(), dump.end()); };
  std::vector<std::string> seeds = {text(audiometer_sim::DemonstrationDump()), text(DumpBuilder().build())};
  // Indices and counts at the ends of their fields.
  DumpBuilder ends;
  for (const char* curve : {"tymp_right", "etf_left_c0", "etf_right_c3"}) {
    ends.set(std::string(curve) + ".count", 0xFFFF).set(std::string(curve) + ".peak_index", 0xFFFF);
  }
  ends.set("etf2_left_inflation.count", 0xFFFF).set("reflex0.count", 0xFF);
  seeds.push_back(text(ends.build()));
  return seeds;
}

}  // namespace fuzz
