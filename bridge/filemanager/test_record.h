// The test record: with the test option, the program appends one line per thing a test may want to
// see (what its dialogs showed, its link-state changes, its start and end) to a file, so a test that
// starts the program as a second process can follow it. Tests in one process read the lines back.
//
// A line is "<kind> <text>", the text with backslash, line feed and carriage return written as
// \\, \n and \r. Kinds: start, bind, handover, activated, event, state, shown, text (a notice's
// new text), answer, refresh, exit.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

class TestRecord {
 public:
  // Appends to `file` from now on (created when missing). False when it cannot be opened.
  static bool OpenFile(const std::filesystem::path& file);
  // Keeps the lines in memory from now on, for a test in this process.
  static void OpenInMemory();
  static void Close();
  static bool Active();

  static void Write(std::string_view kind, std::string_view text);
  // The lines kept in memory.
  static std::vector<std::string> Lines();

  static std::string Escape(std::string_view text);
};

}  // namespace orvex
