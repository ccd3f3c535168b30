#pragma once
// The parsed command line: one plain record per subcommand, and the parser that builds them.
// Every field has an initializer, so a record can be written with designated initializers.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ravlo::cli {

// `config_given`: the user gave --config; otherwise `config` is the default name.
struct Run {
  std::string pipe_name = {};
  std::string config = {};
  bool config_given = false;
  std::optional<std::string> input_file = {};
  std::optional<std::uint64_t> start_line = {};
  std::optional<std::uint64_t> end_line = {};
  std::vector<std::string> var = {};
  std::optional<std::string> manifest = {};
  bool verbose = false;
  bool operator==(const Run&) const = default;
};

struct RunDynamic {
  std::string nodes_json = {};
  std::optional<std::string> input_file = {};
  bool allow_shell = false;
  bool verbose = false;
  bool operator==(const RunDynamic&) const = default;
};

// A command that takes a configuration path alone (`Tag` keeps the commands apart).
template <class Tag>
struct ConfigOnly {
  std::string config = {};
  bool config_given = false;
  bool operator==(const ConfigOnly&) const = default;
};
using List = ConfigOnly<struct ListTag>;

struct Stats {
  bool operator==(const Stats&) const = default;
};
struct Serve {
  bool operator==(const Serve&) const = default;
};

struct Tool {
  std::string server = {};
  std::optional<std::string> tool_name = {};
  std::vector<std::string> arg = {};
  std::string input_key = {};
  std::optional<std::string> input_file = {};
  std::string config = {};
  bool config_given = false;
  bool list_tools = false;
  bool verbose = false;
  bool operator==(const Tool&) const = default;
};

struct Install {
  std::vector<std::string> shells = {};
  bool operator==(const Install&) const = default;
};
struct Remove {
  bool operator==(const Remove&) const = default;
};
using AliasAction = std::variant<Install, Remove>;

struct Aliases {
  AliasAction action = {};
  bool operator==(const Aliases&) const = default;
};

using Verify = ConfigOnly<struct VerifyTag>;

struct Handoff {
  std::string from = {};
  std::string to = {};
  std::optional<std::string> output = {};
  std::optional<std::string> pipe_name = {};
  std::string config = {};
  bool config_given = false;
  bool operator==(const Handoff&) const = default;
};

using CliCommand =
    std::variant<Run, RunDynamic, List, Stats, Serve, Tool, Aliases, Verify, Handoff>;

struct Cli {
  CliCommand command = {};
  bool operator==(const Cli&) const = default;
};

// A command line that does not yield a record: help, version or an error, with the texts for
// standard output and standard error and the process status.
struct ParseExit {
  int status = 0;
  std::string out = {};
  std::string err = {};
  bool operator==(const ParseExit&) const = default;
};

// `args` begins with the program name. Never exits the process.
std::variant<Cli, ParseExit> parse_command_line(const std::vector<std::string>& args);

// The process arguments as a record; help, version and errors are printed here and end the
// process (0 for help and version, 2 otherwise).
Cli parse_cli(int argc, char** argv);

}  // namespace ravlo::cli
