// The Win32 registry calls over a machine's registry: sizes and terminators as stored, stable
// enumeration that moves down after a deletion, deletion by Windows family, a damaged file.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "testing/temp_machine.h"
#include "winsys/machine_registry.h"
#include "win32/version.h"
#include "winsys/winreg.h"

namespace {

// The store's path starts with the hive name. The API calls open the same key as "System\\Test"
// under HKEY_LOCAL_MACHINE.
constexpr const char* kBase = "HKLM\\System\\Test";

class RegistryApiTest : public suite::MachineTest {
 protected:
  winsys::RegistryStore& registry() { return winsys::MachineRegistry(); }
  // A failed open is reported with its path, but the test goes on with a null key.
  HKEY open(const char* path, REGSAM access = KEY_ALL_ACCESS) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, access, &key), ERROR_SUCCESS) << path;
    return key;
  }
};

TEST_F(RegistryApiTest, ValuesComeOutWithTheSizeAndTerminatorsTheyWereStoredWith) {
  registry().createKey(kBase);
  registry().setValue(kBase, "Plain", winsys::RegistryValue::String(u"ab"));
  // Raw UTF-16 bytes for "xy", to check that a missing terminator is not added on the way out.
  registry().setValue(kBase, "Bare", winsys::RegistryValue{REG_SZ, {'x', 0, 'y', 0}});  // no terminator
  registry().setValue(kBase, "List", winsys::RegistryValue::MultiString({u"a", u"bc"}));
  registry().setValue(kBase, "Number", winsys::RegistryValue::Dword(7));
  struct Case {
    const char* name;
    DWORD type;
    std::string bytes;
  };
  // The expected bytes are what the ANSI calls return, so sizes count one byte per character here:
  // "ab" and its terminator are 6 bytes in the store and 3 here. The explicit lengths keep the
  // NULs that a plain literal would lose, and "BARE" shows that value names ignore case.
  const Case cases[] = {{"Plain", REG_SZ, std::string("ab\0", 3)},
                        {"BARE", REG_SZ, "xy"},
                        {"List", REG_MULTI_SZ, std::string("a\0bc\0\0", 6)},
                        {"Number", REG_DWORD, std::string("\7\0\0\0", 4)}};
  HKEY key = open("System\\Test", KEY_READ);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD type = 0, size = 0;
    // With a null data pointer the call only reports the type and the size.
    ASSERT_EQ(RegQueryValueExA(key, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(size, c.bytes.size());
    BYTE small[1] = {0xEE};
    // One byte is too small for each of the four values; the call must fail yet still report the
    // full size needed.
    DWORD smallSize = 1;
    EXPECT_EQ(RegQueryValueExA(key, c.name, nullptr, nullptr, small, &smallSize), ERROR_MORE_DATA);
    EXPECT_EQ(smallSize, c.bytes.size());
    BYTE buffer[16];
    // The fill byte marks untouched memory. The longest value takes 6 of the 16 bytes, so the byte
    // just past each value can be checked below.
    std::memset(buffer, 0xEE, sizeof buffer);
    size = sizeof buffer;
    ASSERT_EQ(RegQueryValueExA(key, c.name, nullptr, nullptr, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), c.bytes);
    EXPECT_EQ(buffer[size], 0xEE);  // nothing written past the value
  }
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // A closed handle must be recognised as invalid the second time.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\Nowhere", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryApiTest, EnumerationIsStableAndMovesDownAfterADeletion) {
  // Created out of order on purpose, so that the enumeration below cannot simply echo the order of
  // creation.
  for (const char* name : {"0002", "0000", "Long-Name", "0001"}) registry().createKey(std::string(kBase) + "\\" + name);
  registry().setValue(kBase, "Value", winsys::RegistryValue::String(u"12345"));
  HKEY key = open("System\\Test");
  DWORD subKeys = 0, longest = 0, values = 0, longestName = 0, longestData = 0;
  ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, &longest, nullptr, &values, &longestName,
                             &longestData, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 4u);
  // Name lengths leave out the terminator: "Long-Name" counts 9 and "Value" 5. The data length
  // includes it, so "12345" counts 6 bytes.
  EXPECT_EQ(longest, 9u);
  EXPECT_EQ(values, 1u);
  EXPECT_EQ(longestName, 5u);
  EXPECT_EQ(longestData, 6u);
  // Gives the name at an index or the error as text, so both outcomes can be compared the same
  // way.
  auto nameAt = [&](DWORD index) {
    char name[256];
    DWORD size = sizeof name;
    const LONG result = RegEnumKeyExA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
    return result == ERROR_SUCCESS ? std::string(name, size) : "error " + std::to_string(result);
  };
  EXPECT_EQ(nameAt(0), "0000");
  EXPECT_EQ(nameAt(1), "0001");
  // Four subkeys occupy indexes 0 to 3, so 4 is the first one past the end.
  EXPECT_EQ(nameAt(4), "error " + std::to_string(ERROR_NO_MORE_ITEMS));
  EXPECT_EQ(RegDeleteKeyA(key, "0000"), ERROR_SUCCESS);
  // The remaining keys close the gap. Code that deletes while enumerating must therefore ask for
  // index 0 again instead of counting up.
  EXPECT_EQ(nameAt(0), "0001");
  char tiny[4];
  DWORD tinySize = sizeof tiny;
  // Three keys remain, so index 2 is still valid and the error comes from the 4-byte buffer, not
  // from the end of the list.
  EXPECT_EQ(RegEnumKeyExA(key, 2, tiny, &tinySize, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  RegCloseKey(key);
}

TEST_F(RegistryApiTest, DeletingAKeyWithSubKeysFollowsTheWindowsFamily) {
  struct Case {
    DWORD platformId;
    LONG result;
    bool keyLeft;
  };
  // NT refuses to delete a key that has subkeys, while the Windows 9x family removes the whole
  // tree.
  for (const Case c : {Case{VER_PLATFORM_WIN32_NT, ERROR_ACCESS_DENIED, true},
                       Case{VER_PLATFORM_WIN32_WINDOWS, ERROR_SUCCESS, false}}) {
    SCOPED_TRACE(c.platformId);
    auto settings = pc.settings();
    settings.platformId = c.platformId;
    // Each family gets its own data folder, so the second round does not start from the first
    // one's registry.
    settings.dataFolder = pc.folder() / ("data" + std::to_string(c.platformId));
    win32::Machine machine(settings);
    // The registry calls below act on this machine until the scope ends.
    win32::MachineScope scope(machine);
    // Creating the deepest key also creates its parents, which gives "Device" the subkey this test
    // needs.
    winsys::MachineRegistry().createKey("HKLM\\Enum\\USB\\Device\\Instance");
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Enum\\USB\\Device"), c.result);
    EXPECT_EQ(winsys::MachineRegistry().keyExists("HKLM\\Enum\\USB\\Device"), c.keyLeft);
    // A missing key gives the same error in both families.
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Enum\\USB\\Missing"), ERROR_FILE_NOT_FOUND);
  }
}

TEST_F(RegistryApiTest, AKeyOpenedWithoutQueryRightsRefusesQueriesAndADamagedFileFailsEveryCall) {
  registry().createKey(kBase);
  HKEY key = open("System\\Test", KEY_ENUMERATE_SUB_KEYS);
  DWORD size = 0;
  // The value does not exist either, so this also shows that the access right is checked before
  // the name is looked up.
  EXPECT_EQ(RegQueryValueExA(key, "x", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
  RegCloseKey(key);

  auto settings = pc.settings();
  settings.dataFolder = pc.folder() / "damaged";
  std::filesystem::create_directories(settings.dataFolder);
  // The file is written before the machine is used, so its registry finds these contents when it
  // loads.
  std::ofstream(settings.dataFolder / "registry.txt") << "not a registry\n";
  win32::Machine damaged(settings);
  win32::MachineScope scope(damaged);
  // The caller must see an I/O failure, not "file not found", which would make a damaged registry
  // look like an empty one.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System", 0, KEY_READ, &key), ERROR_REGISTRY_IO_FAILED);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "System"), ERROR_REGISTRY_IO_FAILED);
}

}  // namespace
