// The load condition: a root-enumerated network adapter whose "Service" is netbulk. Whatever the
// registry holds there is read with its length checked: a value of another type, without a
// terminator or too long for the buffer, and a key that vanishes during the walk count as no match.
#include "router.h"

namespace pathrelay {
namespace {

constexpr ULONG kNameChars = 256;
constexpr char16_t kNetbulk[] = u"netbulk";
constexpr ULONG kNetbulkChars = sizeof kNetbulk / sizeof kNetbulk[0] - 1;

// A subkey name or a value, whichever the query fills, with room to spare for the longest we read.
union QueryBuffer {
  KEY_BASIC_INFORMATION key;
  KEY_VALUE_PARTIAL_INFORMATION value;
  UCHAR bytes[sizeof(KEY_BASIC_INFORMATION) + kNameChars * sizeof(WCHAR)];
};

NTSTATUS OpenKey(PHANDLE key, PUNICODE_STRING name, HANDLE root) {
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, root, nullptr);
  return ZwOpenKey(key, KEY_READ, &attributes);
}

bool ServiceIsNetbulk(HANDLE subkey) {
  UNICODE_STRING service = RTL_CONSTANT_STRING(u"Service");
  QueryBuffer answer;
  ULONG length = 0;
  if (ZwQueryValueKey(subkey, &service, KeyValuePartialInformation, &answer, sizeof answer, &length) !=
          STATUS_SUCCESS ||
      answer.value.Type != REG_SZ)
    return false;
  // The text ends at its first NUL; a value without one is no text.
  const auto* text = reinterpret_cast<const WCHAR*>(answer.value.Data);
  const ULONG stored = answer.value.DataLength / sizeof(WCHAR);
  ULONG chars = 0;
  while (chars < stored && text[chars] != 0) ++chars;
  if (chars == stored || chars != kNetbulkChars) return false;
  for (ULONG i = 0; i < chars; ++i) {
    const WCHAR c = text[i] >= u'A' && text[i] <= u'Z' ? text[i] - u'A' + u'a' : text[i];
    if (c != kNetbulk[i]) return false;
  }
  return true;
}

}  // namespace

bool RootNetHasNetbulk() {
  UNICODE_STRING path = RTL_CONSTANT_STRING(u"\\Registry\\Machine\\System\\CurrentControlSet\\Enum\\Root\\Net");
  HANDLE net = nullptr;
  if (!NT_SUCCESS(OpenKey(&net, &path, nullptr))) return false;
  bool found = false;
  for (ULONG index = 0; !found; ++index) {
    QueryBuffer answer;
    ULONG length = 0;
    const NTSTATUS status = ZwEnumerateKey(net, index, KeyBasicInformation, &answer, sizeof answer, &length);
    if (status == STATUS_BUFFER_OVERFLOW) continue;  // a name longer than any adapter's
    if (status != STATUS_SUCCESS) break;             // no more subkeys, or the key itself went
    UNICODE_STRING name{static_cast<USHORT>(answer.key.NameLength), static_cast<USHORT>(answer.key.NameLength),
                        answer.key.Name};
    HANDLE subkey = nullptr;
    if (!NT_SUCCESS(OpenKey(&subkey, &name, net))) continue;  // gone since it was listed
    found = ServiceIsNetbulk(subkey);
    ZwClose(subkey);
  }
  ZwClose(net);
  return found;
}

}  // namespace pathrelay
