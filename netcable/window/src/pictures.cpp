/*
 * Paints the program's icons and glyphs with QPainter. Draw sets up a transparent pixmap and a
 * painter scaled to a 16-unit grid, and shape routines such as Folder, Page and Box paint on that
 * grid, so one drawing serves both 16 and 32 pixels. The Fill functions add their pictures in a
 * fixed order, and that order matters because a picture is later fetched by its index.
 * SystemIconPicture does so when the desktop theme has no matching icon.
 */
#include "norvalis/pictures.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QTransform>
#include <functional>

#include "norvalis/image_list.h"
#include "win32/files.h"
#include "win32/shell_info.h"

namespace norvalis {
namespace {

const QColor kOutline(64, 64, 64);
const QColor kFolderYellow(240, 200, 80);
const QColor kPaper(255, 255, 255);

// `body` runs before Draw returns, so a lambda passed here may capture the caller's locals by
// reference. At size 32 the scale is 2, so grid column 14 lands at pixel 28.
QPixmap Draw(int size, const std::function<void(QPainter&)>& body) {
  QPixmap picture(size, size);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing, false);
  // Drawn on a 16-unit grid, whatever the size.
  painter.scale(size / 16.0, size / 16.0);
  body(painter);
  return picture;
}

void Folder(QPainter& p, const QColor& colour) {
  p.setPen(kOutline);
  p.setBrush(colour);
  p.drawPolygon(QPolygon({{1, 4}, {6, 4}, {7, 5}, {14, 5}, {14, 13}, {1, 13}}));
  p.drawLine(1, 6, 14, 6);
}

void Page(QPainter& p) {
  p.setPen(kOutline);
  p.setBrush(kPaper);
  p.drawPolygon(QPolygon({{3, 1}, {10, 1}, {13, 4}, {13, 14}, {3, 14}}));
  p.drawPolyline(QPolygon({{10, 1}, {10, 4}, {13, 4}}));
  p.setPen(QColor(150, 150, 150));
  for (int y = 6; y <= 12; y += 2) p.drawLine(5, y, 11, y);
}

// Leaves the pen set to `light`, so whatever a caller draws next takes that colour unless it sets
// a pen of its own.
void Box(QPainter& p, const QColor& colour, const QColor& light) {
  p.setPen(kOutline);
  p.setBrush(colour);
  p.drawRect(1, 5, 13, 6);
  p.setPen(light);
  p.drawPoint(11, 8);
  p.drawPoint(12, 8);
}

void Arrow(QPainter& p, bool left) {
  p.setPen(kOutline);
  p.setBrush(QColor(60, 140, 220));
  QPolygon arrow({{1, 8}, {7, 2}, {7, 5}, {14, 5}, {14, 11}, {7, 11}, {7, 14}});
  // Maps x to 15 - x: the tip moves from 1 to 14 and the tail from 14 to 1, so both arrows cover
  // the same columns.
  if (!left) arrow = QTransform(-1, 0, 0, 1, 15, 0).map(arrow);
  p.drawPolygon(arrow);
}

// Squares start every tile + 2 units from 1. A 2 by 2 grid of 5-unit tiles starts them at 1 and 8;
// a 4 by 4 grid of 1-unit tiles at 1, 4, 7 and 10. Larger counts or tiles must still fit in 16
// units.
void Tiles(QPainter& p, int columns, int rows, int tile) {
  p.setPen(kOutline);
  p.setBrush(QColor(120, 170, 230));
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column)
      p.drawRect(1 + column * (tile + 2), 1 + row * (tile + 2), tile, tile);
}

void Lines(QPainter& p, bool withBoxes) {
  p.setPen(kOutline);
  // y takes 2, 6 and 10; the next step, 14, is past the limit, so three lines are drawn.
  for (int y = 2; y <= 13; y += 4) {
    if (withBoxes) p.drawRect(1, y - 1, 2, 2);
    p.drawLine(withBoxes ? 5 : 1, y, 14, y);
  }
}

