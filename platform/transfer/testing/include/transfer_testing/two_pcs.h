// Two temporary machines, A and B, joined by a fresh cable: a private cable folder of their own with
// cable 1 plugged into both. Nothing is opened or bound: the test does what it needs on either.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "testing/temp_machine.h"
#include "transfer/cable.h"
#include "win32/machine.h"

namespace transfer::testing {

class TwoPcs {
 public:
  // At clock scale 0.01 a program's 300 s wait costs 3 s of host time.
  explicit TwoPcs(double clockScale = 0.01);
  ~TwoPcs();
  TwoPcs(const TwoPcs&) = delete;
  TwoPcs& operator=(const TwoPcs&) = delete;

  // The time-out of a call whose time-out is not under test (suite::PatientMs).
  DWORD patientMs() { return suite::PatientMs(a()); }

  win32::Machine& a() { return pcA_.machine(); }
  win32::Machine& b() { return pcB_.machine(); }
  suite::TempMachine& pcA() { return pcA_; }
  suite::TempMachine& pcB() { return pcB_; }
  // The host folder behind each machine's C: drive.
  std::filesystem::path driveA() const { return pcA_.driveC(); }
  std::filesystem::path driveB() const { return pcB_.driveC(); }
  std::filesystem::path cableFolder() const { return cables_ / "cables"; }

  // The request log (kept in memory) and hooks of each machine's end of cable 1.
  std::shared_ptr<Hooks> hooksA() { return HooksFor(a(), 1); }
  std::shared_ptr<Hooks> hooksB() { return HooksFor(b(), 1); }

  // What a second program needs to be machine B on this cable: B's settings file (for
  // $SUITE_MACHINE), and B's cable.ini naming the cable folder plus `cableLines`.
  std::filesystem::path WriteSettingsForB(const std::string& cableLines = {}) const;

 private:
  suite::TempMachine pcA_, pcB_;
  std::filesystem::path cables_;  // short, so socket paths stay within their limit
};

// Writes `bytes` bytes of a recognisable pattern to a host file (folders made as needed).
void WritePatternFile(const std::filesystem::path& file, std::size_t bytes, unsigned seed = 1);
std::string ReadHostFile(const std::filesystem::path& file);

}  // namespace transfer::testing
