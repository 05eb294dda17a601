// The built shared library exports its 34 functions under their plain names, with the argument
// lists callers were written for.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "command/usbcmd.h"

namespace {

// Counts the parameters of a function pointer type. The general template has no body, so using it
// with another type does not compile.
template <class>
struct Arguments;
template <class R, class... A>
struct Arguments<R (*)(A...)> {
  static constexpr int count = sizeof...(A);
};
// On the 32-bit system every argument took 4 bytes of the stack.
#define ARGUMENT_BYTES(name) (Arguments<decltype(&name)>::count * 4)

// `argumentBytes` follows from the declaration in the header and `expected` is written out in the
// table, so a changed parameter list shows up as a difference between the two.
struct Export {
  const char* name;
  int argumentBytes;
  int expected;
};

// Uses the name once as text for the lookup and once for its type: USBCMD_WriteFile has three
// parameters, so 12 bytes. The function is named only inside decltype, so the table needs no link
// to the library.
#define EXPORT(name, bytes) {#name, ARGUMENT_BYTES(name), bytes}

const Export kExports[] = {
    EXPORT(USBCMD_BeginSession, 0),          EXPORT(USBCMD_CalcTheFileSize, 16),
    EXPORT(USBCMD_CreateFolder, 4),          EXPORT(USBCMD_DeleteFile, 4),
    EXPORT(USBCMD_EndSession, 0),            EXPORT(USBCMD_FindClose, 4),
    EXPORT(USBCMD_FindFirstFile, 8),         EXPORT(USBCMD_FindNextFile, 8),
    EXPORT(USBCMD_FindNextNFiles, 16),       EXPORT(USBCMD_FindNextNStates, 24),
    EXPORT(USBCMD_FolderInside, 4),          EXPORT(USBCMD_GetCheckResult, 4),
    EXPORT(USBCMD_GetDriveType, 4),          EXPORT(USBCMD_GetLastError, 0),
    EXPORT(USBCMD_GetLogicalDrives, 0),      EXPORT(USBCMD_InitService, 8),
    EXPORT(USBCMD_MoveFile, 8),              EXPORT(USBCMD_ReadFile, 8),
    EXPORT(USBCMD_ReadFileData, 12),         EXPORT(USBCMD_ReadFileHeader, 4),
    EXPORT(USBCMD_RefreshDirectory, 12),     EXPORT(USBCMD_ReleaseService, 0),
    EXPORT(USBCMD_RemoteToRemote, 8),        EXPORT(USBCMD_RemoveDirectory, 4),
    EXPORT(USBCMD_SendCheckResult, 4),       EXPORT(USBCMD_SendFileData, 4),
    EXPORT(USBCMD_SendFileHeader, 4),        EXPORT(USBCMD_SendReadMulFileParameters, 16),
    EXPORT(USBCMD_SendReadMultiFileComplete, 0), EXPORT(USBCMD_SendReadMultiFileRequest, 0),
    EXPORT(USBCMD_SendXferMultiFileComplete, 0), EXPORT(USBCMD_SendXferMultiFileRequest, 0),
    EXPORT(USBCMD_SetFileAttributes, 8),     EXPORT(USBCMD_WriteFile, 12),
};

TEST(Exports, AllResolveByPlainNameWithTheirArgumentLists) {
  // Notices a row lost from the table, which the loop below could not.
  ASSERT_EQ(std::size(kExports), 34u);
  // RTLD_NOW makes an unresolved symbol fail the open here instead of at a first call.
  void* library = dlopen(COMMAND_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  // The lookup takes the plain name, so a function exported under a C++ mangled name is not found.
  // Both checks let the loop go on, and one run reports every bad row.
  for (const auto& e : kExports) {
    EXPECT_NE(dlsym(library, e.name), nullptr) << e.name;
    EXPECT_EQ(e.argumentBytes, e.expected) << e.name;
  }
  dlclose(library);
}

}  // namespace
