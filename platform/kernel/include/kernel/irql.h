// Interrupt request levels, kept per thread. Code at DISPATCH_LEVEL must not block: every blocking
// call checks the level and reports a violation (see kernel/simulation.h) when it is too high.
#pragma once

#include "kernel/types.h"

using KIRQL = UCHAR;
using PKIRQL = KIRQL*;

constexpr KIRQL PASSIVE_LEVEL = 0;
constexpr KIRQL APC_LEVEL = 1;
constexpr KIRQL DISPATCH_LEVEL = 2;

KIRQL KeGetCurrentIrql();
void KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql);
void KeLowerIrql(KIRQL newIrql);

namespace kernel {

// Runs `body` raised to DISPATCH_LEVEL, where indications and completions are made.
template <class Body>
void AtDispatch(Body&& body) {
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  body();
  KeLowerIrql(old);
}

}  // namespace kernel
