// TForm1's E.T.F. result summaries: the result names that open PopupMenu1, its three answers, the
// ear colours of the answer boxes, and the mouse moves that take a "none" away.
#include <QComboBox>
#include <QCursor>
#include <QPalette>

#include "Unit1.h"
#include "design_pictures.h"
#include "etf_results.h"
#include "formkit/control_access.h"
#include "formkit/mouse_move.h"

namespace {

// The comparison is exact and case-sensitive, so "None" or "none " in a list stays.
const QString kNone = QStringLiteral("none");

// The array length is a template parameter so that one function serves lists of any size. Text is
// set only on a match, which leaves real answers alone however often the mouse moves.
template <std::size_t N>
void BlankNone(QObject& form, const std::array<std::string_view, N>& lists) {
  for (std::string_view list : lists) {
    if (formkit::ControlText(form, list) == kNone) formkit::SetControlText(form, list, QString());
  }
}

}  // namespace

void TForm1::ConnectEtfResults() {
  // The menu is made before the labels are connected, because their click handler uses PopupMenu1
  // without a null check.
  PopupMenu1 = new formkit::PopupMenu(*this, "PopupMenu1");
  PopupMenu1->AddItem("No1", QStringLiteral("No"), [this] { No1Click(); });
  PopupMenu1->AddItem("Yes1", QStringLiteral("Yes"), [this] { Yes1Click(); });
  PopupMenu1->AddItem("None1", QStringLiteral("None"), [this] { None1Click(); });

  for (const uvo::EtfResult& result : uvo::kEtfResults) {
    auto* label = findControl<formkit::Label>(result.label);
    // The code is copied into the closure. Both click events share it, so a second quick click
    // that arrives as a double click still opens the menu.
    const auto click = [this, code = result.code] { EtfResultLabelClick(code); };
    label->setOnClick(click);
    label->setOnDblClick(click);
    label->setCursor(Qt::PointingHandCursor);

    auto* combo = findControl<QComboBox>(result.combo);
    // Changing a copy of the combo box's own palette replaces the text colour and keeps its other
    // colours.
    QPalette palette = combo->palette();
    palette.setColor(QPalette::Text, result.ear == uvo::Ear::Right ? uvo::RightEarColor() : uvo::LeftEarColor());
    combo->setPalette(palette);
  }

  const std::pair<const char*, void (TForm1::*)()> pages[] = {
      {"TabSheet1", &TForm1::TabSheet1MouseMove},
      {"TabSheet6", &TForm1::TabSheet6MouseMove},
      {"TabSheet8", &TForm1::TabSheet8MouseMove},
  };
  for (const auto& [page, handler] : pages) {
    formkit::SetOnMouseMove(*findControl<QWidget>(page), [this, handler = handler] { (this->*handler)(); });
  }
}

void TForm1::EtfResultLabelClick(int code) {
  // The cell must be set before the menu opens, since the menu items carry no code themselves.
  // Clicking label 7 stores "7"; choosing "Yes" then makes SetEtfResult look up "7" and write
  // "Yes" into that result's combo box.
  F1Book2.SetCellText(1, 5, QString::number(code));
  PopupMenu1->Popup(QCursor::pos());
}

void TForm1::SetEtfResult(const QString& text) {
  if (const auto result = uvo::EtfResultOfCell(F1Book2.GetCellText(1, 5))) {
    formkit::SetControlText(*this, result->combo, text);
  }
}

void TForm1::No1Click() { SetEtfResult(QStringLiteral("No")); }
void TForm1::Yes1Click() { SetEtfResult(QStringLiteral("Yes")); }
// "None" clears the answer and does not write the word, so it leaves nothing for BlankNone to
// remove.
void TForm1::None1Click() { SetEtfResult(QString()); }

void TForm1::TabSheet1MouseMove() { BlankNone(*this, uvo::kCaseHistoryNoneLists); }
void TForm1::TabSheet6MouseMove() { BlankNone(*this, uvo::kEtfResultNoneLists); }
void TForm1::TabSheet8MouseMove() { BlankNone(*this, uvo::kEtf2ResultNoneLists); }
