// The network configuration exports on a machine with a few adapters: which adapters count as
// physical, binding by index, unbinding, component installs, and the write lock of another client.
#include <gtest/gtest.h>

#include <fstream>

#include "device_fixture.h"
#include "nicsetup/nicsetup.h"
#include "winsys/netcfg.h"

namespace {

using namespace nicsetup::testing;

// The install section is empty because the tests need only the component and its bindings. The
// class GUID is the one Windows gives network services.
constexpr const char* kServicesInf = R"([Version]
ClassGUID = {4D36E974-E325-11CE-BFC1-08002BE10318}
[Manufacturer]
Maker = Models
[Models]
"File sharing" = Share, ms_server
[Share]
)";

class NetCfgExportsTest : public SetupMachineTest {
 protected:
  // The INFs come first, since the installs look the ids up in them. Install order sets the
  // instance numbers the tests rely on: nic_a gets 0000 and nic_d 0005. A constructor cannot use
  // ASSERT, hence EXPECT.
  NetCfgExportsTest() {
    write("C:\\WINDOWS\\inf\\adapters.inf", kAdaptersInf);
    write("C:\\WINDOWS\\inf\\protocols.inf", kProtocolsInf);
    write("C:\\WINDOWS\\inf\\services.inf", kServicesInf);
    // Root\NET\0000 .. 0005, in this order.
    for (const char* id : {"pci\\nic_a", "vnic", "pci\\nic_b", "pci\\nic_c", "NetBulk", "pci\\nic_d"})
      EXPECT_EQ(HrInstallNetAdapter(id), 1) << id;
    winsys::SetDevicePresent("Root\\NET\\0003", false);  // nic_c unplugged
  }

