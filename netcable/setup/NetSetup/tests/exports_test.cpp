// The shared library as setup programs load it: every export is there under its plain name.
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

TEST(NicsetupExportsTest, EveryExportIsFound) {
  void* library = dlopen(NICSETUP_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const char* name :
       {"HrInstallNetComponent", "HrUninstallNetComponent", "HrIsComponentInstalled", "HrUnbindAllComponents",
        "HrUnbindAllAdapters", "HrIsBoundTo", "HrBindProtocolToAdapter", "HrUnbindProtocolFromAdapter",
        "HrBindProtocolByIndex", "HrDetectProtocolBindingByIndex", "HrIsProtocolBound", "HrGetAdapterCount",
        "HrInstallNetAdapter", "HrRemoveNetAdapter", "HrDeleteUnknownUsbDevice", "HrUpdateUsbPnp", "HrCopyInfOem",
        "HrDetectFileTransfer", "HrRemoveFileTransfer", "HrDeleteOemInf2k"})
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  dlclose(library);
}

}  // namespace
