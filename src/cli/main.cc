/*
 * Passes the arguments to run and returns its status as the exit code.
 */
#include "cli/cli.h"

int main(int argc, char** argv) { return ravlo::cli::run(argc, argv); }
