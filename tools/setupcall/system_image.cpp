/*
 * Creates, changes and describes the Windows installation that setupcall works on.
 * WriteFreshSettings makes the folders and machine.ini directly on the host; once the machine is
 * loaded from that file, FillFreshSystem adds registry keys and driver files through the emulated
 * Windows calls and installs adapters and protocol with nicsetup's exports. PlugCable and
 * UnplugCable switch the presence of one USB device. Snapshot turns the state into text lines that
 * can be compared before and after a call.
 */
#include "system_image.h"

#include <cstdio>
#include <fstream>

#include "nicsetup/nicsetup.h"
#include "win32/files.h"
#include "win32/sync.h"
#include "winsys/launcher.h"
#include "winsys/machine_registry.h"
#include "winsys/setupapi.h"
#include "winsys/shutdown.h"
#include "winsys/utf16.h"

namespace setupcall {
namespace fs = std::filesystem;
namespace {

// Both prefixes end in a backslash, so a key name is appended directly.
constexpr const char* kEnum = "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\";
constexpr const char* kClass = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\";

// The machine's own adapters and protocol, as its Windows came with them.
constexpr const char* kAdapterInf = R"inf([Version]
Signature = "$Windows NT$"
Class = Net
ClassGUID = {4D36E972-E325-11CE-BFC1-08002BE10318}
Provider = "Machine maker"
[Manufacturer]
"Machine maker" = Models, NTamd64
[Models.NTamd64]
"Onboard Ethernet 1" = Nic.Install, pci\ven_8086&dev_100e
"Onboard Ethernet 2" = Nic.Install, pci\ven_8086&dev_100f
[Nic.Install.NTamd64]
Characteristics = 0x84
[Nic.Install.NTamd64.Services]
AddService = e1000, 2
)inf";

// The ID ms_tcpip must stay the same as the one FillFreshSystem installs.
constexpr const char* kProtocolInf = R"inf([Version]
Signature = "$Windows NT$"
Class = NetTrans
ClassGUID = {4D36E975-E325-11CE-BFC1-08002BE10318}
Provider = "Windows"
[Manufacturer]
"Windows" = Models
[Models]
"Internet Protocol (TCP/IP)" = Tcpip, ms_tcpip
[Tcpip]
Characteristics = 0xA0
)inf";

// The port is the last part of the instance, so the cable in port 2 is another device than in port
// 1: the ID then ends in "&2".
std::string CableInstance(int port) { return "USB\\VID_3D91&PID_0C47\\5&0&0&" + std::to_string(port); }

