// Station addresses from the adapter's registry parameters, generated from the system time when
// missing, written back in upper case and kept across a driver reload.
#include <optional>

#include "miniport_fixture.h"
#include "winsys/machine_registry.h"

namespace netbulk::testing {
namespace {

using Address = std::vector<UCHAR>;
using winsys::RegistryValue;

// 100 ns units with L = 0x789ABCDE and H = 0x01D23456.
constexpr LONGLONG kClock = 0x01D23456789ABCDELL;
// The first byte is 0, then comes the second-lowest byte of H (34), the three low bytes of L from
// the lowest up (DE, BC, 9A), and last the low byte of H (56). The top byte of L, 78, is not used.
const Address kGenerated{0x00, 0x34, 0xDE, 0xBC, 0x9A, 0x56};
const Address kSample{0x00, 0x12, 0xAB, 0x34, 0xCD, 0x56};

class StationAddressTest : public MiniportTest {
 protected:
  // An empty optional leaves the value out of the key altogether, which is the missing-parameter
  // case and not the same as an empty string.
  void put(const char* name, const std::optional<RegistryValue>& value) {
    if (!value) return;
    ASSERT_EQ(winsys::MachineRegistry().setValue(kDriverKey, name, *value), winsys::RegistryStatus::Ok);
  }
  std::optional<RegistryValue> stored(const char* name) { return winsys::MachineRegistry().value(kDriverKey, name); }
  Address query(NDIS_OID oid) {
    Address address(6);
    EXPECT_EQ(adapter->query(oid, address.data(), 6).status, NDIS_STATUS_SUCCESS);
    return address;
  }
};

TEST_F(StationAddressTest, ParametersGiveTheAddresses) {
  struct Case {
    std::optional<RegistryValue> permanent;
    std::optional<RegistryValue> network;
    Address expectedPermanent;
    Address expectedCurrent;
  };
  // The two parameters are read differently. In PermanentAddress a character that is not a hex
  // digit counts as 0, so XY gives 00 and "5-" gives 50. In NetworkAddress the G of the last row
  // makes the whole value void, and the permanent address is used. In both, digits past the
  // twelfth are ignored and missing ones leave zero bytes. A value of the wrong type counts as
  // missing.
  const std::vector<Case> cases{
      {RegistryValue::String(u"0012AB34CD56"), std::nullopt, kSample, kSample},
      {RegistryValue::String(u"0012ab34cd56"), std::nullopt, kSample, kSample},
      {RegistryValue::String(u"0012AB34CD56FF"), std::nullopt, kSample, kSample},
      {RegistryValue::String(u"0012AB"), std::nullopt, {0x00, 0x12, 0xAB, 0, 0, 0}, {0x00, 0x12, 0xAB, 0, 0, 0}},
      {RegistryValue::String(u"0012XY34CD5-"), std::nullopt, {0x00, 0x12, 0x00, 0x34, 0xCD, 0x50},
       {0x00, 0x12, 0x00, 0x34, 0xCD, 0x50}},
      {RegistryValue::Dword(0x12), std::nullopt, kGenerated, kGenerated},
      {std::nullopt, RegistryValue::String(u"0012ab34cd56"), kGenerated, kSample},
      {std::nullopt, RegistryValue::String(u"0102030405060708"), kGenerated, {1, 2, 3, 4, 5, 6}},
      {std::nullopt, RegistryValue::String(u"0A0B"), kGenerated, {0x0A, 0x0B, 0, 0, 0, 0}},
      {std::nullopt, RegistryValue::String(u"0G12AB34CD56"), kGenerated, kGenerated},
  };
  // The generated address depends on the clock, so the clock is fixed before the first
  // initialisation.
  kernel::SetSystemTime(kClock);
  for (const auto& c : cases) {
    // Initialising writes missing addresses back to the key, so without a fresh key a row would
    // find the values left by the row before it.
    winsys::MachineRegistry().deleteTree(kDriverKey);
    winsys::MachineRegistry().createKey(kDriverKey);
    put("PermanentAddress", c.permanent);
    put("NetworkAddress", c.network);
    ASSERT_EQ(adapter->initialize(), NDIS_STATUS_SUCCESS);
    EXPECT_EQ(query(OID_802_3_PERMANENT_ADDRESS), c.expectedPermanent);
    EXPECT_EQ(query(OID_802_3_CURRENT_ADDRESS), c.expectedCurrent);
    // Each row needs a full initialisation, since that is when the parameters are read.
    adapter->halt();
  }
}

TEST_F(StationAddressTest, MissingAddressIsGeneratedWrittenInUpperCaseAndKeptAfterReload) {
  kernel::SetSystemTime(kClock);
  ASSERT_EQ(adapter->initialize(), NDIS_STATUS_SUCCESS);
  EXPECT_EQ(query(OID_802_3_PERMANENT_ADDRESS), kGenerated);
  EXPECT_EQ(query(OID_802_3_CURRENT_ADDRESS), kGenerated);
  // Both values are written, and from then on each is found in the registry and no longer
  // generated.
  EXPECT_EQ(stored("PermanentAddress"), RegistryValue::String(u"0034DEBC9A56"));
  EXPECT_EQ(stored("NetworkAddress"), RegistryValue::String(u"0034DEBC9A56"));

  adapter->remove();
  ASSERT_EQ(kernel::UnloadDriver(kMiniportModule), STATUS_SUCCESS);
  // The clock moves on so that an address generated again would differ: L becomes 0x79571E2C,
  // which would give 00 34 2C 1E 57 56. Seeing the old address therefore proves it came from the
  // registry, as the driver's own memory went with the unload.
  kernel::SetSystemTime(kClock + 12345678);
  ASSERT_EQ(kernel::LoadDriver(kMiniportModule, kService), STATUS_SUCCESS);
  adapter = kernel::ndis::Adapter::Add({kService, kDriverKey});
  ASSERT_EQ(adapter->initialize(), NDIS_STATUS_SUCCESS);
  EXPECT_EQ(query(OID_802_3_PERMANENT_ADDRESS), kGenerated);
  EXPECT_EQ(query(OID_802_3_CURRENT_ADDRESS), kGenerated);
}

TEST_F(StationAddressTest, WithoutAConfigurationTheAddressesAreStillComputed) {
  kernel::SetSystemTime(kClock);
  winsys::MachineRegistry().deleteTree(kDriverKey);  // nothing to open
  ASSERT_EQ(adapter->initialize(), NDIS_STATUS_SUCCESS);
  EXPECT_EQ(query(OID_802_3_PERMANENT_ADDRESS), kGenerated);
  EXPECT_EQ(query(OID_802_3_CURRENT_ADDRESS), kGenerated);
  // The driver must not create the key just to store the address. Nothing is kept in this case, so
  // a later start at another time would generate a different address.
  EXPECT_FALSE(winsys::MachineRegistry().keyExists(kDriverKey));
}

}  // namespace
}  // namespace netbulk::testing
