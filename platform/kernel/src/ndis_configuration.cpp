// Miniport configuration over the adapter's driver key in the machine's registry.
#include <charconv>

#include "current_thread.h"
#include "kernel/ndis.h"
#include "kernel/simulation.h"
#include "machine_kernel.h"
#include "winsys/machine_registry.h"
#include "winsys/utf16.h"

namespace kernel::detail {
namespace {

// The handle is only compared with the keys of the open configurations and not followed, so a
// stale or made-up one is reported instead of being read through. The result stays valid until the
// configuration is closed.
NdisConfiguration* ConfigurationOf(NDIS_HANDLE handle, const char* routine) {
  auto& ndis = ThisMachineKernel().ndis;
  {
    std::lock_guard lock(ndis.mutex);
    auto found = ndis.configurations.find(static_cast<NdisConfiguration*>(handle));
    if (found != ndis.configurations.end()) return found->second.get();
  }
  ReportViolation(std::string(routine) + " with a configuration handle that is not open");
  return nullptr;
}

// A registry error looks the same to callers as a value that does not exist.
std::optional<winsys::RegistryValue> ReadValue(const NdisConfiguration& configuration, const std::string& name) {
  try {
    return winsys::MachineRegistry().value(configuration.driverKey, name);
  } catch (const winsys::RegistryError&) {
    return std::nullopt;
  }
}

// The whole text must be one number that fits a ULONG. "12" gives 12 in base 10 and 18 in base 16,
// while "", "12x", " 5", "-1" and "0x10" give nothing, since from_chars skips no spaces and takes
// no prefix.
std::optional<ULONG> ParseNumber(std::u16string_view text, int base) {
  std::string narrow;
  for (char16_t unit : text) {
    // Checked before narrowing, which would otherwise cut 0x0131 down to 0x31, the digit "1".
    if (unit > 0x7F) return std::nullopt;
    narrow += static_cast<char>(unit);
  }
  ULONG number = 0;
  auto [end, error] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), number, base);
  if (narrow.empty() || error != std::errc() || end != narrow.data() + narrow.size()) return std::nullopt;
  return number;
}

// Returns -1 for anything that is not a hex digit, which callers must test before combining
// digits: "b" gives 11.
int HexDigit(char16_t unit) {
  if (unit >= u'0' && unit <= u'9') return unit - u'0';
  if (unit >= u'A' && unit <= u'F') return unit - u'A' + 10;
  if (unit >= u'a' && unit <= u'f') return unit - u'a' + 10;
  return -1;
}

// Borrows the characters of `text`. The byte length has to fit 16 bits, so at most 0x7FFF units,
// or 65534 bytes, can be described.
UNICODE_STRING Counted(std::u16string& text) {
  return {static_cast<USHORT>(text.size() * sizeof(WCHAR)), static_cast<USHORT>(text.size() * sizeof(WCHAR)),
          text.data()};
}

}  // namespace
}  // namespace kernel::detail

using kernel::detail::ConfigurationOf;
using kernel::detail::NdisConfiguration;
using kernel::detail::ThisMachineKernel;

void NdisOpenConfiguration(PNDIS_STATUS status, PNDIS_HANDLE configurationHandle,
                           NDIS_HANDLE wrapperConfigurationContext) {
  *status = NDIS_STATUS_FAILURE;
  // The status already says failure at this point, so each early return below needs no more than
  // `return`.
  if (!kernel::detail::IrqlAtMost(PASSIVE_LEVEL, "NdisOpenConfiguration")) return;
  auto& ndis = ThisMachineKernel().ndis;
  auto adapter = ndis.adapterOf(wrapperConfigurationContext, "NdisOpenConfiguration");
  if (!adapter) return;
  try {
    // Opening does not create the key; without it the call fails.
    if (!winsys::MachineRegistry().keyExists(adapter->settings.driverKey)) return;
  } catch (const winsys::RegistryError&) {
    return;
  }
  auto configuration = std::make_unique<NdisConfiguration>();
  configuration->driverKey = adapter->settings.driverKey;
  std::lock_guard lock(ndis.mutex);
  *configurationHandle = configuration.get();
  // The configuration's own address is both its handle and its map key. The handle is stored
  // before this line because the move leaves `configuration` empty.
  ndis.configurations.emplace(configuration.get(), std::move(configuration));
  *status = NDIS_STATUS_SUCCESS;
}

