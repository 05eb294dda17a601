// Orvex's pictures, drawn here: the About bitmap, the two link lights and the frames of the two
// animations (a page flying between folders while files are copied, two screens talking while an
// operation with the peer runs).
#pragma once

#include <QPixmap>
#include <vector>

#include "win32/types.h"

namespace orvex {

// Bitmaps 135, 137 and 138; a null pixmap for any other number.
QPixmap Bitmap(UINT id);
// The frames of animation 146 or 147; none for any other number.
std::vector<QPixmap> AnimationFrames(UINT id);

}  // namespace orvex
