// Uvo started as the program starts it, in a working folder on a temporary machine's drive C:.
#pragma once

#include <QDir>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/ui_test.h"
#include "uvo_program.h"

namespace uvo_test {

namespace fs = std::filesystem;

inline QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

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
