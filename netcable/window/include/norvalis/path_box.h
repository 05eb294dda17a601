// The path boxes above the panes: an entry for the drive list, one per drive and one per folder
// level of the pane's path, each text a level, a colon and a path, the current one with a "T" in
// front; and the owner-drawn combo box that shows them.
#pragma once

#include <QComboBox>
#include <QRect>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "win32/types.h"

namespace formkit {
class Canvas;
}

namespace norvalis {

// How many times `c` occurs in `text`.
int CountChar(std::string_view text, char c);
// The 1-based position of the n-th `c` in `text`; the largest int when there are fewer.
int NthCharPos(std::string_view text, char c, int n);

struct PathBoxEntries {
  std::vector<std::string> texts;
  int current = -1;  // none when the path's drive is not in the mask
};

// The entries for a pane on `path` ("Drives" or a folder ending with a backslash) with the drives
// of `driveMask` (bit 0 = A:).
PathBoxEntries BuildPathBoxEntries(const std::string& path, DWORD driveMask);

struct PathBoxEntry {
  int level = 0;
  std::string target;  // what follows the first ':'
  bool current = false;
};
PathBoxEntry ParsePathBoxEntry(std::string_view text);
// The name of the folder a level entry ends in: the text between the path's (level - 1)-th
// backslash and its last one.
std::string LevelFolderName(const PathBoxEntry& entry);

// The owner-drawn box: each entry is drawn by OnDrawItem on a canvas the size of its rectangle.
class TPathBox : public QComboBox {
 public:
  static constexpr int kItemHeight = 22;

  explicit TPathBox(QWidget* parent = nullptr);

  // True while the list is open.
  bool DroppedDown() const { return dropped_; }
  // Draws entry `index` in `rect` of `canvas`; `selected` when it is highlighted.
  std::function<void(formkit::Canvas& canvas, int index, const QRect& rect, bool selected)> OnDrawItem;
  // The user chose an entry (the list is closed by then).
  std::function<void()> OnChange;

  void showPopup() override;
  void hidePopup() override;
  // Paints entry `index` into `rect` through OnDrawItem.
  void PaintItem(QPainter& painter, int index, const QRect& rect, bool selected);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  class Delegate;
  bool dropped_ = false;
};

}  // namespace norvalis
