// "CreateFileName" in the cable's driver key: the path user-mode tools open the cable by.
#include "cable_device.h"

namespace nvkusb {

void SetCreateFileName(CableExtension* cable, bool present) {
  HANDLE key = nullptr;
  if (!NT_SUCCESS(IoOpenDeviceRegistryKey(cable->PhysicalDeviceObject, PLUGPLAY_REGKEY_DRIVER, KEY_WRITE, &key)))
    return;
  // "\\." and the link name from its last backslash on: "\\.\nvkusb0". Written with its NUL.
  WCHAR text[40] = {};
  ULONG length = 0;
  if (present) {
    USHORT last = 0;
    for (USHORT i = 0; i < cable->SymbolicLinkLength; ++i)
      if (cable->SymbolicLinkName[i] == u'\\') last = i;
    text[length++] = u'\\';
    text[length++] = u'\\';
    text[length++] = u'.';
    for (USHORT i = last; i < cable->SymbolicLinkLength && length < 32; ++i) text[length++] = cable->SymbolicLinkName[i];
  }
  UNICODE_STRING name = RTL_CONSTANT_STRING(u"CreateFileName");
  ZwSetValueKey(key, &name, 0, REG_SZ, text, (length + 1) * sizeof(WCHAR));
  ZwClose(key);
}

}  // namespace nvkusb
