// A network cable end whose peer is the fuzz input: what it reads comes from the streams the input
// filled in advance, and a read past a stream's end fails as a lost link does. Writes are taken and
// dropped. One thread reads each stream, as on a real end.
//
// Input: records of a stream byte (0 the control stream, 1 pipe 0, 2 pipe 1; taken modulo 3), a
// 16-bit little-endian length and the bytes. Control and pipe 0 records join their stream's bytes.
// Each pipe 1 record is one read's worth however much that read asks for: cut, or its last byte
// repeated (an empty record reads as zeros), so a 65,536-byte frame costs the input a few bytes.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cablelib/cable_end.h"
#include "cablelib/cablelib.h"
#include "support/fuzz_target.h"

namespace fuzz {

class ScriptedEnd : public cablelib::CableEnd {
 public:
  explicit ScriptedEnd(Input input);

  bool Open() override;
  void Close() override;
  bool Write(cablelib::Stream stream, std::span<const std::uint8_t> bytes) override;
  bool Read(cablelib::Stream stream, std::span<std::uint8_t> bytes) override;

 private:
  std::mutex mutex_;
  bool open_ = false;
  std::deque<std::uint8_t> control_, pipe0_;
  std::deque<std::vector<std::uint8_t>> pipe1_;
};

// Records of that input, for seeds.
std::string ControlRecords(const std::vector<TControlRecord>& records);
std::string StringFrames(const std::vector<std::string>& texts);
// A pipe 1 read of `fill` and then `flag` to its end: a DataFrame of any payload with that flag.
std::string FrameRecord(std::uint8_t fill, std::uint8_t flag);

}  // namespace fuzz
