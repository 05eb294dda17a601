// The acoustic reflex cells and their texts. Nothing is drawn or set here yet.
#include "charts/family_steps.h"

namespace uvo {

void DrawReflexCells(TForm1& /*form*/) {}

void ShowReflexTexts(TForm1& /*form*/) {}

}  // namespace uvo
