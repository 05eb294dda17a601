// CRC-32 (the common reflected polynomial 0xEDB88320) of a byte run.
#pragma once

#include <cstdint>
#include <string_view>

namespace spreadsheet {

std::uint32_t Crc32(std::string_view bytes);

}  // namespace spreadsheet
