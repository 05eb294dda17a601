// The NDIS edge against a small recording miniport: registration checks, adapter life, requests
// with the caller's buffers, configuration over the driver key, power transitions, and unload.
#include <thread>

#include "kernel/kernel.h"
#include "kernel/ndis_edge.h"
#include "kernel_testing.h"
#include "win32/threads.h"
#include "winsys/machine_registry.h"

namespace {

using kernel::ndis::Adapter;
using kernel::ndis::AdapterState;
using kernel::testing::KernelTest;

// Adapters are created over this key and `put` writes to it, so values a test stores are those the
// configuration calls read.
constexpr const char* kDriverKey = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Class\\{Net}\\0000";

// One copy per loaded driver, shared by the miniport's handlers and the test. `calls` is the trace
// the tests compare; the other fields steer the handlers or record what they were given.
struct FakeMiniport {
  std::vector<std::string> calls;
  // Kept from `FakeInitialize` so that a test can open the configuration after initialisation has
  // returned.
  NDIS_HANDLE configurationContext;
  NDIS_STATUS capabilities;  // the answer to OID_PNP_CAPABILITIES
  ULONG powerState;
  KEVENT haltEntered;
  KEVENT haltMayEnd;         // the halt waits for it when `haltWaits`
  BOOLEAN haltWaits;
  // Zero, the value in a fresh copy, makes `FakeEntry` register as version 5.
  UCHAR majorVersion;
  BOOLEAN omitReset;
};

kernel::DriverGlobal<FakeMiniport> Fake{"FAKEMP.SYS"};

// Takes the first 802.3 entry and answers with its index: for {802.5, 802.3} that is 1. With no
// such entry, an empty list included, it fails before setting any attributes.
NDIS_STATUS FakeInitialize(PNDIS_STATUS, PUINT selected, PNDIS_MEDIUM media, UINT count, NDIS_HANDLE handle,
                           NDIS_HANDLE configuration) {
  Fake->calls.push_back("initialize");
  for (UINT i = 0; i < count; ++i) {
    if (media[i] != NdisMedium802_3) continue;
    *selected = i;
    Fake->configurationContext = configuration;
    // The handle doubles as the miniport's context. The 10 is the check-for-hang time in seconds,
    // which a test reads back through the adapter.
    NdisMSetAttributesEx(handle, handle, 10, NDIS_ATTRIBUTE_DESERIALIZE, NdisInterfaceInternal);
    return NDIS_STATUS_SUCCESS;
  }
  return NDIS_STATUS_UNSUPPORTED_MEDIA;
}

void FakeHalt(NDIS_HANDLE) {
  Fake->calls.push_back("halt");
  // Signalled before the wait, so a test can be sure the halt is under way while it is held here.
  // The wait has no timeout: a test that sets `haltWaits` must also signal `haltMayEnd`.
  KeSetEvent(&Fake->haltEntered, 0, FALSE);
  if (Fake->haltWaits) KeWaitForSingleObject(&Fake->haltMayEnd, Executive, KernelMode, FALSE, nullptr);
}

// Logs first, so the capability question and queries that fail also appear in `calls`. Other OIDs
// are answered with their own number plus one, which shows that the right OID arrived and the
// caller's buffer was written.
NDIS_STATUS FakeQuery(NDIS_HANDLE, NDIS_OID oid, PVOID buffer, ULONG length, PULONG written, PULONG needed) {
  Fake->calls.push_back("query");
  if (oid == OID_PNP_CAPABILITIES) return Fake->capabilities;
  // Reports the size needed and leaves the buffer alone, so a null buffer of length 0 is accepted.
  if (length < 4) {
    *needed = 4;
    return NDIS_STATUS_INVALID_LENGTH;
  }
  *static_cast<ULONG*>(buffer) = oid + 1;
  *written = *needed = 4;
  return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS FakeSet(NDIS_HANDLE, NDIS_OID oid, PVOID buffer, ULONG, PULONG read, PULONG) {
  Fake->calls.push_back("set");
  // The last power state asked for wins, so after a suspend and resume it holds the one set by the
  // resume.
  if (oid == OID_PNP_SET_POWER) Fake->powerState = *static_cast<ULONG*>(buffer);
  *read = 4;
  return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS FakeReset(PBOOLEAN addressingReset, NDIS_HANDLE) {
  Fake->calls.push_back("reset");
  *addressingReset = TRUE;
  return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS FakeSend(NDIS_HANDLE, PNDIS_PACKET, UINT) { return NDIS_STATUS_FAILURE; }

void FakeUnload(PDRIVER_OBJECT) { Fake->calls.push_back("unload"); }

// Reads its settings from `Fake`, so whatever a test stores there before a load decides whether
// registration succeeds.
NTSTATUS FakeEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  // Set up before registration, because the halt handler uses both events and could not run
  // without them.
  KeInitializeEvent(&Fake->haltEntered, NotificationEvent, FALSE);
  KeInitializeEvent(&Fake->haltMayEnd, NotificationEvent, FALSE);
  NDIS_HANDLE wrapper;
  NdisMInitializeWrapper(&wrapper, driver, registryPath, nullptr);
  NDIS_MINIPORT_CHARACTERISTICS characteristics{};
  characteristics.MajorNdisVersion = Fake->majorVersion ? Fake->majorVersion : 5;
  characteristics.InitializeHandler = FakeInitialize;
  characteristics.HaltHandler = FakeHalt;
  characteristics.QueryInformationHandler = FakeQuery;
  characteristics.SetInformationHandler = FakeSet;
  // Leaving out the reset handler gives the registration check an incomplete table to refuse.
  characteristics.ResetHandler = Fake->omitReset ? nullptr : FakeReset;
  characteristics.SendHandler = FakeSend;
  const NDIS_STATUS status = NdisMRegisterMiniport(wrapper, &characteristics, sizeof characteristics);
  if (status != NDIS_STATUS_SUCCESS) {
    // A failed registration still leaves the wrapper from `NdisMInitializeWrapper`, so it is ended
    // before the error goes back as the load's result.
    NdisTerminateWrapper(wrapper, nullptr);
    return status;
  }
  NdisMRegisterUnloadHandler(wrapper, FakeUnload);
  return STATUS_SUCCESS;
}

class NdisEdgeTest : public KernelTest {
 protected:
  static void SetUpTestSuite() { kernel::AddDriverImage({"FAKEMP.SYS", FakeEntry, {}, {}}); }
  void SetUp() override { ASSERT_EQ(kernel::LoadDriver("FAKEMP.SYS", "fakemp"), STATUS_SUCCESS); }
  // Expects the unload to succeed, so a test that unloads the driver itself has to load it again
  // before it ends.
  void TearDown() override { EXPECT_EQ(kernel::UnloadDriver("FAKEMP.SYS"), STATUS_SUCCESS); }

  // Names the miniport in capitals although it was loaded as `fakemp`, so adding an adapter relies
  // on names matching without regard to case.
  std::shared_ptr<Adapter> add(std::string key = kDriverKey) { return Adapter::Add({"FAKEMP", std::move(key)}); }
};

TEST_F(NdisEdgeTest, RegistrationIsCheckedAndRecorded) {
  const auto registered = kernel::ndis::RegisteredMiniport("fakemp");
  ASSERT_TRUE(registered);
  EXPECT_EQ(registered->HaltHandler, FakeHalt);
  EXPECT_EQ(registered->CheckForHangHandler, nullptr);
  // A service with no registered miniport yields a null adapter, not an error status.
  EXPECT_EQ(Adapter::Add({"other", kDriverKey}), nullptr);

  // Unloaded first so that the loads below run `FakeEntry` again. The settings are written between
  // the unload and the load, so they must survive into that load.
  ASSERT_EQ(kernel::UnloadDriver("FAKEMP.SYS"), STATUS_SUCCESS);
  struct Case {
    UCHAR version;
    BOOLEAN omitReset;
    NTSTATUS status;
  };
  for (const Case& c : {Case{3, FALSE, NDIS_STATUS_BAD_VERSION}, Case{5, TRUE, NDIS_STATUS_BAD_CHARACTERISTICS}}) {
    Fake->majorVersion = c.version;
    Fake->omitReset = c.omitReset;
    EXPECT_EQ(kernel::LoadDriver("FAKEMP.SYS", "fakemp"), c.status);
    EXPECT_FALSE(kernel::ndis::RegisteredMiniport("fakemp"));
  }
  // Back to acceptable settings, and the driver is loaded again for `TearDown`.
  Fake->majorVersion = 5;
  Fake->omitReset = FALSE;
  ASSERT_EQ(kernel::LoadDriver("FAKEMP.SYS", "fakemp"), STATUS_SUCCESS);
}

TEST_F(NdisEdgeTest, AdapterLifeAndRequestsWithTheCallersBuffers) {
  // The wanted medium is second on purpose: an index of 1 cannot be mistaken for an untouched 0.
  auto adapter = Adapter::Add({"fakemp", kDriverKey, {NdisMedium802_5, NdisMedium802_3}});
  ASSERT_TRUE(adapter);
  ULONG value = 0;
  // Refused by the edge before the miniport is asked, which is why the trace at the end has no
  // query ahead of the first initialise.
  EXPECT_EQ(adapter->query(OID_GEN_VENDOR_ID, &value, 4).status, NDIS_STATUS_ADAPTER_NOT_READY);
  ASSERT_EQ(adapter->initialize(), NDIS_STATUS_SUCCESS);
  // Initialising a running adapter is refused without calling the miniport again.
  EXPECT_EQ(adapter->initialize(), NDIS_STATUS_ADAPTER_NOT_READY);
  EXPECT_EQ(adapter->selectedMedium(), 1u);
  ASSERT_TRUE(adapter->attributes());
  EXPECT_EQ(adapter->attributes()->checkForHangSeconds, 10u);
  EXPECT_EQ(adapter->attributes()->flags, NDIS_ATTRIBUTE_DESERIALIZE);

  const auto result = adapter->query(OID_GEN_VENDOR_ID, &value, 4);
  EXPECT_EQ(result.status, NDIS_STATUS_SUCCESS);
  EXPECT_EQ(result.bytesDone, 4u);
  EXPECT_EQ(value, OID_GEN_VENDOR_ID + 1);
  // No buffer at all is a way to ask for the size; the miniport does see this one, so it is the
  // second query in the trace.
  EXPECT_EQ(adapter->query(OID_GEN_VENDOR_ID, nullptr, 0).bytesNeeded, 4u);
  EXPECT_EQ(adapter->set(OID_GEN_CURRENT_LOOKAHEAD, &value, 4).bytesDone, 4u);
  BOOLEAN addressingReset = FALSE;
  EXPECT_EQ(adapter->reset(&addressingReset), NDIS_STATUS_SUCCESS);
  EXPECT_TRUE(addressingReset);

  adapter->halt();
  EXPECT_EQ(adapter->state(), AdapterState::Halted);
  EXPECT_EQ(adapter->set(OID_GEN_CURRENT_LOOKAHEAD, &value, 4).status, NDIS_STATUS_ADAPTER_NOT_READY);
  ASSERT_EQ(adapter->initialize(), NDIS_STATUS_SUCCESS);
  // Removing a running adapter halts it first, which accounts for the last entry in the trace.
  adapter->remove();
  EXPECT_EQ(adapter->state(), AdapterState::Removed);
  EXPECT_EQ(Fake->calls, (std::vector<std::string>{"initialize", "query", "query", "set", "reset", "halt",
                                                   "initialize", "halt"}));
}

TEST_F(NdisEdgeTest, UnsupportedMediumLeavesTheAdapterAdded) {
  // An empty list and a list with only a foreign medium must fail alike, leaving the adapter added
  // but not running.
  for (std::vector<NDIS_MEDIUM> media : {std::vector<NDIS_MEDIUM>{}, std::vector<NDIS_MEDIUM>{NdisMediumWan}}) {
    auto adapter = Adapter::Add({"fakemp", kDriverKey, media});
    EXPECT_EQ(adapter->initialize(), NDIS_STATUS_UNSUPPORTED_MEDIA);
    EXPECT_EQ(adapter->state(), AdapterState::Added);
    adapter->remove();
  }
}

TEST_F(NdisEdgeTest, SecondAdapterInitialisesWhileTheFirstHalts) {
  // Each adapter gets a driver key of its own.
  auto first = add(std::string(kDriverKey) + "1");
  auto second = add(std::string(kDriverKey) + "2");
  ASSERT_EQ(first->initialize(), NDIS_STATUS_SUCCESS);
  // Set before the thread starts, so the halt is sure to see it and stop inside the handler.
  Fake->haltWaits = TRUE;
  std::thread halting = win32::StartThread([&] { first->halt(); });
  // Only after this is the first adapter known to be in the middle of its halt.
  KeWaitForSingleObject(&Fake->haltEntered, Executive, KernelMode, FALSE, nullptr);
  // The halt cannot end until the event below is set. If the edge held one lock across both
  // handlers, this call would never return.
  EXPECT_EQ(second->initialize(), NDIS_STATUS_SUCCESS);
  // A notification event stays signalled, so the halt that the unload in `TearDown` brings to the
  // second adapter passes too, although `haltWaits` is still TRUE.
  KeSetEvent(&Fake->haltMayEnd, 0, FALSE);
  halting.join();
  EXPECT_EQ(first->state(), AdapterState::Halted);
  EXPECT_EQ(second->state(), AdapterState::Running);
}

TEST_F(NdisEdgeTest, SuspendHaltsAdaptersWithoutPowerManagementAndResumeBringsThemBack) {
  struct Case {
    NDIS_STATUS capabilities;
    std::vector<std::string> calls;
    AdapterState whileSuspended;
  };
  // Without power management the adapter is asked, halted, and initialised again on resume. With
  // it, the adapter keeps running and gets one set for each power change.
  const std::vector<Case> cases{
      {NDIS_STATUS_NOT_SUPPORTED, {"query", "halt", "initialize"}, AdapterState::Halted},
      {NDIS_STATUS_SUCCESS, {"query", "set", "set"}, AdapterState::Running},
  };
  for (const auto& c : cases) {
    auto adapter = add();
    ASSERT_EQ(adapter->initialize(), NDIS_STATUS_SUCCESS);
    Fake->capabilities = c.capabilities;
    // Drops the initialise above, so the trace holds only what suspending and resuming caused.
    Fake->calls.clear();
    kernel::ndis::SuspendAdapters();
    EXPECT_EQ(adapter->state(), c.whileSuspended);
    kernel::ndis::ResumeAdapters();
    EXPECT_EQ(adapter->state(), AdapterState::Running);
    EXPECT_EQ(Fake->calls, c.calls);
    // Removed in every pass, so the next suspend does not act on this adapter as well.
    adapter->remove();
  }
  // Left by the second case, whose resume sets D0 after the suspend had set another state. The
  // first case sends no power request at all.
  EXPECT_EQ(Fake->powerState, ULONG{NdisDeviceStateD0});
}

TEST_F(NdisEdgeTest, ShutdownHaltsForGood) {
  auto adapter = add();
  ASSERT_EQ(adapter->initialize(), NDIS_STATUS_SUCCESS);
  Fake->capabilities = NDIS_STATUS_INVALID_OID;
  kernel::ndis::ShutdownAdapters();
  // The same call restarts an adapter halted by a suspend, so this shows that the edge keeps the
  // two kinds of halt apart.
  kernel::ndis::ResumeAdapters();
  EXPECT_EQ(adapter->state(), AdapterState::Halted);
}

TEST_F(NdisEdgeTest, UnloadHaltsTheDriversAdaptersFirst) {
  auto adapter = add();
  ASSERT_EQ(adapter->initialize(), NDIS_STATUS_SUCCESS);
  ASSERT_EQ(kernel::UnloadDriver("FAKEMP.SYS"), STATUS_SUCCESS);
  // The test's shared pointer keeps the adapter object readable after its driver has gone; only
  // its state has changed.
  EXPECT_EQ(adapter->state(), AdapterState::Removed);
  EXPECT_FALSE(kernel::ndis::RegisteredMiniport("fakemp"));
  ASSERT_EQ(kernel::LoadDriver("FAKEMP.SYS", "fakemp"), STATUS_SUCCESS);
}

// Adds an initialised adapter with its configuration open, so its tests can go straight to reading
// and writing values.
class NdisConfigurationTest : public NdisEdgeTest {
 protected:
  void SetUp() override {
    NdisEdgeTest::SetUp();
    adapter_ = add();
    ASSERT_EQ(adapter_->initialize(), NDIS_STATUS_SUCCESS);
    NDIS_STATUS status;
    // Opened with the context that `FakeInitialize` saved, so the adapter has to be initialised
    // first.
    NdisOpenConfiguration(&status, &configuration_, Fake->configurationContext);
    ASSERT_EQ(status, NDIS_STATUS_SUCCESS);
  }
  void TearDown() override {
    // Undone in reverse: the configuration is closed while its adapter exists, and the base class
    // then unloads the driver.
    NdisCloseConfiguration(configuration_);
    adapter_->remove();
    NdisEdgeTest::TearDown();
  }
  void put(const char* name, winsys::RegistryValue value) {
    ASSERT_EQ(winsys::MachineRegistry().setValue(kDriverKey, name, std::move(value)), winsys::RegistryStatus::Ok);
  }

  std::shared_ptr<Adapter> adapter_;
  NDIS_HANDLE configuration_ = nullptr;
};

TEST_F(NdisConfigurationTest, ValuesAreReadInTheirOwnTypes) {
  put("Text", winsys::RegistryValue::String(u"1A"));
  put("Number", winsys::RegistryValue::Dword(7));
  put("Blob", winsys::RegistryValue::Binary({1, 2, 3}));
  struct Case {
    const char16_t* name;
    NDIS_PARAMETER_TYPE asked;
    NDIS_STATUS status;
    NDIS_PARAMETER_TYPE answered;
    ULONG integer;
  };
  // The text "1A" read as hexadecimal gives 0x1A, which is 26, but as a decimal integer it fails
  // on the A. A number or binary value keeps its stored type even when a string is asked for.
  // `answered` and `integer` count only in rows that succeed.
  const std::vector<Case> cases{
      {u"Text", NdisParameterString, NDIS_STATUS_SUCCESS, NdisParameterString, 0},
      {u"text", NdisParameterHexInteger, NDIS_STATUS_SUCCESS, NdisParameterHexInteger, 0x1A},
      {u"Text", NdisParameterInteger, NDIS_STATUS_FAILURE, NdisParameterInteger, 0},
      {u"Number", NdisParameterString, NDIS_STATUS_SUCCESS, NdisParameterInteger, 7},
      {u"Blob", NdisParameterString, NDIS_STATUS_SUCCESS, NdisParameterBinary, 0},
      {u"Missing", NdisParameterString, NDIS_STATUS_FAILURE, NdisParameterString, 0},
  };
  for (const auto& c : cases) {
    NDIS_STRING keyword;
    NdisInitUnicodeString(&keyword, c.name);
    NDIS_STATUS status;
    PNDIS_CONFIGURATION_PARAMETER parameter = nullptr;
    NdisReadConfiguration(&status, &parameter, configuration_, &keyword, c.asked);
    ASSERT_EQ(status, c.status) << kernel::ToUtf8(keyword);
    // A failed read gives no parameter to inspect, and `parameter` may still be null.
    if (status != NDIS_STATUS_SUCCESS) continue;
    EXPECT_EQ(parameter->ParameterType, c.answered);
    if (c.answered == NdisParameterString) {
      EXPECT_EQ(kernel::View(parameter->ParameterData.StringData), u"1A");
    } else if (c.answered == NdisParameterBinary) {
      // Counted in bytes, the three stored above.
      EXPECT_EQ(parameter->ParameterData.BinaryData.Length, 3);
    } else {
      EXPECT_EQ(parameter->ParameterData.IntegerData, c.integer);
    }
  }
}

TEST_F(NdisConfigurationTest, StringsAreWrittenToTheDriverKey) {
  NDIS_STRING keyword = NDIS_STRING_CONST("PermanentAddress");
  NDIS_STRING text = NDIS_STRING_CONST("0012AB34CD56");
  NDIS_CONFIGURATION_PARAMETER parameter{};
  parameter.ParameterType = NdisParameterString;
  // Shares the characters of `text` without copying them, so they must stay in place until the
  // write returns.
  parameter.ParameterData.StringData = text;
  NDIS_STATUS status;
  NdisWriteConfiguration(&status, configuration_, &keyword, &parameter);
  EXPECT_EQ(status, NDIS_STATUS_SUCCESS);
  // Looked up in lower case although written in mixed case, since registry names ignore case.
  EXPECT_EQ(winsys::MachineRegistry().value(kDriverKey, "permanentaddress"),
            winsys::RegistryValue::String(u"0012AB34CD56"));
}

TEST_F(NdisConfigurationTest, NetworkAddressIsReadAsHexDigitPairs) {
  struct Case {
    winsys::RegistryValue value;
    NDIS_STATUS status;
    std::vector<UCHAR> bytes;
  };
  // Every two hex digits make one byte, in either case: "0012AB" gives 00, 12, AB. The length is
  // not tied to six bytes, as the rows with three and eight show. An empty string, an odd digit
  // count such as the five in "0012A", separators and a non-string value all fail.
  const std::vector<Case> cases{
      {winsys::RegistryValue::String(u"0012AB34CD56"), NDIS_STATUS_SUCCESS, {0x00, 0x12, 0xAB, 0x34, 0xCD, 0x56}},
      {winsys::RegistryValue::String(u"0012ab34cd56"), NDIS_STATUS_SUCCESS, {0x00, 0x12, 0xAB, 0x34, 0xCD, 0x56}},
      {winsys::RegistryValue::String(u"0012AB"), NDIS_STATUS_SUCCESS, {0x00, 0x12, 0xAB}},
      {winsys::RegistryValue::String(u"0102030405060708"), NDIS_STATUS_SUCCESS, {1, 2, 3, 4, 5, 6, 7, 8}},
      {winsys::RegistryValue::String(u""), NDIS_STATUS_FAILURE, {}},
      {winsys::RegistryValue::String(u"0012A"), NDIS_STATUS_FAILURE, {}},
      {winsys::RegistryValue::String(u"00-12-AB"), NDIS_STATUS_FAILURE, {}},
      {winsys::RegistryValue::Dword(0x12), NDIS_STATUS_FAILURE, {}},
  };
  for (const auto& c : cases) {
    // Each row replaces the value the one before it stored under the same name.
    put("NetworkAddress", c.value);
    NDIS_STATUS status;
    PVOID address = nullptr;
    UINT length = 0;
    NdisReadNetworkAddress(&status, &address, &length, configuration_);
    EXPECT_EQ(status, c.status);
    // The address and length are looked at only on success; after a failure just the status
    // counts.
    if (status == NDIS_STATUS_SUCCESS) {
      EXPECT_EQ(std::vector<UCHAR>(static_cast<UCHAR*>(address), static_cast<UCHAR*>(address) + length), c.bytes);
    }
  }
}

}  // namespace
