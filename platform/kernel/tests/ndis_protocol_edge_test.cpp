// The protocol edge against a small recording protocol and test NICs: registration checks, the
// binding manager (every adapter, each new one, unbinds before a halt, deregistration), power events,
// open errors, and closing with a send still out.
#include "kernel/kernel.h"
#include "kernel/ndis_protocol.h"
#include "kernel/test_nic.h"
#include "kernel_testing.h"

namespace {

using kernel::ndis::Completion;
using kernel::ndis::TestNic;
using kernel::testing::KernelTest;
using kernel::testing::ViolationRecorder;

// What the protocol saw: "bind <name>", "unbind <name>", "power <state>", in order.
struct Seen {
  std::vector<std::string> events;
  // PnP returns this for a power event, so a test can make the protocol refuse one.
  NDIS_STATUS powerAnswer = NDIS_STATUS_SUCCESS;
  // Binding happens within NdisRegisterProtocol, so Bind reads this handle before the registering
  // call has returned to the test.
  NDIS_HANDLE protocol = nullptr;
  // Successful opens by adapter name. Bind adds an entry and Unbind looks up the handle to close,
  // then removes it.
  std::map<std::string, NDIS_HANDLE> opens;
  std::vector<NDIS_STATUS> openStatuses;
  std::size_t sendsCompleted = 0;
};
// The protocol handlers are plain functions with no pointer to the test, so they reach its record
// through this. The fixture sets it before any handler can run.
Seen* gSeen = nullptr;

// An open's context is its adapter's name.
void Bind(PNDIS_STATUS status, NDIS_HANDLE, PNDIS_STRING deviceName, PVOID, PVOID) {
  const std::string name = kernel::ToUtf8(*deviceName);
  gSeen->events.push_back("bind " + name);
  // Ethernet is the one medium offered, so opening an 802.5 adapter fails with
  // NDIS_STATUS_UNSUPPORTED_MEDIA.
  NDIS_MEDIUM medium = NdisMedium802_3;
  NDIS_STATUS openError;
  UINT selected = 9;
  NDIS_HANDLE handle = nullptr;
  // The name stays owned here until the open has succeeded; on the early return below it is freed,
  // because no Unbind will come for it.
  auto context = std::make_unique<std::string>(name);
  NdisOpenAdapter(status, &openError, &handle, &selected, &medium, 1, gSeen->protocol, context.get(), deviceName, 0,
                  nullptr);
  gSeen->openStatuses.push_back(*status);
  if (*status != NDIS_STATUS_SUCCESS) return;
  gSeen->opens[name] = handle;
  // From here the open owns the name, and Unbind takes it back.
  context.release();
}

void Unbind(PNDIS_STATUS status, NDIS_HANDLE context, NDIS_HANDLE) {
  // Takes back the string that Bind released. It lives until this function returns, so it can
  // still serve as the key after the close.
  std::unique_ptr<std::string> name(static_cast<std::string*>(context));
  gSeen->events.push_back("unbind " + *name);
  NdisCloseAdapter(status, gSeen->opens[*name]);
  gSeen->opens.erase(*name);
}

NDIS_STATUS PnP(NDIS_HANDLE, PNET_PNP_EVENT event) {
  // Other events are accepted without being recorded, which keeps the expected event lists to
  // binds and power.
  if (event->NetEvent != NetEventSetPower) return NDIS_STATUS_SUCCESS;
  // The state is logged as its enumerator value, so D3 appears as "power 4" and D0 as "power 1".
  gSeen->events.push_back("power " + std::to_string(*static_cast<NET_DEVICE_POWER_STATE*>(event->Buffer)));
  return gSeen->powerAnswer;
}

void SendDone(NDIS_HANDLE, PNDIS_PACKET, NDIS_STATUS) { ++gSeen->sendsCompleted; }
NDIS_STATUS Receive(NDIS_HANDLE, NDIS_HANDLE, PVOID, UINT, PVOID, UINT, UINT) { return NDIS_STATUS_SUCCESS; }
void Nothing(NDIS_HANDLE) {}
void Completed(NDIS_HANDLE, NDIS_STATUS) {}
void OpenCompleted(NDIS_HANDLE, NDIS_STATUS, NDIS_STATUS) {}
void TransferDone(NDIS_HANDLE, PNDIS_PACKET, NDIS_STATUS, UINT) {}
void RequestDone(NDIS_HANDLE, PNDIS_REQUEST, NDIS_STATUS) {}
void Status(NDIS_HANDLE, NDIS_STATUS, PVOID, UINT) {}

// A complete set that registration accepts. The registration test spoils one field at a time in a
// copy of it, so each refusal has a single cause.
NDIS_PROTOCOL_CHARACTERISTICS Characteristics() {
  NDIS_PROTOCOL_CHARACTERISTICS c{};
  c.MajorNdisVersion = 5;
  c.Name = NDIS_STRING_CONST("RECORDER");
  c.OpenAdapterCompleteHandler = OpenCompleted;
  c.CloseAdapterCompleteHandler = Completed;
  c.SendCompleteHandler = SendDone;
  c.TransferDataCompleteHandler = TransferDone;
  c.ResetCompleteHandler = Completed;
  c.RequestCompleteHandler = RequestDone;
  c.ReceiveHandler = Receive;
  c.ReceiveCompleteHandler = Nothing;
  c.StatusHandler = Status;
  c.StatusCompleteHandler = Nothing;
  c.BindAdapterHandler = Bind;
  c.UnbindAdapterHandler = Unbind;
  c.PnPEventHandler = PnP;
  return c;
}

class NdisProtocolEdgeTest : public KernelTest {
 protected:
  void SetUp() override { gSeen = &seen; }
  void TearDown() override {
    // The adapters go first, while the protocol is still registered and `gSeen` still points at
    // the record, since an unbind on the way would write to it.
    nics.clear();
    // A test that deregisters by itself clears the handle, and this step is then skipped. A failed
    // registration leaves it null as well.
    if (seen.protocol) {
      NDIS_STATUS status;
      NdisDeregisterProtocol(&status, seen.protocol);
      EXPECT_EQ(status, NDIS_STATUS_SUCCESS);
    }
    // Cleared last, because deregistering calls Unbind for adapters that are still bound.
    gSeen = nullptr;
  }
  NDIS_STATUS registerProtocol(NDIS_PROTOCOL_CHARACTERISTICS characteristics = Characteristics()) {
    NDIS_STATUS status;
    NdisRegisterProtocol(&status, &seen.protocol, &characteristics, sizeof characteristics);
    return status;
  }
  // The fixture owns the NIC. The reference stays valid when more are added, because the vector
  // holds pointers and growing it doesn't move the NICs.
  TestNic& addNic(const std::string& name, NDIS_MEDIUM medium = NdisMedium802_3, bool power = false) {
    nics.push_back(TestNic::Add({.medium = medium, .powerManagement = power, .name = name}));
    return *nics.back();
  }

