/*
 * Turns the program's arguments into simulator settings, a COM port number and the dump to serve.
 * ParseCommandLine separates each option from its value, checks the option's name, and hands the
 * value to a small converter that returns a typed setting or throws UsageError. The dump is chosen
 * after all arguments are read, so of several dump options only the last file is opened. Nothing
 * is printed here; the caller gets either a complete CommandLine or the exception.
 */
#include "command_line.h"

#include <charconv>
#include <fstream>
#include <iterator>

#include "demonstration_dump.h"

namespace audiometer_sim {
namespace {

AnswerMode ModeNamed(const std::string& name) {
  if (name == "good") return AnswerMode::Good;
  if (name == "bad-sum") return AnswerMode::BadSum;
  if (name == "short") return AnswerMode::Short;
  if (name == "silence") return AnswerMode::Silence;
  throw UsageError("unknown mode '" + name + "' (good, bad-sum, short, silence)");
}

Pace PaceNamed(const std::string& name) {
  if (name == "none") return Pace::None;
  if (name == "9600") return Pace::Baud9600;
  if (name == "demo") return Pace::Demo;
  throw UsageError("unknown pace '" + name + "' (none, 9600, demo)");
}

std::size_t ByteCount(const std::string& text) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing must use up the whole text, so "12x" is refused, as are a sign, a blank and a number
  // too large for the type. The value stays below the full dump size, so a short answer lacks at
  // least one byte.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value >= kDumpBytes)
    throw UsageError("--short-after takes a number of bytes from 0 to 16276, not '" + text + "'");
  return value;
}

int ComPortNamed(const std::string& text) {
  // The length is tested first, which keeps text[3] in range and rules out COM10. "COM3" and
  // "com3" pass, "Com3" does not.
  const bool valid = text.size() == 4 && (text.rfind("COM", 0) == 0 || text.rfind("com", 0) == 0) &&
                     text[3] >= '1' && text[3] <= '8';
  if (!valid) throw UsageError("--port takes COM1 to COM8, not '" + text + "'");
  return text[3] - '0';
}

}  // namespace

// The sizes and defaults are written out as text, so they must be changed by hand together with
// the constants and settings they describe.
std::string UsageText() {
  return "usage: audiometer-sim [options]\n"
         "Plays the impedance audiometer on a pseudo-terminal: every request byte 0x53 is answered\n"
         "with the 16,277-byte result dump, until the program is stopped (Ctrl+C).\n"
         "\n"
         "  --mode MODE        good (default), bad-sum (a wrong checksum), short (stops part way),\n"
         "                     silence (never answers)\n"
         "  --short-after N    bytes sent by --mode short before it stops (default 1000)\n"
         "  --dump FILE        serve this 16,277-byte dump instead of the built-in demonstration record\n"
         "  --pace PACE        none (default, as fast as possible), 9600 (the real line, about 17 s),\n"
         "                     demo (about 2 s)\n"
         "  --port COMn        the COM port named in the mapping line (default COM1)\n"
         "  --help             this text\n"
         "\n"
         "It prints the terminal's path and the line that maps it to the port for one run of a\n"
         "program, for example:  SUITE_COM1=/dev/pts/4\n";
}

DumpBytes LoadDumpFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError("cannot read the dump file '" + path + "'");
  // The extra parentheses around the first iterator keep this from being read as a function
  // declaration.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() != kDumpBytes)
    throw UsageError("the dump file '" + path + "' holds " + std::to_string(bytes.size()) + " bytes; a dump has " +
                     std::to_string(kDumpBytes));
  DumpBytes dump{};
  // Where char is signed, a byte such as 0xFF arrives as -1; the cast restores 255.
  for (std::size_t i = 0; i < kDumpBytes; ++i) dump[i] = static_cast<std::uint8_t>(bytes[i]);
  return dump;
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  std::string dumpFile;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string option = arguments[i];
    if (option == "--help" || option == "-h") {
      // Reading goes on after the help option, so a wrong option later in the line still throws.
      line.help = true;
      continue;
    }
    std::string value;
    const auto equals = option.find('=');
    // Splits at the first equals sign, so "--dump=a=b" names the file "a=b".
    if (option.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = option.substr(equals + 1);
      option.resize(equals);
    }
    const bool known = option == "--mode" || option == "--short-after" || option == "--dump" || option == "--pace" ||
                       option == "--port";
    if (!known) throw UsageError("unknown option '" + option + "'");
    if (equals == std::string::npos) {
      if (i + 1 >= arguments.size()) throw UsageError("option '" + option + "' needs a value");
      // The next argument is taken whatever it looks like: in "--mode --pace" the mode is
      // "--pace", which ModeNamed refuses.
      value = arguments[++i];
    }
    if (option == "--mode") line.settings.mode = ModeNamed(value);
    else if (option == "--short-after") line.settings.shortAfter = ByteCount(value);
    else if (option == "--dump") dumpFile = value;
    else if (option == "--pace") line.settings.pace = PaceNamed(value);
    else line.comPort = ComPortNamed(value);
  }
  // An empty name, also from "--dump=", selects the built-in record.
  if (dumpFile.empty()) {
    line.settings.dump = DemonstrationDump();
    line.dumpSource = "the demonstration record";
  } else {
    line.settings.dump = LoadDumpFile(dumpFile);
    line.dumpSource = dumpFile;
  }
  return line;
}

}  // namespace audiometer_sim
