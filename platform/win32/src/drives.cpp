// Drive letters: which are mapped, what kind, how much room, what volume.
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "handles.h"
#include "host_entry.h"
#include "host_errors.h"
#include "text_out.h"
#include "win32/files.h"
#include "win32/machine.h"

using namespace win32::detail;

namespace {

constexpr DWORD kBytesPerSector = 512;
constexpr char kFileSystemName[] = "NTFS";

// The drive named by a root path ("C:", "C:\", "\", or none for the current folder's drive).
std::optional<char> RootDrive(LPCSTR rootPathName) {
  const std::string current = win32::Machine::current().currentDirectory();
  const std::string_view root = rootPathName ? rootPathName : "";
  if (root.empty() || root == "\\" || root == "/") return current.empty() ? 'C' : FoldCase(current[0]);
  const bool letter = (root[0] >= 'A' && root[0] <= 'Z') || (root[0] >= 'a' && root[0] <= 'z');
  if (!letter || root.size() < 2 || root[1] != ':') return std::nullopt;
  if (root.size() == 2 || (root.size() == 3 && IsPathSeparator(root[2]))) return FoldCase(root[0]);
  return std::nullopt;
}

// statvfs of the folder a path names (any existing folder on a mapped drive).
bool FolderSpace(LPCSTR path, struct statvfs& space) {
  const std::string current = win32::Machine::current().currentDirectory();
  auto entry = Locate(path ? path : current.c_str());
  if (!entry) return false;
  if (!entry->isDirectory()) return FailMissing(*entry);
  if (statvfs(entry->host.c_str(), &space) != 0) return FailWithErrno(errno);
  return true;
}

DWORD Clamp32(unsigned long long value) { return static_cast<DWORD>(std::min<unsigned long long>(value, 0xFFFFFFFF)); }

// A volume serial number that stays the same for the same host folder.
DWORD SerialNumberOf(const std::string& hostFolder) {
  DWORD hash = 2166136261u;  // FNV-1a
  for (unsigned char c : hostFolder) hash = (hash ^ c) * 16777619u;
  return hash;
}

}  // namespace

extern "C" {

DWORD GetLogicalDrives() { return win32::Machine::current().logicalDrives(); }

UINT GetDriveTypeA(LPCSTR rootPathName) {
  // From the drive map alone: asking about a floppy or CD drive must not touch its medium.
  const auto drive = RootDrive(rootPathName);
  if (!drive) return DRIVE_NO_ROOT_DIR;
  return win32::Machine::current().driveType(*drive);
}

BOOL GetDiskFreeSpaceA(LPCSTR rootPathName, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                       LPDWORD numberOfFreeClusters, LPDWORD totalNumberOfClusters) {
  struct statvfs space {};
  if (!FolderSpace(rootPathName, space)) return FALSE;
  const unsigned long long blockSize = space.f_frsize ? space.f_frsize : space.f_bsize;
  const DWORD sectors = static_cast<DWORD>(std::max<unsigned long long>(1, blockSize / kBytesPerSector));
  const unsigned long long clusterSize = static_cast<unsigned long long>(sectors) * kBytesPerSector;
  if (sectorsPerCluster) *sectorsPerCluster = sectors;
  if (bytesPerSector) *bytesPerSector = kBytesPerSector;
  if (numberOfFreeClusters) *numberOfFreeClusters = Clamp32(space.f_bavail * blockSize / clusterSize);
  if (totalNumberOfClusters) *totalNumberOfClusters = Clamp32(space.f_blocks * blockSize / clusterSize);
  return TRUE;
}

BOOL GetDiskFreeSpaceExA(LPCSTR directoryName, PULARGE_INTEGER freeBytesAvailableToCaller,
                         PULARGE_INTEGER totalNumberOfBytes, PULARGE_INTEGER totalNumberOfFreeBytes) {
  struct statvfs space {};
  if (!FolderSpace(directoryName, space)) return FALSE;
  const unsigned long long blockSize = space.f_frsize ? space.f_frsize : space.f_bsize;
  if (freeBytesAvailableToCaller) freeBytesAvailableToCaller->QuadPart = space.f_bavail * blockSize;
  if (totalNumberOfBytes) totalNumberOfBytes->QuadPart = space.f_blocks * blockSize;
  if (totalNumberOfFreeBytes) totalNumberOfFreeBytes->QuadPart = space.f_bfree * blockSize;
  return TRUE;
}

// Every mapped drive is presented as an unlabelled NTFS volume that keeps the case of names
// but ignores it in lookups.
BOOL GetVolumeInformationA(LPCSTR rootPathName, LPSTR volumeNameBuffer, DWORD volumeNameSize,
                           LPDWORD volumeSerialNumber, LPDWORD maximumComponentLength,
                           LPDWORD fileSystemFlags, LPSTR fileSystemNameBuffer, DWORD fileSystemNameSize) {
  const auto drive = RootDrive(rootPathName);
  if (!drive) return Fail(ERROR_INVALID_NAME);
  const auto root = win32::Machine::current().driveRoot(*drive);
  if (!root) return Fail(ERROR_PATH_NOT_FOUND);
  if (volumeNameBuffer && volumeNameSize == 0) return Fail(ERROR_BAD_LENGTH);
  if (fileSystemNameBuffer && fileSystemNameSize <= std::strlen(kFileSystemName)) return Fail(ERROR_BAD_LENGTH);
  if (volumeNameBuffer) volumeNameBuffer[0] = '\0';
  if (volumeSerialNumber) *volumeSerialNumber = SerialNumberOf(root->string());
  if (maximumComponentLength) *maximumComponentLength = 255;
  if (fileSystemFlags) *fileSystemFlags = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
  if (fileSystemNameBuffer) CopyOut(kFileSystemName, fileSystemNameSize, fileSystemNameBuffer);
  return TRUE;
}

}  // extern "C"
