// Setup classes and the drivers INF files offer a device: the compatible-driver list, the user's
// pick from a folder, the selected driver and its detail record.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "device_tree.h"
#include "win32/files.h"
#include "win32/machine.h"
#include "win32/paths.h"
#include "win32/sync.h"
#include "winsys/machine_registry.h"
#include "winsys/setupapi_inf.h"
#include "winsys/winreg.h"

namespace winsys::detail {
namespace {

struct StandardClass {
  const char* name;
  const char* guid;
};

// The classes every installation has, whether or not their class keys were written.
constexpr StandardClass kStandardClasses[] = {
    {"Net", "{4D36E972-E325-11CE-BFC1-08002BE10318}"},
    {"NetClient", "{4D36E973-E325-11CE-BFC1-08002BE10318}"},
    {"NetService", "{4D36E974-E325-11CE-BFC1-08002BE10318}"},
    {"NetTrans", "{4D36E975-E325-11CE-BFC1-08002BE10318}"},
    {"USB", "{36FC9E60-C465-11CF-8056-444553540000}"},
    {"LegacyDriver", "{8ECC055D-047F-11D1-A537-0000F8753ED1}"},
};

// Supplies the folder for SetupDiSelectOEMDrv. The mutex covers replacing and copying the
// callback, not running it.
struct OemPrompt {
  std::mutex mutex;
  OemFolderPrompt prompt;
};

OemPrompt& Prompt() {
  static OemPrompt prompt;
  return prompt;
}

// The models section a manufacturer line names, decorated for this platform when the INF has it.
std::string ModelsSection(const InfFile& inf, const InfLine& manufacturer) {
  // Field 0 is the base name and later fields are decorations. A decoration counts only when the
  // line lists it and the decorated section exists: "Models, NTamd64" gives "Models.NTamd64" if
  // that section is present, else "Models".
  if (manufacturer.fields.empty()) return {};
  const std::string& base = manufacturer.fields.front();
  for (std::size_t i = 1; i < manufacturer.fields.size(); ++i)
    for (const char* decoration : {"NTamd64", "NT"})
      if (SameText(manufacturer.fields[i], decoration) && inf.section(base + "." + decoration))
        return base + "." + decoration;
  return base;
}

// Goes from the Manufacturer lines to the models sections they name and appends at most one
// candidate for each models line. Entries already in `out` stay, so DriversIn can collect over
// many files and sort afterwards.
void AddCandidates(const std::string& infPath, const InfFile& inf, const DeviceMember& member,
                   const std::vector<std::string>& deviceIds, std::vector<DriverCandidate>& out) {
  const std::string classGuid = inf.value("Version", "ClassGUID");
  // A missing or unreadable ClassGUID counts as the zero GUID, so it does not fit a member that
  // has a class. A member whose Data1 is zero takes an INF of any class.
  if (GuidText(member.classGuid) != GuidText(ParseGuid(classGuid).value_or(GUID{})) &&
      member.classGuid.Data1 != 0)
    return;
  const InfSection* manufacturers = inf.section("Manufacturer");
  if (!manufacturers) return;
  for (const auto& maker : manufacturers->lines) {
    const InfSection* models = inf.section(ModelsSection(inf, maker));
    if (!models) continue;
    for (const auto& line : models->lines) {
      if (line.fields.size() < 2) continue;
      // Ids are tried in the device's order and the first hit ends the loop, so a candidate gets
      // the line's best rank. For device ids A, B, C and a line naming C and B, rank 0 finds
      // nothing and rank 1 matches B; C is not tried.
      for (std::size_t rank = 0; rank < deviceIds.size(); ++rank) {
        auto named = std::find_if(line.fields.begin() + 1, line.fields.end(),
                                  [&](const std::string& id) { return SameText(id, deviceIds[rank]); });
        if (named == line.fields.end()) continue;
        DriverCandidate candidate;
        candidate.infPath = infPath;
        candidate.section = line.fields.front();
        candidate.description = line.key;
        candidate.manufacturer = maker.key;
        candidate.provider = inf.value("Version", "Provider");
        candidate.matchedId = *named;
        candidate.lineIds.assign(line.fields.begin() + 1, line.fields.end());
        candidate.rank = rank;
        out.push_back(std::move(candidate));
        break;
      }
    }
  }
}

// `room` must be at least 1, because room - 1 is unsigned. Longer text is cut to leave place for
// the null: with room 4, "Cable" becomes "Cab".
void CopyText(char* to, std::size_t room, const std::string& text) {
  const std::size_t length = std::min(text.size(), room - 1);
  std::memcpy(to, text.data(), length);
  to[length] = '\0';
}

// Gives a pointer into the member's own driver list, so it must be used before that list is
// rebuilt.
const DriverCandidate* Selected(HDEVINFO set, PSP_DEVINFO_DATA data) {
  std::shared_ptr<DeviceList> list;
  DeviceMember* member = Member(set, data, list);
  if (!member) return nullptr;
  if (!member->selected) return SetLastError(ERROR_NO_DRIVER_SELECTED), nullptr;
  return &member->drivers[*member->selected];
}

}  // namespace

std::string ClassNameOf(const GUID& guid) {
  const std::string text = GuidText(guid);
  // A class key in the registry wins over the standard table. A registry failure is swallowed so
  // that the table can still answer; an unknown class gives an empty string.
  try {
    const std::string name = StringValue(MachineRegistry(), std::string(kClassKey) + "\\" + text, "Class");
    if (!name.empty()) return name;
  } catch (const RegistryError&) {
  }
  for (const auto& known : kStandardClasses)
    if (SameText(known.guid, text)) return known.name;
  return {};
}

std::vector<DriverCandidate> DriversIn(const std::string& folder, const DeviceMember& member) {
  std::vector<DriverCandidate> found;
  auto host = win32::ResolvePath(folder);
  if (!host) return found;
  const auto deviceIds = HardwareIds(member);
  std::error_code error;
  std::vector<std::string> names;
  for (std::filesystem::directory_iterator it(*host, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file(error) || it->is_symlink(error)) continue;
    const std::string name = it->path().filename().string();
    if (name.size() > 4 && SameText(name.substr(name.size() - 4), ".inf")) names.push_back(name);
  }
  // Directory order is unspecified, so names are sorted to make the choice among equal ranks
  // repeatable.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); });
  for (const auto& name : names) {
    const std::string path = win32::JoinPath(folder, name);
    // An INF that cannot be read or parsed is passed over, so it does not hide the drivers of the
    // others.
    if (auto inf = ReadInfFile(path)) AddCandidates(path, *inf, member, deviceIds, found);
  }
  // Stable, so equal ranks keep file order and then line order. If a.inf matches at rank 1 and
  // b.inf at ranks 0 and 1, the result is b (0), a (1), b (1).
  std::stable_sort(found.begin(), found.end(),
                   [](const DriverCandidate& a, const DriverCandidate& b) { return a.rank < b.rank; });
  return found;
}

std::vector<DriverCandidate> DriversFrom(const std::string& infPath, const DeviceMember& member) {
  std::vector<DriverCandidate> found;
  if (auto inf = ReadInfFile(infPath)) AddCandidates(infPath, *inf, member, HardwareIds(member), found);
  std::stable_sort(found.begin(), found.end(),
                   [](const DriverCandidate& a, const DriverCandidate& b) { return a.rank < b.rank; });
  return found;
}

}  // namespace winsys::detail

