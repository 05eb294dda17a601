/*
 * Holds pictures of one fixed size: a pixmap of another size is stretched to it when added,
 * without keeping its proportions. Reading by an index outside the list gives a null pixmap or an
 * empty icon.
 */
#include "norvalis/image_list.h"

namespace norvalis {

TImageList::TImageList(int width, int height, QObject* parent) : QObject(parent), width_(width), height_(height) {}

void TImageList::Add(const QPixmap& picture) {
  if (picture.width() == width_ && picture.height() == height_) {
    pictures_.push_back(picture);
  } else {
    pictures_.push_back(picture.scaled(width_, height_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  }
}

QPixmap TImageList::Picture(int index) const {
  if (index < 0 || index >= Count()) return {};
  return pictures_[static_cast<std::size_t>(index)];
}

QIcon TImageList::Icon(int index) const {
  const QPixmap picture = Picture(index);
  return picture.isNull() ? QIcon() : QIcon(picture);
}

}  // namespace norvalis
