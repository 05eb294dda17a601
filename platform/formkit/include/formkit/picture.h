// A picture of the form library: a bitmap held by value (assigning copies the pixels), drawn onto
// another picture opaque or transparent, saved as BMP, and loaded from a picture file within a
// pixel limit.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <cstdint>
#include <stdexcept>

namespace formkit {

// A picture file that could not be read or written; names the file and the reason.
class PictureError : public std::runtime_error {
 public:
  PictureError(QString path, QString reason);
  const QString& path() const { return path_; }
  const QString& reason() const { return reason_; }

 private:
  QString path_;
  QString reason_;
};

class Picture {
 public:
  Picture() = default;
  explicit Picture(const QImage& image);
  Picture(int width, int height, const QColor& fill);
  Picture(const Picture& other);
  Picture& operator=(const Picture& other);
  Picture(Picture&&) noexcept = default;
  Picture& operator=(Picture&&) noexcept = default;

  bool Empty() const { return image_.isNull(); }
  int Width() const { return image_.width(); }
  int Height() const { return image_.height(); }
  const QImage& Image() const { return image_; }
  // The bitmap itself, for a Canvas to draw on.
  QImage& Bitmap() { return image_; }

  // A transparent picture is drawn without the pixels of its bottom-left pixel's colour.
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool transparent) { transparent_ = transparent; }

  // Draws `picture` with its top-left corner at (x, y), transparent when it is marked so.
  void Draw(int x, int y, const Picture& picture);

  // Throws PictureError when the file cannot be written.
  void SaveToBmp(const QString& hostPath) const;
  // Reads a picture file: refused (PictureError) when it is not a regular file, not a picture, or
  // has more than `maxPixels` pixels.
  static Picture LoadFromFile(const QString& hostPath, std::int64_t maxPixels);

  friend bool operator==(const Picture& a, const Picture& b) {
    return a.transparent_ == b.transparent_ && a.image_ == b.image_;
  }

 private:
  QImage image_;
  bool transparent_ = false;
};

}  // namespace formkit
