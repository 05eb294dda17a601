// A control's mouse-move event as the form library has it: it runs while the mouse moves over the
// control itself (no button needed), never while it moves over one of the control's children.
#pragma once

#include <functional>

class QWidget;

namespace formkit {

// Turns mouse tracking on for `control` and runs `handler` (guarded) for every move over its own
// background. A second call replaces the handler.
void SetOnMouseMove(QWidget& control, std::function<void()> handler);

}  // namespace formkit
