/*
 * Starts the program by handing the command line to RunNorvalis.
 */
#include "norvalis/norvalis_program.h"

int main(int argc, char** argv) { return norvalis::RunNorvalis(argc, argv); }
