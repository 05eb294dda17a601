// A registry file with a value of every form, as the store writes it; the codec's tests and the
// fuzz target's seeds start from it.
#pragma once

#include <string_view>

namespace winsys::detail {

inline constexpr std::string_view kGoodRegistryFile =
    "norsuite registry 1\n"
    "key \"HKLM\"\n"
    "key \"HKLM\" \"SYSTEM\"\n"
    "value \"Blob\" binary 00FF10\n"
    "value \"Count\" dword 0x0000001F\n"
    "value \"Empty\" binary\n"
    "value \"List\" multi_sz \"a\" \"b c\"\n"
    "value \"Name\" sz \"tab\\there \\\"q\\\" \\\\ \\x01 \xC3\xA9\"\n"
    "value \"Odd\" raw 2 4100\n"
    "value \"Path\" expand_sz \"%windir%\"\n"
    "key \"HKLM\" \"SYSTEM\" \"Sub\"\n"
    "end 3 7\n";

}  // namespace winsys::detail
