// The I/O manager: named devices and their links, device stacks, remove locks, IRPs with their stack
// locations, completion and cancellation, and the device's registry keys.
//
// Names live per machine: "\Device\..." for devices, "\DosDevices\..." (also written "\??\...") for
// symbolic links, compared without regard to case. A deleted device leaves the namespace at once and is
// freed when its last reference goes (a device stacked on it holds one until it detaches).
//
// IRPs come from the pool (tag "Irp "), so a test can make their allocation fail. Completion walks the
// stack locations upward, calling each completion routine whose flags match the status; a routine
// that returns STATUS_MORE_PROCESSING_REQUIRED stops it, and a later IoCompleteRequest goes on from
// there. Past the last location, an IRP built by IoBuildDeviceIoControlRequest writes its caller's
// status block, sets its event and is freed; one from IoAllocateIrp must never get there (its owner
// stops completion and frees it).
#pragma once

#include "kernel/device.h"
#include "kernel/irql.h"
#include "kernel/sync.h"

// ---- major and minor functions ----
constexpr UCHAR IRP_MJ_CREATE = 0x00;
constexpr UCHAR IRP_MJ_CLOSE = 0x02;
constexpr UCHAR IRP_MJ_READ = 0x03;
constexpr UCHAR IRP_MJ_WRITE = 0x04;
constexpr UCHAR IRP_MJ_DEVICE_CONTROL = 0x0e;
constexpr UCHAR IRP_MJ_INTERNAL_DEVICE_CONTROL = 0x0f;
constexpr UCHAR IRP_MJ_CLEANUP = 0x12;
constexpr UCHAR IRP_MJ_POWER = 0x16;
constexpr UCHAR IRP_MJ_SYSTEM_CONTROL = 0x17;
constexpr UCHAR IRP_MJ_PNP = 0x1b;

constexpr UCHAR IRP_MN_START_DEVICE = 0x00;
constexpr UCHAR IRP_MN_QUERY_REMOVE_DEVICE = 0x01;
constexpr UCHAR IRP_MN_REMOVE_DEVICE = 0x02;
constexpr UCHAR IRP_MN_CANCEL_REMOVE_DEVICE = 0x03;
constexpr UCHAR IRP_MN_STOP_DEVICE = 0x04;
constexpr UCHAR IRP_MN_QUERY_STOP_DEVICE = 0x05;
constexpr UCHAR IRP_MN_CANCEL_STOP_DEVICE = 0x06;
constexpr UCHAR IRP_MN_SURPRISE_REMOVAL = 0x17;

constexpr UCHAR IRP_MN_WAIT_WAKE = 0x00;
constexpr UCHAR IRP_MN_POWER_SEQUENCE = 0x01;
constexpr UCHAR IRP_MN_SET_POWER = 0x02;
constexpr UCHAR IRP_MN_QUERY_POWER = 0x03;

// ---- I/O control codes ----
constexpr ULONG METHOD_BUFFERED = 0;
constexpr ULONG METHOD_NEITHER = 3;
constexpr ULONG FILE_ANY_ACCESS = 0;
constexpr ULONG CTL_CODE(ULONG deviceType, ULONG function, ULONG method, ULONG access) {
  return deviceType << 16 | access << 14 | function << 2 | method;
}

// ---- stack locations ----
using PIO_COMPLETION_ROUTINE = NTSTATUS (*)(PDEVICE_OBJECT deviceObject, PIRP irp, PVOID context);
using PDRIVER_CANCEL = void (*)(PDEVICE_OBJECT deviceObject, PIRP irp);

// Returned by a completion routine to let completion go on.
constexpr NTSTATUS STATUS_CONTINUE_COMPLETION = STATUS_SUCCESS;

constexpr UCHAR SL_PENDING_RETURNED = 0x01;
constexpr UCHAR SL_INVOKE_ON_CANCEL = 0x20;
constexpr UCHAR SL_INVOKE_ON_SUCCESS = 0x40;
constexpr UCHAR SL_INVOKE_ON_ERROR = 0x80;

