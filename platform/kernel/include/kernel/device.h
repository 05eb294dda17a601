// Driver and device objects, and power states. The I/O manager that makes and deletes devices, stacks
// them and sends them IRPs is kernel/io.h; power requests are kernel/power.h.
#pragma once

#include "kernel/types.h"

struct DRIVER_OBJECT;
struct DEVICE_OBJECT;
struct IRP;
using PDRIVER_OBJECT = DRIVER_OBJECT*;
using PDEVICE_OBJECT = DEVICE_OBJECT*;
using PIRP = IRP*;

using PDRIVER_INITIALIZE = NTSTATUS (*)(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);
using PDRIVER_UNLOAD = void (*)(PDRIVER_OBJECT driverObject);
using PDRIVER_ADD_DEVICE = NTSTATUS (*)(PDRIVER_OBJECT driverObject, PDEVICE_OBJECT physicalDeviceObject);
using PDRIVER_DISPATCH = NTSTATUS (*)(PDEVICE_OBJECT deviceObject, PIRP irp);

constexpr int IRP_MJ_MAXIMUM_FUNCTION = 0x1b;

struct DRIVER_EXTENSION {
  PDRIVER_OBJECT DriverObject;
  PDRIVER_ADD_DEVICE AddDevice;
  UNICODE_STRING ServiceKeyName;
};

struct DRIVER_OBJECT {
  PDEVICE_OBJECT DeviceObject;  // the driver's devices, linked through NextDevice
  DRIVER_EXTENSION* DriverExtension;
  UNICODE_STRING DriverName;    // "\Driver\<service>"
  PDRIVER_UNLOAD DriverUnload;  // null: the driver cannot be unloaded
  PDRIVER_DISPATCH MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1];  // null: the request is refused
};

using DEVICE_TYPE = ULONG;
constexpr DEVICE_TYPE FILE_DEVICE_BUS_EXTENDER = 0x0000002a;
constexpr DEVICE_TYPE FILE_DEVICE_UNKNOWN = 0x00000022;

// Device flags.
constexpr ULONG DO_BUFFERED_IO = 0x00000004;
constexpr ULONG DO_DIRECT_IO = 0x00000010;
constexpr ULONG DO_DEVICE_INITIALIZING = 0x00000080;
constexpr ULONG DO_POWER_PAGABLE = 0x00002000;

struct DEVICE_OBJECT {
  PDRIVER_OBJECT DriverObject;
  PDEVICE_OBJECT NextDevice;      // the next device of the same driver
  PDEVICE_OBJECT AttachedDevice;  // the device stacked right above this one, if any
  ULONG Flags;
  PVOID DeviceExtension;
  DEVICE_TYPE DeviceType;
  ULONG Characteristics;
  CHAR StackSize;       // stack locations an IRP for this device needs (one per device in the stack below)
  LONG ReferenceCount;  // ObReferenceObject; a deleted device is freed when it falls to 0
  PVOID DeviceObjectExtension;  // the I/O manager's own record; null for a device not made by IoCreateDevice
};

enum DEVICE_POWER_STATE {
  PowerDeviceUnspecified = 0,
  PowerDeviceD0 = 1,
  PowerDeviceD1 = 2,
  PowerDeviceD2 = 3,
  PowerDeviceD3 = 4,
  PowerDeviceMaximum = 5,
};

enum SYSTEM_POWER_STATE {
  PowerSystemUnspecified = 0,
  PowerSystemWorking = 1,
  PowerSystemSleeping1 = 2,
  PowerSystemSleeping2 = 3,
  PowerSystemSleeping3 = 4,
  PowerSystemHibernate = 5,
  PowerSystemShutdown = 6,
  PowerSystemMaximum = 7,
};

enum POWER_STATE_TYPE { SystemPowerState = 0, DevicePowerState = 1 };

union POWER_STATE {
  SYSTEM_POWER_STATE SystemState;
  DEVICE_POWER_STATE DeviceState;
};

enum POWER_ACTION {
  PowerActionNone = 0,
  PowerActionSleep = 2,
  PowerActionHibernate = 3,
  PowerActionShutdown = 4,
};
