// DORIL: gamma-ray skyshine dose from a collimated, shielded point source.
#include "dialogue/main_program.h"

int main(int argc, char** argv) { return doril::RunFromCommandLine(argc, argv); }
