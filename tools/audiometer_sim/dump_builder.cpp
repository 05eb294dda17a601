/*
 * Turns named values into the bytes of one fixed dump image. A table built on first use maps a
 * name to an offset, a kind and a length. The named setters look a field up there, check the kind
 * and the size, and only then write into the builder's array, so a refused call changes nothing.
 * build() works on a copy and, unless told to keep the stored sum, adds the bytes up last, when
 * all values are in place.
 */
#include "dump_builder.h"

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace audiometer_sim {
namespace {

enum class Kind { Byte, Word, Text, Samples };

// For a number the length is 1 even when it is a two-byte Word, so set() goes by the kind to know
// how many bytes to write.
struct Field {
  std::size_t offset;
  Kind kind;
  std::size_t length;  // bytes of a text, count of samples
};

using FieldMap = std::map<std::string, Field, std::less<>>;

// The offset counts from the end of the curve's two sample blocks, not from the start of the dump.
struct Parameter {
  const char* name;
  std::size_t offset;
  Kind kind;
};

// These are the sizes of the slots, not the number of samples in use. A curve of 200 samples still
// has its pressures 300 bytes after its compliances. The block starts below are literals, so a
// changed size means changing them too.
constexpr std::size_t kCurveSamples = 300;
constexpr std::size_t kEtf2Samples = 1600;
constexpr std::size_t kReflexSamples = 76;

const std::vector<Parameter> kTympanogramParameters{
    {"flag", 0, Kind::Byte},       {"count", 1, Kind::Word},      {"peak_index", 3, Kind::Word},
    {"volume_index", 5, Kind::Word}, {"static_compliance", 7, Kind::Word}, {"gradient", 9, Kind::Word},
    {"direction", 11, Kind::Byte}, {"run_mode", 12, Kind::Byte},  {"pump_speed", 13, Kind::Word},
    {"probe_tone", 15, Kind::Word},
};
const std::vector<Parameter> kFirstEtfParameters{
    {"flag", 0, Kind::Byte},        {"count", 1, Kind::Word},          {"peak_index", 3, Kind::Word},
    {"offset_index", 5, Kind::Word}, {"direction", 7, Kind::Byte},      {"run_mode", 8, Kind::Byte},
    {"pump_speed", 9, Kind::Word},  {"probe_tone", 11, Kind::Word},    {"peak_pressure", 13, Kind::Word},
    {"peak_compliance", 15, Kind::Byte},
};
// Without the four pump and probe settings this block takes 10 bytes, where the first curve's
// takes 16; the offsets after offset_index therefore differ.
const std::vector<Parameter> kFurtherEtfParameters{
    {"flag", 0, Kind::Byte},         {"count", 1, Kind::Word},         {"peak_index", 3, Kind::Word},
    {"offset_index", 5, Kind::Word}, {"peak_pressure", 7, Kind::Word}, {"peak_compliance", 9, Kind::Byte},
};

// The parameters follow both sample blocks. For tymp_right, which starts at 29, .count lands at 29
// + 600 + 1 = 630, with its low byte at 631.
void AddCurve(FieldMap& map, const std::string& name, std::size_t start, const std::vector<Parameter>& parameters) {
  map[name + ".compliance"] = {start, Kind::Samples, kCurveSamples};
  map[name + ".pressure"] = {start + kCurveSamples, Kind::Samples, kCurveSamples};
  for (const auto& parameter : parameters)
    map[name + "." + parameter.name] = {start + 2 * kCurveSamples + parameter.offset, parameter.kind, 1};
}

FieldMap MakeFieldMap() {
  FieldMap map;
  map["name"] = {1, Kind::Text, 23};
  map["number"] = {25, Kind::Text, 4};

  AddCurve(map, "tymp_right", 29, kTympanogramParameters);
  AddCurve(map, "tymp_left", 646, kTympanogramParameters);
  // The first curve of an ear takes 600 + 16 bytes and the others 600 + 10, so 1263 is followed by
  // 1879, then 2489.
  const std::size_t etfStarts[2][5] = {{1263, 1879, 2489, 3099, 3709}, {4319, 4935, 5545, 6155, 6765}};
  const char* ears[2] = {"right", "left"};
  for (int ear = 0; ear < 2; ++ear)
    for (int c = 0; c < 5; ++c)
      AddCurve(map, std::string("etf_") + ears[ear] + "_c" + std::to_string(c), etfStarts[ear][c],
               c == 0 ? kFirstEtfParameters : kFurtherEtfParameters);

  const std::pair<const char*, std::size_t> etf2[] = {{"etf2_left_deflation", 7375},
                                                      {"etf2_right_deflation", 9025},
                                                      {"etf2_left_inflation", 10675},
                                                      {"etf2_right_inflation", 12325}};
  for (const auto& [name, start] : etf2) {
    const std::string block(name);
    map[block + ".samples"] = {start, Kind::Samples, kEtf2Samples};
    map[block + ".count"] = {start + kEtf2Samples, Kind::Word, 1};
    for (std::size_t m = 0; m < 8; ++m) {
      // Markers are 6-byte records behind the samples and the two-byte count. Marker 1 of the
      // block at 7375 starts at 7375 + 1600 + 2 + 6 = 8983, its position at 8985 and its value at
      // 8987.
      const std::size_t record = start + kEtf2Samples + 2 + 6 * m;
      const std::string marker = block + ".marker" + std::to_string(m);
      map[marker + ".tag"] = {record, Kind::Text, 2};
      map[marker + ".position"] = {record + 2, Kind::Word, 1};
      map[marker + ".value"] = {record + 4, Kind::Byte, 1};
      map[marker + ".extra"] = {record + 5, Kind::Byte, 1};
    }
  }

  const char* reflexParameters[] = {"count", "stimulus", "level", "result", "flag"};
  for (std::size_t j = 0; j < 28; ++j) {
    // A cell takes 76 samples and 5 parameter bytes, 81 in all. Cell 27 starts at 16162 and ends
    // at 16242, right before the audiogram.
    const std::size_t start = 13975 + 81 * j;
    const std::string block = "reflex" + std::to_string(j);
    map[block + ".samples"] = {start, Kind::Samples, kReflexSamples};
    for (std::size_t i = 0; i < 5; ++i) map[block + "." + reflexParameters[i]] = {start + kReflexSamples + i, Kind::Byte, 1};
  }

  const char* audiogram[] = {"audiogram_right_type", "audiogram_right_level", "audiogram_left_type",
                             "audiogram_left_level"};
  for (std::size_t c = 0; c < 4; ++c) map[audiogram[c]] = {16243 + 8 * c, Kind::Samples, 8};
  return map;
}

const Field& Find(std::string_view name) {
  // Built once and not changed afterwards, so the references handed out stay valid.
  static const FieldMap map = MakeFieldMap();
  const auto it = map.find(name);
  if (it == map.end()) throw std::invalid_argument("no dump field named '" + std::string(name) + "'");
  return it->second;
}

const Field& Lookup(std::string_view name, Kind wanted) {
  const Field& field = Find(name);
  // Byte and Word stand for each other here, which lets set() ask for Byte and accept both; the
  // caller must then look at the field's own kind.
  const bool number = wanted == Kind::Byte || wanted == Kind::Word;
  const bool fits = number ? (field.kind == Kind::Byte || field.kind == Kind::Word) : field.kind == wanted;
  if (!fits) throw std::invalid_argument("dump field '" + std::string(name) + "' is of another kind");
  return field;
}

}  // namespace

std::uint16_t SumOf(const DumpBytes& dump) {
  // The 32-bit total cannot overflow: 16275 bytes of 255 give 4,150,125. The cast at the end does
  // the modulo.
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < kDumpBytes - 2; ++i) sum += dump[i];
  return static_cast<std::uint16_t>(sum);
}