// Frees the parameters, strings and bytes handed out through this handle, so a miniport must copy
// what it wants to keep.
void NdisCloseConfiguration(NDIS_HANDLE configurationHandle) {
  if (!ConfigurationOf(configurationHandle, "NdisCloseConfiguration")) return;
  auto& ndis = ThisMachineKernel().ndis;
  // Declared before the lock so that it is destroyed after it: the configuration is freed once
  // ndis.mutex has been released.
  std::unique_ptr<NdisConfiguration> closing;
  std::lock_guard lock(ndis.mutex);
  auto found = ndis.configurations.find(static_cast<NdisConfiguration*>(configurationHandle));
  closing = std::move(found->second);
  ndis.configurations.erase(found);
}

// The type stored in the registry decides the form of the answer, and `parameterType` matters only
// for text. What is returned points into the configuration, whose containers must therefore keep
// their elements in place as they grow.
void NdisReadConfiguration(PNDIS_STATUS status, PNDIS_CONFIGURATION_PARAMETER* parameterValue,
                           NDIS_HANDLE configurationHandle, PNDIS_STRING keyword, NDIS_PARAMETER_TYPE parameterType) {
  *status = NDIS_STATUS_FAILURE;
  if (!kernel::detail::IrqlAtMost(PASSIVE_LEVEL, "NdisReadConfiguration")) return;
  NdisConfiguration* configuration = ConfigurationOf(configurationHandle, "NdisReadConfiguration");
  if (!configuration) return;
  const auto value = kernel::detail::ReadValue(*configuration, kernel::ToUtf8(*keyword));
  if (!value) return;

  constexpr std::size_t kLongestString = 0x7FFF;  // a counted string's length is 16 bits of bytes
  // Applied to every type before conversion: 65535 bytes halve to 0x7FFF and pass, 65536 do not.
  if (value->data.size() / 2 > kLongestString) return;
  NDIS_CONFIGURATION_PARAMETER parameter{};
  if (auto text = value->asString()) {
    if (parameterType == NdisParameterInteger || parameterType == NdisParameterHexInteger) {
      // The text "10" read as an integer gives 10, read as a hex integer 16.
      const auto number = kernel::detail::ParseNumber(*text, parameterType == NdisParameterInteger ? 10 : 16);
      if (!number) return;
      parameter.ParameterType = parameterType;
      parameter.ParameterData.IntegerData = *number;
    } else {
      parameter.ParameterType = NdisParameterString;
      parameter.ParameterData.StringData = kernel::detail::Counted(configuration->strings.emplace_back(*text));
    }
  } else if (auto number = value->asDword()) {
    // A stored DWORD is answered as an integer whatever type was asked for.
    parameter.ParameterType = NdisParameterInteger;
    parameter.ParameterData.IntegerData = *number;
  } else if (value->type == winsys::kRegMultiSz) {
    std::u16string units;
    // Joins bytes low first, so 0x41 0x01 becomes 0x0141. The zero units between the strings are
    // kept, and an odd last byte is dropped.
    for (std::size_t i = 0; i + 1 < value->data.size(); i += 2)
      units += static_cast<char16_t>(value->data[i] | (value->data[i + 1] << 8));
    parameter.ParameterType = NdisParameterMultiString;
    parameter.ParameterData.StringData = kernel::detail::Counted(configuration->strings.emplace_back(units));
  } else if (value->type == winsys::kRegBinary && value->data.size() <= 0xFFFF) {
    // Copied into the configuration because `value` ends with this call.
    auto& bytes = configuration->bytes.emplace_back(value->data.begin(), value->data.end());
    parameter.ParameterType = NdisParameterBinary;
    parameter.ParameterData.BinaryData = {static_cast<USHORT>(bytes.size()), bytes.data()};
  } else {
    return;
  }
  *parameterValue = &configuration->parameters.emplace_back(parameter);
  *status = NDIS_STATUS_SUCCESS;
}