namespace winsys {

std::vector<std::pair<std::string, std::string>> StandardSetupClasses() {
  std::vector<std::pair<std::string, std::string>> classes;
  for (const auto& known : detail::kStandardClasses) classes.emplace_back(known.name, known.guid);
  return classes;
}

void SetOemFolderPrompt(OemFolderPrompt prompt) {
  auto& holder = detail::Prompt();
  std::lock_guard lock(holder.mutex);
  holder.prompt = std::move(prompt);
}

}  // namespace winsys

using namespace winsys::detail;

extern "C" {

BOOL SetupDiClassGuidsFromNameA(LPCSTR className, GUID* guids, DWORD size, LPDWORD required) {
  if (!className || (!guids && size)) return Fail(ERROR_INVALID_PARAMETER);
  std::vector<GUID> found;
  auto add = [&](const std::string& text) {
    auto guid = ParseGuid(text);
    // A standard class may also have a class key and would be counted twice without this test.
    if (guid && std::none_of(found.begin(), found.end(), [&](const GUID& g) { return GuidText(g) == GuidText(*guid); }))
      found.push_back(*guid);
  };
  try {
    auto& registry = winsys::MachineRegistry();
    for (const auto& key : registry.subkeyNames(kClassKey).value_or(std::vector<std::string>{}))
      if (SameText(StringValue(registry, std::string(kClassKey) + "\\" + key, "Class"), className)) add(key);
  } catch (const winsys::RegistryError&) {
  }
  for (const auto& known : kStandardClasses)
    if (SameText(known.name, className)) add(known.guid);
  // Set before the size test so that a caller can ask for the count first: with size 0 and one
  // match, `required` becomes 1 and the call fails with ERROR_INSUFFICIENT_BUFFER. An unknown name
  // succeeds with a count of 0.
  if (required) *required = static_cast<DWORD>(found.size());
  if (found.size() > size) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::copy(found.begin(), found.end(), guids);
  return TRUE;
}

BOOL SetupDiBuildDriverInfoList(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD type) {
  if (Injected("SetupDiBuildDriverInfoList")) return FALSE;
  std::shared_ptr<DeviceList> list;
  DeviceMember* member = Member(set, data, list);
  if (!member) return FALSE;
  if (type != SPDIT_COMPATDRIVER) return Fail(ERROR_INVALID_PARAMETER);
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, sizeof windows);
  try {
    // DriversIn finishes before the assignment, so a registry failure leaves the old list and its
    // selection intact.
    member->drivers = DriversIn(win32::JoinPath(windows, "inf"), *member);
  } catch (const winsys::RegistryError&) {
    return Fail(ERROR_REGISTRY_IO_FAILED);
  }
  // The selection is an index into the list just replaced, so keeping it could point past the end.
  // An empty list still counts as success here.
  member->selected.reset();
  return TRUE;
}

