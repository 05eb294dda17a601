// Machines: separate drives and current folders, inheritance by threads, settings files, clocks.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>

#include "testing/temp_machine.h"
#include "win32/windows.h"

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for one test and puts the old value back.
class EnvironmentOverride {
 public:
  // The old value is copied, because the pointer from getenv may no longer be valid after setenv.
  EnvironmentOverride(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  // A variable that was not set is removed again, not left empty. Several overrides in one test
  // are undone in reverse order.
  ~EnvironmentOverride() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

// Creates the parent folders first, since an ofstream doesn't and would fail to open the file.
void writeFile(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

TEST(Machine, TwoMachinesSeeDifferentDrivesAndCurrentFolders) {
  suite::TempMachine a("A");
  win32::Machine& machineA = a.machine();
  suite::TempMachine b("B");
  win32::Machine& machineB = b.machine();
  fs::create_directories(a.driveC() / "only-a");
  fs::create_directories(b.driveC() / "only-b");

  {
    win32::MachineScope scope(machineA);
    // The current folder belongs to the machine: A keeps C:\only-a after this scope ends, while B
    // stays at C:\.
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\only-a"));
    EXPECT_EQ(win32::ResolvePath("C:\\x"), a.driveC() / "x");
  }
  {
    win32::MachineScope scope(machineB);
    EXPECT_EQ(win32::ResolvePath("C:\\x"), b.driveC() / "x");
    EXPECT_EQ(win32::Machine::current().currentDirectory(), "C:\\");
    // only-a exists on A's drive alone, so the same path must fail on B, and the failed call must
    // leave B's current folder as it was.
    EXPECT_FALSE(SetCurrentDirectoryA("C:\\only-a"));
  }
  EXPECT_EQ(machineA.currentDirectory(), "C:\\only-a");
  EXPECT_EQ(machineB.currentDirectory(), "C:\\");
}

TEST(Machine, PerMachineStorageIsNotShared) {
  struct Counter {
    int value = 0;
  };
  suite::TempMachine a("A");
  suite::TempMachine b("B");
  // local<Counter>() gives the same object on each call for one machine, so the 5 is found again.
  // B gets its own Counter, starting at 0.
  a.machine().local<Counter>().value = 5;
  EXPECT_EQ(a.machine().local<Counter>().value, 5);
  EXPECT_EQ(b.machine().local<Counter>().value, 0);
}

TEST(Machine, DriveLettersIgnoreCaseAndFormTheDriveMask) {
  win32::MachineSettings settings;
  settings.drives = {{'c', "/tmp/c"}, {'E', "/tmp/e"}};
  win32::Machine machine(settings);
  EXPECT_EQ(machine.driveRoot('C'), fs::path("/tmp/c"));
  EXPECT_EQ(machine.driveRoot('e'), fs::path("/tmp/e"));
  EXPECT_FALSE(machine.driveRoot('D'));
  // Bit 0 stands for A, so C is bit 2 and E is bit 4: 4 + 16 = 20.
  EXPECT_EQ(machine.logicalDrives(), (1u << 2) | (1u << 4));
}

// Thread procedure that stores the machine its thread sees through the pointer passed as
// parameter. The variable pointed to must live until the thread has ended.
DWORD WINAPI reportMachine(LPVOID parameter) {
  *static_cast<win32::Machine**>(parameter) = win32::threadMachine();
  return 0;
}

// Each way of starting a thread through the layer, returning the machine the new thread saw.
const std::vector<std::pair<const char*, std::function<win32::Machine*()>>> kStarters = {
    {"CreateThread",
     [] {
       win32::Machine* seen = nullptr;
       HANDLE thread = CreateThread(nullptr, 0, reportMachine, &seen, 0, nullptr);
       // seen is a local that the thread writes to, so it may be read and returned only after this
       // wait.
       EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
       CloseHandle(thread);
       return seen;
     }},
    {"StartThread",
     [] {
       win32::Machine* seen = nullptr;
       win32::StartThread([&] { seen = win32::threadMachine(); }).join();
       return seen;
     }},
    {"StartThread inside StartThread",
     [] {
       win32::Machine* seen = nullptr;
       // The inner thread is created by the outer one, not by the test's thread, so the machine
       // has to be passed on twice.
       win32::StartThread([&] { win32::StartThread([&] { seen = win32::threadMachine(); }).join(); }).join();
       return seen;
     }},
};

TEST(Machine, ThreadsStartedThroughTheLayerInheritTheCreatorsMachine) {
  suite::TempMachine a("A");
  suite::TempMachine b("B");
  // With two machines in turn, a starter that always gave the same machine, or none, would fail.
  for (auto* machine : {&a.machine(), &b.machine()}) {
    win32::MachineScope scope(*machine);
    for (const auto& [name, start] : kStarters) EXPECT_EQ(start(), machine) << name;
  }
}

TEST(Machine, ScopesNestAndRestore) {
  // Holds only if no scope is still open on this thread, so it comes before any scope of this
  // test.
  EXPECT_EQ(win32::threadMachine(), nullptr);
  suite::TempMachine a("A");
  suite::TempMachine b("B");
  win32::MachineScope outer(a.machine());
  {
    win32::MachineScope inner(b.machine());
    EXPECT_EQ(win32::threadMachine(), &b.machine());
  }
  EXPECT_EQ(win32::threadMachine(), &a.machine());
}

TEST(Clock, ScaledClockShortensHostTime) {
  const win32::Clock clock(0.001);
  // 10,000 machine milliseconds * 0.001 = 10 host milliseconds.
  EXPECT_EQ(clock.toHost(10'000), std::chrono::milliseconds(10));
  const auto start = std::chrono::steady_clock::now();
  clock.sleep(10'000);
  EXPECT_GE(clock.elapsedMs(), 10'000u);
  // The limit is loose for a 10 ms sleep on a busy host, yet below the ten seconds an unscaled
  // sleep would take.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// Zero, negative, infinite and NaN scales all fall back to 1.0. A settings file is stricter:
// clock_scale=0 is refused there.
TEST(Clock, UnusableScaleRunsInHostTime) {
  for (double scale : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")})
    EXPECT_EQ(win32::Clock(scale).scale(), 1.0) << scale;
}

TEST(MachineSettings, FileSetsEverySetting) {
  suite::TempMachine temp;
  const fs::path file = temp.driveC() / "conf" / "machine.ini";
  // The text mixes the spellings the reader accepts: section names in either case, spaces around
  // '=', a line ending in \r\n, and drive letters in lower case or with a colon.
  writeFile(file,
            "; a comment\n"
            "# another\n"
            "[Machine]\n"
            "Name = PC-A\n"
            "clock_scale=0.01\r\n"
            "record_shell_calls=1\n"
            "[drives]\n"
            "C=relative/c\n"
            "d:=/media/stick\n"
            "[drive_types]\n"
            "d=CDROM\n"
            "[folders]\n"
            "windows=c:/winnt/\n"
            "system=C:\\WINNT\\SYSTEM32\n"
            "temp=C:\\TEMP\n"
            "current=C:\\WORK\n"
            "[mounts]\n"
            "C:\\WINNT=/srv/winnt\n"
            "[data]\n"
            "folder=/srv/data\n");
  const auto settings = win32::Machine::loadSettings(file);
  EXPECT_EQ(settings.name, "PC-A");
  EXPECT_EQ(settings.clockScale, 0.01);
  EXPECT_TRUE(settings.recordShellCalls);
  // A relative drive folder is taken from the folder of the settings file, not from the process's
  // current folder. Letters become upper case, so "d:" is stored as 'D'.
  EXPECT_EQ(settings.drives, (std::map<char, fs::path>{{'C', file.parent_path() / "relative/c"}, {'D', "/media/stick"}}));
  EXPECT_EQ(settings.driveTypes, (std::map<char, UINT>{{'D', DRIVE_CDROM}}));
  // Written as c:/winnt/ in the file: the drive letter is raised, slashes become backslashes and
  // the last one is dropped, while the folder name keeps its case.
  EXPECT_EQ(settings.windowsDirectory, "C:\\winnt");
  EXPECT_EQ(settings.systemDirectory, "C:\\WINNT\\SYSTEM32");
  EXPECT_EQ(settings.tempDirectory, "C:\\TEMP");
  EXPECT_EQ(settings.currentDirectory, "C:\\WORK");
  EXPECT_EQ(settings.mounts, (std::map<std::string, fs::path>{{"C:\\WINNT", "/srv/winnt"}}));
  EXPECT_EQ(settings.dataFolder, fs::path("/srv/data"));
}

TEST(MachineSettings, BadLinesAreReportedWithTheirLineNumber) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"[machine]\nclock_scale=fast\n", ":2:"},
      {"[machine]\nclock_scale=0\n", ":2:"},
      {"[machine]\ncolour=blue\n", ":2:"},
      {"[drives]\nCD=/x\n", ":2:"},
      {"[drives]\nC=\n", ":2:"},
      {"[drive_types]\nA=floppy\n", ":2:"},
      {"[drive_types]\nAB=fixed\n", ":2:"},
      {"[folders]\nwindows=WINDOWS\n", ":2:"},
      {"[mounts]\n\\\\server\\share=/x\n", ":2:"},
      {"[machine\n", ":1:"},
      {"name=PC\n", ":1:"},
      {"[machine]\njust text\n", ":2:"},
  };
  suite::TempMachine temp;
  const fs::path file = temp.driveC() / "bad.ini";
  for (const auto& c : cases) {
    writeFile(file, c.text);
    try {
      win32::Machine::loadSettings(file);
      // Reached only if loadSettings did not throw. It records the failure and lets the remaining
      // rows run.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
    }
  }
  // A file named explicitly has to exist; there is no fall back to defaults.
  EXPECT_THROW(win32::Machine::loadSettings(temp.driveC() / "missing.ini"), std::runtime_error);
}

TEST(MachineSettings, WithoutAFileDriveCIsHomeAndWindowsFoldersLiveInTheDataFolder) {
  suite::TempMachine temp;
  const fs::path home = temp.driveC() / "home";
  fs::create_directories(home);
  EnvironmentOverride homeVar("HOME", home.string());
  EnvironmentOverride config("XDG_CONFIG_HOME", (home / "config").string());
  EnvironmentOverride data("XDG_DATA_HOME", (home / "data").string());
  // An empty value counts as no file named, and this also shields the test from a value set in the
  // caller's environment.
  EnvironmentOverride named("SUITE_MACHINE", "");

  const auto settings = win32::Machine::defaultSettings();
  const fs::path dataFolder = home / "data" / "norsuite" / "PC";
  EXPECT_EQ(settings.drives, (std::map<char, fs::path>{{'C', home}}));
  EXPECT_EQ(settings.dataFolder, dataFolder);
  // C:\WINDOWS is mounted from the data folder, so the user's home, which is drive C, doesn't gain
  // a WINDOWS folder.
  EXPECT_EQ(settings.mounts, (std::map<std::string, fs::path>{{"C:\\WINDOWS", dataFolder / "WINDOWS"}}));
  EXPECT_TRUE(fs::is_directory(dataFolder / "WINDOWS" / "SYSTEM"));
  EXPECT_TRUE(fs::is_directory(dataFolder / "WINDOWS" / "TEMP"));
  EXPECT_FALSE(fs::exists(home / "WINDOWS"));
}

TEST(MachineSettings, EnvironmentNamesTheFileAndTheNameCannotLeaveTheDataFolder) {
  suite::TempMachine temp;
  const fs::path home = temp.driveC() / "home";
  writeFile(home / "config" / "norsuite" / "machine.ini", "[machine]\nname=from-config\n");
  writeFile(home / "other.ini", "[machine]\nname=../../evil\n");
  EnvironmentOverride homeVar("HOME", home.string());
  EnvironmentOverride config("XDG_CONFIG_HOME", (home / "config").string());
  EnvironmentOverride data("XDG_DATA_HOME", (home / "data").string());
  {
    EnvironmentOverride named("SUITE_MACHINE", "");
    EXPECT_EQ(win32::Machine::defaultSettings().name, "from-config");
  }
  // The file in the config folder still exists, so this also shows that the file named by the
  // variable wins over it.
  EnvironmentOverride named("SUITE_MACHINE", (home / "other.ini").string());
  const auto settings = win32::Machine::defaultSettings();
  EXPECT_EQ(settings.name, "../../evil");
  // The name itself stays as written; only the folder made from it is changed. Each of the six
  // characters in "../../" becomes '_', which leaves a single folder name below norsuite.
  EXPECT_EQ(settings.dataFolder, home / "data" / "norsuite" / "______evil");
}

TEST(Machine, ProcessDefaultCanBeInstalledAndIsUsedWithoutAScope) {
  suite::TempMachine temp;
  auto installed = std::make_shared<win32::Machine>(temp.machine().settings());
  win32::Machine::setProcessDefault(installed);
  EXPECT_EQ(&win32::Machine::processDefault(), installed.get());
  win32::Machine* seen = nullptr;
  // A plain std::thread doesn't go through the layer and so inherits no machine, which makes
  // current() use the process default.
  std::thread([&] { seen = &win32::Machine::current(); }).join();
  EXPECT_EQ(seen, installed.get());
}

}  // namespace
