/*
 * Keeps a picture as an RGB32 image with a transparency flag and draws, loads and saves it. Images
 * passed in are brought to that one format, and copies of a picture take their own pixels at once.
 * Loading and saving report failure by throwing PictureError, with the host path and a reason.
 */
#include "formkit/picture.h"

#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>

#include "formkit/canvas.h"

namespace formkit {
namespace {

QImage Normalized(const QImage& image) {
  return image.isNull() || image.format() == QImage::Format_RGB32 ? image.copy()
                                                                    : image.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

// The base is initialized before the members, so the message reads path and reason before they are
// moved from.
PictureError::PictureError(QString path, QString reason)
    : std::runtime_error((path + QStringLiteral(": ") + reason).toStdString()),
      path_(std::move(path)),
      reason_(std::move(reason)) {}

Picture::Picture(const QImage& image) : image_(Normalized(image)) {}

Picture::Picture(int width, int height, const QColor& fill) : image_(width, height, QImage::Format_RGB32) {
  image_.fill(fill);
}

Picture::Picture(const Picture& other) : image_(other.image_.copy()), transparent_(other.transparent_) {}

Picture& Picture::operator=(const Picture& other) {
  if (this != &other) {
    image_ = other.image_.copy();
    transparent_ = other.transparent_;
  }
  return *this;
}

void Picture::Draw(int x, int y, const Picture& picture) {
  if (image_.isNull() || picture.Empty()) return;
  Canvas canvas(&image_);
  // The flag of the picture being drawn chooses the mode; this picture's own flag plays no part.
  if (picture.transparent_) {
    canvas.DrawTransparent(x, y, picture.image_);
  } else {
    canvas.Draw(x, y, picture.image_);
  }
}

void Picture::SaveToBmp(const QString& hostPath) const {
  if (image_.isNull()) throw PictureError(hostPath, QStringLiteral("the picture is empty"));
  // Through a temporary file: a failed save leaves no half-written file behind.
  // flush() is asked on its own: commit() can miss an error of the last buffered write. An
  // uncommitted save file is discarded when it goes.
  QSaveFile file(hostPath);
  if (!file.open(QIODevice::WriteOnly) || !image_.save(&file, "BMP") || !file.flush() || !file.commit()) {
    throw PictureError(hostPath, QStringLiteral("cannot be written (%1)").arg(file.errorString()));
  }
}

Picture Picture::LoadFromFile(const QString& hostPath, std::int64_t maxPixels) {
  const QFileInfo info(hostPath);
  if (!info.exists()) throw PictureError(hostPath, QStringLiteral("does not exist"));
  if (!info.isFile()) throw PictureError(hostPath, QStringLiteral("is not a regular file"));
  QImageReader reader(hostPath);
  reader.setDecideFormatFromContent(true);
  if (!reader.canRead()) throw PictureError(hostPath, QStringLiteral("is not a picture"));
  const QSize size = reader.size();
  const auto tooLarge = [maxPixels](QSize s) {
    // Multiplied in 64 bits: 65536 by 65536 is 4294967296 pixels, too many for a 32-bit int. A
    // picture of exactly maxPixels is accepted.
    return static_cast<std::int64_t>(s.width()) * static_cast<std::int64_t>(s.height()) > maxPixels;
  };
  const QString limitText = QStringLiteral("has more than %1 pixels").arg(maxPixels);
  // Checked before read(), so an oversized picture is refused without being decoded.
  if (size.isValid() && tooLarge(size)) throw PictureError(hostPath, limitText);
  const QImage image = reader.read();
  if (image.isNull()) throw PictureError(hostPath, QStringLiteral("is not a picture (%1)").arg(reader.errorString()));
  // reader.size() is invalid for a format that does not tell its size beforehand, so the decoded
  // image is measured too.
  if (tooLarge(image.size())) throw PictureError(hostPath, limitText);
  return Picture(image);
}

}  // namespace formkit
