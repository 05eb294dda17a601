// Uvo started as the program starts it, in a working folder on a temporary machine's drive C:.
#pragma once

#include <sys/resource.h>

#include <QDir>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/ui_test.h"
#include "uvo_program.h"

namespace uvo_test {

namespace fs = std::filesystem;

inline QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

// Makes every write of a file fail while it lives, even for root.
class FileWritesFail {
 public:
  FileWritesFail() {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit none = saved_;
    none.rlim_cur = 0;
    setrlimit(RLIMIT_FSIZE, &none);
  }
  ~FileWritesFail() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

// For tests that download from a simulator in the process: the port's read bound (3 s of program
// time a byte) runs at a tenth of host time, so a loaded machine still answers within it while a
// silent device costs 0.3 s.
class DeviceClock {
 public:
  win32::Machine& machine() { return machine_.machine(); }

 private:
  suite::TempMachine machine_{"PC", 0.1};
  win32::MachineScope scope_{machine_.machine()};
};

class UvoTest : public suite::UiTest {
 protected:
  UvoTest() : work(pc.driveC() / "work"), previous_(QDir::currentPath()) {
    fs::create_directories(work);
    QDir::setCurrent(Q(work));
  }
  ~UvoTest() override {
    forms = {};
    QDir::setCurrent(previous_);
  }

  // Creation of the forms and the main form shown: FormCreate, then FormShow.
  TForm1& Start(const QStringList& arguments = {}) {
    forms = uvo::CreateForms(arguments);
    forms.form1->Show();
    return *forms.form1;
  }
  // Closing the main form: FormClose.
  void Close() { forms.form1->close(); }

  fs::path Work(const std::string& name) const { return work / name; }
  void WriteFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(Work(name), std::ios::binary) << bytes;
  }
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(Work(name), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  fs::path work;
  uvo::UvoForms forms;

 private:
  QString previous_;
};

}  // namespace uvo_test
