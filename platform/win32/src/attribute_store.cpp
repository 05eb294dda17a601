// Hidden, system, archive and temporary bits in an extended attribute, or in a side store.
#include "attribute_store.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <mutex>
#include <optional>

#include "handles.h"
#include "host_errors.h"
#include "win32/sync.h"

namespace win32::detail {
namespace {

namespace fs = std::filesystem;

constexpr char kAttributeName[] = "user.norsuite.attrib";
constexpr char kMarkName[] = "user.norsuite.attrib.inside";
constexpr char kSideStoreName[] = ".norsuite-attrib";
constexpr char kSideStoreNewName[] = ".norsuite-attrib.new";

using SideStore = std::map<std::string, DWORD, std::less<>>;

// Shifts fix the byte order whatever the host's own: hidden plus archive, 0x22, becomes the bytes
// 22 00 00 00.
std::array<char, 4> EncodeBits(DWORD bits) {
  return {static_cast<char>(bits & 0xFF), static_cast<char>((bits >> 8) & 0xFF),
          static_cast<char>((bits >> 16) & 0xFF), static_cast<char>((bits >> 24) & 0xFF)};
}

DWORD DecodeBits(const std::array<char, 4>& bytes) {
  DWORD bits = 0;
  // Starts at the highest byte, the last one stored. The cast keeps a byte of 0x80 or more from
  // being sign-extended, which would set all the bits above it.
  for (int i = 3; i >= 0; --i) bits = (bits << 8) | static_cast<unsigned char>(bytes[i]);
  return bits & kStoredAttributes;
}

// The file system keeps no user extended attributes here (or none on this kind of entry).
bool Refused(int hostError) { return hostError == ENOTSUP || hostError == EPERM; }

// Runs `op` (0 or -1 with errno); when the owner lacks write permission, which Linux requires for
// user extended attributes, it runs it again with the permission lent for the moment.
template <class Op>
int WithOwnerWrite(const fs::path& host, Op op) {
  if (op() == 0) return 0;
  struct stat info {};
  if (errno != EACCES || lstat(host.c_str(), &info) != 0) return -1;
  const mode_t mode = info.st_mode & 07777;
  // Lending helps only an owner whose write bit is off. If the bit is already on, the refusal has
  // another cause, and on a link chmod would change the target instead.
  if (S_ISLNK(info.st_mode) || info.st_uid != geteuid() || (mode & S_IWUSR) || chmod(host.c_str(), mode | S_IWUSR) != 0) {
    errno = EACCES;
    return -1;
  }
  const int result = op();
  // Callers decide by errno what to do next, and the chmod that takes the permission back may
  // overwrite it.
  const int savedError = errno;
  chmod(host.c_str(), mode);
  errno = savedError;
  return result;
}

// One lock serves the side stores of all folders in this process. An update holds it from load to
// save; otherwise two threads could each write back their own copy and one record would be lost.
std::mutex& SideStoreLock() {
  static std::mutex lock;
  return lock;
}

SideStore ParseSideStore(std::istream& in) {
  SideStore store;
  std::string line;
  while (std::getline(in, line)) {
    // Only the first blank separates, so names may hold blanks: "22 my file.txt" gives the bits
    // 0x22 for "my file.txt".
    const auto space = line.find(' ');
    if (space == std::string::npos || space + 1 == line.size()) continue;  // damaged line: ignored
    DWORD bits = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + space, bits, 16);
    // The number must fill everything before the blank; a line starting "2x " is skipped, not read
    // as 2.
    if (error != std::errc() || end != line.data() + space) continue;
    store[line.substr(space + 1)] = bits & kStoredAttributes;
  }
  return store;
}

SideStore LoadSideStore(const fs::path& folder) {
  std::ifstream in(folder / kSideStoreName);
  return in ? ParseSideStore(in) : SideStore{};
}

// Replaces the side store in one step (or removes it when empty), so a reader never sees half.
bool SaveSideStore(const fs::path& folder, const SideStore& store) {
  const fs::path file = folder / kSideStoreName;
  // A store that was not there to begin with counts as removed.
  if (store.empty()) return unlink(file.c_str()) == 0 || errno == ENOENT;
  const fs::path fresh = folder / kSideStoreNewName;
  {
    // The inner scope closes the stream before the rename puts the new file in place.
    std::ofstream out(fresh, std::ios::trunc);
    for (const auto& [name, bits] : store) {
      // Eight hex digits hold any 32-bit value, so the conversion cannot run out of room.
      std::array<char, 8> hex{};
      const auto end = std::to_chars(hex.data(), hex.data() + hex.size(), bits, 16).ptr;
      out << std::string_view(hex.data(), end - hex.data()) << ' ' << name << '\n';
    }
    // A stream promises no errno of its own, so one is set here for UpdateSideStore to translate.
    if (!out.flush()) {
      errno = ENOSPC;
      return false;
    }
  }
  return rename(fresh.c_str(), file.c_str()) == 0;
}

// No record and a record of 0 differ: without one a file counts as archive, while 0 says that the
// archive bit was cleared.
std::optional<DWORD> SideStoreBits(const SideStore& store, std::string_view name) {
  auto it = store.find(name);
  if (it == store.end()) return std::nullopt;
  return it->second;
}

// Tells listings of `folder` that its entries may carry attribute records.
void MarkFolder(const fs::path& folder) {
  // A null buffer of size 0 only asks whether the mark exists, which spares a write for each
  // further record in the folder.
  if (getxattr(folder.c_str(), kMarkName, nullptr, 0) >= 0) return;
  WithOwnerWrite(folder, [&] { return setxattr(folder.c_str(), kMarkName, "1", 1, 0); });
}

bool UpdateSideStore(const fs::path& host, std::optional<DWORD> bits) {
  const fs::path folder = host.parent_path();
  const std::string name = host.filename().string();
  std::lock_guard lock(SideStoreLock());
  SideStore store = LoadSideStore(folder);
  const auto before = SideStoreBits(store, name);
  // Nothing changes, so nothing is written. Forgetting an entry that has no record therefore
  // leaves the folder untouched.
  if (before == bits) return true;
  if (bits)
    store[name] = *bits;
  else
    store.erase(name);
  if (SaveSideStore(folder, store)) return true;
  SetError(ErrorFromErrno(errno));
  return false;
}

std::optional<DWORD> ReadExtendedAttribute(const char* host, int& hostError) {
  std::array<char, 4> bytes{};
  const ssize_t size = lgetxattr(host, kAttributeName, bytes.data(), bytes.size());
  hostError = size < 0 ? errno : 0;
  // A value of another length also gives no record. `hostError` is then 0 if the value was shorter
  // and ERANGE if it was longer, and neither sends the caller to the side store.
  if (size != static_cast<ssize_t>(bytes.size())) return std::nullopt;  // absent, or not ours
  return DecodeBits(bytes);
}

}  // namespace

