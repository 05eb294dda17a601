// What an outside tool uses to drive a cable from user mode: it finds "\\.\nvkusbN" in the value
// "CreateFileName" of the cable's driver key, opens it (administrators only), reads and writes the bulk
// pipes with ReadFile and WriteFile, and sends these controls. The codes and the records' layouts are
// an interface: their values never change.
#pragma once

#include "kernel/io.h"

namespace nvkusb {

constexpr ULONG kNvkusbDeviceType = 0x8000;

constexpr ULONG IOCTL_NVKUSB_GET_DEVICE_DESCRIPTOR = CTL_CODE(kNvkusbDeviceType, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG IOCTL_NVKUSB_VENDOR_READ = CTL_CODE(kNvkusbDeviceType, 0x803, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG IOCTL_NVKUSB_VENDOR_WRITE = CTL_CODE(kNvkusbDeviceType, 0x804, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG IOCTL_NVKUSB_READ_INTERRUPT = CTL_CODE(kNvkusbDeviceType, 0x80B, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG IOCTL_NVKUSB_SEND_CLASS_REQUEST = CTL_CODE(kNvkusbDeviceType, 0x80C, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr ULONG IOCTL_NVKUSB_SET_CLASS_SETUP = CTL_CODE(kNvkusbDeviceType, 0x80D, METHOD_BUFFERED, FILE_ANY_ACCESS);

#pragma pack(push, 1)
// The input of both vendor requests. Data is a user address of the caller (the vendor write's bytes).
struct VendorRequest {
  USHORT Value;
  USHORT Unused0;
  ULONG Length;
  ULONG Data;
  USHORT Index;
  USHORT Unused1;
};
// The input of IOCTL_NVKUSB_SET_CLASS_SETUP: the setup of later class requests.
struct ClassSetup {
  UCHAR Request;
  UCHAR Unused;
  USHORT Value;
  USHORT Index;
  USHORT Length;
};
#pragma pack(pop)
static_assert(sizeof(VendorRequest) == 16);
static_assert(sizeof(ClassSetup) == 8);

}  // namespace nvkusb
