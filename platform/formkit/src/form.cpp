/*
 * Gives a Qt widget or main window the life of a form: showing, running modally, closing, and
 * receiving posted messages through its port. ShowModal shows the form and waits in a nested event
 * loop, which SetModalResult, a close or a hide ends. They share modalResult_, where 0 means no
 * answer yet, and modalLoop_, which is set only while that loop runs.
 */
#include "formkit/form.h"

#include <QCoreApplication>

#include "formkit/error_boundary.h"
#include "ui/message_box.h"
#include "ui/modal.h"

namespace formkit {

template <class Base>
FormBase<Base>::FormBase(QWidget* parent)
    : Base(parent), port_(this, [this](const WindowMessage& m) { OnMessage(m.message, m.wParam, m.lParam); }) {}

template <class Base>
FormBase<Base>::~FormBase() {
  // Closed before the members go, so a message still in the queue cannot call OnMessage on a form
  // half destroyed.
  port_.close();
  if (modalLoop_) modalLoop_->quit();
}

template <class Base>
void FormBase<Base>::Show() {
  // isVisible stays true while minimised, so a restore never counts as showing again.
  if (Base::isVisible()) {
    Base::raise();
    return;
  }
  OnShow();
  Base::show();
}

template <class Base>
int FormBase<Base>::ShowModal() {
  modalResult_ = 0;
  const Qt::WindowModality previous = Base::windowModality();
  if (!Base::isVisible()) Base::setWindowModality(Qt::ApplicationModal);  // only while hidden
  int result = IDCANCEL;
  try {
    Show();
    result = ui::RunModal(*this, [this] {
      // OnShow may already have set a result inside Show. No loop exists then to be quit, so
      // entering one would wait for an answer already given.
      if (modalResult_ != 0) return modalResult_;
      QEventLoop loop;
      modalLoop_ = &loop;
      loop.exec(QEventLoop::DialogExec);
      modalLoop_ = nullptr;
      return modalResult_ != 0 ? modalResult_ : IDCANCEL;
    });
  } catch (...) {
    // An exception from OnShow or from the modal run must not leave the form visible or
    // application modal.
    Base::hide();
    Base::setWindowModality(previous);
    throw;
  }
  Base::hide();
  Base::setWindowModality(previous);
  return result;
}

template <class Base>
void FormBase<Base>::SetModalResult(int result) {
  modalResult_ = result;
  if (result != 0 && modalLoop_) modalLoop_->quit();
}

template <class Base>
void FormBase<Base>::closeEvent(QCloseEvent* event) {
  CloseAction action = CloseAction::Hide;
  // If OnClose fails the form stays open, as if it had refused to close.
  if (!RunGuarded(this, [&] { OnClose(action); })) action = CloseAction::None;
  switch (action) {
    case CloseAction::None: event->ignore(); return;
    case CloseAction::Minimize:
      // Ignoring the event keeps the window from being hidden, so a modal run goes on while
      // minimised.
      event->ignore();
      Base::showMinimized();
      return;
    case CloseAction::Hide: break;
  }
  event->accept();
  if (modalLoop_) {
    if (modalResult_ == 0) modalResult_ = IDCANCEL;
    modalLoop_->quit();
  }
  if (mainForm_) QCoreApplication::quit();
}

template <class Base>
void FormBase<Base>::hideEvent(QHideEvent* event) {
  Base::hideEvent(event);
  // Hidden by the program while modal (not minimised): the modal run ends.
  if (!event->spontaneous() && modalLoop_ && !Base::isVisible()) {
    // A result already chosen is kept; only a missing one becomes IDCANCEL.
    if (modalResult_ == 0) modalResult_ = IDCANCEL;
    modalLoop_->quit();
  }
}

// The member bodies are in this source file, so a form on another base needs its own instantiation
// here.
template class FormBase<QWidget>;
template class FormBase<QMainWindow>;

}  // namespace formkit
