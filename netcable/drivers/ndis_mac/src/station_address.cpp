// The permanent and current station addresses, kept in the adapter's registry parameters as twelve
// hexadecimal digits.
#include "hhb_adapter.h"

namespace netbulk {
namespace {

constexpr int kAddressLength = 6;
constexpr int kAddressDigits = 2 * kAddressLength;

// 0 for anything that is not a hexadecimal digit (either case).
UCHAR DigitValue(WCHAR c) {
  if (c >= u'0' && c <= u'9') return static_cast<UCHAR>(c - u'0');
  if (c >= u'A' && c <= u'F') return static_cast<UCHAR>(c - u'A' + 10);
  if (c >= u'a' && c <= u'f') return static_cast<UCHAR>(c - u'a' + 10);
  return 0;
}

// The first twelve characters, two digits a byte, high digit first; characters the text lacks count as 0.
void ParseAddress(const NDIS_STRING& text, UCHAR address[kAddressLength]) {
  // Length is in bytes, not characters, and the text need not end in a NUL, so it alone bounds the
  // reads.
  const int available = text.Length / sizeof(WCHAR);
  for (int i = 0; i < kAddressLength; ++i) {
    const int at = 2 * i;
    const UCHAR high = at < available ? DigitValue(text.Buffer[at]) : 0;
    const UCHAR low = at + 1 < available ? DigitValue(text.Buffer[at + 1]) : 0;
    address[i] = static_cast<UCHAR>(high << 4 | low);
  }
}

// Writes the form that ParseAddress reads: the byte 0x3C becomes "3C", high digit first.
void WriteAddress(NDIS_HANDLE configuration, NDIS_STRING& keyword, const UCHAR address[kAddressLength]) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  WCHAR digits[kAddressDigits];
  for (int i = 0; i < kAddressLength; ++i) {
    digits[2 * i] = kDigits[address[i] >> 4];
    digits[2 * i + 1] = kDigits[address[i] & 0xF];
  }
  NDIS_CONFIGURATION_PARAMETER parameter;
  NdisZeroMemory(&parameter, sizeof parameter);
  parameter.ParameterType = NdisParameterString;
  // Both lengths are in bytes, 24 for twelve characters, with no NUL. The string lives on this
  // stack frame, so it is valid only during the write below.
  parameter.ParameterData.StringData = {sizeof digits, sizeof digits, digits};
  NDIS_STATUS status;
  NdisWriteConfiguration(&status, configuration, &keyword, &parameter);  // not written: computed again next time
}

// On false the address is untouched and the caller has to supply one.
bool ReadPermanentAddress(NDIS_HANDLE configuration, NDIS_STRING& keyword, UCHAR address[kAddressLength]) {
  NDIS_STATUS status;
  PNDIS_CONFIGURATION_PARAMETER parameter = nullptr;
  NdisReadConfiguration(&status, &parameter, configuration, &keyword, NdisParameterString);
  if (status != NDIS_STATUS_SUCCESS || parameter->ParameterType != NdisParameterString) return false;
  // Parsed right away, because the parameter is NDIS's memory and lasts only until the
  // configuration is closed.
  ParseAddress(parameter->ParameterData.StringData, address);
  return true;
}

bool ReadCurrentAddress(NDIS_HANDLE configuration, UCHAR address[kAddressLength]) {
  NDIS_STATUS status;
  PVOID networkAddress = nullptr;
  UINT length = 0;
  NdisReadNetworkAddress(&status, &networkAddress, &length, configuration);
  if (status != NDIS_STATUS_SUCCESS) return false;
  // The result is also NDIS's memory, hence the copy. An address longer than 6 bytes is cut to its
  // first 6.
  NdisMoveMemory(address, networkAddress, length < kAddressLength ? length : kAddressLength);
  return true;
}

}  // namespace

// Derives the address from the system time, a 64-bit count of 100 ns units. For
// 0x01DA2B3C4D5E6F70, high is 0x01DA2B3C and low is 0x4D5E6F70, which gives 00 2B 70 6F 5E 3C.
void GenerateAddress(UCHAR address[6]) {
  LARGE_INTEGER now;
  KeQuerySystemTime(&now);
  const ULONG low = now.u.LowPart;
  const ULONG high = static_cast<ULONG>(now.u.HighPart);
  // The first byte 0 makes it an individual, globally administered address.
  address[0] = 0x00;
  address[1] = static_cast<UCHAR>(high >> 8);
  address[2] = static_cast<UCHAR>(low);
  address[3] = static_cast<UCHAR>(low >> 8);
  address[4] = static_cast<UCHAR>(low >> 16);
  address[5] = static_cast<UCHAR>(high);
}

// Fills both addresses even when the configuration cannot be opened; they are then generated in
// memory and nothing is stored.
void GetNetworkAddress(HHBAdapter* adapter, NDIS_HANDLE wrapperConfigurationContext) {
  NDIS_STRING permanentKeyword = NDIS_STRING_CONST("PermanentAddress");
  NDIS_STRING networkKeyword = NDIS_STRING_CONST("NetworkAddress");
  NDIS_STATUS status;
  NDIS_HANDLE configuration = nullptr;
  NdisOpenConfiguration(&status, &configuration, wrapperConfigurationContext);
  const bool open = status == NDIS_STATUS_SUCCESS;

  if (!open || !ReadPermanentAddress(configuration, permanentKeyword, adapter->PermanentAddress)) {
    GenerateAddress(adapter->PermanentAddress);
    // Stored so that the next start reads the same address instead of deriving a new one from a
    // later time.
    if (open) WriteAddress(configuration, permanentKeyword, adapter->PermanentAddress);
  }
  // Comes after the permanent address is settled, since that is the fallback. Without a configured
  // address the two are equal.
  if (!open || !ReadCurrentAddress(configuration, adapter->CurrentAddress)) {
    NdisMoveMemory(adapter->CurrentAddress, adapter->PermanentAddress, kAddressLength);
    // NdisReadNetworkAddress looks up this same keyword, so the next start finds the value here.
    if (open) WriteAddress(configuration, networkKeyword, adapter->CurrentAddress);
  }
  // Closed last: the parameter and address pointers used by the two read functions die with the
  // handle.
  if (open) NdisCloseConfiguration(configuration);
}

}  // namespace netbulk
