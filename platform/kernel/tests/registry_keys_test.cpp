// Registry keys by name: opening by full path and under another key, enumerating subkeys and reading
// values with the buffer rules, and keys that go while they are open.
#include <cstring>

#include "kernel/kernel.h"
#include "kernel_testing.h"
#include "winsys/machine_registry.h"

namespace {

using kernel::testing::KernelTest;

// Registry code names the hive HKLM, while the kernel calls below reach the same key as
// \Registry\Machine.
constexpr const char* kKey = "HKLM\\SYSTEM\\Test";

class RegistryKeysTest : public KernelTest {
 protected:
  // Two subkeys make index 2 the first one past the end, and the one value under Alpha serves the
  // buffer checks.
  void SetUp() override {
    auto& registry = winsys::MachineRegistry();
    registry.createKey(std::string(kKey) + "\\Alpha");
    registry.createKey(std::string(kKey) + "\\Beta");
    registry.setValue(std::string(kKey) + "\\Alpha", "Text", winsys::RegistryValue::String(u"netbulk"));
  }
  // Opens by full path, or relative to `root` if one is given. The status is checked here, so
  // callers name the one they expect; a failed open returns null.
  static HANDLE Open(const char16_t* name, HANDLE root = nullptr, NTSTATUS expected = STATUS_SUCCESS) {
    UNICODE_STRING text;
    RtlInitUnicodeString(&text, name);
    // The attributes keep a pointer to `text` and not a copy, so both have to live until ZwOpenKey
    // returns.
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, root, nullptr);
    HANDLE key = nullptr;
    EXPECT_EQ(ZwOpenKey(&key, KEY_READ, &attributes), expected);
    return key;
  }
};

TEST_F(RegistryKeysTest, SubkeysAndValuesAreAnsweredWithinTheCallersBuffer) {
  EXPECT_EQ(Open(u"\\Registry\\Machine\\SYSTEM\\Missing", nullptr, STATUS_OBJECT_NAME_NOT_FOUND), nullptr);
  // The lower-case path finds the key because Open asks for case-insensitive names.
  HANDLE test = Open(u"\\Registry\\Machine\\system\\test");
  struct Case {
    ULONG index;
    ULONG length;
    NTSTATUS status;
    ULONG needed;
  };
  // The name begins at this offset inside the structure, so required sizes are counted from here
  // and not from sizeof, which also covers the placeholder array and padding.
  const ULONG fixed = offsetof(KEY_BASIC_INFORMATION, Name);
  // Names are UTF-16 without a terminator: "Alpha" takes 10 bytes and "Beta" 8. A buffer that
  // holds the fixed part but not the whole name overflows; one that can't hold the fixed part is
  // too small. Both still report the full size needed. Past the last subkey that size is 0.
  const std::vector<Case> enumerations{{0, 256, STATUS_SUCCESS, fixed + 10},
                                       {1, 256, STATUS_SUCCESS, fixed + 8},
                                       {0, fixed + 9, STATUS_BUFFER_OVERFLOW, fixed + 10},
                                       {0, fixed - 1, STATUS_BUFFER_TOO_SMALL, fixed + 10},
                                       {2, 256, STATUS_NO_MORE_ENTRIES, 0}};
  for (const Case& test_case : enumerations) {
    SCOPED_TRACE(std::to_string(test_case.index) + "/" + std::to_string(test_case.length));
    alignas(8) UCHAR buffer[256];
    // Starting at 7 shows that the size is written in each case, including the 0 at the end.
    ULONG needed = 7;
    EXPECT_EQ(ZwEnumerateKey(test, test_case.index, KeyBasicInformation, buffer, test_case.length, &needed),
              test_case.status);
    EXPECT_EQ(needed, test_case.needed);
    const auto* info = reinterpret_cast<KEY_BASIC_INFORMATION*>(buffer);
    if (test_case.status == STATUS_SUCCESS) {
      // NameLength counts bytes, so half of it is the number of characters.
      EXPECT_EQ(std::u16string(info->Name, info->NameLength / 2), test_case.index == 0 ? u"Alpha" : u"Beta");
    }
  }

  // A short name is resolved below the key passed as root, again without regard to case.
  HANDLE alpha = Open(u"ALPHA", test);
  UNICODE_STRING text = RTL_CONSTANT_STRING(u"text");
  UNICODE_STRING missing = RTL_CONSTANT_STRING(u"Missing");
  alignas(8) UCHAR buffer[64];
  ULONG needed = 0;
  const ULONG head = offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data);
  EXPECT_EQ(ZwQueryValueKey(alpha, &text, KeyValuePartialInformation, buffer, sizeof buffer, &needed), STATUS_SUCCESS);
  const auto* value = reinterpret_cast<KEY_VALUE_PARTIAL_INFORMATION*>(buffer);
  EXPECT_EQ(value->Type, REG_SZ);
  EXPECT_EQ(value->DataLength, 16u) << "seven characters and the terminator";
  // Sixteen bytes take in the terminator of the literal, so the stored one is compared too.
  EXPECT_EQ(std::memcmp(value->Data, u"netbulk", 16), 0);
  EXPECT_EQ(needed, head + 16);
  // One byte short of the full value is enough for an overflow.
  EXPECT_EQ(ZwQueryValueKey(alpha, &text, KeyValuePartialInformation, buffer, head + 15, &needed),
            STATUS_BUFFER_OVERFLOW);
  EXPECT_EQ(ZwQueryValueKey(alpha, &missing, KeyValuePartialInformation, buffer, sizeof buffer, &needed),
            STATUS_OBJECT_NAME_NOT_FOUND);

  // Deleting the tree doesn't invalidate the open handles. Queries through them now answer
  // STATUS_KEY_DELETED, and they still have to be closed, which succeeds.
  winsys::MachineRegistry().deleteTree(kKey);
  EXPECT_EQ(ZwQueryValueKey(alpha, &text, KeyValuePartialInformation, buffer, sizeof buffer, &needed),
            STATUS_KEY_DELETED);
  EXPECT_EQ(ZwEnumerateKey(test, 0, KeyBasicInformation, buffer, sizeof buffer, &needed), STATUS_KEY_DELETED);
  EXPECT_EQ(ZwClose(alpha), STATUS_SUCCESS);
  EXPECT_EQ(ZwClose(test), STATUS_SUCCESS);
}

}  // namespace
