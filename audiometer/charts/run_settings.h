// The "Setting" captions of a curve test's run, which the tympanograms and the E.T.F. curves show
// alike from four rows in a row: pressure direction, run mode, pump speed and probe tone.
#pragma once

#include <string_view>

#include "spreadsheet/f1book.h"

class TForm1;

namespace uvo {

struct RunSettingCaptions {
  std::string_view mode, direction, pumpSpeed, probeTone;
};

// Sets the four captions from rows directionRow to directionRow + 3 of `column`, in the order of
// the captions; each is set as soon as its cell is read, so a bad cell leaves the earlier ones set.
void ShowRunSettings(TForm1& form, const TF1Book& book, int column, int directionRow, const RunSettingCaptions& captions);

}  // namespace uvo
