// The "E.T.F" page: per ear the five curves C0 to C4 on one image, each named beside its peak, the
// settings of the ear's run (held by C0) and every curve's M.E.P.
#pragma once

#include <QColor>
#include <array>
#include <string_view>

#include "charts/pressure_compliance.h"
#include "charts/run_settings.h"

class TForm1;

namespace uvo {

inline constexpr int kEtfCurves = 5;

struct EtfEar {
  int firstColumn;  // C0's compliance samples and parameters; Cn's are two columns on per n
  int image;        // Image<n>
  std::string_view compensatedBox, sixCcBox;
  QColor (*colour)();
  RunSettingCaptions settings;  // shown from C0's rows
  std::array<std::string_view, kEtfCurves> pressures;  // the M.E.P edits of C0 to C4
};

// Right ear, then left ear.
extern const std::array<EtfEar, 2> kEtfEars;

// Gives each ear's setting captions and M.E.P edits its colour (a design-time property of the form).
void ColourEtfCaptions(TForm1& form);

// Draws C0 to C4 of one ear on `canvas`, in that order; `subtractOffset` is the ear's "Compensated "
// box cleared, read once for all five. A cell that holds no number raises formkit::EConvertError.
void DrawEtfEar(const TF1Book& book, const EtfEar& ear, bool subtractOffset, bool sixCc, const CurveStamps& stamps,
                formkit::Canvas& canvas);

}  // namespace uvo
