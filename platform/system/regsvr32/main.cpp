// regsvr32: the registration program of a machine's system folder (see winsys/server_registration.h).
// Programs start it through ShellExecuteA on "regsvr32.exe" or "regsvr.exe" there; `--list` puts
// those names into the machine's system folder.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "winsys/server_registration.h"

namespace {

constexpr char kUsage[] =
    "usage: regsvr32 CONTROL-FILE\n"
    "       regsvr32 --list [regsvr32.exe|regsvr.exe]\n"
    "The registration program of the machine's system folder. It records the control's full Windows\n"
    "path (resolved in the folder it runs in) as the default value of\n"
    "  HKLM\\SOFTWARE\\Classes\\CLSID\\{042BADC5-5E58-11CE-B610-524153480001}\\InprocServer32\n"
    "in the machine's registry (registry.txt in the machine's data folder), and says so. A missing\n"
    "file, a folder, a link or a device records nothing and ends with exit code 1.\n"
    "--list puts a marker under that name (regsvr32.exe without one) into the machine's system folder,\n"
    "so that programs which open it there start this program.\n";

// Names are taken from the third argument on; with none given, regsvr32.exe is listed. They are
// checked and listed one at a time, so "regsvr32.exe other.exe" lists the first name and then ends
// with 2. The comparison respects case.
int List(int argc, char** argv) {
  std::vector<std::string> names(argv + 2, argv + argc);
  if (names.empty()) names.push_back("regsvr32.exe");
  for (const std::string& name : names) {
    if (name != "regsvr32.exe" && name != "regsvr.exe") {
      std::fprintf(stderr, "regsvr32: --list takes regsvr32.exe or regsvr.exe, not %s\n", name.c_str());
      return 2;
    }
    if (!winsys::ListRegistrationProgram(name)) {
      std::fprintf(stderr, "regsvr32: cannot put %s into the machine's system folder\n", name.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--list") == 0) return List(argc, argv);
    // A leading dash is taken as an unknown option, so a control file whose name starts with one
    // has to be given with a folder, as "./-x.ocx". "--help" with a further argument also ends
    // here, because it is recognised only on its own.
    if (argc != 2 || argv[1][0] == '-' || argv[1][0] == '\0') {
      std::fputs(kUsage, stderr);
      return 2;
    }
    // Exit code 1 means the registration or listing failed, 2 that the command line was wrong. The
    // message goes to stdout on success only, so a caller can separate the two outcomes by stream
    // as well.
    const winsys::RegistrationResult result = winsys::RegisterServer(argv[1]);
    std::fprintf(result.registered ? stdout : stderr, "regsvr32: %s\n", result.message.c_str());
    return result.registered ? 0 : 1;
  } catch (const std::exception& error) {  // a damaged machine settings file, say
    std::fprintf(stderr, "regsvr32: %s\n", error.what());
    return 1;
  }
}
