// The E.T.F. curves and their results. Nothing is drawn or set here yet.
#include "charts/family_steps.h"

namespace uvo {

void DrawEtfCurves(TForm1& /*form*/) {}

void ShowEtfResults(TForm1& /*form*/) {}

}  // namespace uvo
