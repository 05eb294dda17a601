// The two tympanograms of the "Tympangram" page: the curves on Image2 and Image3 and the captions
// of each ear's "Setting" and "Results" groups.
#pragma once

#include <QColor>
#include <array>
#include <string_view>

#include "charts/run_settings.h"

class TForm1;

namespace uvo {

struct TympanogramEar {
  int column;  // compliance samples and parameters; the pressures are in column + 1
  int image;   // Image<n>
  std::string_view compensatedBox, sixCcBox;
  QColor (*colour)();
  // The captions, in the order they are set.
  RunSettingCaptions settings;
  std::string_view canalVolume, staticCompliance, pressure, gradient;
};

// Right ear, then left ear.
extern const std::array<TympanogramEar, 2> kTympanogramEars;

// Gives each ear's captions its colour (a design-time property of the form).
void ColourTympanogramCaptions(TForm1& form);

// Draws both curves on images already reset to their grids.
void DrawTympanograms(TForm1& form);

// Sets each ear's eight captions when its test flag (row 303) is not 0; otherwise they keep their
// texts.
void ShowTympanogramResults(TForm1& form);

}  // namespace uvo
