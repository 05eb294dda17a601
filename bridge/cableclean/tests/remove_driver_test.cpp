// The remover on whole machines: a snapshot of the registry and the Windows folder before and after
// a run shows exactly what went.
#include <gtest/gtest.h>

#include "cableclean/CablecleanApp.h"
#include "cableclean_machine.h"
#include "driver_files.h"
#include "winsys/setupapi.h"
#include "winsys/winreg.h"

namespace {

using cableclean::testing::CablePc;

const std::string kClass9x = "System\\CurrentControlSet\\Services\\Class\\USB\\";
const std::string kEnumNT = "System\\CurrentControlSet\\Enum\\";
const std::string kClassNT = "System\\CurrentControlSet\\Control\\Class\\";
const std::string kUsbGuid = "{36FC9E60-C465-11CF-8056-444553540000}";
// The joined paths may differ in case from the ones in the remover, as registry key names ignore
// case.
const std::string kOurDevice = "USB\\Vid_2b7c&Pid_0000\\";

// The keys and files `before` holds and `after` lost; fails the test if the run added anything.
std::set<std::string> LostKeysAndFiles(const std::set<std::string>& before, const std::set<std::string>& after) {
  // With the arguments swapped, Lost gives what the run added. A changed value counts as well,
  // because its line contains its data.
  EXPECT_TRUE(cableclean::testing::Lost(after, before).empty());
  std::set<std::string> lost;
  // Value lines are dropped, so the expected sets need to name only keys and files.
  for (const auto& line : cableclean::testing::Lost(before, after))
    if (line.rfind("key ", 0) == 0 || line.rfind("file ", 0) == 0) lost.insert(line);
  return lost;
}

// Removes twice with one object: InitInstance runs the first pass and the direct call the second.
// The result is that of the second pass, which meets a machine already cleaned, so 1 also shows
// that a repeated run succeeds.
int RunRemover() {
  CCablecleanApp app;
  EXPECT_FALSE(app.InitInstance());
  return app.RemoveDriver();
}

// Keys and files that are not the cable's, on either family.
void AddUnrelated(CablePc& pc) {
  pc.string("Enum\\USB\\VID_1234&PID_0001\\1", "HardwareID", "usb\\vid_1234");
  pc.string(kClass9x + "0009", "NTMPDriver", "usbhub.sys");
  pc.string(kEnumNT + "USB\\VID_1234&PID_0001\\1", "ClassGUID", kUsbGuid);
  pc.value(kEnumNT + "USB\\VID_1234&PID_0001\\1", "HardwareID", winsys::RegistryValue::MultiString({u"usb\\vid_1234"}));
  pc.file("system32\\drivers\\other.sys");
  // Names the driver in its text but lacks the oem*.inf form, so only the check of the name
  // protects it.
  pc.file("inf\\usb.inf", "[Files]\nkvrmx.sys\n");
}

// The unrelated entries sit where the remover looks, under the same class key and with the same
// class GUID, so both walks visit them and must pass over them.
TEST(Cableclean, AMachineWithoutTheCableChangesNothingOnEitherFamilyAndOnAnyRun) {
  for (DWORD platform : {VER_PLATFORM_WIN32_WINDOWS, VER_PLATFORM_WIN32_NT}) {
    SCOPED_TRACE(platform);
    CablePc pc(platform);
    AddUnrelated(pc);
    const auto before = pc.snapshot();
    RunRemover();
    EXPECT_EQ(pc.snapshot(), before);
    RunRemover();
    EXPECT_EQ(pc.snapshot(), before);
  }
}

// Everything of the cable on both families at once.
void AddCable(CablePc& pc) {
  pc.key("Enum\\USB\\VID_2B7C&PID_0000\\5&1");
  pc.string(kEnumNT + kOurDevice + "5&1", "ClassGUID", kUsbGuid);
  pc.value(kEnumNT + kOurDevice + "5&1", "HardwareID", winsys::RegistryValue::MultiString({u"usb\\vid_2b7c&pid_0000"}));
  // Links the device to class key 0003, whose "InfPath" leads to oem4.inf; FindInfName follows
  // this chain.
  pc.string(kEnumNT + kOurDevice + "5&1", "Driver", kUsbGuid + "\\0003");
  pc.string(kClassNT + kUsbGuid + "\\0003", "InfPath", "oem4.inf");
  pc.string(kClass9x + "0000", "NTMPDriver", "kvrmx.sys");
  pc.file("inf\\other\\velmontkvrmx.inf");
  pc.file("inf\\oem4.inf", "[Files]\nkvrmx.sys\n");
  pc.file("system32\\drivers\\kvrmx.sys");
}

// Platform ids 0 and 3 lie on either side of the two known ones, 1 and 2. The cable's entries for
// both families are there, so taking either procedure by mistake would show in the snapshot.
TEST(Cableclean, AFamilyOtherThanTheTwoKnownOnesDoesNothing) {
  for (DWORD platform : {0u, 3u}) {
    SCOPED_TRACE(platform);
    CablePc pc(platform);
    AddCable(pc);
    const auto before = pc.snapshot();
    EXPECT_EQ(RunRemover(), 0);
    EXPECT_EQ(pc.snapshot(), before);
  }
}

TEST(Cableclean, OlderFamilyRemovesTheDeviceKeyTheDriversClassKeysAndFilesOnly) {
  CablePc pc(VER_PLATFORM_WIN32_WINDOWS);
  AddUnrelated(pc);
  // A key two levels below the device key, to show that the whole tree goes.
  pc.key("Enum\\USB\\VID_2B7C&PID_0000\\5&1\\Device Parameters");
  struct Instance {
    const char* key;
    winsys::RegistryValue driver;
    bool removed;
  };
  auto text = [](const char16_t* value) { return winsys::RegistryValue::String(value); };
  // 300 letters and the 10 characters of "\kvrmx.sys" make 310, more than the 255 the remover
  // reads. The value ends in the driver's name, yet its key stays because the read fails.
  const std::string longPath = std::string(300, 'a') + "\\kvrmx.sys";
  // A key goes only when the last part of its path equals the driver's name. 0002 and 0003 merely
  // contain that name, and 0004 has the right bytes in a value of the wrong type.
  const Instance instances[] = {
      {"0000", text(u"kvrmx.sys"), true},  // two in a row: the second moves up into the first's index
      {"0001", text(u"C:\\WINDOWS\\System32\\DRIVERS\\KvRmX.SyS"), true},
      {"0002", text(u"xkvrmx.sys"), false},
      {"0003", text(u"C:\\x\\kvrmx.sys.old"), false},
      {"0004", winsys::RegistryValue::Binary({'k', 'v', 'r', 'm', 'x', '.', 's', 'y', 's', 0}), false},
      {"0005", winsys::RegistryValue::String(winsys::Utf8ToUtf16(longPath)), false},  // does not fit
      {"0006", winsys::RegistryValue::String(u"kvrmx.sys", REG_EXPAND_SZ), true},
      {"0007", winsys::RegistryValue{REG_SZ, {'k', 0, 'v', 0, 'r', 0, 'm', 0, 'x', 0, '.', 0, 's', 0, 'y', 0, 's', 0}},
       true},  // unterminated
  };
  for (const auto& instance : instances) pc.value(kClass9x + instance.key, "NTMPDriver", instance.driver);
  // Reading the missing value fails, so this key stays but still costs a pause. With 0000 to 0007
  // and the unrelated 0009 it makes the ten class keys of the time check below.
  pc.key(kClass9x + "0008");  // no value at all
  pc.file("inf\\other\\velmontkvrmx.inf");
  pc.file("system32\\drivers\\kvrmx.sys");

  const auto before = pc.snapshot();
  const auto programStart = pc.machine().clock().elapsedMs();
  EXPECT_EQ(RunRemover(), 1);
  // The first key goes by its fixed path and takes the two below it along. Files are listed with
  // forward slashes, as the snapshot takes them from host paths.
  std::set<std::string> expected{"key HKLM\\Enum\\USB\\VID_2B7C&PID_0000",
                                 "key HKLM\\Enum\\USB\\VID_2B7C&PID_0000\\5&1",
                                 "key HKLM\\Enum\\USB\\VID_2B7C&PID_0000\\5&1\\Device Parameters",
                                 "file WINDOWS/inf/other/velmontkvrmx.inf", "file WINDOWS/system32/drivers/kvrmx.sys"};
  for (const auto& instance : instances)
    if (instance.removed) expected.insert("key HKLM\\" + kClass9x + instance.key);
  EXPECT_EQ(LostKeysAndFiles(before, pc.snapshot()), expected);
  // One 300 ms pause before the walk and one per class key, on the machine's clock.
  EXPECT_GE(pc.machine().clock().elapsedMs() - programStart, 300u * (1 + 10));
}

// One device of the cable on the NT family, its instance key and driver key.
void AddNtDevice(CablePc& pc, const std::string& instance, winsys::RegistryValue hardwareIds, const std::string& number,
                 const std::string& infPath) {
  // Builds the chain the remover follows: the instance's "Driver" names the class key `number`,
  // and that key's "InfPath" names the INF file.
  const std::string key = kEnumNT + kOurDevice + instance;
  pc.string(key, "ClassGUID", kUsbGuid);
  pc.value(key, "HardwareID", std::move(hardwareIds));
  pc.string(key, "Driver", kUsbGuid + "\\" + number);
  pc.string(kClassNT + kUsbGuid + "\\" + number, "InfPath", infPath);
}

TEST(Cableclean, NtFamilyRemovesEveryDeviceOfTheCablePresentOrNotAndItsFiles) {
  CablePc pc(VER_PLATFORM_WIN32_NT);
  AddUnrelated(pc);
  // Our id twice, not present: removed once, and the walk goes on to the next device.
  AddNtDevice(pc, "5&0", winsys::RegistryValue::MultiString({u"usb\\vid_2b7c&pid_0000", u"USB\\VID_2B7C&PID_0000"}),
              "0003", "oem4.inf");
  // The revision-qualified id first, then the plain one: removed once.
  AddNtDevice(pc, "5&1",
              winsys::RegistryValue::MultiString({u"USB\\Vid_2b7c&Pid_0000&Rev_0100", u"USB\\Vid_2b7c&Pid_0000"}),
              "0004", "oem9.inf");
  // Only this device is present; 5&0 is not, so a walk over present devices alone would leave it
  // behind.
  winsys::SetDevicePresent(kOurDevice + "5&1", true);
  // Before ours in the walk: a device with a hardware-id list over 260 bytes, one without any.
  std::vector<std::u16string> many(20, u"usb\\vid_0000&pid_0000&mi_00");
  // Each id has 27 characters and a terminator, so 20 of them take 560 bytes and the list's end
  // one more. That exceeds the first buffer of 260 and forces the second read.
  pc.string(kEnumNT + "USB\\VID_0000&PID_0000\\1", "ClassGUID", kUsbGuid);
  pc.value(kEnumNT + "USB\\VID_0000&PID_0000\\1", "HardwareID", winsys::RegistryValue::MultiString(many));
  // Has no "HardwareID" at all, so reading the property fails and the walk must go on to the
  // cable's devices behind it.
  pc.string(kEnumNT + "USB\\VID_0001&PID_0000\\1", "ClassGUID", kUsbGuid);
  pc.file("inf\\oem4.inf", "; the cable\n[SourceDisksFiles]\nkvrmx.sys = 1\n");
  pc.file("inf\\oem9.inf", "[SourceDisksFiles]\nkvrmx.sys = 1\n");
  pc.file("system32\\drivers\\kvrmx.sys");

  const auto before = pc.snapshot();
  EXPECT_EQ(RunRemover(), 1);
  const std::string device = "key HKLM\\" + kEnumNT + "USB\\Vid_2b7c&Pid_0000";
  // The parent key goes too, once both instances are gone. oem9.inf is missing from the set
  // because it stays: FindInfName ends at index 0, which is 5&0 with oem4.inf, and only that one
  // name is kept.
  const std::set<std::string> expected{device, device + "\\5&0", device + "\\5&1",
                                       "key HKLM\\" + kClassNT + kUsbGuid + "\\0003",
                                       "key HKLM\\" + kClassNT + kUsbGuid + "\\0004",
                                       "file WINDOWS/inf/oem4.inf", "file WINDOWS/system32/drivers/kvrmx.sys"};
  EXPECT_EQ(LostKeysAndFiles(before, pc.snapshot()), expected);
}

TEST(Cableclean, NtFamilyDeletesOnlyAStoredInfThatNamesTheDriver) {
  struct Case {
    const char* infPath;   // the value "InfPath"
    const char* file;      // under the Windows folder; nullptr: none
    std::string text;
    bool deleted;
  };
  // The first two are deleted: case does not matter, and a quoted path counts by its last part.
  // The others fail one check each: no field names the driver, the text holds a NUL, the file
  // exceeds the size limit, the name lacks the oem form or contains a path, or the file does not
  // exist. The explicit length 20 keeps the NUL in the binary text, which would otherwise end
  // there.
  const Case cases[] = {
      {"oem4.inf", "inf\\oem4.inf", "[Files]\nKVRMX.SYS,,,2\n", true},
      {"OEM12.INF", "inf\\OEM12.INF", "[Files]\n\"C:\\drv\\kvrmx.sys\"\n", true},
      {"oem4.inf", "inf\\oem4.inf", "[Files]\nnetbulk.sys\n", false},
      {"oem4.inf", "inf\\oem4.inf", "; kvrmx.sys\n[Files]\nxkvrmx.sys\nkvrmx.sys.old\n", false},
      {"oem4.inf", "inf\\oem4.inf", std::string("[Files]\nkvrmx.sys\n\0\1", 20), false},  // binary
      {"oem4.inf", "inf\\oem4.inf", "kvrmx.sys\n" + std::string(cableclean::kMaxInfBytes, ' '), false},
      {"usb.inf", "inf\\usb.inf", "[Files]\nkvrmx.sys\n", false},
      {"..\\x.inf", "x.inf", "[Files]\nkvrmx.sys\n", false},
      {"C:\\x\\oem1.inf", nullptr, "", false},
      {"oem4.inf", nullptr, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.infPath);
    CablePc pc(VER_PLATFORM_WIN32_NT);
    AddNtDevice(pc, "5&0", winsys::RegistryValue::MultiString({u"usb\\vid_2b7c&pid_0000"}), "0000", c.infPath);
    if (c.file) pc.file(c.file, c.text);
    pc.file("system32\\drivers\\kvrmx.sys");
    std::filesystem::create_directories(pc.temp().driveC() / "x");
    // Lies outside the Windows folder and names the driver. The case whose "InfPath" is the full
    // path to it must not reach it.
    std::ofstream(pc.temp().driveC() / "x" / "oem1.inf") << "kvrmx.sys\n";
    RunRemover();
    // Cases without a file have nothing to compare; for them the checks below are what counts.
    if (c.file) {
      EXPECT_EQ(!pc.exists(c.file), c.deleted);
    }
    EXPECT_TRUE(std::filesystem::exists(pc.temp().driveC() / "x" / "oem1.inf"));
    // The driver file goes in each case, whatever happened to the INF.
    EXPECT_FALSE(pc.exists("system32\\drivers\\kvrmx.sys"));
  }
}

TEST(Cableclean, NtFamilyPassesOverDamagedEntriesWithoutReadingPastThem) {
  struct Case {
    const char* what;
    const char* valueName;  // of the instance key
    winsys::RegistryValue value;
    bool deviceRemoved;
    bool infDeleted;
  };
  auto text = [](const std::string& value) { return winsys::RegistryValue::String(winsys::Utf8ToUtf16(value)); };
  // In the first three the chain to the INF name breaks, so the INF stays, while the device still
  // goes because it is matched by hardware id alone. The unterminated list must match without a
  // read past its end. In the last the ids have the wrong type, so the device stays, but the INF
  // is found through "Driver" and goes.
  const Case cases[] = {
      {"Driver not a string", "Driver", winsys::RegistryValue::Dword(3), true, false},
      {"Driver names no class key", "Driver", text(kUsbGuid + "\\0099"), true, false},
      {"Driver too long", "Driver", text(std::string(300, 'x')), true, false},
      {"list without its terminators", "HardwareID",
       winsys::RegistryValue{REG_MULTI_SZ, std::vector<std::uint8_t>{'u', 0, 's', 0, 'b', 0, '\\', 0, 'v', 0, 'i', 0,
                                                                     'd', 0, '_', 0, '2', 0, 'b', 0, '7', 0, 'c', 0,
                                                                     '&', 0, 'p', 0, 'i', 0, 'd', 0, '_', 0, '0', 0,
                                                                     '0', 0, '0', 0, '0', 0}},
       true, true},
      {"hardware ids not a list", "HardwareID", text("usb\\vid_2b7c&pid_0000"), false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CablePc pc(VER_PLATFORM_WIN32_NT);
    AddNtDevice(pc, "5&0", winsys::RegistryValue::MultiString({u"usb\\vid_2b7c&pid_0000"}), "0000", "oem4.inf");
    // Overwrites one value of an otherwise intact device, so the outcome depends on that damage
    // alone.
    pc.value(kEnumNT + kOurDevice + "5&0", c.valueName, c.value);
    pc.file("inf\\oem4.inf", "kvrmx.sys\n");
    RunRemover();
    EXPECT_EQ(!pc.registry().keyExists("HKLM\\" + kEnumNT + kOurDevice + "5&0"), c.deviceRemoved);
    EXPECT_EQ(!pc.exists("inf\\oem4.inf"), c.infDeleted);
  }
}

TEST(Cableclean, AFailingDeviceCallEndsTheDeviceWalkButNotTheFileRemoval) {
  const struct {
    const char* function;
    // The value RemoveDevices must return. It is 1 for SetupDiDestroyDeviceInfoList, whose result
    // is ignored because the walk is already complete.
    int result;
  } cases[] = {{"SetupDiGetClassDevsA", 0}, {"SetupDiCallClassInstaller", 0},
               {"SetupDiGetDeviceRegistryPropertyA", 0}, {"SetupDiDestroyDeviceInfoList", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    // The failing step is tried alone for its result, then within the whole procedure, each time
    // on a fresh machine.
    for (bool wholeRun : {false, true}) {
      CablePc pc(VER_PLATFORM_WIN32_NT);
      AddNtDevice(pc, "5&0", winsys::RegistryValue::MultiString({u"usb\\vid_2b7c&pid_0000"}), "0000", "oem4.inf");
      pc.file("inf\\oem4.inf", "kvrmx.sys\n");
      pc.file("system32\\drivers\\kvrmx.sys");
      // Access denied is neither of the two errors the property read recovers from, so there it
      // ends the walk.
      winsys::FailSetupApiCall(c.function, ERROR_ACCESS_DENIED);
      CCablecleanApp app;
      if (!wholeRun) {
        EXPECT_EQ(app.RemoveDevices(), c.result);
        continue;
      }
      EXPECT_EQ(app.RemoveDriverNT(), 1);
      // The INF name was read before the device walk, so the failure does not stop the file from
      // being found and deleted.
      EXPECT_FALSE(pc.exists("inf\\oem4.inf"));
      EXPECT_FALSE(pc.exists("system32\\drivers\\kvrmx.sys"));
    }
  }
}

}  // namespace
