// "uvopath.doc" in the Windows folder: the folder the program was installed in, stored as the class
// library's archive stores one string, with nothing before or after it.
#pragma once

#include <optional>
#include <string>

namespace audiometer_setup {

inline constexpr const char* kInstallRecordName = "uvopath.doc";

// Creates or replaces `recordPath` holding `installFolder`; why not, when it could not be written.
std::optional<std::string> WriteInstallRecord(const std::string& recordPath, const std::string& installFolder);

}  // namespace audiometer_setup
