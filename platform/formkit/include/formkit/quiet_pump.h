// Waiting for the other PC on the user-interface thread: the window keeps repainting and posted
// messages are served, while clicks and keys wait until the wait is over.
#pragma once

namespace formkit {

// Runs the calling thread's waiting events except user input, then returns.
void ProcessMessagesExceptInput();

}  // namespace formkit
