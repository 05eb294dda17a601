#include "ui/file_dialogs.h"

#include <gtest/gtest.h>

namespace {

TEST(FileDialogFilterTest, BarFiltersBecomeQtNameFilters) {
  struct Case {
    const char* filter;
    const char* expected;
  };
  const Case cases[] = {
      {"Uvo File|*.uvo|All Files|*.*", "Uvo File (*.uvo);;All Files (*.*)"},
      {"Pictures|*.bmp;*.jpg||", "Pictures (*.bmp *.jpg)"},
      {"Text (*.txt)|*.txt", "Text (*.txt) (*.txt)"},
      {"", ""},
      {"Dangling description", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::QtNameFilters(c.filter), c.expected) << c.filter;
}

}  // namespace