  // The whole registry file as bytes; equal copies before and after a call show that the call
  // stored nothing.
  std::string registryFile() {
    std::ifstream in(winsys::MachineRegistryFile(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};

// Of six adapters nic_a and nic_d remain: nic_c is unplugged, NetBulk is the cable's own, and vnic
// and nic_b do not count as physical.
TEST_F(NetCfgExportsTest, OnlyPresentPhysicalAdaptersOtherThanTheCablesCount) {
  EXPECT_EQ(HrGetAdapterCount(), 2);
  EXPECT_EQ(HrIsComponentInstalled("pci\\nic_a"), 1);
  EXPECT_EQ(HrIsComponentInstalled("pci\\nic_c"), 0);  // unplugged
  EXPECT_EQ(HrIsComponentInstalled("nosuch"), 0);
}

// Indexes run over the counted adapters only, so 0 is nic_a and 1 is nic_d, although nic_d was
// installed sixth.
TEST_F(NetCfgExportsTest, BindingByIndexReachesOnlyThatAdapterAndAppliesOnlyAfterABind) {
  ASSERT_EQ(HrInstallNetComponent("ms_tcpip", 1), 1);
  EXPECT_EQ(HrIsBoundTo("ms_tcpip", "pci\\nic_d"), 1);  // a new protocol binds to every adapter
  // Clears the bindings the install made, so that a binding seen later comes from the bind under
  // test.
  ASSERT_EQ(HrUnbindAllAdapters("ms_tcpip"), 1);
  EXPECT_EQ(HrIsProtocolBound("ms_tcpip"), 0);

  const std::string before = registryFile();
  EXPECT_EQ(HrBindProtocolByIndex("ms_tcpip", 2), 0);  // there is no third physical adapter
  EXPECT_EQ(registryFile(), before);

  ASSERT_EQ(HrBindProtocolByIndex("ms_tcpip", 1), 1);
  EXPECT_EQ(HrIsBoundTo("ms_tcpip", "pci\\nic_a"), 0);
  EXPECT_EQ(HrIsBoundTo("ms_tcpip", "pci\\nic_d"), 1);
  EXPECT_EQ(HrDetectProtocolBindingByIndex("ms_tcpip", 1), 1);
  // For detection -1 is no valid index, while for binding it stands for every physical adapter.
  EXPECT_EQ(HrDetectProtocolBindingByIndex("ms_tcpip", -1), 0);
  ASSERT_EQ(HrBindProtocolByIndex("ms_tcpip", -1), 1);
  EXPECT_EQ(HrIsBoundTo("ms_tcpip", "pci\\nic_a"), 1);
  EXPECT_EQ(HrIsProtocolBound("ms_tcpip"), 1);

  EXPECT_EQ(HrUnbindProtocolFromAdapter("ms_tcpip", "pci\\nic_a"), 1);
  // The second unbind reports 0 because there is no binding left to remove.
  EXPECT_EQ(HrUnbindProtocolFromAdapter("ms_tcpip", "pci\\nic_a"), 0);
  EXPECT_EQ(HrBindProtocolToAdapter("ms_tcpip", "pci\\nic_a"), 1);
  // The target has to be an adapter; naming a protocol there is refused.
  EXPECT_EQ(HrBindProtocolToAdapter("ms_tcpip", "ms_tcpip"), 0);
}

TEST_F(NetCfgExportsTest, UnbindingAllAboveAComponentIgnoresCaseAndChangesNothingWithoutAMatch) {
  ASSERT_EQ(HrInstallNetComponent("ms_tcpip", 1), 1);
  // The second argument selects the kind of component: the protocol goes in with 1, the service
  // with 2.
  ASSERT_EQ(HrInstallNetComponent("ms_server", 2), 1);
  EXPECT_EQ(HrIsBoundTo("ms_server", "ms_tcpip"), 1);
  const std::string before = registryFile();
  EXPECT_EQ(HrUnbindAllComponents("ms_server"), 0);  // nothing above a service
  EXPECT_EQ(HrUnbindAllComponents("nosuch"), 0);
  EXPECT_EQ(registryFile(), before);
  // Only the bindings above this adapter go; the protocol keeps its binding to nic_a. The id is
  // given here in other letter case than on the next line.
  EXPECT_EQ(HrUnbindAllComponents("NetBulk"), 1);
  EXPECT_EQ(HrIsBoundTo("ms_tcpip", "netbulk"), 0);
  EXPECT_EQ(HrIsBoundTo("ms_tcpip", "pci\\nic_a"), 1);
}

TEST_F(NetCfgExportsTest, AComponentInstallsAndUninstallsAndItsServiceDeviceStays) {
  EXPECT_EQ(HrIsComponentInstalled("pathrelay"), 0);
  ASSERT_EQ(HrInstallNetComponent("pathrelay", 1), 1);
  EXPECT_EQ(HrIsComponentInstalled("PathRelay"), 1);
  EXPECT_TRUE(devices().count("Root\\LEGACY_PATHRELAY\\0000"));
  ASSERT_EQ(HrUninstallNetComponent("pathrelay"), 1);
  EXPECT_EQ(HrIsComponentInstalled("pathrelay"), 0);
  // Uninstalling removes the component but leaves the legacy device its service created.
  EXPECT_TRUE(devices().count("Root\\LEGACY_PATHRELAY\\0000"));
  EXPECT_EQ(HrInstallNetComponent("nosuch", 1), 0);
  EXPECT_EQ(HrInstallNetComponent("ms_tcpip", 4), 0);
  // An overlong id of 8 + 250 = 258 characters must be refused, not cut down to a name that
  // matches.
  EXPECT_EQ(HrInstallNetComponent(("ms_tcpip" + std::string(250, 'x')).c_str(), 1), 0);
}

TEST_F(NetCfgExportsTest, AnotherClientsWriteLockMakesChangesFailWithoutChange) {
  INetCfg* other = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_CNetCfg, nullptr, CLSCTX_INPROC_SERVER, IID_INetCfg, reinterpret_cast<void**>(&other)),
            S_OK);
  INetCfgLock* lock = nullptr;
  ASSERT_EQ(other->QueryInterface(IID_INetCfgLock, reinterpret_cast<void**>(&lock)), S_OK);
  LPWSTR holder = nullptr;
  // A timeout of 0 means no waiting; this client then holds the lock until ReleaseWriteLock.
  ASSERT_EQ(lock->AcquireWriteLock(0, u"another setup program", &holder), S_OK);

  // Taken with the lock already held, so the comparison covers only the refused calls.
  const std::string before = registryFile();
  EXPECT_EQ(HrInstallNetComponent("ms_tcpip", 1), 0);
  EXPECT_EQ(HrBindProtocolByIndex("ms_tcpip", -1), 0);
  EXPECT_EQ(registryFile(), before);
  EXPECT_EQ(HrGetAdapterCount(), 2);  // reading takes no lock

  INetCfg* third = nullptr;
  CoCreateInstance(CLSID_CNetCfg, nullptr, CLSCTX_INPROC_SERVER, IID_INetCfg, reinterpret_cast<void**>(&third));
  INetCfgLock* thirdLock = nullptr;
  third->QueryInterface(IID_INetCfgLock, reinterpret_cast<void**>(&thirdLock));
  // S_FALSE means the lock stayed with another client for the whole 100 ms; the holder's name
  // comes back in memory the caller must free.
  EXPECT_EQ(thirdLock->AcquireWriteLock(100, u"third", &holder), S_FALSE);
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(std::u16string(holder), u"another setup program");
  CoTaskMemFree(holder);
  thirdLock->Release();
  third->Release();

  lock->ReleaseWriteLock();
  lock->Release();
  other->Release();
  // The same call that failed above now succeeds, so the lock alone was the cause.
  EXPECT_EQ(HrInstallNetComponent("ms_tcpip", 1), 1);
}

}  // namespace
