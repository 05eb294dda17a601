/*
 * Collects test lines in a file, in memory or in both, behind one mutex, since several threads may
 * write. With neither target open, Write drops its line.
 */
#include "test_record.h"

#include <fstream>
#include <memory>
#include <mutex>

namespace orvex {
namespace {

struct RecordState {
  std::mutex mutex;
  std::unique_ptr<std::ofstream> file;
  bool inMemory = false;
  std::vector<std::string> lines;
};

RecordState& State() {
  static auto* state = new RecordState;  // written by late threads too
  return *state;
}

}  // namespace

// The file is opened before the lock is taken, and a failed open leaves the earlier target in
// place.
bool TestRecord::OpenFile(const std::filesystem::path& file) {
  auto stream = std::make_unique<std::ofstream>(file, std::ios::app | std::ios::binary);
  if (!*stream) return false;
  std::lock_guard lock(State().mutex);
  State().file = std::move(stream);
  return true;
}

void TestRecord::OpenInMemory() {
  std::lock_guard lock(State().mutex);
  State().inMemory = true;
  State().lines.clear();
}

void TestRecord::Close() {
  std::lock_guard lock(State().mutex);
  State().file.reset();
  State().inMemory = false;
  State().lines.clear();
}

bool TestRecord::Active() {
  std::lock_guard lock(State().mutex);
  return State().file || State().inMemory;
}

// Only the text is escaped, so a kind must itself be free of line breaks.
void TestRecord::Write(std::string_view kind, std::string_view text) {
  const std::string line = std::string(kind) + " " + Escape(text);
  std::lock_guard lock(State().mutex);
  if (State().inMemory) State().lines.push_back(line);
  // Flushed after each line so that another process can read it right away.
  if (State().file) *State().file << line << '\n' << std::flush;
}

std::vector<std::string> TestRecord::Lines() {
  std::lock_guard lock(State().mutex);
  return State().lines;
}

// Backslashes are doubled so that a written \n can only mean a real line feed.
std::string TestRecord::Escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace orvex