struct IO_STACK_LOCATION {
  UCHAR MajorFunction;
  UCHAR MinorFunction;
  UCHAR Flags;
  UCHAR Control;
  union {
    struct {
      ULONG OutputBufferLength;
      ULONG InputBufferLength;
      ULONG IoControlCode;
      PVOID Type3InputBuffer;
    } DeviceIoControl;
    struct {
      ULONG Length;
      ULONG Key;
      LARGE_INTEGER ByteOffset;
    } Read;
    struct {
      ULONG Length;
      ULONG Key;
      LARGE_INTEGER ByteOffset;
    } Write;
    struct {
      ULONG SystemContext;
      POWER_STATE_TYPE Type;
      POWER_STATE State;
      POWER_ACTION ShutdownType;
    } Power;
    struct {
      PVOID Argument1;
      PVOID Argument2;
      PVOID Argument3;
      PVOID Argument4;
    } Others;
  } Parameters;
  PDEVICE_OBJECT DeviceObject;
  PVOID FileObject;
  PIO_COMPLETION_ROUTINE CompletionRoutine;
  PVOID Context;
};
using PIO_STACK_LOCATION = IO_STACK_LOCATION*;

// A buffer described for direct I/O: here the caller's bytes are always resident and addressable.
struct MDL {
  MDL* Next;
  PVOID StartVa;
  ULONG ByteCount;
};
using PMDL = MDL*;

namespace kernel::detail {
struct IrpRecord;  // the I/O manager's own part of an IRP
}

struct IRP {
  USHORT Size;  // bytes, with the stack locations that follow the IRP
  ULONG Flags;
  union {
    PIRP MasterIrp;
    PVOID SystemBuffer;
  } AssociatedIrp;
  IO_STATUS_BLOCK IoStatus;
  KPROCESSOR_MODE RequestorMode;
  BOOLEAN PendingReturned;
  CHAR StackCount;
  CHAR CurrentLocation;  // StackCount + 1 before the first IoCallDriver; 1 at the lowest device
  BOOLEAN Cancel;
  KIRQL CancelIrql;
  PDRIVER_CANCEL CancelRoutine;
  PIO_STATUS_BLOCK UserIosb;
  PKEVENT UserEvent;
  PVOID UserBuffer;
  struct {
    struct {
      PVOID DriverContext[4];  // for the driver that holds the IRP while it is pending
      PIO_STACK_LOCATION CurrentStackLocation;
    } Overlay;
  } Tail;
  kernel::detail::IrpRecord* IoManager;
  PMDL MdlAddress;  // reads and writes of a DO_DIRECT_IO device: the caller's buffer
};

// ---- devices, links, stacks ----
NTSTATUS IoCreateDevice(PDRIVER_OBJECT driverObject, ULONG deviceExtensionSize, PUNICODE_STRING deviceName,
                        DEVICE_TYPE deviceType, ULONG deviceCharacteristics, BOOLEAN exclusive,
                        PDEVICE_OBJECT* deviceObject);
// Administrators and the system only: the one security setting IoCreateDeviceSecure understands.
inline constexpr WCHAR SDDL_DEVOBJ_SYS_ALL_ADM_ALL[] = u"D:P(A;;GA;;;SY)(A;;GA;;;BA)";
// IoCreateDevice whose device user mode may open only as `defaultSddl` allows; STATUS_INVALID_PARAMETER
// for a setting other than SDDL_DEVOBJ_SYS_ALL_ADM_ALL.
NTSTATUS IoCreateDeviceSecure(PDRIVER_OBJECT driverObject, ULONG deviceExtensionSize, PUNICODE_STRING deviceName,
                              DEVICE_TYPE deviceType, ULONG deviceCharacteristics, BOOLEAN exclusive,
                              PCUNICODE_STRING defaultSddl, PDEVICE_OBJECT* deviceObject);
