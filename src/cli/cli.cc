/*
 * Entry point of the command line: installs the process guards, parses argv into one command and
 * passes it to the function for that command's kind, whose int becomes the result.
 */
#include "cli/cli.h"

#include <utility>
#include <variant>

#include "cli/commands.h"
#include "cli/grammar.h"
#include "platform/process_guard.h"

namespace ravlo::cli {
namespace {

// Joins the lambdas below into one visitor, so that std::visit picks the lambda whose parameter
// matches the held alternative.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};

// Stats and Serve carry nothing the handlers use; every other alternative is moved into its
// handler.
int dispatch(CliCommand command) {
  return std::visit(Overloaded{
                        [](Run& c) { return run_command(std::move(c)); },
                        [](RunDynamic& c) { return run_dynamic_command(std::move(c)); },
                        [](List& c) { return list_command(std::move(c)); },
                        [](Stats&) { return print_balance_sheet(); },
                        [](Serve&) { return serve_command(); },
                        [](Tool& c) { return tool_command(std::move(c)); },
                        [](Aliases& c) { return aliases_command(std::move(c)); },
                        [](Verify& c) { return verify_command(std::move(c)); },
                        [](Handoff& c) { return handoff_command(std::move(c)); },
                    },
                    command);
}

}  // namespace

int run(int argc, char** argv) {
  platform::install_process_guards();
  return dispatch(parse_cli(argc, argv).command);
}

}  // namespace ravlo::cli
