/*
 * Declares the configuration as plain value records. A Config holds its pipes, servers keyed by
 * name, and mappings from trigger to pipe name. Each Pipe holds an ordered list of Nodes and may
 * hold named sequences of further Nodes. Every record has a defaulted operator==, so two whole
 * configurations compare member by member. Optional members tell an absent key from a present
 * value, while plain members fall back to their in-class defaults.
 */
#pragma once
// The configuration records, as plain values.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace ravlo::config {

using StringMap = std::map<std::string, std::string>;

struct TeeConfig {
  std::string sink;
  std::string path;
  // The value a TeeConfig has when its mode is not given.
  std::string mode = "append";

  friend bool operator==(const TeeConfig&, const TeeConfig&) = default;
};

struct PipeLogging {
  std::optional<bool> enabled;
  std::optional<std::string> prefix;
  std::optional<std::string> level;
  std::optional<std::vector<std::string>> fields;

  friend bool operator==(const PipeLogging&, const PipeLogging&) = default;
};

struct Node {
  std::optional<std::string> cmd;
  // A raw JSON value rather than a list of strings, so any JSON shape is accepted here. It starts
  // as an empty array.
  nlohmann::json args = nlohmann::json::array();
  std::optional<std::string> help_msg;
  bool optional = false;
  std::optional<TeeConfig> tee;
  std::string node_type = "binary";  // the key `type`
  std::optional<std::string> server;
  std::optional<std::string> tool;
  std::optional<std::string> input_key;
  std::optional<std::string> id;
  std::optional<std::string> next;
  std::optional<std::string> condition;
  std::optional<StringMap> branches;
  std::optional<double> timeout;  // seconds

  friend bool operator==(const Node&, const Node&) = default;
};

struct Pipe {
  std::string name;
  std::string description;
  std::optional<PipeLogging> logging;
  std::optional<StringMap> vars;
  std::vector<Node> nodes;
  // Named node sequences; std::map keeps them sorted by name.
  std::optional<std::map<std::string, std::vector<Node>>> branch_sequences;

  friend bool operator==(const Pipe&, const Pipe&) = default;
};

// A server command: one command-line string, or the program and its arguments.
using CommandValue = std::variant<std::string, std::vector<std::string>>;

struct ServerConfig {
  std::optional<CommandValue> command;
  // Unlike the members around it, this member is not optional: an absent env is simply an empty
  // map.
  StringMap env;
  std::optional<bool> verbose;
  std::optional<std::string> description;
  std::optional<std::string> type;
  std::optional<std::string> url;
  std::optional<StringMap> headers;

  friend bool operator==(const ServerConfig&, const ServerConfig&) = default;
};

struct Mapping {
  std::string trigger;
  std::string pipe;

  friend bool operator==(const Mapping&, const Mapping&) = default;
};

using ServerMap = std::map<std::string, ServerConfig>;

struct Config {
  // Kept when the document gives no version.
  std::string version = "1.0";
  std::string description;
  std::vector<Pipe> pipes;
  ServerMap servers;
  std::vector<Mapping> mappings;

  friend bool operator==(const Config&, const Config&) = default;
};

// The first pipe of that name, or nothing.
const Pipe* find_pipe(const Config& config, std::string_view name);

}  // namespace ravlo::config
