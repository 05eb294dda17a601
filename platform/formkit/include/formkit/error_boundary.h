// The error boundary: an exception that leaves a handler is shown in a message box and the event loop
// goes on; no exception crosses a Qt signal or event. Start-up errors are shown and end the program.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>
#include <type_traits>

namespace formkit {

// Shows `text` the way the application shows an error: a message box with the application's display
// name as caption, the error icon and an OK button.
void ShowException(QWidget* parent, const std::string& text);

// Runs `body`; an exception it throws is shown and swallowed. False when one was thrown.
// A failing dialog script (ui::UnscriptedDialog) is let through.
bool RunGuarded(QWidget* parent, const std::function<void()>& body);

// Wraps a handler so that every call runs guarded. It is called with the arguments it accepts: all
// those it is called with, or none.
template <class Handler, class... Args>
void CallWithWhatItTakes(Handler& handler, Args&&... args) {
  if constexpr (std::is_invocable_v<Handler&, Args...>)
    handler(std::forward<Args>(args)...);
  else
    handler();
}

template <class Handler>
auto Guarded(QWidget* parent, Handler handler) {
  // The choice is made in a function template of its own: clang would check a call without
  // arguments written here against every handler, even one that takes some.
  return [parent = QPointer<QWidget>(parent), handler = std::move(handler)](auto&&... args) mutable {
    RunGuarded(parent.data(), [&] { CallWithWhatItTakes(handler, std::forward<decltype(args)>(args)...); });
  };
}

// Connects a signal to a guarded handler that lives as long as `window` (or the sender, without one).
template <class Sender, class Signal, class Handler>
QMetaObject::Connection Connect(Sender* sender, Signal signal, QWidget* window, Handler handler) {
  const QObject* context = window ? static_cast<const QObject*>(window) : sender;
  return QObject::connect(sender, signal, context, Guarded(window, std::move(handler)));
}

// For main(): runs the program's start-up and event loop; an exception that escapes is shown and the
// program ends with exit code 1.
int RunProgram(const std::function<int()>& body);

}  // namespace formkit
