// The network configuration: network components (adapters, protocols, services, clients) and their
// bindings, through plain C++ interfaces with the INetCfg names and HRESULT results.
//
// Adapters are the installed devices of the "Net" class (component ID = their driver key's
// MatchingDeviceId, characteristics from their INF, display name DriverDesc); their device status can
// be read only while the device is present. Other components install from the INFs of their class
// in %windir%\inf and are kept under HKLM\SYSTEM\CurrentControlSet\Control\Network\{class}\NNNN
// (ComponentId, Characteristics, DisplayName, and a "Linkage" key with the bound lower components and
// the disabled paths). A new protocol binds to every adapter, a new service or client to every
// protocol; a protocol whose INF adds a service gets that service's LegacyDriver device.
// Changes are made on the object's own copy and reach the registry only through Apply.
// The write lock is one per machine, shared by every program of it (a lock file in its data folder).
#pragma once

#include <cstdint>

#include "win32/types.h"

using HRESULT = std::int32_t;
using LPWSTR = char16_t*;
using LPCWSTR = const char16_t*;
using REFIID = const GUID&;
using REFCLSID = const GUID&;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
constexpr HRESULT NETCFG_E_ALREADY_INITIALIZED = static_cast<HRESULT>(0x8004A020);
constexpr HRESULT NETCFG_E_NOT_INITIALIZED = static_cast<HRESULT>(0x8004A021);
constexpr HRESULT NETCFG_E_NO_WRITE_LOCK = static_cast<HRESULT>(0x8004A024);
constexpr HRESULT NETCFG_E_NEED_REBOOT = static_cast<HRESULT>(0x8004A025);
constexpr HRESULT NETCFG_E_NOT_BINDABLE = static_cast<HRESULT>(0x8004A028);
constexpr HRESULT NETCFG_S_DISABLE_QUERY = 0x0004A022;
constexpr HRESULT HRESULT_NO_SUCH_DEVINST = static_cast<HRESULT>(0x800F020B);
constexpr HRESULT HRESULT_NO_DRIVER_SELECTED = static_cast<HRESULT>(0x800F0203);
constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106);

inline bool SUCCEEDED(HRESULT result) { return result >= 0; }
inline bool FAILED(HRESULT result) { return result < 0; }

constexpr DWORD NCF_VIRTUAL = 0x1;
constexpr DWORD NCF_SOFTWARE_ENUMERATED = 0x2;
constexpr DWORD NCF_PHYSICAL = 0x4;
constexpr DWORD NCF_HIDDEN = 0x8;
constexpr DWORD NSF_POSTSYSINSTALL = 0x2;
constexpr DWORD OBO_USER = 1;
constexpr DWORD EBP_ABOVE = 0x1;
constexpr DWORD EBP_BELOW = 0x2;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

struct OBO_TOKEN {
  DWORD Type;
  void* pncc;
  LPCWSTR pszwManufacturer;
  LPCWSTR pszwProduct;
  LPCWSTR pszwDisplayName;
  BOOL fRegistered;
};

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

struct INetCfgComponent;
struct INetCfgClass;

struct IEnumNetCfgComponent : IUnknown {
  // S_FALSE with fewer than asked at the end.
  virtual HRESULT Next(ULONG count, INetCfgComponent** components, ULONG* fetched) = 0;
};

struct INetCfgBindingInterface : IUnknown {
  virtual HRESULT GetUpperComponent(INetCfgComponent** component) = 0;
  virtual HRESULT GetLowerComponent(INetCfgComponent** component) = 0;
};

struct IEnumNetCfgBindingInterface : IUnknown {
  virtual HRESULT Next(ULONG count, INetCfgBindingInterface** interfaces, ULONG* fetched) = 0;
};

struct INetCfgBindingPath : IUnknown {
  virtual HRESULT IsEnabled() = 0;  // S_OK or S_FALSE
  virtual HRESULT Enable(BOOL enable) = 0;
  virtual HRESULT EnumBindingInterfaces(IEnumNetCfgBindingInterface** interfaces) = 0;
};

struct IEnumNetCfgBindingPath : IUnknown {
  virtual HRESULT Next(ULONG count, INetCfgBindingPath** paths, ULONG* fetched) = 0;
};

struct INetCfgComponent : IUnknown {
  // The strings are the caller's to free with CoTaskMemFree.
  virtual HRESULT GetId(LPWSTR* id) = 0;
  virtual HRESULT GetDisplayName(LPWSTR* name) = 0;
  virtual HRESULT GetCharacteristics(DWORD* characteristics) = 0;
  virtual HRESULT GetClassGuid(GUID* classGuid) = 0;
  // Adapters: 0 while the device is present and installed; an adapter that is not present fails.
  virtual HRESULT GetDeviceStatus(ULONG* status) = 0;
};

struct INetCfgComponentBindings : IUnknown {
  virtual HRESULT BindTo(INetCfgComponent* lower) = 0;
  virtual HRESULT UnbindFrom(INetCfgComponent* lower) = 0;
  virtual HRESULT IsBoundTo(INetCfgComponent* lower) = 0;     // S_OK or S_FALSE
  virtual HRESULT IsBindableTo(INetCfgComponent* lower) = 0;  // S_OK or S_FALSE
  virtual HRESULT EnumBindingPaths(DWORD flags, IEnumNetCfgBindingPath** paths) = 0;
};

struct INetCfgClassSetup : IUnknown {
  virtual HRESULT Install(LPCWSTR id, OBO_TOKEN* token, DWORD setupFlags, DWORD upgradeFromBuild, LPCWSTR answerFile,
                          LPCWSTR answerSections, INetCfgComponent** component) = 0;
  virtual HRESULT DeInstall(INetCfgComponent* component, OBO_TOKEN* token, LPWSTR* references) = 0;
};

struct INetCfgClass : IUnknown {
  virtual HRESULT FindComponent(LPCWSTR id, INetCfgComponent** component) = 0;
  virtual HRESULT EnumComponents(IEnumNetCfgComponent** components) = 0;
};

struct INetCfgLock : IUnknown {
  // S_FALSE when another client keeps it past the time-out; `holder` then names that client.
  virtual HRESULT AcquireWriteLock(DWORD timeoutMs, LPCWSTR clientDescription, LPWSTR* holder) = 0;
  virtual HRESULT ReleaseWriteLock() = 0;
};

struct INetCfg : IUnknown {
  virtual HRESULT Initialize(void* reserved) = 0;
  virtual HRESULT Uninitialize() = 0;
  virtual HRESULT Apply() = 0;
  virtual HRESULT Cancel() = 0;
  // S_FALSE when there is no such component.
  virtual HRESULT FindComponent(LPCWSTR id, INetCfgComponent** component) = 0;
  virtual HRESULT QueryNetCfgClass(const GUID* classGuid, REFIID iid, void** object) = 0;
};

extern const GUID CLSID_CNetCfg;
extern const GUID IID_IUnknown;
extern const GUID IID_INetCfg;
extern const GUID IID_INetCfgLock;
extern const GUID IID_INetCfgClass;
extern const GUID IID_INetCfgClassSetup;
extern const GUID IID_INetCfgComponent;
extern const GUID IID_INetCfgComponentBindings;

extern "C" {
HRESULT CoInitializeEx(void* reserved, DWORD coInit);
void CoUninitialize();
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);
void CoTaskMemFree(void* memory);
}