  Seen seen;
  std::vector<std::unique_ptr<TestNic>> nics;
};

using Events = std::vector<std::string>;

TEST_F(NdisProtocolEdgeTest, RegistrationIsCheckedAndBindsEveryRunningAdapterAndEachNewOne) {
  struct Bad {
    const char* what;
    void (*spoil)(NDIS_PROTOCOL_CHARACTERISTICS&);
    NDIS_STATUS status;
  };
  // Lambdas without captures convert to the plain function pointer in Bad. Each one damages a
  // single field, and the version has a status of its own.
  const std::vector<Bad> bad{
      {"version 3", [](auto& c) { c.MajorNdisVersion = 3; }, NDIS_STATUS_BAD_VERSION},
      {"no name", [](auto& c) { c.Name = {}; }, NDIS_STATUS_BAD_CHARACTERISTICS},
      {"no bind handler", [](auto& c) { c.BindAdapterHandler = nullptr; }, NDIS_STATUS_BAD_CHARACTERISTICS},
      {"no receive handler", [](auto& c) { c.ReceiveHandler = nullptr; }, NDIS_STATUS_BAD_CHARACTERISTICS},
  };
  for (const Bad& test : bad) {
    SCOPED_TRACE(test.what);
    auto characteristics = Characteristics();
    test.spoil(characteristics);
    EXPECT_EQ(registerProtocol(characteristics), test.status);
    // A refused registration must leave no handle, or TearDown would try to deregister it.
    EXPECT_EQ(seen.protocol, nullptr);
  }
  EXPECT_TRUE(kernel::ndis::RegisteredProtocols().empty());

  TestNic& one = addNic("\\Device\\One");
  // This adapter is offered to the protocol like the other, but Bind can't open it.
  addNic("\\Device\\Ring", NdisMedium802_5);
  ASSERT_EQ(registerProtocol(), NDIS_STATUS_SUCCESS);
  EXPECT_EQ(kernel::ndis::RegisteredProtocols(), std::vector<std::string>{"RECORDER"});
  EXPECT_EQ(seen.events, (Events{"bind \\Device\\One", "bind \\Device\\Ring"}));
  EXPECT_EQ(seen.openStatuses, (std::vector<NDIS_STATUS>{NDIS_STATUS_SUCCESS, NDIS_STATUS_UNSUPPORTED_MEDIA}));
  // Once a protocol is registered, adding an adapter binds it without a further call.
  addNic("\\Device\\Two");
  // Halting unbinds first, and initializing again offers the adapter as if it were new, hence the
  // second "bind" for One.
  one.adapter().halt();
  ASSERT_EQ(one.adapter().initialize(), NDIS_STATUS_SUCCESS);
  EXPECT_EQ(seen.events, (Events{"bind \\Device\\One", "bind \\Device\\Ring", "bind \\Device\\Two",
                                 "unbind \\Device\\One", "bind \\Device\\One"}));
  seen.events.clear();
  NDIS_STATUS status;
  NdisDeregisterProtocol(&status, seen.protocol);
  EXPECT_EQ(status, NDIS_STATUS_SUCCESS);
  // Keeps TearDown from deregistering a second time.
  seen.protocol = nullptr;
  // Ring is absent because its open failed, so there is nothing to unbind.
  EXPECT_EQ(seen.events, (Events{"unbind \\Device\\One", "unbind \\Device\\Two"}));
  EXPECT_TRUE(kernel::ndis::RegisteredProtocols().empty());
}

TEST_F(NdisProtocolEdgeTest, ASleepingAdapterTellsItsProtocolsAndUnbindsThoseThatRefuse) {
  struct Case {
    NDIS_STATUS answer;
    Events events;
  };
  // A protocol that accepts hears both changes, down to D3 and back to D0. One that refuses the
  // first is unbound at once and bound afresh on resume, so it gets no "power 1".
  const std::vector<Case> cases{
      {NDIS_STATUS_SUCCESS, {"power 4", "power 1"}},
      {NDIS_STATUS_NOT_SUPPORTED, {"power 4", "unbind \\Device\\Sleepy", "bind \\Device\\Sleepy"}},
  };
  TestNic& nic = addNic("\\Device\\Sleepy", NdisMedium802_3, true);
  ASSERT_EQ(registerProtocol(), NDIS_STATUS_SUCCESS);
  // Both cases run on the same NIC, and each ends with the protocol bound, which the next one
  // needs.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.answer);
    seen.events.clear();
    seen.powerAnswer = test.answer;
    kernel::ndis::SuspendAdapters();
    EXPECT_EQ(nic.powerState(), NdisDeviceStateD3);
    // Refusing costs the protocol its binding but doesn't stop the adapter from going to D3.
    EXPECT_EQ(kernel::ndis::ProtocolBound(nic.adapter(), "RECORDER"), test.answer == NDIS_STATUS_SUCCESS);
    kernel::ndis::ResumeAdapters();
    EXPECT_EQ(nic.powerState(), NdisDeviceStateD0);
    // Protocol names are matched without regard to case; the registered one is in capitals.
    EXPECT_TRUE(kernel::ndis::ProtocolBound(nic.adapter(), "recorder"));
    EXPECT_EQ(seen.events, test.events);
  }
}

