// An image list: pictures of one size, taken by index. A picture of another size is scaled to fit.
#pragma once

#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <vector>

namespace norvalis {

class TImageList : public QObject {
 public:
  TImageList(int width, int height, QObject* parent = nullptr);

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Count() const { return static_cast<int>(pictures_.size()); }
  void Add(const QPixmap& picture);
  // A null pixmap for an index that is not in the list.
  QPixmap Picture(int index) const;
  QIcon Icon(int index) const;

 private:
  int width_;
  int height_;
  std::vector<QPixmap> pictures_;
};

}  // namespace norvalis
