// The main form for the chart tests: a record put in the PatientWorkbook, Fill Chart run as a caller
// other than the download runs it, and what it leaves: the texts and the graph pictures.
#pragma once

#include <initializer_list>
#include <string_view>
#include <tuple>
#include <utility>

#include "Unit1.h"
#include "formkit/control_access.h"
#include "formkit/controls.h"
#include "uvo_fixture.h"

namespace uvo_test {

// Written into a text before a run, to see whether the run set it.
inline const QString kMark = QStringLiteral("mark");

class ChartFormTest : public UvoTest {
 protected:
  TForm1& StartWith(const TF1Book& record) {
    TForm1& started = Start();
    started.F1Book1 = record;
    return started;
  }
  TForm1& form() { return *forms.form1; }
  void Run() { form().SpeedButton7Click(nullptr); }
  QString Text(std::string_view name) { return formkit::ControlText(form(), name); }
  // `names`: a braced list of names or any range of them.
  template <class Names = std::initializer_list<std::string_view>>
  void SetTexts(const Names& names, const QString& text) {
    for (std::string_view name : names) formkit::SetControlText(form(), name, text);
  }
  formkit::CheckBox* Box(const char* name) { return form().findControl<formkit::CheckBox>(name); }
  const formkit::Picture& PictureOf(int n) { return std::as_const(*form().Images[n]).picture(); }
  // A blank grid with `overlays` drawn on it in order.
  formkit::Picture Drawn(uvo::WorkBitmap grid,
                         std::initializer_list<std::tuple<int, int, const formkit::Picture*>> overlays) {
    formkit::Picture picture = form().BlankPicture(grid);
    for (const auto& [x, y, overlay] : overlays) picture.Draw(x, y, *overlay);
    return picture;
  }
};

}  // namespace uvo_test
