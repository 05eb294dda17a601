// A status bar of the form library: fixed-width panels with plain texts, or one simple panel across
// the whole bar (SimplePanel) with its own text.
#pragma once

#include <QFrame>
#include <QString>
#include <vector>

class QLabel;

namespace norvalis {

class TStatusBar : public QFrame {
 public:
  explicit TStatusBar(QWidget* parent = nullptr);

  // One panel per width, left to right; their texts start empty.
  void SetPanelWidths(const std::vector<int>& widths);
  int PanelCount() const { return static_cast<int>(panels_.size()); }
  // Panels that do not exist read as empty and ignore texts.
  QString PanelText(int index) const;
  void SetPanelText(int index, const QString& text);

  bool SimplePanel() const { return simple_; }
  void SetSimplePanel(bool simple);
  QString SimpleText() const;
  void SetSimpleText(const QString& text);

 private:
  bool simple_ = false;
  std::vector<QLabel*> panels_;
  QLabel* simpleLabel_;
};

}  // namespace norvalis
