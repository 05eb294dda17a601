// Assembles the distribution folder setup installs from: the installer itself and res/ with every
// file of the copy list that is read from there. "Kestra.exe" is the built audiometer program and
// "setup.exe" the built installer; the other run-time files of the Windows original are small
// placeholders, so the list copies whole.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "copy_list.h"

namespace fs = std::filesystem;
using audiometer_setup::Destination;
using audiometer_setup::kCopyList;

namespace {

// Copies beside the target and renames over it, so a program still running from the old copy
// (the installer, say) does not stop the build.
void CopyReplacing(const fs::path& from, const fs::path& to) {
  fs::path fresh = to;
  fresh += ".new";
  fs::copy_file(from, fresh, fs::copy_options::overwrite_existing);
  fs::rename(fresh, to);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: make_setup_dist DIST-FOLDER UVO-PROGRAM SETUP-PROGRAM\n", stderr);
    return 2;
  }
  const fs::path dist = argv[1];
  const fs::path uvo = argv[2];
  const fs::path setup = argv[3];
  try {
    const fs::path res = dist / audiometer_setup::kDistributionFolder;
    fs::create_directories(res);
    // What an earlier build left that is not on the list goes.
    for (const auto& entry : fs::directory_iterator(res)) {
      bool listed = false;
      for (const auto& item : kCopyList) listed |= entry.path().filename() == item.file;
      if (!listed) fs::remove_all(entry.path());
    }
    CopyReplacing(setup, dist / "setup");
    for (const auto& item : kCopyList) {
      if (item.to == Destination::StartMenuGroup) continue;  // made from the installed Kestra.exe
      const fs::path target = res / item.file;
      const std::string name = item.file;
      if (name == audiometer_setup::kProgramFile) {
        CopyReplacing(uvo, target);
      } else if (name == "setup.exe") {
        CopyReplacing(setup, target);
      } else {
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out << (name == "vcf132.ocx" ? "Stands for the spreadsheet control vcf132.ocx: ocxreg registers this file.\n"
                                     : "Stands for " + name + ", a run-time file of the Windows original.\n");
        if (!out.flush()) throw std::runtime_error("cannot write " + target.string());
      }
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_setup_dist: %s\n", error.what());
    return 1;
  }
  return 0;
}
