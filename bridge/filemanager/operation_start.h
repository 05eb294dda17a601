// The start of every user operation (delete, new folder, drop, paste). What an earlier operation
// left behind must not act on this one: an old partial file would be deleted by this one's
// clean-up, an old "Yes to all" would answer this one's prompts.
#pragma once

namespace orvex {

class FileAccess;
struct OperationState;

// Clears the transfer flags, the partial file, SkippedAny and `access`'s three "Yes to all"
// answers.
void BeginUserOperation(OperationState& state, FileAccess& access);

}  // namespace orvex
