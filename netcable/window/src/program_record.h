// For tests that start the program as a child: with $NORVALIS_TEST_RECORD naming a file, the
// program appends one line for each thing such a test follows ("start", "note <code>",
// "activated", "dialog <what it showed>", "exit <code>"), and every dialog is recorded and
// answered as cancelled instead of shown.
#pragma once

#include <string_view>

namespace norvalis {

class ProgramRecord {
 public:
  // False when the variable names a file that cannot be written.
  static bool OpenFromEnvironment();
  static bool Active();
  // Line breaks in `text` are written as spaces: one record, one line.
  static void Write(std::string_view kind, std::string_view text = {});
};

}  // namespace norvalis