bool PointsToFolder(const char* link) {
  struct stat target {};
  return stat(link, &target) == 0 && S_ISDIR(target.st_mode);
}

std::string_view SideStoreFileName() { return kSideStoreName; }

bool IsReservedName(std::string_view name) { return name == kSideStoreName || name == kSideStoreNewName; }

DWORD DefaultStoredAttributes(bool isDirectory) { return isDirectory ? 0 : FILE_ATTRIBUTE_ARCHIVE; }

std::optional<DWORD> ReadStoredAttributes(const fs::path& host, mode_t mode) {
  if (!S_ISLNK(mode)) {
    int hostError = 0;
    if (auto bits = ReadExtendedAttribute(host.c_str(), hostError)) return bits;
    // An attribute that is merely absent ends the search here; the side store answers only where
    // the host refuses attributes.
    if (!Refused(hostError)) return std::nullopt;
  }
  std::lock_guard lock(SideStoreLock());
  return SideStoreBits(LoadSideStore(host.parent_path()), host.filename().string());
}

bool WriteStoredAttributes(const fs::path& host, mode_t mode, DWORD bits) {
  bits &= kStoredAttributes;
  // A link takes the default of what it points at, so a link to a folder is compared with 0 and a
  // dangling one with archive.
  const bool isDefault = bits == DefaultStoredAttributes(S_ISDIR(mode) || (S_ISLNK(mode) && PointsToFolder(host.c_str())));
  if (!S_ISLNK(mode)) {
    if (isDefault) {
      // ENODATA means there was no record to remove, which is the state wanted.
      if (WithOwnerWrite(host, [&] { return lremovexattr(host.c_str(), kAttributeName); }) == 0 || errno == ENODATA)
        return true;
    } else {
      const auto bytes = EncodeBits(bits);
      if (WithOwnerWrite(host, [&] { return lsetxattr(host.c_str(), kAttributeName, bytes.data(), bytes.size(), 0); }) == 0) {
        // Only records in extended attributes need the mark, since FolderAttributes loads the side
        // store in any case.
        MarkFolder(host.parent_path());
        return true;
      }
    }
    if (!Refused(errno)) {
      SetError(ErrorFromErrno(errno));
      return false;
    }
  }
  return UpdateSideStore(host, isDefault ? std::nullopt : std::optional<DWORD>(bits));
}

