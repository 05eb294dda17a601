// Makes CreateFileA open COM names through this layer (idempotent).
#pragma once

namespace serial::detail {
void EnsureComNamesRegistered();
}
