/*
 * Restores the graph images in four groups, each starting from one in-memory blank that is then
 * handed on to the other images of its group. The ear words are drawn last within a group, because
 * an image that already carried its word would pass it on to the other ear. The reflex cells get
 * no words.
 */
#include "charts/chart_reset.h"

#include <utility>

#include "Unit1.h"
#include "formkit/control_access.h"
#include "work_files.h"

namespace uvo {
namespace {

constexpr int kRightWordImage = 47, kLeftWordImage = 48;

// The pressure-compliance images and the box that puts each on the 0 to 6 ml grid, in this order.
constexpr std::pair<const char*, int> kSixCcImages[] = {
    {"CheckBox19", 2}, {"CheckBox20", 3}, {"CheckBox22", 5}, {"CheckBox21", 4}};

// Image15 to Image42, 42 - 15 + 1 = 28 cells.
constexpr int kFirstReflexCell = 15, kLastReflexCell = 42;

}  // namespace

void ResetChartImages(TForm1& form) {
  auto& images = form.Images;
  const auto picture = [&images](int n) -> const formkit::Picture& { return std::as_const(*images[n]).picture(); };
  const auto earWords = [&](int right, int left, int x, int y) {
    images[right]->picture().Draw(x, y, picture(kRightWordImage));
    images[left]->picture().Draw(x, y, picture(kLeftWordImage));
  };

  images[2]->setPicture(form.BlankPicture(WorkBitmap::Arl));
  for (int n : {3, 5, 4}) images[n]->setPicture(picture(2));
  // A checked box swaps the grid just set for the 6 ml one, so this must follow the common reset
  // and precede the words.
  for (const auto& [box, n] : kSixCcImages) {
    if (formkit::ControlChecked(form, box)) images[n]->setPicture(form.BlankPicture(WorkBitmap::Arl2));
  }
  earWords(2, 3, 160, 0);
  earWords(5, 4, 160, 0);

  images[7]->setPicture(form.BlankPicture(WorkBitmap::Brl));
  images[6]->setPicture(picture(7));
  earWords(7, 6, 127, 10);

  images[9]->setPicture(form.BlankPicture(WorkBitmap::Crl));
  images[8]->setPicture(picture(9));
  earWords(9, 8, 150, 0);

  images[kFirstReflexCell]->setPicture(form.BlankPicture(WorkBitmap::Drl));
  for (int n = kFirstReflexCell + 1; n <= kLastReflexCell; ++n) images[n]->setPicture(picture(kFirstReflexCell));
}

}  // namespace uvo
