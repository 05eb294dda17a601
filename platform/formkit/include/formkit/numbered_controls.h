// Dialog controls made and found by their control number, which is also their object name. Dialogs
// lay their controls out at fixed places, as a dialog template does.
#pragma once

#include <QRect>
#include <QString>
#include <QWidget>
#include <string>

#include "formkit/controls.h"
#include "win32/types.h"

namespace formkit {

inline std::string ControlName(UINT id) { return std::to_string(id); }

template <class Control, class... Args>
Control* MakeNumbered(QWidget* dialog, UINT id, const QRect& geometry, Args&&... args) {
  auto* control = formkit::MakeControl<Control>(dialog, ControlName(id), std::forward<Args>(args)...);
  control->setGeometry(geometry);
  return control;
}

template <class Control>
Control* Numbered(const QObject& dialog, UINT id) {
  return formkit::findControl<Control>(dialog, ControlName(id));
}

}  // namespace formkit
