// The form base of the form library's programs, on a QWidget or a QMainWindow.
//
// Life cycle as the form library has it: OnCreate once after construction (CreateForm), OnShow each
// time the program shows a hidden form (Show, ShowModal) but never when the window system restores
// it, OnClose when the form is asked to close (it may refuse). Posted window messages arrive in
// OnMessage on the user-interface thread. Errors in any of these are shown and the loop goes on.
#pragma once

#include <QCloseEvent>
#include <QEventLoop>
#include <QHideEvent>
#include <QMainWindow>
#include <QWidget>
#include <memory>
#include <string_view>
#include <utility>

#include "formkit/controls.h"
#include "formkit/messages.h"
#include "win32/types.h"

namespace formkit {

enum class CloseAction { None, Hide, Minimize };

template <class Base>
class FormBase : public Base {
 public:
  explicit FormBase(QWidget* parent = nullptr);
  ~FormBase() override;

  // Shows the form, running OnShow first when it was hidden. Errors of OnShow reach the caller.
  void Show();
  void Hide() { Base::hide(); }
  // Asks the form to close through OnClose; false when it refused.
  bool Close() { return Base::close(); }
  // Shows the form modally until ModalResult is set or the form closes, and returns the result
  // (Cancel, 2, when it was closed without one). Goes through the dialog script in tests.
  int ShowModal();
  int ModalResult() const { return modalResult_; }
  // A result other than 0 ends a running ShowModal.
  void SetModalResult(int result);
  // Closing this form ends the program.
  void MakeMainForm() { mainForm_ = true; }

  template <class Control>
  Control* findControl(std::string_view name) const {
    return formkit::findControl<Control>(*this, name);
  }

  // What a worker thread holds to post messages to this form.
  PostTarget messageTarget() const { return port_.target(); }

  // Runs OnCreate; CreateForm calls it once after construction.
  void RunCreate() { OnCreate(); }

 protected:
  virtual void OnCreate() {}
  virtual void OnShow() {}
  virtual void OnClose(CloseAction& /*action*/) {}
  virtual void OnMessage(UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) {}

  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  MessagePort port_;
  int modalResult_ = 0;
  QEventLoop* modalLoop_ = nullptr;
  bool mainForm_ = false;
};

using Form = FormBase<QWidget>;
using MainForm = FormBase<QMainWindow>;
extern template class FormBase<QWidget>;
extern template class FormBase<QMainWindow>;

// Constructs a top-level form and runs its OnCreate; errors reach the caller (start-up).
template <class T, class... Args>
std::unique_ptr<T> CreateForm(Args&&... args) {
  auto form = std::make_unique<T>(std::forward<Args>(args)...);
  form->RunCreate();
  return form;
}

}  // namespace formkit
