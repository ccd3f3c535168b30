#pragma once
// Readers of the configuration records. A JSON reader takes the next value of a pull reader;
// a TOML reader takes a node of a parsed document. Each gives the record or the one error text
// of the first problem in document order.
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "config/record_drivers.h"
#include "config/records.h"
#include "config/toml_doc.h"
#include "json/reader.h"
#include "util/result.h"

namespace ravlo::config {

// Whole documents.
Result<Config> parse_config_json(std::string_view text);
Result<Config> parse_config_toml(std::string_view text);

// A whole text that must be one JSON array of nodes (ad-hoc pipes).
Result<std::vector<Node>> visit_node_array_json(std::string_view text);
Result<std::vector<Node>> visit_node_array_toml(const TomlDoc& doc, const toml::node& node);

inline Result<Pipe> parse_pipe_json(json::Reader& r) { return read_json<Pipe>(r); }
inline Result<Node> parse_node_json(json::Reader& r) { return read_json<Node>(r); }
inline Result<TeeConfig> parse_tee_config_json(json::Reader& r) { return read_json<TeeConfig>(r); }
inline Result<PipeLogging> parse_pipe_logging_json(json::Reader& r) { return read_json<PipeLogging>(r); }
inline Result<Mapping> parse_mapping_json(json::Reader& r) { return read_json<Mapping>(r); }

inline Result<Pipe> parse_pipe_toml(const TomlDoc& doc, const toml::node& n) { return read_toml<Pipe>(doc, n); }
inline Result<Node> parse_node_toml(const TomlDoc& doc, const toml::node& n) { return read_toml<Node>(doc, n); }
inline Result<TeeConfig> parse_tee_config_toml(const TomlDoc& doc, const toml::node& n) {
  return read_toml<TeeConfig>(doc, n);
}
inline Result<PipeLogging> parse_pipe_logging_toml(const TomlDoc& doc, const toml::node& n) {
  return read_toml<PipeLogging>(doc, n);
}
inline Result<Mapping> parse_mapping_toml(const TomlDoc& doc, const toml::node& n) {
  return read_toml<Mapping>(doc, n);
}

}  // namespace ravlo::config
