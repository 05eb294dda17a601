/*
 * Converts between UTF-8 and UTF-16 and checks either encoding for well-formedness. The
 * conversions never fail: input that cannot be decoded becomes U+FFFD. One UTF-8 decoder serves
 * both the conversion and the validity check, advancing the caller's index, while the UTF-16 side
 * looks for surrogate pairs in place.
 */
#include "winsys/utf16.h"

#include <cstdint>

namespace winsys {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at `at`; ill-formed sequences give U+FFFD and consume one byte.
char32_t DecodeUtf8(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  int extra = 0;
  char32_t cp = 0;
  // Smallest code point that needs this sequence length; anything below it is an overlong form. C0
  // 80 decodes to 0, which is under 0x80, and is refused.
  char32_t minimum = 0;
  if (lead < 0x80) {
    ++at;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, minimum = 0x10000;
  } else {
    ++at;
    return kReplacement;
  }
  // The index at + extra is that of the sequence's last byte, so a sequence cut off by the end of
  // the text stops here.
  if (at + extra >= text.size()) {
    ++at;
    return kReplacement;
  }
  for (int i = 1; i <= extra; ++i) {
    const unsigned char next = byte(at + i);
    if ((next & 0xC0) != 0x80) {
      // Only the lead byte is consumed, so the offending byte is decoded afresh: C3 41 gives
      // U+FFFD and then "A".
      ++at;
      return kReplacement;
    }
    cp = (cp << 6) | (next & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++at;
    return kReplacement;
  }
  at += extra + 1;
  return cp;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Enough for the whole result: no sequence yields more UTF-16 units than it has bytes.
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const char32_t cp = DecodeUtf8(text, at);
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 after the subtraction, which splits into D83D and DE00.
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // A surrogate without its partner is replaced, and the unit after it is still looked at on
      // its own.
      cp = kReplacement;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      // U+00E9 becomes C3 A9: the upper bits go into the lead byte and the low six into the
      // continuation byte.
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t before = at;
    const char32_t cp = DecodeUtf8(text, at);
    // A real U+FFFD is three bytes long; a replacement for bad input consumes one byte.
    if (cp == kReplacement && at - before == 1) return false;
  }
  return true;
}

bool IsValidUtf16(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      // Skips the low half, which would otherwise be taken for a lone surrogate on the next round.
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

}  // namespace winsys
