// The E.T.F. 2 curves and their captions. Nothing is drawn or set here yet.
#include "charts/family_steps.h"

namespace uvo {

void DrawEtf2Curves(TForm1& /*form*/) {}

void ShowEtf2Captions(TForm1& /*form*/) {}

}  // namespace uvo
