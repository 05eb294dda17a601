// Controls with the form library's behaviour, and lookup of controls by designer name.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QObject>
#include <QString>
#include <functional>
#include <string_view>
#include <utility>

namespace formkit {

// Makes a control owned by `parent` whose objectName is its designer name.
template <class Control, class... Args>
Control* MakeControl(QWidget* parent, std::string_view name, Args&&... args) {
  auto* control = new Control(std::forward<Args>(args)..., parent);
  control->setObjectName(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  return control;
}

// The control named `name` (its designer name) among the children of `form`, or nullptr.
template <class Control>
Control* findControl(const QObject& form, std::string_view name) {
  return form.findChild<Control*>(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

// A check box whose click handler runs whenever its state changes: by the user or by the program.
class CheckBox : public QCheckBox {
 public:
  explicit CheckBox(QWidget* parent = nullptr);
  CheckBox(const QString& caption, QWidget* parent);

  // The handler runs guarded; an exception in it is shown.
  void setOnClick(std::function<void()> handler);

 private:
  std::function<void()> onClick_;
};

// A label that shows its caption as plain text, never as markup. Its click handler runs when a left
// press is released over it; its double-click handler on the second press of a double click (after
// the first click's handler has run). Both run guarded.
class Label : public QLabel {
 public:
  explicit Label(QWidget* parent = nullptr);
  Label(const QString& caption, QWidget* parent);

  void setOnClick(std::function<void()> handler) { onClick_ = std::move(handler); }
  void setOnDblClick(std::function<void()> handler) { onDblClick_ = std::move(handler); }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void run(const std::function<void()>& handler);
  std::function<void()> onClick_;
  std::function<void()> onDblClick_;
};

}  // namespace formkit
