// The program entry of Orvex: its options, the machine check, the application object's start and
// end, and a clean end on SIGTERM or SIGINT (the main window closes as if the user closed it).
#pragma once

namespace orvex {

int RunOrvex(int argc, char** argv);

}  // namespace orvex
