/*
 * Hands the command line to RunSetup and returns its exit code.
 */
#include "setup.h"

int main(int argc, char** argv) { return audiometer_setup::RunSetup(argc, argv); }
