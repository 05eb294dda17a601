/*
 * Splits tapped bytes into frame texts: 8 bytes of decimal length, the text, one closing byte, so
 * "abc" takes 12.
 */
#include "command_rig.h"

#include <cstring>

namespace norvalis::testing {

std::vector<std::string> FrameTexts(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::string> texts;
  for (std::size_t at = 0; at + 8 <= bytes.size();) {
    const std::size_t length = std::stoul(std::string(reinterpret_cast<const char*>(&bytes[at])));
    at += 8;
    // A frame cut short at the end is left out.
    if (at + length + 1 > bytes.size()) break;
    texts.emplace_back(reinterpret_cast<const char*>(&bytes[at]), length);
    at += length + 1;
  }
  return texts;
}

}  // namespace norvalis::testing
