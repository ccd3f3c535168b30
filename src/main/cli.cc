/*
 * Entry point of the command line: it installs the process guards, parses the arguments into one
 * command variant and hands that variant to the road function for its alternative. The road's
 * return value becomes the process status.
 */
#include "main/cli.h"

#include <utility>
#include <variant>

#include "main/grammar.h"
#include "main/roads.h"
#include "platform/process_guard.h"

namespace ravlo::cli {
namespace {

// Merges the lambdas given to it into one callable with every call operator in scope, so
// std::visit picks the one taking the active alternative.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};

int dispatch(CliCommand command) {
  return std::visit(Overloaded{
                        [](Run& c) { return run_road(std::move(c)); },
                        [](RunDynamic& c) { return run_dynamic_road(std::move(c)); },
                        [](List& c) { return list_road(std::move(c)); },
                        [](Stats&) { return print_balance_sheet(); },
                        [](Serve&) { return serve_road(); },
                        [](Tool& c) { return tool_road(std::move(c)); },
                        [](Aliases& c) { return aliases_road(std::move(c)); },
                        [](Verify& c) { return verify_road(std::move(c)); },
                        [](Handoff& c) { return handoff_road(std::move(c)); },
                    },
                    command);
}

}  // namespace

int run(int argc, char** argv) {
  platform::install_process_guards();
  return dispatch(parse_cli(argc, argv).command);
}

}  // namespace ravlo::cli
