// The catalogue of TForm1's controls (see unit1_controls.cpp).
#pragma once

#include <span>

#include "formkit/catalogue.h"

namespace uvo {

std::span<const formkit::ControlEntry> Form1Controls();

}  // namespace uvo
