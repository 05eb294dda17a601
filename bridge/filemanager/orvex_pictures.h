// Orvex's pictures, drawn here: the tree's drive and folder pictures, the About bitmap, the two link lights and the frames of the two
// animations (a page flying between folders while files are copied, two screens talking while an
// operation with the peer runs).
#pragma once

#include <QColor>
#include <QPixmap>
#include <vector>

#include "win32/types.h"

namespace orvex {

// The colour that marks the transparent part of an image-list bitmap.
inline const QColor kMaskColour{0xFF, 0x00, 0xFF};
constexpr int kImageListSize = 16;

// Bitmaps 130, 131, 132, 135, 137 and 138; a null pixmap for any other number.
QPixmap Bitmap(UINT id);
// The square pictures of an image-list bitmap (130, 131, 132), left to right, the mask colour
// transparent.
std::vector<QPixmap> ImageList(UINT id);
// The frames of animation 146 or 147; none for any other number.
std::vector<QPixmap> AnimationFrames(UINT id);

}  // namespace orvex
