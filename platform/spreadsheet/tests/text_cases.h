// Cell texts that every workbook path must keep exactly.
#pragma once

#include <QString>
#include <vector>

struct TextCase {
  const char* name;
  QString text;
};

// Built anew in the same order on each call; the round-trip test relies on that when it numbers
// columns in two separate loops. `name` labels failures, and a new entry is picked up by those
// loops without further change.
inline std::vector<TextCase> TextCases() {
  return {
      {"ascii", QStringLiteral("Uvo (Alfa3.4)")},
      {"crlf", QStringLiteral("line one\r\nline two\r\n")},
      {"non-ascii", QStringLiteral("Zoë Müller – 東京 😀")},
      {"lone surrogate", QStringLiteral("cut") + QChar(char16_t(0xD83D))},
      {"long", QString(3000, QChar(u'x'))},
      {"spaces only", QStringLiteral("    ")},
      {"byte-order mark first", QChar(char16_t(0xFEFF)) + QStringLiteral("x")},
      {"markup and controls", QStringLiteral("<b>&amp;</b>\t[*]\\n\\u0041") + QChar(u'\x01') + QChar(u'\x7f')},
  };
}
