#include "formkit/memo.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace formkit {
namespace {

constexpr QChar kBlockBreak = QChar::ParagraphSeparator;

// Every CRLF, CR or LF as one LF: what the document takes as a line break.
QString ToLineFeeds(const QString& text) {
  QString out = text;
  out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  out.replace(QChar(u'\r'), QChar(u'\n'));
  return out;
}

// The length `text` has once its line breaks are CRLF.
int CrlfLength(const QString& lineFeedText) {
  return static_cast<int>(lineFeedText.size() + lineFeedText.count(QChar(u'\n')));
}

}  // namespace

Memo::Memo(QWidget* parent) : QPlainTextEdit(parent) {}

QString Memo::Text() const {
  // The raw text keeps every character as typed (the plain-text form would turn no-break spaces
  // into spaces); its block breaks are the line breaks.
  QString text = document()->toRawText();
  text.replace(kBlockBreak, QStringLiteral("\r\n"));
  return text;
}

void Memo::SetText(const QString& text) { setPlainText(ToLineFeeds(text)); }

int Memo::TextLength() const {
  const int characters = document()->characterCount() - 1;  // without the document's closing break
  return characters + document()->blockCount() - 1;
}

bool Memo::fits(int insertedLength) const {
  if (maxLength_ <= 0) return true;
  const QTextCursor cursor = textCursor();
  QString selected = cursor.selectedText();  // block breaks show as U+2029 here
  const int selectedLength = static_cast<int>(selected.size() + selected.count(kBlockBreak));
  return TextLength() - selectedLength + insertedLength <= maxLength_;
}

void Memo::keyPressEvent(QKeyEvent* event) {
  if (!isReadOnly()) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      // Every Enter is a line break (Qt would make Shift+Enter a soft break that has no CRLF form).
      if (fits(2)) {
        textCursor().insertText(QStringLiteral("\n"));
        ensureCursorVisible();
      } else {
        QApplication::beep();
      }
      event->accept();
      return;
    }
    const bool typed = !event->text().isEmpty() && event->text().at(0).isPrint();
    if (typed && !fits(static_cast<int>(event->text().size()))) {
      QApplication::beep();
      event->accept();
      return;
    }
  }
  QPlainTextEdit::keyPressEvent(event);
}

void Memo::inputMethodEvent(QInputMethodEvent* event) {
  if (!event->commitString().isEmpty() && !fits(CrlfLength(ToLineFeeds(event->commitString())))) {
    QApplication::beep();
    event->accept();
    return;
  }
  QPlainTextEdit::inputMethodEvent(event);
}

void Memo::insertFromMimeData(const QMimeData* source) {
  if (source && source->hasText()) {
    const QString text = ToLineFeeds(source->text());
    if (!fits(CrlfLength(text))) {
      QApplication::beep();
      return;
    }
    textCursor().insertText(text);
    ensureCursorVisible();
    return;
  }
  QPlainTextEdit::insertFromMimeData(source);
}

}  // namespace formkit
