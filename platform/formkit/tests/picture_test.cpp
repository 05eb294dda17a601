/*
 * Checks a picture's value semantics, its transparent drawing and its way to a bitmap file and
 * back. Pictures are made in memory, changed through Bitmap() and read through Image(). Those that
 * go to disk are written into a temporary folder belonging to the test. Saving and loading report
 * failure by throwing PictureError, which carries the path and a reason.
 */
#include "formkit/picture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "testing/ui_test.h"

namespace {

using formkit::Picture;
using formkit::PictureError;

class PictureTest : public ::testing::Test {
 protected:
  PictureTest() { suite::TestApplication(); }
  // A new folder for each test, removed with its content when the fixture is destroyed.
  QTemporaryDir dir;
};

TEST_F(PictureTest, AssigningCopiesThePixels) {
  Picture original(4, 3, Qt::white);
  Picture copy;
  copy = original;
  // Painting on the copy must not reach the original, so the two cannot share pixels after the
  // assignment.
  copy.Bitmap().setPixelColor(0, 0, Qt::red);
  EXPECT_EQ(original.Image().pixelColor(0, 0), QColor(Qt::white));
  EXPECT_NE(copy, original);
}

TEST_F(PictureTest, TransparentDrawingLeavesOutTheBottomLeftColour) {
  Picture mark(2, 2, Qt::white);  // white background, one black pixel
  mark.Bitmap().setPixelColor(1, 0, Qt::black);
  for (bool transparent : {false, true}) {
    mark.SetTransparent(transparent);
    Picture target(4, 4, Qt::green);
    // Drawn at (1, 1), the mark's black pixel (1, 0) lands on (2, 1) and its white pixel (0, 0) on
    // (1, 1). The bottom left pixel is white, so with transparency on, the white is left out and
    // the green shows through.
    target.Draw(1, 1, mark);
    EXPECT_EQ(target.Image().pixelColor(2, 1), QColor(Qt::black)) << transparent;
    EXPECT_EQ(target.Image().pixelColor(1, 1), transparent ? QColor(Qt::green) : QColor(Qt::white));
    EXPECT_EQ(target.Image().pixelColor(0, 0), QColor(Qt::green));
  }
}

TEST_F(PictureTest, SavedBitmapLoadsBackTheSamePixels) {
  Picture picture(5, 3, QColor(0xDA, 0x25, 0x1D));
  picture.Bitmap().setPixelColor(4, 2, QColor(0, 0xA7, 0xDD));
  const QString path = dir.filePath(QStringLiteral("grid.bmp"));
  picture.SaveToBmp(path);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.read(2), QByteArray("BM"));
  // The picture has 5 * 3 = 15 pixels, exactly the limit given, so the limit itself is still
  // accepted.
  EXPECT_EQ(Picture::LoadFromFile(path, 15), picture);
}

TEST_F(PictureTest, FailedSaveRaisesAndLeavesNoFile) {
  const QString path = dir.filePath(QStringLiteral("no folder/grid.bmp"));
  EXPECT_THROW(Picture(3, 3, Qt::white).SaveToBmp(path), PictureError);
  // An empty picture is refused even though the folder exists, and no empty.bmp is left behind.
  EXPECT_THROW(Picture().SaveToBmp(dir.filePath(QStringLiteral("empty.bmp"))), PictureError);
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(PictureTest, UnfitFilesAreRefusedWithTheirName) {
  // 10 * 10 is 100 pixels, one more than the 99 allowed below: the limit counts all pixels and not
  // the length of a side.
  Picture(10, 10, Qt::white).SaveToBmp(dir.filePath(QStringLiteral("big.bmp")));
  QDir(dir.path()).mkdir(QStringLiteral("folder.bmp"));
  QFile text(dir.filePath(QStringLiteral("notes.bmp")));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("not a picture at all");
  text.close();
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {
      {"missing.bmp", "does not exist"},
      {"folder.bmp", "not a regular file"},
      {"notes.bmp", "not a picture"},
      {"big.bmp", "more than 99 pixels"},
  };
  for (const auto& c : cases) {
    const QString path = dir.filePath(QString::fromUtf8(c.name));
    try {
      Picture::LoadFromFile(path, 99);
      ADD_FAILURE() << c.name << " was loaded";
    } catch (const PictureError& error) {
      EXPECT_EQ(error.path(), path);
      EXPECT_TRUE(error.reason().contains(QString::fromUtf8(c.reason))) << error.what();
    }
  }
}

}  // namespace