void IoDeleteDevice(PDEVICE_OBJECT deviceObject);
NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING symbolicLinkName, PUNICODE_STRING deviceName);
NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING symbolicLinkName);
// Stacks `source` on the top of `target`'s stack; the device it landed on, else null.
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT source, PDEVICE_OBJECT target);
// Takes away the device stacked on `targetDevice`.
void IoDetachDevice(PDEVICE_OBJECT targetDevice);
// The top of the stack that holds `deviceObject`.
PDEVICE_OBJECT IoGetAttachedDevice(PDEVICE_OBJECT deviceObject);
// References and dereferences a device object (the only objects drivers reference here).
void ObReferenceObject(PVOID object);
void ObDereferenceObject(PVOID object);

// ---- remove locks ----
struct IO_REMOVE_LOCK {
  BOOLEAN Removed;
  LONG IoCount;  // 1 + acquisitions until the removal drops the 1
  KEVENT RemoveEvent;
};
using PIO_REMOVE_LOCK = IO_REMOVE_LOCK*;

void IoInitializeRemoveLock(PIO_REMOVE_LOCK lock, ULONG allocateTag, ULONG maxLockedMinutes, ULONG highWatermark);
// STATUS_DELETE_PENDING once the removal has begun.
NTSTATUS IoAcquireRemoveLock(PIO_REMOVE_LOCK lock, PVOID tag);
void IoReleaseRemoveLock(PIO_REMOVE_LOCK lock, PVOID tag);
// With one acquisition of the caller's: marks the removal, releases it and waits for every other one.
void IoReleaseRemoveLockAndWait(PIO_REMOVE_LOCK lock, PVOID tag);

// ---- IRPs ----
PIRP IoAllocateIrp(CHAR stackSize, BOOLEAN chargeQuota);
void IoFreeIrp(PIRP irp);
PIRP IoBuildDeviceIoControlRequest(ULONG ioControlCode, PDEVICE_OBJECT deviceObject, PVOID inputBuffer,
                                   ULONG inputBufferLength, PVOID outputBuffer, ULONG outputBufferLength,
                                   BOOLEAN internalDeviceIoControl, PKEVENT event, PIO_STATUS_BLOCK ioStatusBlock);

inline PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP irp) { return irp->Tail.Overlay.CurrentStackLocation; }
inline PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP irp) { return irp->Tail.Overlay.CurrentStackLocation - 1; }
void IoSetNextIrpStackLocation(PIRP irp);
void IoSkipCurrentIrpStackLocation(PIRP irp);
void IoCopyCurrentIrpStackLocationToNext(PIRP irp);
void IoSetCompletionRoutine(PIRP irp, PIO_COMPLETION_ROUTINE routine, PVOID context, BOOLEAN invokeOnSuccess,
                            BOOLEAN invokeOnError, BOOLEAN invokeOnCancel);
void IoMarkIrpPending(PIRP irp);

NTSTATUS IoCallDriver(PDEVICE_OBJECT deviceObject, PIRP irp);
constexpr CHAR IO_NO_INCREMENT = 0;
void IoCompleteRequest(PIRP irp, CHAR priorityBoost);

// ---- cancellation ----
// Sets the IRP's cancel flag and calls its cancel routine, if it has one, holding the cancel spin
// lock (the routine releases it). TRUE when a routine was called.
BOOLEAN IoCancelIrp(PIRP irp);
PDRIVER_CANCEL IoSetCancelRoutine(PIRP irp, PDRIVER_CANCEL cancelRoutine);
void IoAcquireCancelSpinLock(PKIRQL irql);
void IoReleaseCancelSpinLock(KIRQL irql);

// ---- the device's registry keys ----
using ACCESS_MASK = ULONG;
constexpr ACCESS_MASK KEY_QUERY_VALUE = 0x0001;
constexpr ACCESS_MASK KEY_SET_VALUE = 0x0002;
constexpr ACCESS_MASK KEY_WRITE = 0x20006;
constexpr ACCESS_MASK KEY_ALL_ACCESS = 0xF003F;
constexpr ULONG PLUGPLAY_REGKEY_DEVICE = 1;
constexpr ULONG PLUGPLAY_REGKEY_DRIVER = 2;
constexpr ULONG REG_SZ = 1;
constexpr ULONG REG_BINARY = 3;
constexpr ULONG REG_DWORD = 4;
constexpr ULONG REG_MULTI_SZ = 7;

