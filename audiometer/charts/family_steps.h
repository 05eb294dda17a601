// The steps of the chart run that belong to the other chart families: the E.T.F. curves, the
// E.T.F. 2 curves, the acoustic reflex cells and the screening audiogram. Each family keeps its
// steps in its own file; the run (fill_chart.cpp) calls them in its order.
#pragma once

class TForm1;

namespace uvo {

// Step 2, after the tympanograms: right C0 to C4 on Image5, then left on Image4.
void DrawEtfCurves(TForm1& form);
// Step 3: the inflation and deflation curves whose boxes are checked.
void DrawEtf2Curves(TForm1& form);
// Step 4: the 28 reflex cells.
void DrawReflexCells(TForm1& form);
// Step 5: the audiogram markers and lines.
void DrawAudiogram(TForm1& form);

// Step 7, after the tympanogram results: the E.T.F. settings and M.E.P. results.
void ShowEtfResults(TForm1& form);
// Step 8: the E.T.F. 2 captions.
void ShowEtf2Captions(TForm1& form);
// Step 9: the reflex texts.
void ShowReflexTexts(TForm1& form);

}  // namespace uvo
