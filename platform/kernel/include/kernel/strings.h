// Counted UTF-16 strings.
#pragma once

#include <string>
#include <string_view>

#include "kernel/types.h"

// A UNICODE_STRING over a string literal: RTL_CONSTANT_STRING(u"NetworkAddress").
#define RTL_CONSTANT_STRING(literal) \
  UNICODE_STRING { sizeof(literal) - sizeof(WCHAR), sizeof(literal), const_cast<PWSTR>(literal) }

void RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source);
BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING a, PCUNICODE_STRING b, BOOLEAN caseInsensitive);

namespace kernel {

std::u16string_view View(const UNICODE_STRING& text);
std::string ToUtf8(const UNICODE_STRING& text);

}  // namespace kernel
