// Colours of the form library as TColor values (0x00BBGGRR); FromTColor (canvas.h) makes a QColor.
#pragma once

#include <cstdint>

namespace formkit {

inline constexpr std::uint32_t clBlack = 0x00000000;
// The window face. The form library takes it from the desktop's theme; here it is one fixed grey,
// so pictures drawn on it come out the same everywhere.
inline constexpr std::uint32_t clBtnFace = 0x00F0F0F0;

}  // namespace formkit
