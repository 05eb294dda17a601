// Information requests: one case per OID. Nothing is written past the caller's buffer length.

#include "hhb_adapter.h"

namespace netbulk {

// Query answers with this table whole: 34 OIDs of 4 bytes, 136 bytes in all. The size is taken
// with sizeof, so the bound in the brackets must follow the entries; a larger bound would add zero
// OIDs at the end.
const NDIS_OID HHBSupportedOids[34] = {
    OID_GEN_SUPPORTED_LIST,         OID_GEN_HARDWARE_STATUS,       OID_GEN_MEDIA_SUPPORTED,
    OID_GEN_MEDIA_IN_USE,           OID_GEN_MAXIMUM_LOOKAHEAD,     OID_GEN_MAXIMUM_FRAME_SIZE,
    OID_GEN_MAXIMUM_TOTAL_SIZE,     OID_GEN_MAC_OPTIONS,           OID_GEN_PROTOCOL_OPTIONS,
    OID_GEN_LINK_SPEED,             OID_GEN_TRANSMIT_BUFFER_SPACE, OID_GEN_RECEIVE_BUFFER_SPACE,
    OID_GEN_TRANSMIT_BLOCK_SIZE,    OID_GEN_RECEIVE_BLOCK_SIZE,    OID_GEN_VENDOR_DESCRIPTION,
    OID_GEN_VENDOR_ID,              OID_GEN_DRIVER_VERSION,        OID_GEN_CURRENT_PACKET_FILTER,
    OID_GEN_CURRENT_LOOKAHEAD,      OID_GEN_XMIT_OK,               OID_GEN_RCV_OK,
    OID_GEN_XMIT_ERROR,             OID_GEN_RCV_ERROR,             OID_GEN_RCV_NO_BUFFER,
    OID_802_3_PERMANENT_ADDRESS,    OID_802_3_CURRENT_ADDRESS,     OID_802_3_MULTICAST_LIST,
    OID_802_3_MAXIMUM_LIST_SIZE,    OID_802_3_RCV_ERROR_ALIGNMENT, OID_802_3_XMIT_ONE_COLLISION,
    OID_802_3_XMIT_MORE_COLLISIONS, OID_GEN_MEDIA_CONNECT_STATUS,  OID_GEN_MAXIMUM_SEND_PACKETS,
    OID_GEN_VENDOR_DRIVER_VERSION,
};

namespace {

constexpr char kVendorDescription[] = "Halvern Logic";  // sent with its NUL: 14 bytes
constexpr ULONG kVendorId = 0x3D910C47;
constexpr USHORT kDriverVersion = 0x0500;
constexpr ULONG kVendorDriverVersion = 0x00050000;
// Payload only. kMaxFrameSize also counts the 14-byte Ethernet header, which is why the two
// differ: 1,500 against 1,514.
constexpr ULONG kMaximumFrameSize = 1500;
// 100,000 times 100 bit/s is 10 Mbit/s.
constexpr ULONG kLinkSpeed = 100000;  // in 100 bit/s
// Equals 16 frames of 1,514 bytes, the most that the send thread puts in one block.
constexpr ULONG kBufferSpace = 24224;
constexpr ULONG kMulticastListSize = 32;
// These are promises to NDIS that the data path has to keep: TRANSFERS_NOT_PEND, for one, rules
// out a pending answer to a transfer request, and NO_LOOPBACK leaves looping packets back to NDIS.
constexpr ULONG kMacOptions = NDIS_MAC_OPTION_COPY_LOOKAHEAD_DATA | NDIS_MAC_OPTION_RECEIVE_SERIALIZED |
                              NDIS_MAC_OPTION_TRANSFERS_NOT_PEND | NDIS_MAC_OPTION_NO_LOOPBACK;
// One of these bits is enough to refuse a whole filter; the other bits in it are then not applied
// either.
constexpr ULONG kUnsupportedFilters = NDIS_PACKET_TYPE_SOURCE_ROUTING | NDIS_PACKET_TYPE_SMT |
                                      NDIS_PACKET_TYPE_GROUP | NDIS_PACKET_TYPE_ALL_FUNCTIONAL |
                                      NDIS_PACKET_TYPE_FUNCTIONAL | NDIS_PACKET_TYPE_MAC_FRAME;
constexpr ULONG kMulticastAddressSize = 6;

// Copies the whole answer or none of it. On a short buffer only `needed` is set, so the caller
// must have zeroed `written` beforehand: a 4-byte answer for a 2-byte buffer leaves written 0 and
// needed 4.
NDIS_STATUS CopyAnswer(const void* answer, ULONG size, PVOID buffer, ULONG length, PULONG written, PULONG needed) {
  if (length < size) {
    *needed = size;
    return NDIS_STATUS_INVALID_LENGTH;
  }
  NdisMoveMemory(buffer, answer, size);
  *written = *needed = size;
  return NDIS_STATUS_SUCCESS;
}

// The counters, the filter and the lookahead change under CountersLock on the data path's threads.
template <class Number>
Number ReadCounter(HHBAdapter* adapter, const Number& counter) {
  // The counter comes in by reference so that it is read here, under the lock. Passed by value it
  // would be read before the lock is taken, and a 64-bit counter could be caught half updated on a
  // 32-bit processor.
  NdisAcquireSpinLock(&adapter->CountersLock);
  const Number value = counter;
  NdisReleaseSpinLock(&adapter->CountersLock);
  return value;
}

NDIS_STATUS AnswerCounter(StatisticsCounter value, PVOID buffer, ULONG length, PULONG written, PULONG needed) {
#ifdef NORVLAN_BUILD
  // 64 bits; a buffer of 4 to 7 bytes takes that many low-order bytes.
  if (length < sizeof(ULONG)) {
    *needed = sizeof(ULONG64);
    return NDIS_STATUS_INVALID_LENGTH;
  }
  // With the value 0x100000005 and a 4-byte buffer the caller gets 05 00 00 00, written 4 and
  // needed 8. The call succeeds, and `needed` tells the caller that a wider value exists.
  const ULONG size = length < sizeof(ULONG64) ? length : sizeof(ULONG64);
  // Going byte by byte needs no alignment of the caller's buffer and puts the low-order byte
  // first.
  for (ULONG i = 0; i < size; ++i) static_cast<PUCHAR>(buffer)[i] = static_cast<UCHAR>(value >> (8 * i));
  *written = size;
  *needed = sizeof(ULONG64);
  return NDIS_STATUS_SUCCESS;
#else
  return CopyAnswer(&value, sizeof value, buffer, length, written, needed);
#endif
}

// The caller must have checked that the buffer holds 4 bytes. The copy avoids a ULONG load from an
// address that may not be aligned.
ULONG ReadNumber(PVOID buffer) {
  ULONG number;
  NdisMoveMemory(&number, buffer, sizeof number);
  return number;
}

// Counterpart of ReadCounter: `field` must be a member that CountersLock guards, and that lock
// must not be held already.
void StoreNumber(HHBAdapter* adapter, ULONG& field, ULONG value) {
  NdisAcquireSpinLock(&adapter->CountersLock);
  field = value;
  NdisReleaseSpinLock(&adapter->CountersLock);
}

}  // namespace

// Most cases only choose a value and leave through the one CopyAnswer at the end, which does the
// length check. The counts are zeroed first, so an unknown OID reports 0 for both.
NDIS_STATUS HHBQueryInformation(NDIS_HANDLE miniportAdapterContext, NDIS_OID oid, PVOID informationBuffer,
                                ULONG informationBufferLength, PULONG bytesWritten, PULONG bytesNeeded) {
  auto* adapter = static_cast<HHBAdapter*>(miniportAdapterContext);
  *bytesWritten = 0;
  *bytesNeeded = 0;
  // The default answer is this ULONG, so a plain case just assigns it. A case of another size or
  // source must set both `answer` and `size`.
  ULONG number = 0;
  // Declared outside the switch because `answer` may point to it until CopyAnswer runs after the
  // switch.
  USHORT version = 0;
  const void* answer = &number;
  ULONG size = sizeof number;
  switch (oid) {
    case OID_GEN_SUPPORTED_LIST:
      answer = HHBSupportedOids;
      size = sizeof HHBSupportedOids;
      break;
    case OID_GEN_HARDWARE_STATUS: number = NdisHardwareStatusReady; break;
    case OID_GEN_MEDIA_SUPPORTED:
    case OID_GEN_MEDIA_IN_USE: number = NdisMedium802_3; break;
    // These four sizes include the Ethernet header, unlike the maximum frame size below.
    case OID_GEN_MAXIMUM_LOOKAHEAD:
    case OID_GEN_TRANSMIT_BLOCK_SIZE:
    case OID_GEN_RECEIVE_BLOCK_SIZE:
    case OID_GEN_MAXIMUM_TOTAL_SIZE: number = kMaxFrameSize; break;
    case OID_GEN_MAXIMUM_FRAME_SIZE: number = kMaximumFrameSize; break;
    case OID_GEN_LINK_SPEED: number = kLinkSpeed; break;
    case OID_GEN_TRANSMIT_BUFFER_SPACE:
    case OID_GEN_RECEIVE_BUFFER_SPACE: number = kBufferSpace; break;
    case OID_GEN_VENDOR_ID: number = kVendorId; break;
    case OID_GEN_VENDOR_DESCRIPTION:
      answer = kVendorDescription;
      size = sizeof kVendorDescription;
      break;
    case OID_GEN_CURRENT_LOOKAHEAD: number = ReadCounter(adapter, adapter->CurrentLookahead); break;
    case OID_GEN_DRIVER_VERSION:
      version = kDriverVersion;
      answer = &version;
      size = sizeof version;
      break;
    case OID_GEN_MAC_OPTIONS: number = kMacOptions; break;
    // One unit that is connected and not terminated is enough. CheckMediaConnected takes the
    // unit-list lock itself, so it must not be held here.
    case OID_GEN_MEDIA_CONNECT_STATUS:
      number = CheckMediaConnected(adapter) ? NdisMediaStateConnected : NdisMediaStateDisconnected;
      break;
    // Matches HHBSend, which takes a single packet per call; the batching into blocks happens
    // later, on the send thread.
    case OID_GEN_MAXIMUM_SEND_PACKETS: number = 1; break;
    case OID_GEN_VENDOR_DRIVER_VERSION: number = kVendorDriverVersion; break;
    // The four counters return directly because AnswerCounter has its own length rule, which in
    // the 64-bit build accepts a buffer shorter than the value.
    case OID_GEN_XMIT_OK:
      return AnswerCounter(ReadCounter(adapter, adapter->FramesSent), informationBuffer, informationBufferLength,
                           bytesWritten, bytesNeeded);
    case OID_GEN_RCV_OK:
      return AnswerCounter(ReadCounter(adapter, adapter->FramesReceived), informationBuffer, informationBufferLength,
                           bytesWritten, bytesNeeded);
    case OID_GEN_XMIT_ERROR:
      return AnswerCounter(ReadCounter(adapter, adapter->SendErrors), informationBuffer, informationBufferLength,
                           bytesWritten, bytesNeeded);
    case OID_GEN_RCV_ERROR:
      return AnswerCounter(ReadCounter(adapter, adapter->ReceiveErrors), informationBuffer, informationBufferLength,
                           bytesWritten, bytesNeeded);
    // Answered with a constant 0; no adapter state is read.
    case OID_GEN_RCV_NO_BUFFER:
    case OID_802_3_RCV_ERROR_ALIGNMENT:
    case OID_802_3_XMIT_ONE_COLLISION:
    case OID_802_3_XMIT_MORE_COLLISIONS: number = 0; break;
    // The size comes from the array member itself. If the member became a pointer, sizeof would
    // give the pointer's size instead.
    case OID_802_3_PERMANENT_ADDRESS:
      answer = adapter->PermanentAddress;
      size = sizeof adapter->PermanentAddress;
      break;
    case OID_802_3_CURRENT_ADDRESS:
      answer = adapter->CurrentAddress;
      size = sizeof adapter->CurrentAddress;
      break;
    case OID_802_3_MAXIMUM_LIST_SIZE: number = kMulticastListSize; break;
    default:  // also the packet filter, the protocol options and the multicast list
      return NDIS_STATUS_INVALID_OID;
  }
  return CopyAnswer(answer, size, informationBuffer, informationBufferLength, bytesWritten, bytesNeeded);
}

NDIS_STATUS HHBSetInformation(NDIS_HANDLE miniportAdapterContext, NDIS_OID oid, PVOID informationBuffer,
                              ULONG informationBufferLength, PULONG bytesRead, PULONG bytesNeeded) {
  auto* adapter = static_cast<HHBAdapter*>(miniportAdapterContext);
  switch (oid) {
    case OID_GEN_CURRENT_PACKET_FILTER: {
      *bytesNeeded = 0;
      // The length must match exactly: a longer buffer is refused as well as a shorter one, and
      // ReadNumber relies on this check.
      if (informationBufferLength != sizeof(ULONG)) {
        *bytesRead = 0;
        return NDIS_STATUS_INVALID_LENGTH;
      }
      *bytesRead = sizeof(ULONG);
      const ULONG filter = ReadNumber(informationBuffer);
      // Tested before the store, so a refused filter leaves the earlier one in force.
      if (filter & kUnsupportedFilters) return NDIS_STATUS_NOT_SUPPORTED;
      StoreNumber(adapter, adapter->PacketFilter, filter);
      return NDIS_STATUS_SUCCESS;
    }
    case OID_GEN_CURRENT_LOOKAHEAD: {
      if (informationBufferLength != sizeof(ULONG)) {
        *bytesRead = 0;
        *bytesNeeded = 0;
        return NDIS_STATUS_INVALID_LENGTH;
      }
      const ULONG lookahead = ReadNumber(informationBuffer);
      // The limit itself is allowed: 1,514 is stored, 1,515 is refused.
      if (lookahead > kMaxFrameSize) return NDIS_STATUS_INVALID_LENGTH;  // counts left as they were
      *bytesNeeded = 0;
      *bytesRead = sizeof(ULONG);
      StoreNumber(adapter, adapter->CurrentLookahead, lookahead);
      return NDIS_STATUS_SUCCESS;
    }
    case OID_802_3_MULTICAST_LIST:
      *bytesNeeded = 0;
      // Only whole addresses pass: 12 bytes are two of them, 13 are refused, and 0 is accepted as
      // an empty list.
      if (informationBufferLength % kMulticastAddressSize != 0) {
        *bytesRead = 0;
        return NDIS_STATUS_INVALID_LENGTH;
      }
      *bytesRead = informationBufferLength;  // accepted, not kept
      return NDIS_STATUS_SUCCESS;
    default:
      *bytesRead = 0;
      *bytesNeeded = 0;
      return NDIS_STATUS_INVALID_OID;
  }
}

}  // namespace netbulk