// Setting read-only takes write permission from everyone, but lifting it gives it back to the
// owner alone: 0664 becomes 0444 and then 0644.
BOOL ApplyAttributes(const fs::path& host, mode_t mode, DWORD attributes) {
  const bool isFile = S_ISREG(mode);
  const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  const mode_t permissions = mode & 07777;
  const auto setPermissions = [&](mode_t wanted) {
    return wanted == permissions || chmod(host.c_str(), wanted) == 0 || FailWithErrno(errno);
  };
  // Read-only is lifted before the record is written and set after it, so the record is written
  // while the file may be.
  if (isFile && !readOnly && !setPermissions(permissions | S_IWUSR)) return FALSE;
  if (!WriteStoredAttributes(host, mode, attributes & kStoredAttributes)) return FALSE;
  if (isFile && readOnly && !setPermissions(permissions & ~mode_t{0222})) return FALSE;
  return TRUE;
}

// Only the side store needs this, because an extended attribute goes with its file. The last error
// is put back so that the caller's own result stands.
void ForgetStoredAttributes(const fs::path& host) {
  const DWORD savedError = GetLastError();
  UpdateSideStore(host, std::nullopt);
  SetError(savedError);
}

bool RemoveSideStoreIfAlone(const fs::path& folder) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (!IsReservedName(it->path().filename().string())) return false;
  // A folder that could not be listed to the end may hold other entries, so its store is kept.
  if (error) return false;
  std::lock_guard lock(SideStoreLock());
  unlink((folder / kSideStoreName).c_str());
  unlink((folder / kSideStoreNewName).c_str());
  return true;
}

// A file of mode 0444 without a record gives archive and read-only, 0x21; one of mode 0644 with a
// record of 0 gives 0x80. A link to a folder without a record gives 0x410, and its own mode never
// makes it read-only.
DWORD ComposeAttributes(mode_t mode, std::optional<DWORD> stored, bool linkToFolder) {
  const bool isFolder = S_ISDIR(mode) || (S_ISLNK(mode) && linkToFolder);
  DWORD attributes = stored.value_or(DefaultStoredAttributes(isFolder)) & kStoredAttributes;
  if (isFolder) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (S_ISLNK(mode))
    attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  else if (!(mode & S_IWUSR))
    attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

DWORD EntryAttributes(const fs::path& host, mode_t mode) {
  return ComposeAttributes(mode, ReadStoredAttributes(host, mode), S_ISLNK(mode) && PointsToFolder(host.c_str()));
}

// Neither flag changes when the folder takes extended attributes but has no mark. The side store
// is loaded even then, because links keep their records there.
FolderAttributes::FolderAttributes(int folderFd, fs::path folder) : folder_(std::move(folder)) {
  if (fgetxattr(folderFd, kMarkName, nullptr, 0) >= 0)
    marked_ = true;
  else if (Refused(errno))
    extendedAttributes_ = false;
  std::lock_guard lock(SideStoreLock());
  sideStore_ = LoadSideStore(folder_);
}

std::optional<DWORD> FolderAttributes::of(const char* name, mode_t mode) const {
  if (!S_ISLNK(mode) && extendedAttributes_) {
    // Saves one host call per entry in folders where no record was ever marked.
    if (!marked_) return std::nullopt;
    int hostError = 0;
    if (auto bits = ReadExtendedAttribute((folder_ / name).c_str(), hostError)) return bits;
    if (!Refused(hostError)) return std::nullopt;
  }
  return SideStoreBits(sideStore_, name);
}

}  // namespace win32::detail
