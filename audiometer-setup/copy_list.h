// The files setup installs, in the order it copies them, and where each one goes.
#pragma once

#include <array>

namespace audiometer_setup {

enum class Destination {
  InstallFolder,   // the destination folder the user chose
  StartMenuGroup,  // the start-menu group folder, as "uvo.exe" (made from the installed program)
  SystemFolder,    // the Windows system folder, only when the file is not there yet
};

struct CopyListEntry {
  const char* file;
  Destination to;
};

inline constexpr std::array<CopyListEntry, 20> kCopyList{{
    {"Kestra.exe", Destination::InstallFolder},
    {"MFCANS32.DLL", Destination::InstallFolder},
    {"MSVCRT20.DLL", Destination::InstallFolder},
    {"ODBC32.DLL", Destination::InstallFolder},
    {"oc30.dll", Destination::InstallFolder},
    {"CC3260MT.DLL", Destination::InstallFolder},
    {"vcf132.ocx", Destination::InstallFolder},
    {"rtl60.bpl", Destination::InstallFolder},
    {"BORLNDMM.DLL", Destination::InstallFolder},
    {"Uvo(Beta2).exe.manifest", Destination::InstallFolder},
    {"Uvo(Beta1).exe.manifest", Destination::InstallFolder},
    {"Uvo(Alfa2.6).exe.manifest", Destination::InstallFolder},
    {"2.exe.manifest", Destination::InstallFolder},
    {"Install.exe", Destination::InstallFolder},
    {"setup.exe", Destination::InstallFolder},
    {"uvo.exe", Destination::StartMenuGroup},
    {"MFC42D.DLL", Destination::SystemFolder},
    {"MFCO42D.DLL", Destination::SystemFolder},
    {"MSVCRTD.DLL", Destination::SystemFolder},
    {"FTD2XX.DLL", Destination::SystemFolder},
}};

// The installed program that the start-menu entry is made from (entry 1).
inline constexpr const char* kProgramFile = "Kestra.exe";
// The distribution folder under the working folder.
inline constexpr const char* kDistributionFolder = "res";

}  // namespace audiometer_setup