void NdisWriteConfiguration(PNDIS_STATUS status, NDIS_HANDLE configurationHandle, PNDIS_STRING keyword,
                            PNDIS_CONFIGURATION_PARAMETER parameterValue) {
  *status = NDIS_STATUS_FAILURE;
  if (!kernel::detail::IrqlAtMost(PASSIVE_LEVEL, "NdisWriteConfiguration")) return;
  NdisConfiguration* configuration = ConfigurationOf(configurationHandle, "NdisWriteConfiguration");
  if (!configuration) return;
  const auto& data = parameterValue->ParameterData;
  winsys::RegistryValue value;
  switch (parameterValue->ParameterType) {
    case NdisParameterInteger:
    case NdisParameterHexInteger:
      // Both integer types are stored as a DWORD, so a value written as a hex integer reads back
      // as a plain integer.
      value = winsys::RegistryValue::Dword(data.IntegerData);
      break;
    case NdisParameterString:
      value = winsys::RegistryValue::String(kernel::View(data.StringData));
      break;
    case NdisParameterMultiString: {
      const auto units = kernel::View(data.StringData);
      value.type = winsys::kRegMultiSz;
      // Splits each unit low byte first, the reverse of the joining in NdisReadConfiguration:
      // 0x0141 is stored as 0x41 0x01.
      for (char16_t unit : units) {
        value.data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        value.data.push_back(static_cast<std::uint8_t>(unit >> 8));
      }
      break;
    }
    case NdisParameterBinary: {
      const auto* bytes = static_cast<const std::uint8_t*>(data.BinaryData.Buffer);
      value = winsys::RegistryValue::Binary({bytes, bytes + data.BinaryData.Length});
      break;
    }
    default:
      // An unknown parameter type writes nothing and leaves the failure status in place.
      return;
  }
  // A status other than Ok and a thrown error end alike, with the failure status set at the start.
  try {
    if (winsys::MachineRegistry().setValue(configuration->driverKey, kernel::ToUtf8(*keyword), std::move(value)) ==
        winsys::RegistryStatus::Ok)
      *status = NDIS_STATUS_SUCCESS;
  } catch (const winsys::RegistryError&) {
  }
}

void NdisReadNetworkAddress(PNDIS_STATUS status, PVOID* networkAddress, PUINT networkAddressLength,
                            NDIS_HANDLE configurationHandle) {
  *status = NDIS_STATUS_FAILURE;
  if (!kernel::detail::IrqlAtMost(PASSIVE_LEVEL, "NdisReadNetworkAddress")) return;
  NdisConfiguration* configuration = ConfigurationOf(configurationHandle, "NdisReadNetworkAddress");
  if (!configuration) return;
  const auto value = kernel::detail::ReadValue(*configuration, "NetworkAddress");
  const auto text = value ? value->asString() : std::nullopt;
  // Two digits make one byte, so an odd count is refused, as are missing and empty values.
  if (!text || text->empty() || text->size() % 2 != 0) return;
  std::vector<UCHAR> address;
  for (std::size_t i = 0; i < text->size(); i += 2) {
    // "0211AB" becomes the bytes 0x02, 0x11 and 0xAB. One bad digit fails the whole call before
    // anything is handed out.
    const int high = kernel::detail::HexDigit((*text)[i]);
    const int low = kernel::detail::HexDigit((*text)[i + 1]);
    if (high < 0 || low < 0) return;
    address.push_back(static_cast<UCHAR>(high * 16 + low));
  }
  // Moved into the configuration, so the pointer given to the miniport lasts until the handle is
  // closed.
  auto& kept = configuration->bytes.emplace_back(std::move(address));
  *networkAddress = kept.data();
  *networkAddressLength = static_cast<UINT>(kept.size());
  *status = NDIS_STATUS_SUCCESS;
}
