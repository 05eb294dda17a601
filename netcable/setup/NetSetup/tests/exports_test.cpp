// The shared library as setup programs load it: every export is there under its plain name.
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

// Loads the built library at run time and looks up each name with dlsym, which finds a function
// only under the exact name in the symbol table, so an export that loses its C linkage fails here.
// The functions are not called.
TEST(NicsetupExportsTest, EveryExportIsFound) {
  void* library = dlopen(NICSETUP_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const char* const names[] = {
      "LibMain", "HrInstallNetComponent", "HrUninstallNetComponent", "HrIsComponentInstalled",
      "HrUnbindAllComponents", "HrUnbindAllAdapters", "HrIsBoundTo", "HrBindProtocolToAdapter",
      "HrUnbindProtocolFromAdapter", "HrBindProtocolByIndex", "HrDetectProtocolBindingByIndex", "HrIsProtocolBound",
      "HrGetAdapterCount", "HrSelectAdapter", "HrInstallNetAdapter", "HrRemoveNetAdapter", "HrDeleteUnknownUsbDevice",
      "HrUpdateUsbPnp", "HrCopyInfOem", "HrDetectFileTransfer", "HrRemoveFileTransfer", "HrDeleteOemInf2k",
      "UninstInitialize", "UninstUnInitialize"};
  // Changing the list means changing this count too.
  EXPECT_EQ(std::size(names), 24u);
  for (const char* name : names) EXPECT_NE(dlsym(library, name), nullptr) << name;
  dlclose(library);
}

}  // namespace
