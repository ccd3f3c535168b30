#pragma once
// The nine subcommands. Each takes its record and gives the process status.
#include "cli/grammar.h"

namespace ravlo::cli {

int run_command(Run command);
int run_dynamic_command(RunDynamic command);
int list_command(List command);
int print_balance_sheet();  // the `stats` command
int serve_command();
int tool_command(Tool command);
int aliases_command(Aliases command);
int verify_command(Verify command);
int handoff_command(Handoff command);

}  // namespace ravlo::cli
