/*
 * Checks the parser from three sides: option values that must arrive in the settings, arguments
 * that must raise UsageError, and dump files of the right and wrong size. Only the last group
 * touches the disk.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "demonstration_dump.h"

namespace {

using audiometer_sim::AnswerMode;
using audiometer_sim::Pace;
using audiometer_sim::ParseCommandLine;
using audiometer_sim::UsageError;

TEST(CommandLine, ReadsEveryOption) {
  // Mixes both spellings, a value as the next argument and a value after an equals sign.
  const auto line = ParseCommandLine({"--mode", "short", "--short-after=1000", "--pace", "demo", "--port=COM3"});
  EXPECT_EQ(line.settings.mode, AnswerMode::Short);
  EXPECT_EQ(line.settings.shortAfter, 1000u);
  EXPECT_EQ(line.settings.pace, Pace::Demo);
  EXPECT_EQ(line.comPort, 3);
  // With no --dump given, the built-in record is used.
  EXPECT_EQ(line.settings.dump, audiometer_sim::DemonstrationDump());
  EXPECT_TRUE(ParseCommandLine({"--help"}).help);
  EXPECT_EQ(ParseCommandLine({}).settings.mode, AnswerMode::Good);
  EXPECT_EQ(ParseCommandLine({"--pace=9600"}).settings.pace, Pace::Baud9600);
}

TEST(CommandLine, RefusesWhatItDoesNotKnow) {
  // Covers unknown names, bad or missing values and a stray word; 16277 is refused because it
  // would be the whole dump, not a short one.
  const std::vector<std::vector<std::string>> wrong = {
      {"--speed", "fast"}, {"--mode", "loud"}, {"--mode"},          {"--pace", "1200"},
      {"--port", "COM9"},  {"--port=LPT1"},    {"--short-after", "-1"}, {"--short-after", "16277"},
      {"--short-after", "12x"}, {"extra"},
  };
  for (const auto& arguments : wrong) EXPECT_THROW(ParseCommandLine(arguments), UsageError) << arguments[0];
}

TEST(CommandLine, ADumpFileMustHoldOneWholeDump) {
  // The process id keeps parallel runs apart.
  const auto folder = std::filesystem::temp_directory_path() / ("audiometer-sim-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const auto write = [&](const char* name, std::size_t size, char fill) {
    std::ofstream(folder / name, std::ios::binary) << std::string(size, fill);
    return (folder / name).string();
  };
  const auto whole = write("whole.bin", 16277, '\x07');
  // The file is taken as it stands: a recomputed sum of 16275 sevens would end in 5, not 7.
  EXPECT_EQ(ParseCommandLine({"--dump", whole}).settings.dump[16276], 7);
  EXPECT_THROW(ParseCommandLine({"--dump", write("short.bin", 16276, 0)}), UsageError);
  EXPECT_THROW(ParseCommandLine({"--dump", write("long.bin", 16278, 0)}), UsageError);
  EXPECT_THROW(ParseCommandLine({"--dump", (folder / "missing.bin").string()}), UsageError);
  std::filesystem::remove_all(folder);
}

}  // namespace
