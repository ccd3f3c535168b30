#pragma once
// The nine subcommand roads. Each takes its record and gives the process status.
#include "main/grammar.h"

namespace ravlo::cli {

int run_road(Run command);
int run_dynamic_road(RunDynamic command);
int list_road(List command);
int print_balance_sheet();  // the `stats` road
int serve_road();
int tool_road(Tool command);
int aliases_road(Aliases command);
int verify_road(Verify command);
int handoff_road(Handoff command);

}  // namespace ravlo::cli