// Takes a path as the emulated Windows sees it and replaces an existing file. If the file cannot
// be opened, it returns without a report.
void WriteText(const std::string& windowsPath, const std::string& text) {
  const HANDLE file = CreateFileA(windowsPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

// Tries the readable forms first: a text as it is, a list as "[a | b]", a DWORD in decimal. Other
// data are shown byte by byte, so 01 AB becomes "hex:01AB".
std::string Describe(const winsys::RegistryValue& value) {
  if (auto text = value.asString()) return winsys::Utf16ToUtf8(*text);
  if (auto items = value.asMultiString()) {
    std::string joined;
    for (const auto& item : *items) joined += (joined.empty() ? "" : " | ") + winsys::Utf16ToUtf8(item);
    return "[" + joined + "]";
  }
  if (auto number = value.asDword()) return std::to_string(*number);
  std::string hex = "hex:";
  for (auto byte : value.data) {
    char two[4];
    std::snprintf(two, sizeof two, "%02X", byte);
    hex += two;
  }
  return hex;
}

// Walks depth first, a key's values before its subkeys. A key or list the registry does not return
// counts as empty.
void RegistryLines(const winsys::RegistryStore& registry, const std::string& key, std::vector<std::string>& lines) {
  for (const auto& name : registry.valueNames(key).value_or(std::vector<std::string>{}))
    if (auto value = registry.value(key, name))
      lines.push_back("registry " + key + " : " + (name.empty() ? "(default)" : name) + " = " + Describe(*value));
  auto subkeys = registry.subkeyNames(key).value_or(std::vector<std::string>{});
  // A key with neither values nor subkeys gets a line of its own; otherwise creating or deleting
  // it would not show in a comparison.
  if (subkeys.empty() && registry.valueNames(key).value_or(std::vector<std::string>{}).empty())
    lines.push_back("registry " + key);
  for (const auto& sub : subkeys) RegistryLines(registry, key + "\\" + sub, lines);
}

}  // namespace

fs::path SettingsFile(const fs::path& system) { return system / "machine.ini"; }

void WriteFreshSettings(const fs::path& system) {
  // The paths go into machine.ini, so they are made absolute to hold when setupcall is later
  // started from another folder.
  const fs::path absolute = fs::absolute(system).lexically_normal();
  for (const char* folder : {"C/WINDOWS/inf", "C/WINDOWS/system32", "C/WINDOWS/SYSTEM", "C/WINDOWS/TEMP", "data"})
    fs::create_directories(absolute / folder);
  // The temporary stream closes at the end of the statement, so the file is complete when the
  // caller loads it.
  std::ofstream(SettingsFile(absolute)) << "[machine]\nname=SETUP\nclock_scale=1\nplatform_id=2\n"
                                        << "[drives]\nC=" << (absolute / "C").string() << "\n"
                                        << "[folders]\nwindows=C:\\WINDOWS\nsystem=C:\\WINDOWS\\SYSTEM\n"
                                        << "temp=C:\\WINDOWS\\TEMP\ncurrent=C:\\\n"
                                        << "[data]\nfolder=" << (absolute / "data").string() << "\n";
}

// Needs the machine to be the process default already, since the registry and the C: paths are
// reached through it.
void FillFreshSystem() {
  auto& registry = winsys::MachineRegistry();
  for (const auto& [name, guid] : winsys::StandardSetupClasses()) {
    registry.createKey(kClass + guid);
    registry.setValue(kClass + guid, "Class", winsys::RegistryValue::String(winsys::Utf8ToUtf16(name)));
  }
  registry.createKey("HKLM\\SOFTWARE");
  for (const char* bus : {"Root", "USB"}) registry.createKey(kEnum + std::string(bus));
  // The driver descriptions are written before the installs below, whose IDs are the ones listed
  // in these two texts.
  WriteText("C:\\WINDOWS\\inf\\machnic.inf", kAdapterInf);
  WriteText("C:\\WINDOWS\\inf\\nettcpip.inf", kProtocolInf);
  WriteText("C:\\WINDOWS\\SYSTEM\\setupres.dll", "dialog resources: NETSELECT_DIALOG, RESTART_DIALOG\n");
  HrInstallNetAdapter("pci\\ven_8086&dev_100e");
  HrInstallNetAdapter("pci\\ven_8086&dev_100f");
  HrInstallNetComponent("ms_tcpip", 1);
}

void PlugCable(int port) {
  const std::string instance = CableInstance(port);
  auto& registry = winsys::MachineRegistry();
  registry.createKey(kEnum + instance);
  // The IDs run from the exact one, with its revision, to the general one, the order Windows uses
  // for matching drivers.
  registry.setValue(kEnum + instance, "HardwareID",
                    winsys::RegistryValue::MultiString({u"USB\\VID_3D91&PID_0C47&REV_0200", u"USB\\VID_3D91&PID_0C47"}));
  // Comes last, so the device has its IDs by the time it is present.
  winsys::SetDevicePresent(instance, true);
}

// Takes back the presence only; the key and IDs written by PlugCable are not deleted here.
void UnplugCable(int port) { winsys::SetDevicePresent(CableInstance(port), false); }

std::vector<std::string> Snapshot(const fs::path& system) {
  std::vector<std::string> lines;
  RegistryLines(winsys::MachineRegistry(), "HKLM", lines);
  const fs::path drive = fs::absolute(system) / "C";
  // With an error code the walk does not throw: if the drive folder cannot be opened, there are
  // simply no file lines.
  std::error_code error;
  for (fs::recursive_directory_iterator it(drive, fs::directory_options::none, error), end; !error && it != end;
       it.increment(error)) {
    const std::string windowsPath = "C:\\" + fs::relative(it->path(), drive, error).string();
    std::string line = "file " + windowsPath;
    // Host separators become backslashes, so WINDOWS/inf/a.inf is listed as C:\WINDOWS\inf\a.inf.
    for (auto& c : line)
      if (c == '/') c = '\\';
    // Links are tested first because is_directory follows them and would report a link to a folder
    // as a folder.
    if (it->is_symlink(error)) line += " (link)";
    else if (it->is_directory(error)) line += "\\";
    else line += " (" + std::to_string(it->file_size(error)) + " bytes)";
    lines.push_back(line);
  }
  // If the file does not exist, the first getline fails and no device is listed.
  std::ifstream present(fs::absolute(system) / "data" / "devices-present.txt");
  for (std::string id; std::getline(present, id);) lines.push_back("present " + id);
  for (const auto& request : winsys::RestartRequests()) lines.push_back("restart " + request);
  for (const auto& program : winsys::StartedPrograms()) lines.push_back("started " + program);
  return lines;
}

}  // namespace setupcall
