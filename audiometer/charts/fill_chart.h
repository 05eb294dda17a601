// "Fill Chart": the one operation that turns the record's test data into the graph images and the
// result texts of the test pages. It reads the PatientWorkbook and the chart check boxes, writes
// only images, captions, edits and the progress bars, never a cell, and keeps nothing between runs.
#pragma once

class TForm1;

namespace uvo {

// The whole run, in order: reset of the images, the curves, cells and markers of every family, the
// patient name and number (only on the download's own run: anywhere else they would overwrite what
// the user typed), the result texts, and the end state (both progress bars at 0, the toolbar's
// hidden). A cell without a number stops the run there with formkit::EConvertError; what was done
// before stays, and the download's run shows the name and number all the same.
void FillChart(TForm1& form, bool downloadRun);

}  // namespace uvo
