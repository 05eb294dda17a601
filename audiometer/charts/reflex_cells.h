// The 28 acoustic reflex cells of the "Acoustic Reflex" page: one record column each, a small graph
// and two edits (the stimulus, and the level or the result). Report 1 copies the same images and
// edits, so it takes their names from kReflexCells too.
#pragma once

#include <QColor>
#include <QString>
#include <array>
#include <cstdint>
#include <string_view>

#include "formkit/canvas.h"
#include "spreadsheet/f1book.h"

class TForm1;

namespace uvo {

struct ReflexCell {
  int column;
  int image;                     // Image<n>
  std::string_view stimulusEdit;  // black
  std::string_view levelEdit;     // in the ear's colour
  QColor (*colour)();            // the ear's colour
};

// In column order (29 to 56), which is also the order of drawing and of the texts: ipsilateral
// right and left, contralateral right and left, then the decay cells, ipsilateral and contralateral.
extern const std::array<ReflexCell, 28> kReflexCells;

// Gives each level edit its ear's font colour (a design-time property of the form).
void ColourReflexLevelEdits(TForm1& form);

// Draws the cell of `column` in black when its flag (row 83, as a real) is 1: a polyline through
// samples 0 to N - 1 (N in row 79), or through sample 74 when N is not one of 1 to 75. A cell that
// holds no number where one is read raises formkit::EConvertError; the flag is always read.
void DrawReflexCell(const TF1Book& book, int column, formkit::Canvas& canvas);

// The texts of the edits. Codes without a text (a stimulus outside 0 to 10, a result outside 0 to 6)
// show the empty text, as result 6 does; result 3 shows the level instead of its table entry.
QString StimulusText(std::int32_t stimulusCode);
QString ResultText(std::int32_t resultCode);
inline constexpr std::int32_t kReflexAtLevel = 3;
// The real text of 120 - 5 x the level code, then " dB": code 7 shows "85 dB", 26 "-10 dB".
QString LevelText(std::int32_t levelCode);

}  // namespace uvo
