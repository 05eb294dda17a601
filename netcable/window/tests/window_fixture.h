// A Norvalis window on a temporary machine, made the way the program makes it (all five forms),
// shown offscreen, with a dialog script for everything it shows.
#pragma once

#include <QAction>
#include <QWidget>
#include <memory>
#include <string>

#include "cablelib/cable_end.h"
#include "cablelib/memory_cable.h"
#include "formkit/messages.h"
#include "norvalis/Main.h"
#include "norvalis/norvalis_program.h"
#include "testing/ui_test.h"

namespace norvalis::testing {

class WindowTest : public suite::UiTest {
 protected:
  // The window runs on the test thread's machine (`pc` unless the test chose another), plugged into
  // `end`; by default one end of a cable nobody else uses.
  void Open(std::shared_ptr<cablelib::CableEnd> end = nullptr) {
    cablelib::PlugIn(win32::Machine::current(), end ? std::move(end) : cable->End(0));
    forms = std::make_unique<NorvalisForms>();
    ASSERT_TRUE(forms->Create());
    window().Show();
  }
  void TearDown() override { forms.reset(); }

  TMainForm& window() { return *forms->MainForm; }
  UiNoteValues& notes() { return window().engine()->Notes; }
  // Runs the note on the window as a worker's post would.
  void Note(int code) {
    window().messageTarget().post(kUiNoteMessage, static_cast<WPARAM>(code), 0);
    formkit::ProcessWaitingMessages();
  }
  bool Enabled(const char* name) {
    if (auto* action = window().findChild<QAction*>(name)) return action->isEnabled();
    return window().findChild<QWidget*>(name)->isEnabled();
  }

  std::shared_ptr<cablelib::MemoryCable> cable = cablelib::MemoryCable::Create();
  std::unique_ptr<NorvalisForms> forms;
};

}  // namespace norvalis::testing