void StoreSum(DumpBytes& dump) {
  const std::uint16_t sum = SumOf(dump);
  dump[kDumpBytes - 2] = static_cast<std::uint8_t>(sum >> 8);
  dump[kDumpBytes - 1] = static_cast<std::uint8_t>(sum & 0xFF);
}

DumpBuilder& DumpBuilder::set(std::string_view field, unsigned value) {
  const Field& f = Lookup(field, Kind::Byte);
  // A negative int passed by a caller arrives as a huge unsigned value and is refused here.
  const unsigned limit = f.kind == Kind::Word ? 0xFFFF : 0xFF;
  if (value > limit) throw std::invalid_argument("value too large for dump field '" + std::string(field) + "'");
  if (f.kind == Kind::Word) {
    bytes_[f.offset] = static_cast<std::uint8_t>(value >> 8);
    bytes_[f.offset + 1] = static_cast<std::uint8_t>(value & 0xFF);
  } else {
    bytes_[f.offset] = static_cast<std::uint8_t>(value);
  }
  return *this;
}

DumpBuilder& DumpBuilder::setText(std::string_view field, std::string_view latin1) {
  const Field& f = Lookup(field, Kind::Text);
  if (latin1.size() > f.length) throw std::invalid_argument("text too long for dump field '" + std::string(field) + "'");
  // The rest of the slot is zeroed, so a shorter text leaves nothing of a longer one set before.
  for (std::size_t i = 0; i < f.length; ++i)
    bytes_[f.offset + i] = i < latin1.size() ? static_cast<std::uint8_t>(latin1[i]) : 0;
  return *this;
}

DumpBuilder& DumpBuilder::setSamples(std::string_view field, std::span<const std::uint8_t> values) {
  const Field& f = Lookup(field, Kind::Samples);
  if (values.size() > f.length) throw std::invalid_argument("too many samples for dump field '" + std::string(field) + "'");
  // Unlike setText(), this leaves the slot's tail alone: after a longer set of samples, the old
  // ones beyond the new end remain.
  for (std::size_t i = 0; i < values.size(); ++i) bytes_[f.offset + i] = values[i];
  return *this;
}

// Bypasses the field table and can reach the sum bytes, but build() overwrites those unless
// keepStoredSum() was called.
DumpBuilder& DumpBuilder::setByte(std::size_t offset, std::uint8_t value) {
  if (offset >= kDumpBytes) throw std::invalid_argument("dump offset out of range");
  bytes_[offset] = value;
  return *this;
}

DumpBuilder& DumpBuilder::keepStoredSum() {
  keepStoredSum_ = true;
  return *this;
}

std::size_t DumpBuilder::offsetOf(std::string_view field) { return Find(field).offset; }

DumpBytes DumpBuilder::build() const {
  // The sum goes into the copy, so the builder can be changed and built again.
  DumpBytes dump = bytes_;
  if (!keepStoredSum_) StoreSum(dump);
  return dump;
}

}  // namespace audiometer_sim
