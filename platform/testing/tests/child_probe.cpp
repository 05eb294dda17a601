// A stand-in for a program of the suite, started by the child-process tests: reports what it was
// given on stdout, its machine on stderr, and ends as its first argument says. Started by another
// program ("report FILE ..."), it writes its arguments, working folder and machine into FILE, which
// appears whole.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "win32/files.h"
#include "win32/machine.h"

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  for (int i = 1; i < argc; ++i) std::cout << "arg " << argv[i] << "\n";
  if (const char* extra = std::getenv("PROBE_EXTRA")) std::cout << "env PROBE_EXTRA=" << extra << "\n";
  if (mode == "hang") {
    std::cout.flush();
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  if (mode == "report" && argc > 2) {
    const std::filesystem::path file = argv[2];
    auto& machine = win32::Machine::processDefault();
    char current[MAX_PATH] = "";
    {
      std::ofstream out(file.string() + ".part");
      out << "machine " << machine.name() << "\n";
      out << "cwd " << std::filesystem::current_path().string() << "\n";
      out << "current " << (GetCurrentDirectoryA(MAX_PATH, current) ? current : "(none)") << "\n";
      for (int i = 3; i < argc; ++i) out << "arg " << argv[i] << "\n";
    }
    std::filesystem::rename(file.string() + ".part", file);
  }
  if (mode == "machine") {
    auto& machine = win32::Machine::processDefault();
    std::cerr << "name " << machine.name() << "\n";
    std::cerr << "C " << machine.driveRoot('C').value_or("(none)").string() << "\n";
    std::cerr << "scale " << machine.clock().scale() << "\n";
    std::cerr << "shell " << machine.settings().recordShellCalls << "\n";
    std::cerr << "windows " << machine.settings().windowsDirectory << "\n";
    for (char letter = 'D'; letter <= 'Z'; ++letter)
      if (auto root = machine.driveRoot(letter)) std::cerr << letter << " " << root->string() << "\n";
    char current[MAX_PATH] = "";
    std::cerr << "current " << (GetCurrentDirectoryA(MAX_PATH, current) ? current : "(none)") << "\n";
  }
  return mode == "exit" && argc > 2 ? std::atoi(argv[2]) : 0;
}
