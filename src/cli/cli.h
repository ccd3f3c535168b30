#pragma once

namespace ravlo::cli {

// Parses the command line, carries out its subcommand and gives the process status.
int run(int argc, char** argv);

}  // namespace ravlo::cli
