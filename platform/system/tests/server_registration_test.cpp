// The registration program's work: a regular file's full path is recorded under the control's key,
// anything else records nothing, and the registry file is held only while it is written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "testing/temp_machine.h"
#include "win32/files.h"
#include "win32/system_programs.h"
#include "winsys/machine_registry.h"
#include "winsys/registry_store.h"
#include "winsys/server_registration.h"
#include "winsys/utf16.h"

namespace winsys {
namespace {

namespace fs = std::filesystem;

class ServerRegistration : public suite::MachineTest {
 protected:
  // The base class has already made the machine and set it current, which the call to
  // SetCurrentDirectoryA below relies on. The files cover each kind the cases name: regular files,
  // a folder with a control's extension, a link to a good control and a pipe.
  ServerRegistration() {
    fs::create_directories(pc.driveC() / "Inst" / "Folder.ocx");
    fs::create_directories(pc.driveC() / "Other");
    std::ofstream(pc.driveC() / "Inst" / "vcf132.ocx") << "control";
    std::ofstream(pc.driveC() / "Other" / "x.ocx") << "control";
    fs::create_symlink(pc.driveC() / "Inst" / "vcf132.ocx", pc.driveC() / "Inst" / "link.ocx");
    ::mkfifo((pc.driveC() / "Inst" / "pipe.ocx").c_str(), 0600);
    // EXPECT, since the fatal ASSERT forms return from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(SetCurrentDirectoryA("C:\\Inst"));
  }

  // The recorded path, or "" when the key is missing.
  std::string Recorded() {
    // The store is a local, so the file is free again when this returns and the next
    // RegisterServer can open it.
    auto registry = RegistryStore::Open(MachineRegistryFile());
    auto value = registry->value(kSpreadsheetServerKey, "");
    // A value that is not a string reads as "?", which no case expects, so it cannot pass for a
    // missing one.
    return value ? Utf16ToUtf8(value->asString().value_or(u"?")) : "";
  }
};

TEST_F(ServerRegistration, OnlyARegularFileIsRecordedByItsFullPath) {
  struct Case {
    const char* control;
    const char* recorded;  // "" when nothing may be recorded
    const char* told;      // a part of the message
  };
  const Case cases[] = {
      {"vcf132.ocx", "C:\\Inst\\vcf132.ocx", "registered C:\\Inst\\vcf132.ocx"},
      {"VCF132.OCX", "C:\\Inst\\VCF132.OCX", "InprocServer32 in "},  // named as typed
      {"C:\\Other\\x.ocx", "C:\\Other\\x.ocx", "registered"},
      {"missing.ocx", "", "C:\\Inst\\missing.ocx: no such file"},
      {"Folder.ocx", "", "a folder"},
      {"link.ocx", "", "a link"},
      {"pipe.ocx", "", "C:\\Inst\\pipe.ocx"},
  };
  for (const Case& c : cases) {
    // Each case starts without a registry file; otherwise a path recorded by an earlier case would
    // show up in the ones that must record nothing.
    fs::remove(MachineRegistryFile());
    const RegistrationResult result = RegisterServer(c.control);
    // Success is expected exactly where a recorded path is given, so the table needs no column for
    // it.
    EXPECT_EQ(result.registered, *c.recorded != '\0') << c.control;
    EXPECT_NE(result.message.find(c.told), std::string::npos) << result.message;
    EXPECT_EQ(Recorded(), c.recorded) << c.control;
  }
}

TEST_F(ServerRegistration, ARelativeNameNeedsACurrentFolder) {
  // Without a current folder there is nothing to complete a relative name with. The full path at
  // the end shows that only the relative form depends on it.
  pc.machine().setCurrentDirectory("");
  const RegistrationResult result = RegisterServer("vcf132.ocx");
  EXPECT_FALSE(result.registered);
  EXPECT_NE(result.message.find("no drive"), std::string::npos) << result.message;
  EXPECT_TRUE(RegisterServer("C:\\Inst\\vcf132.ocx").registered);
}

TEST_F(ServerRegistration, ARegistryHeldByAnotherOpenerIsToldAndLeftAlone) {
  {
    // While this store lives, RegisterServer must return with a message instead of throwing or
    // waiting. The end of the scope frees the file, and the same call then succeeds.
    auto held = RegistryStore::Open(MachineRegistryFile());
    const RegistrationResult result = RegisterServer("vcf132.ocx");
    EXPECT_FALSE(result.registered);
    EXPECT_NE(result.message.find("in use"), std::string::npos) << result.message;
  }
  EXPECT_TRUE(RegisterServer("vcf132.ocx").registered);
  EXPECT_EQ(Recorded(), "C:\\Inst\\vcf132.ocx");
}

TEST_F(ServerRegistration, ListingPutsAMarkerForTheProgramIntoTheSystemFolder) {
  ASSERT_TRUE(ListRegistrationProgram("regsvr.exe"));
  // The file is called regsvr.exe but the program its marker names is regsvr32; no marker appears
  // under that second name.
  EXPECT_EQ(win32::MarkedProgram(pc.hostPath("C:\\WINDOWS\\SYSTEM\\regsvr.exe")), "regsvr32");
  EXPECT_EQ(win32::MarkedProgram(pc.hostPath("C:\\WINDOWS\\SYSTEM\\regsvr32.exe")), std::nullopt);
}

}  // namespace
}  // namespace winsys
