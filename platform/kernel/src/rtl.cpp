// Memory and counted-string routines.
#include <cstring>

#include "kernel/strings.h"
#include "winsys/utf16.h"

void RtlCopyMemory(PVOID destination, const void* source, SIZE_T length) {
  // Overlapping ranges are copied correctly, unlike with memcpy. The length test keeps null
  // pointers away from the library call when there is nothing to copy.
  if (length) std::memmove(destination, source, length);
}

void RtlFillMemory(PVOID destination, SIZE_T length, UCHAR fill) {
  if (length) std::memset(destination, fill, length);
}

// Gives the number of equal leading bytes, not an ordering: "abcd" against "abxd" gives 2, and a
// result equal to length means the ranges match.
SIZE_T RtlCompareMemory(const void* a, const void* b, SIZE_T length) {
  SIZE_T same = 0;
  while (same < length && static_cast<const UCHAR*>(a)[same] == static_cast<const UCHAR*>(b)[same]) ++same;
  return same;
}

void RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source) {
  const SIZE_T units = source ? std::char_traits<char16_t>::length(source) : 0;
  // Lengths are in bytes: u"abc" gives Length 6 and MaximumLength 8, which counts the terminator.
  // A null source gives 0 for both.
  destination->Length = static_cast<USHORT>(units * sizeof(WCHAR));
  destination->MaximumLength = source ? static_cast<USHORT>(destination->Length + sizeof(WCHAR)) : 0;
  destination->Buffer = const_cast<PWSTR>(source);
}

BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING a, PCUNICODE_STRING b, BOOLEAN caseInsensitive) {
  const auto left = kernel::View(*a);
  const auto right = kernel::View(*b);
  if (left.size() != right.size()) return FALSE;
  for (std::size_t i = 0; i < left.size(); ++i) {
    char16_t x = left[i];
    char16_t y = right[i];
    // Only a to z are folded; other characters must match exactly.
    if (caseInsensitive) {
      if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - u'a' + u'A');
      if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - u'a' + u'A');
    }
    if (x != y) return FALSE;
  }
  return TRUE;
}

namespace kernel {

std::u16string_view View(const UNICODE_STRING& text) {
  // Length is in bytes, and no terminator is needed or looked for.
  return text.Buffer ? std::u16string_view(text.Buffer, text.Length / sizeof(WCHAR)) : std::u16string_view();
}

std::string ToUtf8(const UNICODE_STRING& text) { return winsys::Utf16ToUtf8(View(text)); }

}  // namespace kernel
