#pragma once
// From a parsed command definition to the records: repeats refused, values, defaults and flags
// taken field by field.
#include <CLI/CLI.hpp>

#include "cli/grammar.h"
#include "cli/grammar_table.h"

namespace ravlo::cli {

// Throws a parse error when an option that is not repeatable was given more than once (under
// any of its names) in a parsed command.
void refuse_repeats(const CLI::App& app, const CommandDef& def);

// Throws a parse error for a missing required value or subcommand; a field the grammar does not
// define as accessed ends the process (a broken invariant).
Cli extract_cli(const CLI::App& app, const CommandDef& def);

}  // namespace ravlo::cli