QPixmap LinkGlyph(const QColor& line, bool broken) {
  return Draw(16, [&](QPainter& p) {
    p.setPen(kOutline);
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(0, 4, 4, 7);
    p.drawRect(11, 4, 4, 7);
    p.setPen(QPen(line, 2));
    // The broken link leaves units 7 and 8 of the cable open and puts a thin red cross over the
    // gap; the whole link is a single stroke.
    if (broken) {
      p.drawLine(5, 8, 6, 8);
      p.drawLine(9, 8, 10, 8);
      p.setPen(QPen(QColor(200, 0, 0), 1));
      p.drawLine(6, 5, 9, 11);
      p.drawLine(9, 5, 6, 11);
    } else {
      p.drawLine(5, 8, 10, 8);
    }
  });
}

}  // namespace

// Gives index 0 to the broken grey link, 1 to the amber one and 2 to the green one. Users of the
// list depend on these positions.
void FillLinkGlyphs(TImageList& list) {
  list.Add(LinkGlyph(QColor(128, 128, 128), true));
  list.Add(LinkGlyph(QColor(230, 170, 0), false));
  list.Add(LinkGlyph(QColor(0, 170, 0), false));
}

void FillLargeFileImages(TImageList& list) {
  list.Add(Draw(32, [](QPainter& p) { Folder(p, kFolderYellow); }));
  list.Add(Draw(32, [](QPainter& p) { Page(p); }));
}

// Folder and page keep indexes 0 and 1, as in the large list, so SystemIconPicture can use the
// same numbers for either size.
void FillSmallFileImages(TImageList& list) {
  list.Add(Draw(16, [](QPainter& p) { Folder(p, kFolderYellow); }));
  list.Add(Draw(16, [](QPainter& p) { Page(p); }));
  list.Add(Draw(16, [](QPainter& p) {  // the computer: its drives
    p.setPen(kOutline);
    p.setBrush(QColor(90, 140, 200));
    p.drawRect(2, 2, 11, 8);
    p.setBrush(QColor(190, 190, 190));
    p.drawRect(4, 12, 7, 2);
  }));
  list.Add(Draw(16, [](QPainter& p) { Folder(p, kFolderYellow); }));
  list.Add(Draw(16, [](QPainter& p) { Folder(p, QColor(250, 150, 60)); }));
}

