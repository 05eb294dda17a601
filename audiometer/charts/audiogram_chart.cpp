// The screening audiogram. Nothing is drawn or set here yet.
#include "charts/family_steps.h"

namespace uvo {

void DrawAudiogram(TForm1& /*form*/) {}

}  // namespace uvo
