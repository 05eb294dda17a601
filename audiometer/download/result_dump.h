// The audiometer's result record as it arrives after the request byte: 16,277 bytes, words high
// byte first, the last two bytes the 16-bit sum of all the others.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr std::size_t kDumpSize = 16277;
constexpr std::size_t kDumpChecksumOffset = 16275;  // high byte; the low byte follows
constexpr std::uint8_t kDumpRequestByte = 0x53;

using ResultDump = std::array<std::uint8_t, kDumpSize>;

// The program's receive buffer: each download overwrites it from the start.
extern ResultDump DumpBuffer;

// The sum of bytes 0 to 16274, modulo 65,536.
std::uint16_t DumpChecksum(const ResultDump& dump);
// True when bytes 16275 (high) and 16276 (low) hold DumpChecksum.
bool DumpChecksumIsGood(const ResultDump& dump);
