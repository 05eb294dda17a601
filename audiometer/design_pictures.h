// The design pictures of TForm1's graph and symbol images, drawn by code: the chart grids with
// axes where the chart drawing's pixel maps put them, the ear words, stamps and markers.
#pragma once

#include <QColor>

#include "formkit/picture.h"

namespace uvo {

// Colours of everything that belongs to the right and the left ear (TColor 0x001D25DA, 0x00DDA700).
QColor RightEarColor();
QColor LeftEarColor();

struct DesignPictures {
  formkit::Picture tympanogram3ml;  // Image2: pressure -600..+400 daPa, 0..3 ml ("ARL.bmp")
  formkit::Picture tympanogram6ml;  // Image3: the same grid labelled 0..6 ml ("ARL2.bmp")
  formkit::Picture etf2Grid;        // Image7: pressure against time ("BRL.bmp")
  formkit::Picture audiogramGrid;   // Image9: .25..8 kHz across, 10..120 dB down ("CRL.bmp")
  formkit::Picture reflexCell;      // Image15: 65 x 41, three grey lines on white ("DRL.bmp")
  formkit::Picture logo;            // Image1 until a clinic logo is loaded
  formkit::Picture couldNotTest;    // Image10: stamp "C.N.T" (reports)
  formkit::Picture didNotTest;      // Image11: stamp "D.N.T" (reports)
  formkit::Picture rightResponse;   // Image12: red circle
  formkit::Picture leftResponse;    // Image13: blue cross
  formkit::Picture rightNoResponse; // Image14: red circle with an arrow
  formkit::Picture compensated;     // Image43: stamp "Comp."
  formkit::Picture notCompensated;  // Image44: stamp "N.Comp."
  formkit::Picture letterC;         // Image45
  formkit::Picture letterD;         // Image46
  formkit::Picture rightWord;       // Image47: red "Right"
  formkit::Picture leftWord;        // Image48: blue "Left"
};

// Drawn once, on first use (needs the application's fonts).
const DesignPictures& Designs();

}  // namespace uvo
