// The screening audiogram of each ear on the "Screening Audiogram" page: right ear on Image9, left
// ear on Image8, a marker at each of the eight test frequencies and a line joining the responses.
#pragma once

#include "formkit/canvas.h"
#include "formkit/picture.h"
#include "spreadsheet/f1book.h"

namespace uvo {

// The marker pictures of the form (Image45, Image46, Image12, Image14, Image13).
struct AudiogramMarkers {
  const formkit::Picture& letterC;
  const formkit::Picture& letterD;
  const formkit::Picture& rightResponse;
  const formkit::Picture& rightNoResponse;
  const formkit::Picture& leftCross;  // the left ear's response and no response alike
};

// Pass 1 joins each ear's responses (type 3) in frequency order, pen and brush in the ear's colour
// set again at every frequency; pass 2 then puts the markers on top. The right types are read as
// reals for the line and as integers for the markers, the left types as reals in both; a level is
// read only where its type draws something. A cell without such a number raises
// formkit::EConvertError there.
void DrawAudiograms(const TF1Book& book, formkit::Canvas& right, formkit::Canvas& left, const AudiogramMarkers& markers);

}  // namespace uvo