// Opens the driver key (or the devnode's own key) of the device whose physical device is
// `deviceObject`; the handle is closed with ZwClose. STATUS_INVALID_PARAMETER when the device is not a
// physical device; STATUS_OBJECT_NAME_NOT_FOUND when its devnode has no such key.
NTSTATUS IoOpenDeviceRegistryKey(PDEVICE_OBJECT deviceObject, ULONG devInstKeyType, ACCESS_MASK desiredAccess,
                                 PHANDLE devInstRegKey);
NTSTATUS ZwSetValueKey(HANDLE keyHandle, PUNICODE_STRING valueName, ULONG titleIndex, ULONG type, PVOID data,
                       ULONG dataSize);

// ---- registry keys by name ----
constexpr ULONG OBJ_CASE_INSENSITIVE = 0x00000040;
constexpr ULONG OBJ_KERNEL_HANDLE = 0x00000200;
constexpr ACCESS_MASK KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr ACCESS_MASK KEY_READ = 0x20019;

struct OBJECT_ATTRIBUTES {
  ULONG Length;
  HANDLE RootDirectory;  // a key handle `ObjectName` is relative to, or null for a full path
  PUNICODE_STRING ObjectName;
  ULONG Attributes;
  PVOID SecurityDescriptor;
  PVOID SecurityQualityOfService;
};
using POBJECT_ATTRIBUTES = OBJECT_ATTRIBUTES*;

inline void InitializeObjectAttributes(POBJECT_ATTRIBUTES attributes, PUNICODE_STRING name, ULONG flags, HANDLE root,
                                       PVOID securityDescriptor) {
  *attributes = {sizeof(OBJECT_ATTRIBUTES), root, name, flags, securityDescriptor, nullptr};
}

enum KEY_INFORMATION_CLASS { KeyBasicInformation = 0, KeyNodeInformation = 1, KeyFullInformation = 2 };
enum KEY_VALUE_INFORMATION_CLASS {
  KeyValueBasicInformation = 0,
  KeyValueFullInformation = 1,
  KeyValuePartialInformation = 2,
};

struct KEY_BASIC_INFORMATION {
  LARGE_INTEGER LastWriteTime;
  ULONG TitleIndex;
  ULONG NameLength;  // bytes
  WCHAR Name[1];     // not NUL-terminated
};
struct KEY_VALUE_PARTIAL_INFORMATION {
  ULONG TitleIndex;
  ULONG Type;
  ULONG DataLength;
  UCHAR Data[1];
};

// Opens "\Registry\Machine\..." (or a name under `RootDirectory`); STATUS_OBJECT_NAME_NOT_FOUND when
// there is no such key. The handle is closed with ZwClose.
NTSTATUS ZwOpenKey(PHANDLE keyHandle, ACCESS_MASK desiredAccess, POBJECT_ATTRIBUTES objectAttributes);
// The `index`th subkey (KeyBasicInformation only): STATUS_NO_MORE_ENTRIES past the last one;
// STATUS_BUFFER_TOO_SMALL when not even the fixed part fits, STATUS_BUFFER_OVERFLOW (fixed part
// filled) when the name does not; `resultLength` is always the length needed. STATUS_KEY_DELETED
// when the key has gone since it was opened.
NTSTATUS ZwEnumerateKey(HANDLE keyHandle, ULONG index, KEY_INFORMATION_CLASS keyInformationClass,
                        PVOID keyInformation, ULONG length, PULONG resultLength);
// A value (KeyValuePartialInformation only), with the lengths and results of ZwEnumerateKey;
// STATUS_OBJECT_NAME_NOT_FOUND when the key has no such value.
NTSTATUS ZwQueryValueKey(HANDLE keyHandle, PUNICODE_STRING valueName,
                         KEY_VALUE_INFORMATION_CLASS keyValueInformationClass, PVOID keyValueInformation,
                         ULONG length, PULONG resultLength);