BOOL SetupDiSelectOEMDrv(HWND, HDEVINFO set, PSP_DEVINFO_DATA data) {
  if (Injected("SetupDiSelectOEMDrv")) return FALSE;
  std::shared_ptr<DeviceList> list;
  DeviceMember* member = Member(set, data, list);
  if (!member) return FALSE;
  winsys::OemFolderPrompt prompt;
  {
    auto& holder = Prompt();
    std::lock_guard lock(holder.mutex);
    // Copied so that the prompt runs without the lock: it may take long, or call
    // SetOemFolderPrompt, which locks the same mutex.
    prompt = holder.prompt;
  }
  auto folder = prompt ? prompt() : std::nullopt;
  if (!folder) return Fail(ERROR_CANCELLED);
  try {
    member->drivers = DriversIn(*folder, *member);
  } catch (const winsys::RegistryError&) {
    return Fail(ERROR_REGISTRY_IO_FAILED);
  }
  member->selected.reset();
  // The old list and selection are already gone here, so a folder without a fitting driver leaves
  // the device with none.
  if (member->drivers.empty()) return Fail(ERROR_NO_COMPAT_DRIVERS);
  member->selected = 0;
  return TRUE;
}

BOOL SetupDiGetSelectedDriverA(HDEVINFO set, PSP_DEVINFO_DATA data, PSP_DRVINFO_DATA_A info) {
  const DriverCandidate* driver = Selected(set, data);
  if (!driver) return FALSE;
  if (!info || info->cbSize != sizeof(SP_DRVINFO_DATA_A)) return Fail(ERROR_INVALID_USER_BUFFER);
  info->DriverType = SPDIT_COMPATDRIVER;
  info->Reserved = 0;
  CopyText(info->Description, sizeof info->Description, driver->description);
  CopyText(info->MfgName, sizeof info->MfgName, driver->manufacturer);
  CopyText(info->ProviderName, sizeof info->ProviderName, driver->provider);
  // DriverCandidate carries no date or version, so both are reported as zero.
  info->DriverDate = FILETIME{0, 0};
  info->DriverVersion = 0;
  return TRUE;
}

BOOL SetupDiGetDriverInfoDetailA(HDEVINFO set, PSP_DEVINFO_DATA data, PSP_DRVINFO_DATA_A info,
                                 PSP_DRVINFO_DETAIL_DATA_A detail, DWORD size, LPDWORD required) {
  const DriverCandidate* driver = Selected(set, data);
  if (!driver) return FALSE;
  if (!info) return Fail(ERROR_INVALID_PARAMETER);
  std::string ids;
  // Builds null-ended strings closed by one more null: ids "A" and "B" give the 5 bytes A, 0, B,
  // 0, 0.
  for (const auto& id : driver->lineIds) ids.append(id).push_back('\0');
  ids.push_back('\0');
  constexpr std::size_t kIdsAt = offsetof(SP_DRVINFO_DETAIL_DATA_A, HardwareID);
  const auto needed = static_cast<DWORD>(kIdsAt + ids.size());
  if (required) *required = needed;
  // No record and size 0 is the size query: it fails with ERROR_INSUFFICIENT_BUFFER, but
  // `required` is already set.
  if (!detail) return size == 0 ? Fail(ERROR_INSUFFICIENT_BUFFER) : Fail(ERROR_INVALID_PARAMETER);
  if (size < sizeof(SP_DRVINFO_DETAIL_DATA_A) || detail->cbSize != sizeof(SP_DRVINFO_DETAIL_DATA_A))
    return Fail(ERROR_INVALID_USER_BUFFER);
  detail->InfDate = FILETIME{0, 0};
  detail->Reserved = 0;
  CopyText(detail->SectionName, sizeof detail->SectionName, driver->section);
  CopyText(detail->InfFileName, sizeof detail->InfFileName, driver->infPath);
  CopyText(detail->DrvDescription, sizeof detail->DrvDescription, driver->description);
  // What follows the first id counts as compatible ids. With "A" and "B", first is 2 and the
  // length 5 - 2 = 3. With "A" alone, the 3 bytes do not exceed first + 1, so the length is 0.
  const std::size_t first = driver->lineIds.empty() ? 0 : driver->lineIds.front().size() + 1;
  detail->CompatIDsOffset = static_cast<DWORD>(first);
  detail->CompatIDsLength = static_cast<DWORD>(ids.size() > first + 1 ? ids.size() - first : 0);
  const std::size_t room = size - kIdsAt;
  // A buffer too small for the ids still gets the fixed fields and as many id bytes as fit before
  // the call fails.
  std::memcpy(detail->HardwareID, ids.data(), std::min(room, ids.size()));
  if (room < ids.size()) return Fail(ERROR_INSUFFICIENT_BUFFER);
  return TRUE;
}

}  // extern "C"
