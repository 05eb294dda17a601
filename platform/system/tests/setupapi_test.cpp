// SetupAPI over the Enum tree: listing a class with and without presence, hardware ids as stored,
// removal of a device with its driver key, injected failures.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testing/temp_machine.h"
#include "win32/sync.h"
#include "winsys/machine_registry.h"
#include "winsys/setupapi.h"
#include "winsys/utf16.h"
#include "winsys/winreg.h"

namespace {

// The same class as the text in kUsb below; the API takes this form, the registry holds the text.
constexpr GUID kUsbClass = {0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr const char* kEnum = "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\";
constexpr const char* kClass = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\";

// The caller must fill in cbSize before the API accepts the record. Another size is passed only to
// see it refused.
SP_DEVINFO_DATA DeviceRecord(DWORD size = sizeof(SP_DEVINFO_DATA)) {
  SP_DEVINFO_DATA data{};
  data.cbSize = size;
  return data;
}

class SetupApiTest : public suite::MachineTest {
 protected:
  winsys::RegistryStore& registry() { return winsys::MachineRegistry(); }

  // Writes a device straight into the registry, as the API will find it. Without hardwareIds the
  // HardwareID value is left out, and without a driver there is no Driver value or key. The driver
  // text is a path below the Class key, so "{class}\0000" makes that subkey, while "{class}" alone
  // names the class key itself.
  void addDevice(const std::string& id, const char* classGuid, const char* driver,
                 std::optional<winsys::RegistryValue> hardwareIds) {
    registry().createKey(kEnum + id);
    registry().setValue(kEnum + id, "ClassGUID", winsys::RegistryValue::String(winsys::Utf8ToUtf16(classGuid)));
    if (hardwareIds) registry().setValue(kEnum + id, "HardwareID", *hardwareIds);
    if (driver) {
      registry().setValue(kEnum + id, "Driver", winsys::RegistryValue::String(winsys::Utf8ToUtf16(driver)));
      registry().createKey(std::string(kClass) + driver);
    }
  }

  // The instance ids the class lists, read back through their hardware ids' first string.
  std::vector<std::string> listed(DWORD flags) {
    HDEVINFO set = SetupDiGetClassDevsA(&kUsbClass, nullptr, nullptr, flags);
    // Failure is INVALID_HANDLE_VALUE, not null.
    EXPECT_NE(set, INVALID_HANDLE_VALUE);
    std::vector<std::string> ids;
    SP_DEVINFO_DATA data = DeviceRecord();
    // The loop has no count to go by; it runs until the enumeration fails. A device whose property
    // cannot be read still adds an entry, with its error code, so the list shows every device of
    // the set.
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
      // The property holds several strings, each ended by a zero; building a string from the
      // buffer stops at the first zero and so takes the first id only.
      char buffer[64] = {};
      DWORD required = 0;
      if (SetupDiGetDeviceRegistryPropertyA(set, &data, SPDRP_HARDWAREID, nullptr, reinterpret_cast<PBYTE>(buffer),
                                            sizeof buffer, &required))
        ids.emplace_back(buffer);
      else
        ids.push_back("error " + std::to_string(GetLastError()));
    }
    // This tells the end of the list from a real failure, and must come before the next API call,
    // which may change the last error.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    return ids;
  }
};

constexpr const char* kUsb = "{36FC9E60-C465-11CF-8056-444553540000}";
constexpr const char* kNet = "{4D36E972-E325-11CE-BFC1-08002BE10318}";

TEST_F(SetupApiTest, ListsTheClassPresentOrNotWithHardwareIdsAsStored) {
  // The class is written in lower case here and in upper case for the others; the listing must
  // match both.
  addDevice("USB\\VID_1\\1", "{36fc9e60-c465-11cf-8056-444553540000}", nullptr,
            winsys::RegistryValue::MultiString({u"usb\\vid_1"}));
  addDevice("USB\\VID_2\\1", kUsb, nullptr, winsys::RegistryValue::MultiString({u"usb\\vid_2"}));
  // No hardware ids at all, and next a single string where a list of strings is needed: both
  // devices are listed, and both reads end in ERROR_INVALID_DATA.
  addDevice("USB\\VID_3\\1", kUsb, nullptr, std::nullopt);
  addDevice("USB\\VID_4\\1", kUsb, nullptr, winsys::RegistryValue::String(u"usb\\vid_4"));
  addDevice("ROOT\\NET\\0000", kNet, nullptr, winsys::RegistryValue::MultiString({u"root\\net"}));
  // Presence is set with a lower-case id for a device added in upper case. The others were never
  // marked, so DIGCF_PRESENT leaves them out.
  winsys::SetDevicePresent("usb\\vid_2\\1", true);
  const std::string invalidData = "error " + std::to_string(ERROR_INVALID_DATA);
  EXPECT_EQ(listed(0), (std::vector<std::string>{"usb\\vid_1", "usb\\vid_2", invalidData, invalidData}));
  EXPECT_EQ(listed(DIGCF_PRESENT), (std::vector<std::string>{"usb\\vid_2"}));
}

TEST_F(SetupApiTest, ASmallBufferIsToldTheSizeItNeeds) {
  addDevice("USB\\VID_1\\1", kUsb, nullptr,
            winsys::RegistryValue::MultiString({u"usb\\vid_1&rev_0100", u"usb\\vid_1"}));
  HDEVINFO set = SetupDiGetClassDevsA(&kUsbClass, nullptr, nullptr, 0);
  SP_DEVINFO_DATA data = DeviceRecord();
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &data));
  BYTE small[8];
  DWORD required = 0, type = 0;
  EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyA(set, &data, SPDRP_HARDWAREID, &type, small, sizeof small, &required));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // The length is given because the text has zeros inside: 18 characters and a zero, 9 and a zero,
  // and the zero that ends the list make 30. The size is in bytes of the ANSI form, not of the
  // UTF-16 data in the registry.
  const std::string expected("usb\\vid_1&rev_0100\0usb\\vid_1\0\0", 30);
  EXPECT_EQ(required, expected.size());
  std::vector<BYTE> buffer(required);
  // The size from the failed call is exactly enough, and the pointer for the required size may be
  // null.
  ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyA(set, &data, SPDRP_HARDWAREID, &type, buffer.data(), required, nullptr));
  EXPECT_EQ(type, REG_MULTI_SZ);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), expected);
  SetupDiDestroyDeviceInfoList(set);
}

