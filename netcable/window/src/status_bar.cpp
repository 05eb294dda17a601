/*
 * Shows either a row of fixed-width panels or one stretching label, with simple_ recording which.
 * Switching only changes visibility, so each side keeps its text while hidden.
 */
#include "norvalis/status_bar.h"

#include <QHBoxLayout>
#include <QLabel>

namespace norvalis {
namespace {

QLabel* PanelLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setFrameShape(QFrame::Panel);
  label->setFrameShadow(QFrame::Sunken);
  label->setMinimumWidth(0);
  return label;
}

}  // namespace

TStatusBar::TStatusBar(QWidget* parent) : QFrame(parent), simpleLabel_(PanelLabel(this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 1, 0, 0);
  row->setSpacing(2);
  row->addWidget(simpleLabel_, 1);
  simpleLabel_->hide();
  row->addStretch(1);
  setFixedHeight(19);
}

// Replaces all panels, so their texts are lost. Deleting a label also takes it out of the layout.
void TStatusBar::SetPanelWidths(const std::vector<int>& widths) {
  auto* row = static_cast<QHBoxLayout*>(layout());
  for (QLabel* panel : panels_) delete panel;
  panels_.clear();
  for (int width : widths) {
    QLabel* panel = PanelLabel(this);
    panel->setFixedWidth(width);
    // Layout slot 0 belongs to the simple label and the stretch stays last, so the first panel
    // goes to slot 1, the second to 2.
    row->insertWidget(static_cast<int>(panels_.size()) + 1, panel);
    panel->setVisible(!simple_);
    panels_.push_back(panel);
  }
}

// An index out of range reads as empty text, and SetPanelText ignores one.
QString TStatusBar::PanelText(int index) const {
  if (index < 0 || index >= PanelCount()) return {};
  return panels_[static_cast<std::size_t>(index)]->text();
}

void TStatusBar::SetPanelText(int index, const QString& text) {
  if (index < 0 || index >= PanelCount()) return;
  panels_[static_cast<std::size_t>(index)]->setText(text);
}

void TStatusBar::SetSimplePanel(bool simple) {
  simple_ = simple;
  simpleLabel_->setVisible(simple);
  for (QLabel* panel : panels_) panel->setVisible(!simple);
}

QString TStatusBar::SimpleText() const { return simpleLabel_->text(); }

void TStatusBar::SetSimpleText(const QString& text) { simpleLabel_->setText(text); }

}  // namespace norvalis
