// The co-installer as the device installer reaches it by its INF name, and called directly: what it
// answers for each install function, what it stages from a driver package, and the detector it starts.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "../../NetSetup/tests/device_fixture.h"
#include "win32/files.h"
#include "winsys/launcher.h"
#include "winsys/setupapi.h"

namespace {

using namespace nicsetup::testing;

// Each odd entry tests one rule of the staging. The NTamd64 section is the one installed, so
// plain.sys from the undecorated section must stay out, as must x.sys under another key. The
// second NVCopyINF line shows that the search goes on past the first match. Its fields are a file
// the package lacks, two names with a folder part and an empty one; c.sys at the end shows that
// none of them stops the loop.
constexpr const char* kPackageInf = R"([Version]
Class = USB
ClassGUID = {36FC9E60-C465-11CF-8056-444553540000}
[Manufacturer]
Maker = Models, NTamd64
[Models.NTamd64]
"Cable" = Cable.Install, USB\VID_3D91&PID_0C47%MoreIds%
[Cable.Install]
NVCopyINF = plain.sys
[Cable.Install.NTamd64]
NVCopyINF = a.sys, b.dll
Other = x.sys
NVCopyINF = missing.sys, ..\escape.sys, C:\abs.sys, , c.sys
[Cable.Install.NTamd64.Services]
AddService = nvkusb, 2
[Cable.Install.NTamd64.CoInstallers]
AddReg = Cable.CoInstallers.Reg
[Cable.CoInstallers.Reg]
HKR,,CoInstallers32,0x00010000,"nvcoinst.dll,NVCoInstaller"
[Halvern]
USB\VID_3D91&PID_0C47
)";

constexpr const char* kStaging = "C:\\WINDOWS\\temp\\norvalis\\";
const std::vector<std::string> kPackageFiles = {"one.cat", "two.cat", "a.sys", "b.dll", "c.sys", "plain.sys", "x.sys"};
// The catalogues are found by the *.cat search, the other three through the INF; plain.sys and
// x.sys are in the package but not here.
const std::set<std::string> kStaged = {"one.cat", "two.cat", "a.sys", "b.dll", "c.sys"};

using CoInstaller = DWORD (*)(DI_FUNCTION, HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA);

class CoInstallerTest : public SetupMachineTest {
 protected:
  // The prompt is set outside the fixture, so it is cleared here even when an ASSERT ends the test
  // early.
  ~CoInstallerTest() override { winsys::SetOemFolderPrompt(nullptr); }