TEST_F(NdisProtocolEdgeTest, OpensAreCheckedAndAClosingOpenMustHaveNothingOut) {
  TestNic& nic = addNic("\\Device\\Nic");
  ASSERT_EQ(registerProtocol(), NDIS_STATUS_SUCCESS);
  struct Case {
    const char16_t* name;
    NDIS_MEDIUM medium;
    NDIS_STATUS status;
  };
  // The successful case has to come last, because the steps after the loop use the handle it
  // leaves in `second`. The upper-case names show that adapters are found regardless of case. Bind
  // already holds an open on this NIC, so this is a second one beside it.
  const std::vector<Case> cases{{u"\\Device\\Nowhere", NdisMedium802_3, NDIS_STATUS_ADAPTER_NOT_FOUND},
                                {u"\\DEVICE\\NIC", NdisMediumFddi, NDIS_STATUS_UNSUPPORTED_MEDIA},
                                {u"\\DEVICE\\NIC", NdisMedium802_3, NDIS_STATUS_SUCCESS}};
  NDIS_HANDLE second = nullptr;
  for (const Case& test : cases) {
    NDIS_STRING name;
    NdisInitUnicodeString(&name, test.name);
    NDIS_MEDIUM medium = test.medium;
    NDIS_STATUS status, openError;
    UINT selected;
    NdisOpenAdapter(&status, &openError, &second, &selected, &medium, 1, seen.protocol, nullptr, &name, 0, nullptr);
    EXPECT_EQ(status, test.status);
  }
  NDIS_STRING instance;
  ASSERT_EQ(NdisQueryAdapterInstanceName(&instance, second), NDIS_STATUS_SUCCESS);
  EXPECT_EQ(kernel::ToUtf8(instance), nic.adapter().settings().instanceName);
  // The query allocates the string's buffer, and the caller has to give it back.
  NdisFreeString(instance);

  NDIS_HANDLE pool, buffers;
  NDIS_STATUS status;
  NdisAllocatePacketPool(&status, &pool, 1, 0);
  NdisAllocateBufferPool(&status, &buffers, 1);
  PNDIS_PACKET packet;
  PNDIS_BUFFER buffer;
  // Six 0xFF bytes make the Ethernet broadcast destination; the remaining bytes are zero.
  UCHAR frame[60] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  NdisAllocatePacket(&status, &packet, pool);
  NdisAllocateBuffer(&status, &buffer, buffers, frame, sizeof frame);
  NdisChainBufferAtBack(packet, buffer);
  // With sends pended the NIC keeps the packet, so the close below happens while it is still out.
  nic.setSends(Completion::Pend);
  NdisSend(&status, second, packet);
  EXPECT_EQ(status, NDIS_STATUS_PENDING);
  {
    // The recorder covers the close alone, so exactly one violation can be demanded of it.
    ViolationRecorder violations;
    NdisCloseAdapter(&status, second);
    ASSERT_EQ(violations.texts().size(), 1u);
    EXPECT_NE(violations.texts()[0].find("NdisCloseAdapter"), std::string::npos);
  }
  // Until this completion the packet belongs to the send, so unchaining and freeing have to wait
  // for it.
  nic.completeHeldSends();
  EXPECT_EQ(seen.sendsCompleted, 1u) << "the completion still reaches the protocol";
  NdisUnchainBufferAtFront(packet, &buffer);
  NdisFreeBuffer(buffer);
  NdisFreePacket(packet);
  NdisFreeBufferPool(buffers);
  NdisFreePacketPool(pool);
}

}  // namespace
