// The path boxes of the two panes: rebuilt from the pane's path at every listing, drawn entry by
// entry from a cache as large as the box, and a chosen entry moves the pane there.
#include <QFont>
#include <QFontDatabase>
#include <QPalette>
#include <cctype>

#include "formkit/canvas.h"
#include "main_pane.h"
#include "norvalis/image_list.h"
#include "norvalis/message_dialogs.h"
#include "norvalis/pane_texts.h"

namespace norvalis {
namespace {

constexpr int kIndentPerLevel = 8;
constexpr int kTextLeft = 20;
constexpr int kImageLeft = 2;
constexpr int kTop = 2;
constexpr int kDrivesImage = 2;
constexpr int kLevelImage = 3;
constexpr int kCurrentLevelImage = 4;

// The platform's fixed-pitch font at 8 points.
QFont PathBoxFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSize(8);
  return font;
}

}  // namespace

void TMainForm::ComboBox1update() { RebuildPathBox(LocalPane()); }
void TMainForm::ComboBox2update() { RebuildPathBox(RemotePane()); }

void TMainForm::ComboBox1DrawItem(formkit::Canvas& canvas, int index, const QRect& rect, bool selected) {
  DrawPathBoxItem(LocalPane(), canvas, index, rect, selected);
}

void TMainForm::ComboBox2DrawItem(formkit::Canvas& canvas, int index, const QRect& rect, bool selected) {
  DrawPathBoxItem(RemotePane(), canvas, index, rect, selected);
}

void TMainForm::ComboBox1Change() { ChoosePathBoxEntry(LocalPane()); }
void TMainForm::ComboBox2Change() { ChoosePathBoxEntry(RemotePane()); }

// Fills the box again from the pane's path and drive mask, then resets the drawing cache so that
// no entry keeps the text or picture of the one that stood there before.
void TMainForm::RebuildPathBox(const Pane& pane) {
  const PathBoxEntries entries = BuildPathBoxEntries(pane.path, pane.mask);
  pane.box.setUpdatesEnabled(false);
  pane.box.clear();
  for (const std::string& text : entries.texts) pane.box.addItem(QString::fromStdString(text));
  // Qt selects the first entry added to an empty box. Clearing that choice while updates are off
  // keeps it from being painted before the real entry is set.
  pane.box.setCurrentIndex(-1);
  pane.box.setUpdatesEnabled(true);
  pane.box.setCurrentIndex(entries.current);
  // One cache entry per box entry, however many there are.
  pane.drawings.assign(entries.texts.size(), PathBoxDrawing{});
}

// Paints one entry: background, then text, then picture. Text and picture number are worked out at
// the first painting and kept until RebuildPathBox or ResetPaneCaches discards them.
void TMainForm::DrawPathBoxItem(const Pane& pane, formkit::Canvas& canvas, int index, const QRect& rect,
                                bool selected) {
  // Qt uses index -1 for no entry, which would otherwise reach the cache as a huge subscript.
  if (index < 0 || index >= pane.box.count()) return;
  // The box can be painted while the cache is shorter than its entries, for example after
  // ResetPaneCaches has emptied it.
  if (pane.drawings.size() < static_cast<std::size_t>(pane.box.count()))
    pane.drawings.resize(static_cast<std::size_t>(pane.box.count()));
  const PathBoxEntry entry = ParsePathBoxEntry(pane.box.itemText(index).toStdString());
  const QPalette palette = pane.box.palette();
  canvas.SetBrushStyle(formkit::BrushStyle::Solid);
  canvas.SetBrushColor(palette.color(selected ? QPalette::Highlight : QPalette::Base));
  canvas.FillRect(rect);

  PathBoxDrawing& drawing = pane.drawings[static_cast<std::size_t>(index)];
  if (drawing.Stale) {
    if (entry.level == 0) {
      drawing.Text = "Drives";
      drawing.Image = kDrivesImage;
    } else if (entry.level == 1) {
      // Turns the drive letter into a cache index: "c:\" gives 2, an empty target gives -1 and is
      // refused below. The cast is needed because toupper is undefined for negative char values.
      const int bit = entry.target.empty() ? -1 : std::toupper(static_cast<unsigned char>(entry.target[0])) - 'A';
      if (bit >= 0 && bit < static_cast<int>(pane.drives.size())) {
        const DriveInfo& info = pane.drives[static_cast<std::size_t>(bit)];
        drawing.Text = info.DisplayName;
        drawing.Image = info.IconIndex;
      }
    } else {
      drawing.Text = LevelFolderName(entry);
      drawing.Image = entry.current ? kCurrentLevelImage : kLevelImage;
    }
    drawing.Stale = false;
  }

  // Levels are indented only in the open list, where level 3 starts 24 pixels further right. In
  // the closed box the current entry stands at the left edge.
  const int indent = pane.box.DroppedDown() ? entry.level * kIndentPerLevel : 0;
  canvas.SetFont(PathBoxFont());
  canvas.SetBrushStyle(formkit::BrushStyle::Clear);
  canvas.SetPenColor(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
  canvas.TextOut(rect.left() + indent + kTextLeft, rect.top() + kTop, drawing.Text);
  const TImageList* images = ImageList3;
  int image = drawing.Image;
  if (entry.level == 1) {
    images = pane.remote ? ImageList4 : SystemSmallImages;
    if (pane.remote) image = DriveTypeImage(image);
  }
  // Without an image list or a matching picture the entry is drawn as text alone.
  const QPixmap picture = images ? images->Picture(image) : QPixmap();
  if (!picture.isNull())
    canvas.DrawTransparent(rect.left() + indent + kImageLeft, rect.top() + kTop, picture.toImage());
}

// Does nothing while the list is still open, so moving through the entries does not list a folder
// for each; the choice counts once the box is closed.
void TMainForm::ChoosePathBoxEntry(const Pane& pane) {
  if (pane.box.DroppedDown() || pane.box.currentIndex() < 0) return;
  // Copied out of the box first, because ListFolder rebuilds the box and its entries.
  const std::string target = ParsePathBoxEntry(pane.box.currentText().toStdString()).target;
  // "Drives" is not a folder that could be asked about, so it is accepted without a test.
  std::optional<bool> enter = true;
  if (target != "Drives") enter = FolderExists(pane, target);
  if (!enter) return;  // the link went while asking
  if (*enter) {
    pane.path = target;
    if (!ListFolder(pane)) return;
    pane.list.setFocus();
    if (pane.list.Count() > 0) pane.list.SetSelected(0, true);
    return;
  }
  ShowMessage("No Access to " + target + " .");
  // The pane has not moved but the box already shows the refused entry; rebuilding puts it back on
  // the pane's own path.
  RebuildPathBox(pane);
  pane.list.setFocus();
}

}  // namespace norvalis
