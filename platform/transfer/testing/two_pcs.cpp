/*
 * Joins two temporary machines through one private cable folder, and removes that folder when the
 * pair goes. Also writes repeatable pattern files and reads host files whole, so that tests can
 * compare what was transferred.
 */
#include "transfer_testing/two_pcs.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace transfer::testing {

namespace fs = std::filesystem;

namespace {

fs::path MakeCableRoot() {
  // mkdtemp overwrites the X's in place, so this must be a writable array; afterwards it holds the
  // new folder's name.
  char pattern[] = "/tmp/pcXXXXXX";
  if (!::mkdtemp(pattern)) throw std::runtime_error("cannot make a temporary folder");
  return pattern;
}

}  // namespace

TwoPcs::TwoPcs(double clockScale) : pcA_("A", clockScale), pcB_("B", clockScale), cables_(MakeCableRoot()) {
  SetCableFolder(a(), cableFolder());
  SetCableFolder(b(), cableFolder());
  // Logging starts before a test can open the cable, so log counts include its first packet.
  hooksA()->KeepLog();
  hooksB()->KeepLog();
}

TwoPcs::~TwoPcs() { suite::RemoveTree(cables_); }

fs::path TwoPcs::WriteSettingsForB(const std::string& cableLines) const {
  // The temporary stream closes at the end of this statement, so cable.ini is complete before the
  // settings file is written.
  std::ofstream(pcB_.settings().dataFolder / "cable.ini") << "folder=" << cableFolder().string() << "\n"
                                                          << cableLines;
  return pcB_.writeSettingsFile();
}

void WritePatternFile(const fs::path& file, std::size_t bytes, unsigned seed) {
  fs::create_directories(file.parent_path());
  // A pseudo-random block, written again and again with each copy's number mixed in.
  std::string block(64 * 1024, '\0');
  unsigned value = seed;
  for (char& c : block) {
    value = value * 1103515245u + 12345u;
    c = char(value >> 16);
  }
  std::ofstream out(file, std::ios::binary);
  for (std::size_t done = 0, copy = 0; done < bytes; done += block.size(), ++copy) {
    // The copy number makes neighbouring blocks differ, so a lost or swapped block shows in a
    // comparison. For 70,000 bytes, copy 0 gives 65,536 and copy 1 the last 4,464.
    block[0] = char(copy);
    block[1] = char(copy >> 8);
    out.write(block.data(), std::streamsize(std::min(block.size(), bytes - done)));
  }
}

std::string ReadHostFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

}  // namespace transfer::testing