// Each picture's position equals its Win32 drive type, from DRIVE_UNKNOWN at 0 to DRIVE_RAMDISK at
// 6. SystemIconPicture passes those constants straight in as indexes, so adding a picture in the
// middle or swapping two would show the wrong drive.
void FillDriveTypeImages(TImageList& list) {
  list.Add(Draw(16, [](QPainter& p) {  // unknown
    Box(p, QColor(210, 210, 210), QColor(120, 120, 120));
    // The text area ends at column 9, clear of the light at 11 and 12. The mark is drawn in the
    // grey pen that Box left behind.
    p.drawText(QRect(1, 5, 9, 7), Qt::AlignCenter, "?");
  }));
  list.Add(Draw(16, [](QPainter& p) {  // no root folder
    p.setPen(QPen(kOutline, 1, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(1, 5, 13, 6);
  }));
  list.Add(Draw(16, [](QPainter& p) {  // removable
    p.setPen(kOutline);
    p.setBrush(QColor(60, 60, 160));
    p.drawRect(2, 2, 11, 11);
    p.setBrush(QColor(220, 220, 220));
    p.drawRect(5, 2, 5, 4);
  }));
  list.Add(Draw(16, [](QPainter& p) { Box(p, QColor(190, 190, 190), QColor(0, 200, 0)); }));  // fixed
  list.Add(Draw(16, [](QPainter& p) {  // network
    Box(p, QColor(190, 190, 190), QColor(0, 200, 0));
    // Box left the pen green; without this the cable below the drive would be green too.
    p.setPen(kOutline);
    p.drawLine(7, 11, 7, 15);
    p.drawLine(3, 15, 12, 15);
  }));
  list.Add(Draw(16, [](QPainter& p) {  // CD
    p.setPen(kOutline);
    p.setBrush(QColor(220, 220, 235));
    p.drawEllipse(1, 1, 13, 13);
    p.setBrush(Qt::white);
    p.drawEllipse(6, 6, 3, 3);
  }));
  list.Add(Draw(16, [](QPainter& p) {  // RAM disk
    p.setPen(kOutline);
    p.setBrush(QColor(40, 130, 60));
    p.drawRect(1, 4, 13, 7);
    for (int x = 2; x <= 12; x += 2) p.drawLine(x, 11, x, 13);
  }));
}

// Each case sets its own pen or calls a shape routine that does. The switch has no default, so a
// value without a case would yield a fully transparent picture.
QPixmap GlyphPicture(Glyph glyph) {
  return Draw(16, [glyph](QPainter& p) {
    switch (glyph) {
      case Glyph::Property:
        p.setPen(kOutline);
        p.setBrush(QColor(60, 120, 220));
        p.drawEllipse(1, 1, 13, 13);
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(8, 6, 8, 11);
        p.drawPoint(8, 4);
        return;
      case Glyph::Delete:
        p.setPen(QPen(QColor(200, 0, 0), 2));
        p.drawLine(3, 3, 12, 12);
        p.drawLine(12, 3, 3, 12);
        return;
      case Glyph::NewFolder:
        Folder(p, kFolderYellow);
        p.setPen(QPen(QColor(0, 140, 0), 2));
        p.drawLine(11, 0, 11, 4);
        p.drawLine(9, 2, 13, 2);
        return;
      case Glyph::SendToLocal: Arrow(p, true); return;
      case Glyph::SendToRemote: Arrow(p, false); return;
      case Glyph::LargeIcons: Tiles(p, 2, 2, 5); return;
      case Glyph::SmallIcons: Tiles(p, 4, 4, 1); return;
      case Glyph::List: Lines(p, true); return;
      case Glyph::Details: Lines(p, false); return;
      case Glyph::Back:
        p.setPen(QPen(kOutline, 2));
        p.drawLine(3, 8, 8, 3);
        p.drawLine(3, 8, 8, 13);
        p.drawLine(3, 8, 13, 8);
        return;
    }
  });
}

QPixmap SystemIconPicture(int index, int size) {
  // The name is tested for null before the theme is asked. A themed icon wins; the drawn pictures
  // below are only the fallback.
  if (const char* name = win32::SystemIconName(index); name && QIcon::hasThemeIcon(name))
    return QIcon::fromTheme(name).pixmap(size, size);
  TImageList files(size, size);
  TImageList drives(size, size);
  if (size == 32) {
    FillLargeFileImages(files);
  } else {
    FillSmallFileImages(files);
  }
  FillDriveTypeImages(drives);
  switch (index) {
    case win32::iconFolder: return files.Picture(0);
    case win32::iconDocument:
    case win32::iconApplication: return files.Picture(1);
    case win32::iconFloppyDrive:
    case win32::iconRemovableDrive: return drives.Picture(DRIVE_REMOVABLE);
    case win32::iconFixedDrive: return drives.Picture(DRIVE_FIXED);
    case win32::iconNetworkDrive: return drives.Picture(DRIVE_REMOTE);
    case win32::iconCdDrive: return drives.Picture(DRIVE_CDROM);
    case win32::iconRamDrive: return drives.Picture(DRIVE_RAMDISK);
    // An index without a case of its own gets the unknown-drive picture, so the function has a
    // result for every index.
    default: return drives.Picture(DRIVE_UNKNOWN);
  }
}

QPixmap CopyDialogIcon() {
  return Draw(32, [](QPainter& p) {
    p.translate(-1, -1);
    Page(p);
    // Translations add up, so the second page sits at (2, 1) from the grid origin, not (3, 2).
    // Page reaches from (3, 1) to (13, 14), which puts this copy at (5, 2) to (15, 15), just
    // inside the 16 units.
    p.translate(3, 2);
    Page(p);
  });
}

}  // namespace norvalis
