// The first step of every chart run: each graph image back to its blank grid with its ear word,
// from the blank pictures the program keeps in memory (never from the work files in its folder).
#pragma once

class TForm1;

namespace uvo {

void ResetChartImages(TForm1& form);

}  // namespace uvo
