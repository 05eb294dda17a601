// A built-in result record for demonstrations: every test of both ears present with plausible
// values, so every chart page of the program has something to show.
#pragma once

#include "dump_builder.h"

namespace audiometer_sim {

DumpBytes DemonstrationDump();

}  // namespace audiometer_sim
