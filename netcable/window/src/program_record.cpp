/*
 * Appends one-line records to a file named by an environment variable, with one mutex guarding the
 * shared stream. Until OpenFromEnvironment has opened that stream, Active returns false and Write
 * drops its text.
 */
#include "program_record.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "ui/dialog_script.h"

namespace norvalis {
namespace {

struct RecordFile {
  std::mutex mutex;
  std::ofstream stream;
};

RecordFile& File() {
  static auto* file = new RecordFile;  // late threads may still write
  return *file;
}

}  // namespace

bool ProgramRecord::OpenFromEnvironment() {
  const char* path = std::getenv("NORVALIS_TEST_RECORD");
  // An unset or empty variable counts as success and leaves recording off.
  if (!path || !*path) return true;
  {
    std::lock_guard lock(File().mutex);
    File().stream.open(path, std::ios::app | std::ios::binary);
    if (!File().stream) return false;
  }
  ui::SetDialogsScriptedOnly(true);
  ui::SetDialogFailureHandler([](const std::string& message) { Write("dialog", message); });
  return true;
}

bool ProgramRecord::Active() {
  std::lock_guard lock(File().mutex);
  return File().stream.is_open();
}

void ProgramRecord::Write(std::string_view kind, std::string_view text) {
  std::string line(kind);
  if (!text.empty()) {
    line += ' ';
    for (char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
  }
  std::lock_guard lock(File().mutex);
  if (!File().stream.is_open()) return;
  // The flush puts each line in the file at once, so it survives if the process is killed later.
  File().stream << line << '\n' << std::flush;
}

}  // namespace norvalis
