/*
 * Sums the bytes before the checksum in 32 bits, at most 4,150,125, and compares the low 16 bits
 * with it.
 */
#include "result_dump.h"

ResultDump DumpBuffer{};

std::uint16_t DumpChecksum(const ResultDump& dump) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < kDumpChecksumOffset; ++i) sum += dump[i];
  return static_cast<std::uint16_t>(sum);
}

bool DumpChecksumIsGood(const ResultDump& dump) {
  const std::uint16_t sum = DumpChecksum(dump);
  return dump[kDumpChecksumOffset] == (sum >> 8) && dump[kDumpChecksumOffset + 1] == (sum & 0xFF);
}
