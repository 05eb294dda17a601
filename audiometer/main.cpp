/*
 * Passes the arguments to RunUvo, whose result becomes the exit status.
 */
#include "uvo_program.h"

int main(int argc, char** argv) { return uvo::RunUvo(argc, argv); }
