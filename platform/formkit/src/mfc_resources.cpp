/*
 * Splits an entry at its first newline into prompt and tooltip; without one, all of it is prompt.
 */
#include "formkit/mfc_resources.h"

namespace formkit {

std::string PromptOf(std::string_view entry) { return std::string(entry.substr(0, entry.find('\n'))); }

std::string ToolTipOf(std::string_view entry) {
  const auto newline = entry.find('\n');
  return newline == std::string_view::npos ? std::string() : std::string(entry.substr(newline + 1));
}

}  // namespace formkit
