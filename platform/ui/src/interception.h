// Where every dialog of the layer asks whether to show itself or take a scripted answer.
#pragma once

#include <optional>

#include "ui/dialog_script.h"

namespace ui::detail {

// Records `shown` and returns the answer to use instead of showing it: the script's next answer, or
// a cancel after a reported failure (unscripted in a test, or a headless session with nobody to
// answer). Nothing: show the real dialog.
std::optional<DialogScript::Answer> Intercept(const ShownDialog& shown);

// The button that stands for "cancelled" among `buttons`: Cancel, else No, else Abort, else the first.
int CancelButton(const std::vector<int>& buttons);

}  // namespace ui::detail
