// Orvex's dialogs make and find their controls by number with formkit's helpers.
#pragma once

#include "formkit/numbered_controls.h"
#include "win32/types.h"

namespace orvex {

using formkit::ControlName;
using formkit::MakeNumbered;
using formkit::Numbered;

// Standard buttons.
constexpr UINT IDC_OK = 1;
constexpr UINT IDC_CANCEL = 2;

}  // namespace orvex