  // The package in `folder`: its INF (with extra ids after the cable's), the files it names, a
  // catalogue-named folder, and a file beside the folder that a field tries to reach.
  void writePackage(const std::string& folder, const std::string& moreIds = "") {
    // The placeholder, 9 characters long, is replaced in a copy. Extra ids must start with a
    // comma, as they directly follow the cable's id.
    std::string inf = kPackageInf;
    inf.replace(inf.find("%MoreIds%"), 9, moreIds);
    write(folder + "\\nvkusb.inf", inf);
    for (const auto& name : kPackageFiles) write(folder + "\\" + name, "contents of " + name);
    // A folder that matches *.cat, which the co-installer has to skip by its attributes.
    std::filesystem::create_directories(pc.hostPath(folder + "\\dir.cat"));
    write(folder + "\\..\\escape.sys", "outside");
  }
  void makeStaging() { std::filesystem::create_directories(pc.hostPath(kStaging)); }
  // Registers the cable as a present device, with its more specific hardware id first, so that a
  // driver update finds something to install on.
  void plug() {
    addDevice("USB\\VID_3D91&PID_0C47\\5&0&0&1", kUsbGuid, "",
              {u"USB\\VID_3D91&PID_0C47&REV_0200", u"USB\\VID_3D91&PID_0C47"}, true);
  }
  // The error_code overloads make a missing staging folder read as an empty set instead of
  // throwing. The detector is left out because the tests put it there, not the co-installer.
  std::set<std::string> staged() {
    std::set<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(pc.hostPath(kStaging), error), end; !error && it != end;
         it.increment(error))
      names.insert(it->path().filename().string());
    names.erase("nvdetect.exe");
    return names;
  }
  std::string read(const std::string& windowsPath) {
    std::ifstream in(pc.hostPath(windowsPath), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};

// The INF names the entry point as "nvcoinst.dll,NVCoInstaller", so the library must export
// exactly that unmangled name.
TEST_F(CoInstallerTest, TheLibraryExportsItsEntry) {
  void* library = dlopen(NVCOINST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  EXPECT_NE(dlsym(library, "NVCoInstaller"), nullptr);
  dlclose(library);
}

// The whole path: the update installs the driver, reaches the co-installer through CoInstallers32,
// calls it again after the install for the staging, and lets the finished wizard start the
// detector.
TEST_F(CoInstallerTest, TheDriverUpdateStagesThePackageAndStartsTheDetector) {
  writePackage("C:\\Pkg");
  makeStaging();
  write(std::string(kStaging) + "nvdetect.exe", "detector");
  write(std::string(kStaging) + "a.sys", "stale");
  write(std::string(kStaging) + "one.cat", "stale");
  // CopyFileA cannot overwrite a read-only file, so these two get new contents only if the
  // attribute is cleared first.
  for (const char* name : {"a.sys", "one.cat"})
    ASSERT_TRUE(SetFileAttributesA((std::string(kStaging) + name).c_str(), FILE_ATTRIBUTE_READONLY));
  plug();
  ASSERT_TRUE(UpdateDriverForPlugAndPlayDevicesW(nullptr, u"USB\\VID_3D91&PID_0C47", u"C:\\Pkg\\nvkusb.inf",
                                                 INSTALLFLAG_FORCE, nullptr));
  EXPECT_EQ(text(std::string(kEnum) + "USB\\VID_3D91&PID_0C47\\5&0&0&1", "Service"), "nvkusb");
  EXPECT_EQ(staged(), kStaged);
  for (const auto& name : kStaged) EXPECT_EQ(read(kStaging + name), "contents of " + name) << name;
  // The path is quoted, and the 1 after "show" is SW_SHOWNORMAL, which the co-installer passes to
  // WinExec.
  EXPECT_EQ(winsys::StartedPrograms(),
            (std::vector<std::string>{"\"C:\\WINDOWS\\temp\\norvalis\\nvdetect.exe\" show 1"}));
}

TEST_F(CoInstallerTest, EachInstallFunctionGetsItsAnswer) {
  writePackage("C:\\Pkg");
  plug();
  void* library = dlopen(NVCOINST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto entry = reinterpret_cast<CoInstaller>(dlsym(library, "NVCoInstaller"));
  // Answers the folder question of SetupDiSelectOEMDrv without a user. The selection that follows
  // is what the co-installer later reads the INF path and section from; with no selected driver it
  // would stage nothing.
  winsys::SetOemFolderPrompt([] { return std::optional<std::string>("C:\\Pkg"); });
  HDEVINFO set = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
  SP_DEVINFO_DATA device{sizeof(SP_DEVINFO_DATA), {}, 0, 0};
  // The plugged cable is the only device expected here, so index 0 is enough.
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &device));
  ASSERT_TRUE(SetupDiSelectOEMDrv(nullptr, set, &device));

  struct Case {
    const char* name;
    DI_FUNCTION function;
    COINSTALLER_CONTEXT_DATA context;
    bool detector;  // nvdetect.exe in the staging folder
    DWORD result;
    bool staged;
    std::size_t started;
  };
  // The context holds the post-processing flag, the install result and private data. Before the
  // install the entry only asks to be called again; a failed install gets its own error back and
  // stages nothing. A detector that cannot be started does not turn the wizard's answer into an
  // error.
  const Case cases[] = {
      {"install, before", DIF_INSTALLDEVICE, {FALSE, 0, nullptr}, true, ERROR_DI_POSTPROCESSING_REQUIRED, false, 0},
      {"install failed", DIF_INSTALLDEVICE, {TRUE, ERROR_ACCESS_DENIED, nullptr}, true, ERROR_ACCESS_DENIED, false, 0},
      {"install done", DIF_INSTALLDEVICE, {TRUE, 0, nullptr}, true, ERROR_SUCCESS, true, 0},
      {"wizard finished", DIF_NEWDEVICEWIZARD_FINISHINSTALL, {FALSE, 0, nullptr}, true, ERROR_SUCCESS, false, 1},
      {"wizard finished, no detector", DIF_NEWDEVICEWIZARD_FINISHINSTALL, {FALSE, 0, nullptr}, false, ERROR_SUCCESS,
       false, 0},
      {"another function", DIF_REMOVE, {TRUE, 0, nullptr}, true, ERROR_SUCCESS, false, 0},
  };
  for (const auto& c : cases) {
    // Staged files and the list of started programs would carry over into the next case, so both
    // are removed; the device set and its selected driver are kept.
    suite::RemoveTree(pc.hostPath("C:\\WINDOWS\\temp\\norvalis"));
    std::filesystem::remove(winsys::MachineRegistryFile().parent_path() / "started-programs.txt");
    makeStaging();
    if (c.detector) write(std::string(kStaging) + "nvdetect.exe", "detector");
    // The entry takes a pointer to a context it may change, so it gets a copy of the constant
    // case.
    COINSTALLER_CONTEXT_DATA context = c.context;
    EXPECT_EQ(entry(c.function, set, &device, &context), c.result) << c.name;
    EXPECT_EQ(staged(), c.staged ? kStaged : std::set<std::string>{}) << c.name;
    EXPECT_EQ(winsys::StartedPrograms().size(), c.started) << c.name;
  }
  SetupDiDestroyDeviceInfoList(set);
  dlclose(library);
}

TEST_F(CoInstallerTest, OnlyTheInfFolderItselfStagesNothing) {
  // The folder is compared as a whole and without regard to case: "INF" equals the system's
  // folder, while the other two only begin with the same letters and must still be staged.
  const std::pair<const char*, bool> cases[] = {
      {"C:\\WINDOWS\\INF", false}, {"C:\\WINDOWS\\information", true}, {"C:\\WINDOWS\\inf-old", true}};
  for (const auto& [folder, stages] : cases) {
    // Each case has its own machine, current until the scope ends, so one case's staged files
    // cannot satisfy the next. The package is written out here because writePackage works on pc.
    suite::TempMachine machine;
    win32::MachineScope scope(machine.machine());
    const std::string inf = std::string(folder) + "\\nvkusb.inf";
    for (const auto& name : kPackageFiles) {
      std::filesystem::create_directories(machine.hostPath(folder));
      std::ofstream(machine.hostPath(std::string(folder) + "\\" + name)) << name;
    }
    std::string text = kPackageInf;
    text.replace(text.find("%MoreIds%"), 9, "");
    std::ofstream(machine.hostPath(inf)) << text;
    std::filesystem::create_directories(machine.hostPath(kStaging));
    auto& registry = winsys::MachineRegistry();
    const std::string key = std::string(kEnum) + "USB\\VID_3D91&PID_0C47\\1";
    registry.createKey(key);
    registry.setValue(key, "HardwareID", winsys::RegistryValue::MultiString({u"USB\\VID_3D91&PID_0C47"}));
    winsys::SetDevicePresent("USB\\VID_3D91&PID_0C47\\1", true);
    const std::u16string wide = winsys::Utf8ToUtf16(inf);
    ASSERT_TRUE(UpdateDriverForPlugAndPlayDevicesW(nullptr, u"USB\\VID_3D91&PID_0C47", wide.c_str(),
                                                   INSTALLFLAG_FORCE, nullptr))
        << folder;
    // One file listed in the INF stands for the whole package.
    EXPECT_EQ(std::filesystem::exists(machine.hostPath(std::string(kStaging) + "a.sys")), stages) << folder;
  }
}

// CopyFileA creates no folders, so each copy fails. The co-installer ignores that and still
// reports success, and with no detector there the wizard's end starts nothing.
TEST_F(CoInstallerTest, WithoutAStagingFolderNothingIsMadeAndTheInstallSucceeds) {
  writePackage("C:\\Pkg");
  plug();
  ASSERT_TRUE(UpdateDriverForPlugAndPlayDevicesW(nullptr, u"USB\\VID_3D91&PID_0C47", u"C:\\Pkg\\nvkusb.inf",
                                                 INSTALLFLAG_FORCE, nullptr));
  EXPECT_FALSE(exists("C:\\WINDOWS\\temp\\norvalis"));
  EXPECT_TRUE(winsys::StartedPrograms().empty());
}

TEST_F(CoInstallerTest, ALongIdListStillGivesTheInfAndSection) {
  std::string moreIds;
  // Forty ids of more than 50 characters each come to over 2,000, far beyond the 512 spare bytes
  // of the co-installer's detail buffer. The call then fails with ERROR_INSUFFICIENT_BUFFER, yet
  // the INF name and section are already filled in and must be used.
  for (int i = 0; i < 40; ++i) moreIds += ", USB\\VID_3D91&PID_0C47&SOME_LONG_COMPATIBLE_ID_NUMBER_" + std::to_string(i);
  writePackage("C:\\Pkg", moreIds);
  makeStaging();
  plug();
  ASSERT_TRUE(UpdateDriverForPlugAndPlayDevicesW(nullptr, u"USB\\VID_3D91&PID_0C47", u"C:\\Pkg\\nvkusb.inf",
                                                 INSTALLFLAG_FORCE, nullptr));
  EXPECT_EQ(staged(), kStaged);
}

TEST_F(CoInstallerTest, ABlankInTheWindowsFolderStillStartsExactlyTheDetector) {
  auto settings = pc.settings();
  settings.windowsDirectory = "C:\\My Windows";
  settings.dataFolder = pc.folder() / "other-data";
  win32::Machine machine(settings);
  win32::MachineScope scope(machine);
  const auto detector = pc.hostPath("C:\\My Windows\\temp\\norvalis\\nvdetect.exe");
  std::filesystem::create_directories(detector.parent_path());
  std::ofstream(detector) << "detector";
  // With an unquoted command line, Windows would try C:\My.exe first, as the path breaks at the
  // blank; this file makes such a mistake visible.
  write("C:\\My.exe", "another program");
  void* library = dlopen(NVCOINST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto entry = reinterpret_cast<CoInstaller>(dlsym(library, "NVCoInstaller"));
  COINSTALLER_CONTEXT_DATA context{FALSE, 0, nullptr};
  // The set and device may be null, since this function uses neither.
  EXPECT_EQ(entry(DIF_NEWDEVICEWIZARD_FINISHINSTALL, nullptr, nullptr, &context), ERROR_SUCCESS);
  EXPECT_EQ(winsys::StartedPrograms(),
            (std::vector<std::string>{"\"C:\\My Windows\\temp\\norvalis\\nvdetect.exe\" show 1"}));
  dlclose(library);
}

}  // namespace
