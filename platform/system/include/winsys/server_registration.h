// The machine's COM server registration program, "regsvr32.exe" in its system folder (also listed
// as "regsvr.exe" where a program looks for that name). Given a control's file it records where the
// control lives in the machine's registry, as the control's own registration would.
#pragma once

#include <string>
#include <string_view>

#include "win32/types.h"

namespace winsys {

// The key whose default value names the spreadsheet control's file.
constexpr char kSpreadsheetServerKey[] =
    "HKLM\\SOFTWARE\\Classes\\CLSID\\{042BADC5-5E58-11CE-B610-524153480001}\\InprocServer32";

struct RegistrationResult {
  bool registered = false;
  std::string message;  // what the program tells: the file and key on success, else why not
};

// Resolves `control` against the machine's current folder and, when it names a regular file,
// records its full Windows path as the default value of kSpreadsheetServerKey. The registry file
// is opened only for the write. A folder, a link, a device or a missing file records nothing.
RegistrationResult RegisterServer(std::string_view control);

// Lists the registration program in the machine's system folder under `fileName` (a marker that
// ShellExecuteA starts the `regsvr32` program for). FALSE with the Win32 error when it cannot.
BOOL ListRegistrationProgram(std::string_view fileName);

}  // namespace winsys
