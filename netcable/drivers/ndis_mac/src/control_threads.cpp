// The cable's class requests and the threads that bring the link up, blink the activity LED and drain
// the interrupt pipe. Lock order: the control mutex, then the write mutex.
#include "hhb_adapter.h"

namespace netbulk {
namespace {

constexpr UCHAR kClassInterfaceOut = 0x21;
constexpr UCHAR HHB_REQUEST_LINK_UP = 0xF0;
constexpr UCHAR HHB_REQUEST_INITIALIZE_LED = 0xF9;
constexpr UCHAR HHB_REQUEST_SET_LED = 0xFA;
constexpr USHORT kInitializeLedValue = 0x00FF;
constexpr UCHAR kLedOn = 2;
constexpr UCHAR kLedOff = 0;
constexpr UCHAR kLedNotLinked = 8;
constexpr UCHAR kLedNotLinkedNoBlink = 4;
constexpr ULONG kBlinkMicroseconds = 300'000;
constexpr KPRIORITY kControlPriority = 16;

// Sends a request with no data stage and takes no lock itself: its callers either hold the control
// mutex or have claimed Busy, which keeps one unit's class requests apart.
NTSTATUS ClassRequest(UsbUnit* unit, UCHAR request, USHORT value) {
  UsbSetupPacket setup{kClassInterfaceOut, request, value, 0, 0};
  ULONG length = 0;
  return unit->Owner->UsbOperations.Operations.UsbClassRequest(unit->Cable, &setup, &length);
}

// Tests and sets the busy flag under the unit's spin lock; true when it was clear.
bool ClaimBusy(UsbUnit* unit) {
  KIRQL old;
  KeAcquireSpinLock(&unit->UnitLock, &old);
  const bool wasClear = !unit->Busy;
  unit->Busy = 1;
  KeReleaseSpinLock(&unit->UnitLock, old);
  return wasClear;
}

bool Busy(UsbUnit* unit) {
  KIRQL old;
  KeAcquireSpinLock(&unit->UnitLock, &old);
  const bool busy = unit->Busy != 0;
  KeReleaseSpinLock(&unit->UnitLock, old);
  return busy;
}

void ClearBusy(UsbUnit* unit) {
  KIRQL old;
  KeAcquireSpinLock(&unit->UnitLock, &old);
  unit->Busy = 0;
  KeReleaseSpinLock(&unit->UnitLock, old);
}

bool NoBlink(UsbUnit* unit) {
  LockMutex(unit->ControlMutex);
  const bool noBlink = unit->NoBlink != 0;
  UnlockMutex(unit->ControlMutex);
  return noBlink;
}

void SetLedState(UsbUnit* unit, UCHAR state) {
  LockMutex(unit->ControlMutex);
  unit->LedState = state;
  UnlockMutex(unit->ControlMutex);
}

// Every unit thread's end: the reference it held, then its place in the live count.
void EndUnitThread(UsbUnit* unit) {
  // Owner is read first because the unit may be gone once its reference is released; the count
  // comes last because it keeps the adapter alive during that release.
  HHBAdapter* adapter = unit->Owner;
  ReleaseUsbUnit(unit);
  CountThreadOut(adapter);
}

}  // namespace

NTSTATUS InitializeLED(UsbUnit* unit) {
  LockMutex(unit->ControlMutex);
  const NTSTATUS status = ClassRequest(unit, HHB_REQUEST_INITIALIZE_LED, kInitializeLedValue);
  UnlockMutex(unit->ControlMutex);
  return status;
}

// Sends the stored state ORed with `value`: state 8 with kLedOn gives 0x0A, state 0 with kLedOff
// gives 0. While the link-up request is outstanding nothing is sent or queued, so a newly stored
// LedState reaches the cable only with a later call.
void SetLED(UsbUnit* unit, UCHAR value) {
  LockMutex(unit->ControlMutex);
  if (!Busy(unit)) {
    // Keeps the request from running alongside a bulk write from WriteBlock. A caller that already
    // held this mutex would reverse the lock order.
    LockMutex(unit->WriteMutex);
    const USHORT wValue = unit->LedState | value;
    if (!UsbUnitTerminated(unit)) ClassRequest(unit, HHB_REQUEST_SET_LED, wValue);
    UnlockMutex(unit->WriteMutex);
  }
  UnlockMutex(unit->ControlMutex);
}

void LedOffAfterLink(UsbUnit* unit) {
  SetLedState(unit, kLedOff);
  SetLED(unit, kLedOn);
}

void LedNotLinked(UsbUnit* unit) {
  SetLedState(unit, NoBlink(unit) ? kLedNotLinkedNoBlink : kLedNotLinked);
  SetLED(unit, kLedOn);
}

void CtrlCmdThread(PVOID context) {
  auto* unit = static_cast<UsbUnit*>(context);
  KeSetPriorityThread(KeGetCurrentThread(), kControlPriority);
  if (!UsbUnitTerminated(unit)) {
    InitializeLED(unit);
    // Only bits 0 and 8 count, and exactly one of them must be set: 0x0001 or 0x0100 turns
    // blinking off, 0x0000 and 0x0101 leave it on.
    const ULONG revision = unit->Owner->UsbOperations.Operations.UsbGetDeviceRevision(unit->Cable) & 0x0101;
    LockMutex(unit->ControlMutex);
    unit->NoBlink = revision == 0x0001 || revision == 0x0100;
    unit->LedState = unit->NoBlink ? kLedNotLinkedNoBlink : kLedNotLinked;
    UnlockMutex(unit->ControlMutex);
    SetLED(unit, kLedOn);

    // Claiming under the control mutex waits out a SetLED that has already passed its Busy test;
    // later ones see the flag and skip, so the link-up request can run without the mutex.
    LockMutex(unit->ControlMutex);
    const bool claimed = ClaimBusy(unit);
    UnlockMutex(unit->ControlMutex);
    if (claimed) {
      // From here until the link is up, WriteBlock skips this cable.
      SetUsbUnitConnected(unit, 0);
      const NTSTATUS status = ClassRequest(unit, HHB_REQUEST_LINK_UP, 0);
      // Cleared before LedOffAfterLink, whose SetLED would otherwise send nothing.
      ClearBusy(unit);
      // A failed link-up leaves the cable without a link until it registers again.
      if (NT_SUCCESS(status) && !UsbUnitTerminated(unit)) {
        SetUsbUnitConnected(unit, 1);
        IndicateStatus(unit->Owner, NDIS_STATUS_MEDIA_CONNECT);
        LedOffAfterLink(unit);
      }
    }
  }
  EndUnitThread(unit);
}

void LedThread(PVOID context) {
  auto* unit = static_cast<UsbUnit*>(context);
  KeSetPriorityThread(KeGetCurrentThread(), kControlPriority);
  while (!UsbUnitTerminated(unit) && !NoBlink(unit)) {
    // Read and cleared in one step, so traffic during a blink sets it again and earns another on
    // the next pass: under steady traffic the LED is off for 300 ms, then on for 300 ms.
    if (InterlockedExchange(&unit->Activity, 0)) {
      SetLED(unit, kLedOff);
      NdisMSleep(kBlinkMicroseconds);
      SetLED(unit, kLedOn);
    }
    NdisMSleep(kBlinkMicroseconds);
  }
  EndUnitThread(unit);
}

void IntrThread(PVOID context) {
  auto* unit = static_cast<UsbUnit*>(context);
  KeSetPriorityThread(KeGetCurrentThread(), kControlPriority);
  UCHAR bytes[8];
  while (!UsbUnitTerminated(unit)) {
    ULONG length = sizeof bytes;
    // The bytes are discarded. The first failed read, such as one cancelled by TerminateUnit, ends
    // this thread but does not itself terminate the unit.
    if (unit->Owner->UsbOperations.Operations.UsbInterruptRead(unit->Cable, bytes, &length) != STATUS_SUCCESS) break;
  }
  EndUnitThread(unit);
}

}  // namespace netbulk
