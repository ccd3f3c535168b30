// The field tables of the configuration records, in declaration order (the positional form
// follows it).
#include "config/schema.h"

#include "config/kinds.h"

namespace ravlo::config {

// Short alias so that required entries read compactly. Entries without it take Field's default of
// not required.
constexpr Need kRequired = Need::Required;

template <>
const Schema<Config>& schema<Config>() {
  // A function-local static is built once, on the first call, and C++ makes that initialisation
  // thread-safe. Inserting or moving an entry shifts which positional element lands in which
  // member.
  static const Schema<Config> s{"struct Config",
                                {
                                    field("version", &Config::version),
                                    field("description", &Config::description),
                                    field("pipes", &Config::pipes),
                                    field("servers", &Config::servers),
                                    field("mappings", &Config::mappings),
                                }};
  // Callers get a reference to the one static table, never a copy.
  return s;
}

template <>
const Schema<Pipe>& schema<Pipe>() {
  // Only name and nodes are marked required. The other four keep their member defaults when
  // absent.
  static const Schema<Pipe> s{"struct Pipe",
                              {
                                  field("name", &Pipe::name, kRequired),
                                  field("description", &Pipe::description),
                                  field("logging", &Pipe::logging),
                                  field("vars", &Pipe::vars),
                                  field("nodes", &Pipe::nodes, kRequired),
                                  field("branch_sequences", &Pipe::branch_sequences),
                              }};
  return s;
}

template <>
const Schema<Node>& schema<Node>() {
  // The key is "type" while the member is node_type. Schema::find matches on the key string, so
  // documents must write type. With 14 entries, length_text gives "struct Node with 14 elements".
  static const Schema<Node> s{"struct Node",
                              {
                                  field("cmd", &Node::cmd),
                                  field("args", &Node::args),
                                  field("help_msg", &Node::help_msg),
                                  field("optional", &Node::optional),
                                  field("tee", &Node::tee),
                                  field("type", &Node::node_type),
                                  field("server", &Node::server),
                                  field("tool", &Node::tool),
                                  field("input_key", &Node::input_key),
                                  field("id", &Node::id),
                                  field("next", &Node::next),
                                  field("condition", &Node::condition),
                                  field("branches", &Node::branches),
                                  field("timeout", &Node::timeout),
                              }};
  return s;
}

template <>
const Schema<TeeConfig>& schema<TeeConfig>() {
  // sink and path are required. An omitted mode keeps "append".
  static const Schema<TeeConfig> s{"struct TeeConfig",
                                   {
                                       field("sink", &TeeConfig::sink, kRequired),
                                       field("path", &TeeConfig::path, kRequired),
                                       field("mode", &TeeConfig::mode),
                                   }};
  return s;
}

template <>
const Schema<PipeLogging>& schema<PipeLogging>() {
  // Nothing here is required, so an empty table yields a PipeLogging whose four optionals are all
  // empty.
  static const Schema<PipeLogging> s{"struct PipeLogging",
                                     {
                                         field("enabled", &PipeLogging::enabled),
                                         field("prefix", &PipeLogging::prefix),
                                         field("level", &PipeLogging::level),
                                         field("fields", &PipeLogging::fields),
                                     }};
  return s;
}

template <>
const Schema<ServerConfig>& schema<ServerConfig>() {
  // None of the seven fields is required, so an object with no known keys still yields a
  // ServerConfig. server_config_field_from_str returns positions in this list.
  static const Schema<ServerConfig> s{"struct ServerConfig",
                                      {
                                          field("command", &ServerConfig::command),
                                          field("env", &ServerConfig::env),
                                          field("verbose", &ServerConfig::verbose),
                                          field("description", &ServerConfig::description),
                                          field("type", &ServerConfig::type),
                                          field("url", &ServerConfig::url),
                                          field("headers", &ServerConfig::headers),
                                      }};
  return s;
}

template <>
const Schema<Mapping>& schema<Mapping>() {
  // Both keys are required. The pipe string is a name of the kind find_pipe takes.
  static const Schema<Mapping> s{"struct Mapping",
                                 {
                                     field("trigger", &Mapping::trigger, kRequired),
                                     field("pipe", &Mapping::pipe, kRequired),
                                 }};
  return s;
}

}  // namespace ravlo::config
