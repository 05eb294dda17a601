// Whether the bridge loads: a root-enumerated network adapter of the netbulk service in the machine's
// registry, read however that registry holds it; and what loading and unloading leave behind.
#include <optional>

#include "router_fixture.h"
#include "winsys/machine_registry.h"

namespace pathrelay::testing {
namespace {

using winsys::RegistryValue;

// Stores the text as UTF-16, low byte first, and adds no terminator: "n" becomes 6E 00. Tests use
// it for values that are not well-formed strings or have another type.
RegistryValue Bytes(std::u16string_view text, DWORD type) {
  RegistryValue value;
  value.type = type;
  for (char16_t c : text) {
    value.data.push_back(static_cast<UCHAR>(c));
    value.data.push_back(static_cast<UCHAR>(c >> 8));
  }
  return value;
}

struct Subkey {
  std::string name;
  // Empty when the subkey is to have no Service value at all.
  std::optional<RegistryValue> service;
};

struct Case {
  const char* what;
  bool rootNet;
  std::vector<Subkey> subkeys;
  bool loads;
  std::string vanishes = {};  // a subkey deleted as the bridge opens it
};

using RouterLoadTest = RouterTest;

// Calls LoadRouter() directly, since loadRouter() would install a matching adapter key and insist
// on success. `loaded` therefore stays false and TearDown does not unload; each case that loads
// has to unload the bridge itself.
TEST_F(RouterLoadTest, LoadsOnlyWhereARootNetAdapterOfNetbulkExists) {
  // 7 + 1 + 600 characters, 1216 bytes. Read just up to its first null the value would match, so
  // the case shows that the length of the whole value counts.
  const std::u16string overLong = std::u16string(u"netbulk") + u'\0' + std::u16string(600, u'x');
  const std::vector<Case> cases{
      {"no Enum\\Root\\Net key", false, {}, false},
      {"subkeys without Service", true, {{"0000", {}}, {"0001", {}}}, false},
      {"NetBulk in the second of three",
       true,
       {{"0000", RegistryValue::String(u"E100B")},
        {"0001", RegistryValue::String(u"NetBulk")},
        {"0002", RegistryValue::String(u"tcpip")}},
       true},
      {"only other services", true, {{"0000", RegistryValue::String(u"netbulk2")}, {"0001", RegistryValue::String(u"e100b")}}, false},
      {"netbulk as binary", true, {{"0001", Bytes(u"netbulk", winsys::kRegBinary)}}, false},
      {"netbulk without its terminator", true, {{"0001", Bytes(u"netbulk", winsys::kRegSz)}}, false},
      {"netbulk padded past any buffer", true, {{"0001", Bytes(overLong, winsys::kRegSz)}}, false},
      {"the netbulk key vanishes during the walk",
       true,
       {{"0000", RegistryValue::String(u"tcpip")}, {"0001", RegistryValue::String(u"netbulk")}},
       false,
       "0001"},
  };
  auto& registry = winsys::MachineRegistry();
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // Without this a matching subkey of an earlier case, such as 0001 with "NetBulk", would let
    // the next case load.
    registry.deleteTree(kRootNetKey);
    if (test.rootNet) {
      ASSERT_EQ(registry.createKey(kRootNetKey), winsys::RegistryStatus::Ok);
    }
    for (const Subkey& subkey : test.subkeys) {
      const std::string key = std::string(kRootNetKey) + "\\" + subkey.name;
      ASSERT_EQ(registry.createKey(key), winsys::RegistryStatus::Ok);
      if (subkey.service) {
        ASSERT_EQ(registry.setValue(key, "Service", *subkey.service), winsys::RegistryStatus::Ok);
      }
    }
    // Deletes the subkey when ZwOpenKey is called for it, so the open itself meets a missing key.
    // The name is matched with its leading backslash, and cases with an empty `vanishes` leave the
    // registry alone.
    kernel::SetRegistryCallHook([&](std::string_view routine, std::string_view key) {
      if (!test.vanishes.empty() && routine == "ZwOpenKey" && key.ends_with("\\" + test.vanishes))
        winsys::MachineRegistry().deleteKey(std::string(kRootNetKey) + "\\" + test.vanishes);
    });
    const NTSTATUS status = LoadRouter();
    // The hook holds a reference to this iteration's `test`, so it is removed before the case
    // ends, and before the unload.
    kernel::SetRegistryCallHook({});
    EXPECT_EQ(status, test.loads ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL);
    // A refused load must leave no protocol registered, just as a successful one must leave
    // exactly one.
    EXPECT_EQ(kernel::ndis::RegisteredProtocols(),
              test.loads ? std::vector<std::string>{kRouterProtocolName} : std::vector<std::string>{});
    if (test.loads) {
      EXPECT_EQ(kernel::UnloadDriver(kRouterModule), STATUS_SUCCESS);
    }
    EXPECT_TRUE(kernel::ndis::RegisteredProtocols().empty()) << "unload deregisters";
    EXPECT_EQ(kernel::LivePoolBlocks(kNdisUntaggedTag), 0u);
  }
}

// Both NICs are still bound when the driver goes, so unloading has to undo the bindings by itself.
TEST_F(RouterLoadTest, UnloadUnbindsEveryAdapterAndFreesWhatItLearned) {
  loadRouter();
  addNic();
  addNic();
  // 70 stations take one full block of 64 and 6 entries of a second, so that more than one block
  // has to be freed.
  for (unsigned station = 1; station <= 70; ++station) learn(station, station % 2);
  EXPECT_EQ(StationBlocks(), 2u);
  // Shows that the tag does count the bridge's memory; without it the zero after the unload would
  // prove little.
  EXPECT_GT(kernel::LivePoolBlocks(kNdisUntaggedTag), 0u);
  EXPECT_EQ(kernel::UnloadDriver(kRouterModule), STATUS_SUCCESS);
  // Keeps TearDown from unloading the driver a second time.
  loaded = false;
  EXPECT_FALSE(kernel::ndis::ProtocolBound(nics[0]->adapter(), kRouterProtocolName));
  EXPECT_FALSE(kernel::ndis::ProtocolBound(nics[1]->adapter(), kRouterProtocolName));
  EXPECT_EQ(kernel::LivePoolBlocks(kNdisUntaggedTag), 0u);
  EXPECT_EQ(kernel::LivePoolBlocks(kNdisPacketTag), 0u);
}

}  // namespace
}  // namespace pathrelay::testing
