/*
 * Builds, reads and draws the entries of a drop-down box for drives and folders. An entry is a
 * text of the form level, colon, target, with a "T" in front when it is the current one;
 * BuildPathBoxEntries writes this form and ParsePathBoxEntry reads it back. TPathBox leaves the
 * drawing to OnDrawItem, for the open list through its delegate and for the closed field through
 * paintEvent.
 */
#include "norvalis/path_box.h"

#include <QAbstractItemView>
#include <QImage>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QStylePainter>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>

#include "formkit/canvas.h"
#include "formkit/error_boundary.h"

namespace norvalis {
namespace {

constexpr int kDriveLetters = 26;

bool IsDriveRoot(const std::string& path) { return path.size() >= 2 && path[path.size() - 2] == ':'; }

}  // namespace

int CountChar(std::string_view text, char c) { return static_cast<int>(std::count(text.begin(), text.end(), c)); }

// Gives the one-based position of the nth c, which is also the length of the text up to and
// including it, so callers can pass it to substr. With fewer than n, or n = 0, the result is
// INT_MAX.
int NthCharPos(std::string_view text, char c, int n) {
  int seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == c && ++seen == n) return static_cast<int>(i) + 1;
  }
  return INT_MAX;
}

PathBoxEntries BuildPathBoxEntries(const std::string& path, DWORD driveMask) {
  PathBoxEntries entries;
  entries.texts.push_back("0:Drives");
  const bool listsDrives = path == "Drives";
  const char pathDrive = path.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
  for (int bit = 0; bit < kDriveLetters; ++bit) {
    if (!(driveMask & (DWORD{1} << bit))) continue;
    const char letter = static_cast<char>('A' + bit);
    entries.texts.push_back(std::string("1:") + letter + ":\\");
    // The path "Drives" starts with a D, so without the first test it would be taken for a path on
    // drive D.
    if (listsDrives || letter != pathDrive) continue;
    if (!IsDriveRoot(path)) {
      const int deeper = CountChar(path, '\\') - 1;
      for (int level = 2; level <= deeper + 1; ++level) {
        const int end = NthCharPos(path, '\\', level);
        if (end == INT_MAX) break;
        entries.texts.push_back(std::to_string(level) + ":" + path.substr(0, static_cast<std::size_t>(end)));
      }
    }
    // The entry added last is the deepest folder, or the drive itself when the path is its root.
    entries.current = static_cast<int>(entries.texts.size()) - 1;
  }
  if (listsDrives) entries.current = 0;
  if (entries.current >= 0) entries.texts[static_cast<std::size_t>(entries.current)].insert(0, "T");
  return entries;
}

PathBoxEntry ParsePathBoxEntry(std::string_view text) {
  PathBoxEntry entry;
  if (!text.empty() && text.front() == 'T') {
    entry.current = true;
    text.remove_prefix(1);
  }
  // The first colon ends the level; later ones belong to the target. "T2:C:\A\" gives current,
  // level 2 and the target C:\A\.
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return entry;
  int level = 0;
  const auto parsed = std::from_chars(text.data(), text.data() + colon, level);
  // The level counts only if everything before the colon is a number and not negative; otherwise
  // it is 0.
  entry.level = parsed.ec == std::errc() && parsed.ptr == text.data() + colon && level >= 0 ? level : 0;
  entry.target = std::string(text.substr(colon + 1));
  return entry;
}

std::string LevelFolderName(const PathBoxEntry& entry) {
  const std::string& path = entry.target;
  const int after = NthCharPos(path, '\\', entry.level - 1);
  const auto last = path.find_last_of('\\');
  if (after == INT_MAX || last == std::string::npos || static_cast<std::size_t>(after) > last) return {};
  return path.substr(static_cast<std::size_t>(after), last - static_cast<std::size_t>(after));
}

class TPathBox::Delegate : public QStyledItemDelegate {
 public:
  explicit Delegate(TPathBox& box) : QStyledItemDelegate(&box), box_(box) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    box_.PaintItem(*painter, index.row(), option.rect, option.state & QStyle::State_Selected);
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return QSize(option.rect.width(), kItemHeight);
  }

 private:
  TPathBox& box_;
};

TPathBox::TPathBox(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  setItemDelegate(new Delegate(*this));
  // Qt emits activated only for a choice by the user, so selecting an entry from code does not run
  // OnChange.
  connect(this, &QComboBox::activated, this, [this] {
    formkit::RunGuarded(this, [this] {
      if (OnChange) OnChange();
    });
  });
}

void TPathBox::showPopup() {
  // Set before the list opens and cleared only after it has closed, so painting in between finds
  // it true.
  dropped_ = true;
  QComboBox::showPopup();
}

void TPathBox::hidePopup() {
  QComboBox::hidePopup();
  dropped_ = false;
}

// Lets the handler draw one entry on an image of its own, with the origin at 0,0, and copies that
// to the place wanted. So the handler needs no knowledge of where the entry sits and cannot paint
// over its neighbours.
void TPathBox::PaintItem(QPainter& painter, int index, const QRect& rect, bool selected) {
  if (!OnDrawItem || index < 0 || index >= count() || rect.isEmpty()) return;
  QImage image(rect.size(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined contents, so it is cleared first; where the handler draws nothing,
  // the background shows through.
  image.fill(Qt::transparent);
  formkit::Canvas canvas(&image);
  formkit::RunGuarded(this, [&] { OnDrawItem(canvas, index, QRect(QPoint(0, 0), rect.size()), selected); });
  painter.drawImage(rect.topLeft(), image);
}

void TPathBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  option.currentText.clear();
  option.currentIcon = QIcon();
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  // With nothing chosen currentIndex is -1, which PaintItem rejects, so the field stays blank.
  PaintItem(painter, currentIndex(), field, false);
}

}  // namespace norvalis
