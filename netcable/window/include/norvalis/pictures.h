// Norvalis' own pictures, drawn in code: the link glyphs, the list and path-box images, the drive
// types, the speed buttons' glyphs and the dialogs' icon.
#pragma once

#include <QPixmap>

namespace norvalis {

class TImageList;

enum class Glyph {
  Property,
  Delete,
  NewFolder,
  SendToLocal,
  SendToRemote,
  LargeIcons,
  SmallIcons,
  List,
  Details,
  Back,
};

// Three 16 x 16 link glyphs: no link, cable open without a peer, peer answering.
void FillLinkGlyphs(TImageList& list);
// Two 32 x 32 images: folder, file.
void FillLargeFileImages(TImageList& list);
// Five 16 x 16 images: folder, file, the "Drives" entry, a folder level, the current folder level.
void FillSmallFileImages(TImageList& list);
// Seven 16 x 16 images, one per drive type 0 to 6.
void FillDriveTypeImages(TImageList& list);

QPixmap GlyphPicture(Glyph glyph);
// The picture of system icon `index` (win32::SystemIcon) at `size`: the desktop theme's when it has
// one, else our own.
QPixmap SystemIconPicture(int index, int size);
QPixmap CopyDialogIcon();

}  // namespace norvalis
