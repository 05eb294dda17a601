#pragma once

#include <string>

namespace kernel::detail {

// Reports the violation, then ends the process: used where going on would touch freed state.
[[noreturn]] void FatalViolation(const std::string& text);

}  // namespace kernel::detail
