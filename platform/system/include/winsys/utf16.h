// UTF-8 <-> UTF-16 for the registry and the kernel's counted strings. Ill-formed input becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace winsys {

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// True when `text` is well-formed UTF-8 / UTF-16 (no stray or unpaired units).
bool IsValidUtf8(std::string_view text);
bool IsValidUtf16(std::u16string_view text);

}  // namespace winsys
