/*
 * Parses one or two ASCII digits by hand and looks the number up in kEtfResults; 0 or 25 finds no
 * entry.
 */
#include "etf_results.h"

namespace uvo {

std::optional<EtfResult> EtfResultOfCell(const QString& cell) {
  if (cell.isEmpty() || cell.size() > 2) return std::nullopt;
  int code = 0;
  for (QChar c : cell) {
    if (c < QChar(u'0') || c > QChar(u'9')) return std::nullopt;
    code = code * 10 + (c.unicode() - u'0');
  }
  for (const EtfResult& result : kEtfResults) {
    if (result.code == code) return result;
  }
  return std::nullopt;
}

}  // namespace uvo
