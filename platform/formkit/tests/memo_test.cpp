/*
 * Checks that a memo gives its text back with CRLF line breaks whatever breaks it was given, and
 * keeps every other character. The length limit counts in that same form, so a line break costs
 * two. Typing stops at the limit one key at a time, while a paste that does not fit is refused
 * whole.
 */
#include "formkit/memo.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include "testing/ui_test.h"

namespace {

using formkit::Memo;

class MemoTest : public ::testing::Test {
 protected:
  MemoTest() { suite::TestApplication(); }
};

TEST_F(MemoTest, LineBreaksComeBackAsCrlf) {
  const struct {
    const char* given;
    const char* read;
  } cases[] = {
      {"one\r\ntwo", "one\r\ntwo"},
      {"lf\ncr\rend\r\n", "lf\r\ncr\r\nend\r\n"},
      {"", ""},
      {"\r\n\r\n", "\r\n\r\n"},
  };
  Memo memo;
  for (const auto& c : cases) {
    memo.SetText(QString::fromUtf8(c.given));
    EXPECT_EQ(memo.Text(), QString::fromUtf8(c.read)) << c.given;
    EXPECT_EQ(memo.TextLength(), memo.Text().size()) << c.given;
  }
}

TEST_F(MemoTest, EveryCharacterIsKept) {
  Memo memo;
  // The last character is half of a surrogate pair standing alone, and the no-break space is one
  // that Qt's own plain-text export turns into a space.
  const QString text = QStringLiteral("no-break\u00A0space, tab\there, 😀 ") + QChar(char16_t(0xD83D));
  memo.SetText(text);
  EXPECT_EQ(memo.Text(), text);
}

TEST_F(MemoTest, TypingPastTheMaximumIsRefused) {
  Memo memo;
  memo.SetMaxLength(6);
  memo.SetText(QStringLiteral("abc"));
  memo.moveCursor(QTextCursor::End);
  QTest::keyClick(&memo, Qt::Key_Return);  // counts two: "abc\r\n"
  // Five of six are used, so x fits and y and z are refused.
  QTest::keyClicks(&memo, QStringLiteral("xyz"));
  EXPECT_EQ(memo.Text(), QStringLiteral("abc\r\nx"));
  QTest::keyClick(&memo, Qt::Key_Return);
  EXPECT_EQ(memo.Text(), QStringLiteral("abc\r\nx"));
  memo.selectAll();  // replacing the selection frees its length
  QTest::keyClicks(&memo, QStringLiteral("12"));
  EXPECT_EQ(memo.Text(), QStringLiteral("12"));
}

TEST_F(MemoTest, PastingPastTheMaximumIsRefusedWhole) {
  Memo memo;
  memo.SetMaxLength(8);
  memo.SetText(QStringLiteral("ab"));
  memo.moveCursor(QTextCursor::End);
  // Two characters plus seven make 9, over the limit of 8; the second paste makes 2 + 4 = 6.
  QApplication::clipboard()->setText(QStringLiteral("1\n2\n3"));  // 7 in CRLF form: too long
  memo.paste();
  EXPECT_EQ(memo.Text(), QStringLiteral("ab"));
  QApplication::clipboard()->setText(QStringLiteral("1\r\n2"));  // 4: fits
  memo.paste();
  EXPECT_EQ(memo.Text(), QStringLiteral("ab1\r\n2"));
}

}  // namespace
