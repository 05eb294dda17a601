/*
 * Hands the command line to RunOrvex and returns its result as the exit code.
 */
#include "orvex_program.h"

int main(int argc, char** argv) { return orvex::RunOrvex(argc, argv); }
