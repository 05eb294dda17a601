// The form library's memo: its text comes and goes with CRLF line breaks (any CR, LF or CRLF given
// becomes one line break), and a maximum length, counted in that form (a line break counts two),
// refuses typing and pasting that would pass it. The program may set a longer text.
#pragma once

#include <QPlainTextEdit>

namespace formkit {

class Memo : public QPlainTextEdit {
 public:
  explicit Memo(QWidget* parent = nullptr);

  QString Text() const;
  void SetText(const QString& text);
  // The length of Text().
  int TextLength() const;

  // 0: no limit.
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int maxLength) { maxLength_ = maxLength; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  // True when replacing the selection by `inserted` (already in CRLF form) keeps within the limit.
  bool fits(int insertedLength) const;

  int maxLength_ = 0;
};

}  // namespace formkit
