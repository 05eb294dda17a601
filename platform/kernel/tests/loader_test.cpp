// The loader: an export driver comes in with its first importer in either order, imports bind by
// name per machine, a missing export fails the load, and globals are per machine and per load.
#include "kernel/kernel.h"
#include "kernel_testing.h"

namespace {

using kernel::testing::KernelTest;

// An export driver with one routine and one global it counts in.
kernel::DriverGlobal<LONG> ExporterCalls{"EXPORTER.SYS"};
// The result is the count after this call, in the current machine's copy, so a test can tell how
// many calls came before.
LONG NTAPI CountCall() { return ++*ExporterCalls; }
NTSTATUS ExporterEntry(PDRIVER_OBJECT, PUNICODE_STRING) { return STATUS_SUCCESS; }

// An importer that records its registry path and calls the export from its entry.
kernel::Import<LONG()> ImportedCountCall{"EXPORTER.SYS", "CountCall"};
kernel::DriverGlobal<std::u16string> ImporterPath{"IMPORTER.SYS"};
// Counts entries within one load. Since globals are renewed with the driver, it reads 1 after a
// reload, not 2.
kernel::DriverGlobal<LONG> ImporterLoads{"IMPORTER.SYS"};
void ImporterUnload(PDRIVER_OBJECT) {}
// Calling the import from the entry proves it is bound, and the exporter loaded, before the entry
// runs. That call takes the count to 1, which the numbers in the tests build on.
NTSTATUS ImporterEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  *ImporterPath = kernel::View(*registryPath);
  ++*ImporterLoads;
  // Without an unload routine `UnloadDriver` refuses the driver, as the exporter shows.
  driver->DriverUnload = ImporterUnload;
  ImportedCountCall();
  return STATUS_SUCCESS;
}

// Here the module exists and the export does not; for `MissingModule` it is the other way round.
// The two failures have different statuses.
kernel::Import<LONG()> MissingRoutine{"EXPORTER.SYS", "NoSuchRoutine"};
kernel::Import<LONG()> MissingModule{"NOWHERE.SYS", "CountCall"};

class LoaderTest : public KernelTest {
 protected:
  static void SetUpTestSuite() {
    // Images are registered once for the suite, while loading is done per machine by each test.
    // The two broken images have no entry, so their loads have to fail at the imports.
    kernel::AddDriverImage({"EXPORTER.SYS", ExporterEntry, {kernel::Export("CountCall", CountCall)}, {}});
    kernel::AddDriverImage({"Importer.sys", ImporterEntry, {}, {&ImportedCountCall}});
    kernel::AddDriverImage({"BROKEN.SYS", nullptr, {}, {&MissingRoutine}});
    kernel::AddDriverImage({"ORPHAN.SYS", nullptr, {}, {&MissingModule}});
  }
};

TEST_F(LoaderTest, ExporterLoadsWithItsFirstImporterInEitherOrder) {
  for (bool exporterFirst : {false, true}) {
    // A new machine for each pass, so the second order does not find drivers loaded by the first.
    kernel::testing::KernelMachine machine;
    win32::MachineScope scope(machine.machine());
    if (exporterFirst) {
      ASSERT_EQ(kernel::LoadDriver("EXPORTER.SYS"), STATUS_SUCCESS);
    }
    ASSERT_EQ(kernel::LoadDriver("IMPORTER.SYS"), STATUS_SUCCESS) << exporterFirst;
    EXPECT_TRUE(kernel::DriverLoaded("exporter.sys"));
    // One call came from the importer's entry and this is the second.
    EXPECT_EQ(ImportedCountCall(), 2);
    // With no service name given, the key ends in the image name in lower case without its
    // extension.
    EXPECT_EQ(*ImporterPath, u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\importer");
    EXPECT_EQ(kernel::LoadDriver("IMPORTER.SYS"), STATUS_IMAGE_ALREADY_LOADED);
  }
}

TEST_F(LoaderTest, MissingExportOrModuleFailsTheLoad) {
  EXPECT_EQ(kernel::LoadDriver("BROKEN.SYS"), STATUS_PROCEDURE_NOT_FOUND);
  // A missing imported module gives the same status as asking to load a module that does not
  // exist.
  EXPECT_EQ(kernel::LoadDriver("ORPHAN.SYS"), STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(kernel::LoadDriver("NOWHERE.SYS"), STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_FALSE(kernel::DriverLoaded("BROKEN.SYS"));
}

TEST_F(LoaderTest, ExporterStaysWhileImportedAndGlobalsStartFreshOnReload) {
  ASSERT_EQ(kernel::LoadDriver("IMPORTER.SYS", "custom"), STATUS_SUCCESS);
  EXPECT_EQ(*ImporterPath, u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\custom");
  // Refused while the importer is loaded. The later attempt gets the same status for another
  // reason, so the status alone does not tell the two apart.
  EXPECT_EQ(kernel::UnloadDriver("EXPORTER.SYS"), STATUS_INVALID_DEVICE_REQUEST);
  EXPECT_EQ(kernel::UnloadDriver("IMPORTER.SYS"), STATUS_SUCCESS);
  EXPECT_EQ(kernel::UnloadDriver("IMPORTER.SYS"), STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(kernel::UnloadDriver("EXPORTER.SYS"), STATUS_INVALID_DEVICE_REQUEST);  // no unload routine
  ASSERT_EQ(kernel::LoadDriver("IMPORTER.SYS"), STATUS_SUCCESS);
  EXPECT_EQ(*ImporterLoads, 1) << "a reloaded driver starts with fresh globals";
  // The entry called it once in each of the two loads, so this call is the third. A reloaded
  // exporter would have answered 2.
  EXPECT_EQ(ImportedCountCall(), 3) << "the export driver stayed loaded";
}

TEST_F(LoaderTest, MachinesBindAndKeepGlobalsApart) {
  kernel::testing::KernelMachine other("PC-B");
  ASSERT_EQ(kernel::LoadDriver("IMPORTER.SYS"), STATUS_SUCCESS);
  EXPECT_EQ(ImportedCountCall(), 2);
  // Switches the current machine; from here the same import and global objects resolve to the
  // other machine's copies.
  win32::MachineScope scope(other.machine());
  EXPECT_FALSE(kernel::DriverLoaded("IMPORTER.SYS"));
  ASSERT_EQ(kernel::LoadDriver("IMPORTER.SYS"), STATUS_SUCCESS);  // its own count starts at 1
  EXPECT_EQ(ImportedCountCall(), 2);
}

}  // namespace