TEST_F(SetupApiTest, RemovalTakesTheInstanceAndItsDriverKeyAndOnlyThem) {
  const auto ids = winsys::RegistryValue::MultiString({u"usb\\vid_1"});
  addDevice("USB\\VID_1\\1", kUsb, "{36FC9E60-C465-11CF-8056-444553540000}\\0000", ids);
  // Deleting the key this value names would also take 0001, the driver key of a device that stays.
  addDevice("USB\\VID_1\\2", kUsb, "{36FC9E60-C465-11CF-8056-444553540000}", ids);  // names the whole class
  addDevice("USB\\VID_2\\1", kUsb, "{36FC9E60-C465-11CF-8056-444553540000}\\0001", ids);
  HDEVINFO set = SetupDiGetClassDevsA(&kUsbClass, nullptr, nullptr, 0);
  SP_DEVINFO_DATA data = DeviceRecord();
  // Removing the first device does not move the others up: index 1 is still the second one.
  // Otherwise this loop would remove the device under VID_2, which must stay.
  for (DWORD i = 0; i < 2; ++i) {
    ASSERT_TRUE(SetupDiEnumDeviceInfo(set, i, &data));
    EXPECT_TRUE(SetupDiCallClassInstaller(DIF_REMOVE, set, &data));
  }
  // The record still describes the second device, which the loop has just removed.
  EXPECT_FALSE(SetupDiCallClassInstaller(DIF_REMOVE, set, &data));
  EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_DEVINST);
  SetupDiDestroyDeviceInfoList(set);
  // With its last instance gone, the parent key of the two instances is gone as well.
  EXPECT_FALSE(registry().keyExists(std::string(kEnum) + "USB\\VID_1"));
  EXPECT_FALSE(registry().keyExists(std::string(kClass) + kUsb + "\\0000"));
  EXPECT_TRUE(registry().keyExists(std::string(kClass) + kUsb + "\\0001"));
  EXPECT_TRUE(registry().keyExists(std::string(kEnum) + "USB\\VID_2\\1"));
}

TEST_F(SetupApiTest, InjectedFailuresAndBadArgumentsFailWithTheirCodes) {
  addDevice("USB\\VID_1\\1", kUsb, nullptr, winsys::RegistryValue::MultiString({u"usb\\vid_1"}));
  EXPECT_EQ(SetupDiGetClassDevsA(&kUsbClass, nullptr, nullptr, 0x10), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
  // The injected failure stays until it is set back to 0 below. The same removal then succeeds, so
  // the failed call had left the device in place.
  winsys::FailSetupApiCall("SetupDiCallClassInstaller", ERROR_ACCESS_DENIED);
  HDEVINFO set = SetupDiGetClassDevsA(&kUsbClass, nullptr, nullptr, 0);
  SP_DEVINFO_DATA data = DeviceRecord();
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &data));
  EXPECT_FALSE(SetupDiCallClassInstaller(DIF_REMOVE, set, &data));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  winsys::FailSetupApiCall("SetupDiCallClassInstaller", 0);
  SP_DEVINFO_DATA wrongSize = DeviceRecord(sizeof data + 1);
  EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &wrongSize));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
  EXPECT_TRUE(SetupDiCallClassInstaller(DIF_REMOVE, set, &data));
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
  // The first call ended the set, so its handle is no longer accepted.
  EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
}

}  // namespace
