/*
 * Entry points that read a whole Config, or a node array, from JSON or TOML text, handing the
 * record work to the schema drivers.
 */
#include "config/readers.h"

#include "config/kinds.h"

namespace ravlo::config {

Result<Config> parse_config_json(std::string_view text) {
  json::Reader r(text);
  auto config = read_json<Config>(r);
  if (!config) return config;
  // A record read whole still fails if r.finish() reports an error about the text after it.
  if (auto ok = r.finish(); !ok) return fail(ok.error());
  return config;
}

Result<Config> parse_config_toml(std::string_view text) {
  TomlDoc doc(text);
  auto root = doc.parse();
  if (!root) return fail(root.error());
  return read_toml<Config>(doc, *root);
}

Result<std::vector<Node>> visit_node_array_json(std::string_view text) {
  json::Reader r(text);
  auto nodes = Kind<std::vector<Node>>::json(r);
  if (!nodes) return nodes;
  if (auto ok = r.finish(); !ok) return fail(ok.error());
  return nodes;
}

// The TOML node is already parsed, so no finish step follows.
Result<std::vector<Node>> visit_node_array_toml(const TomlDoc& doc, const toml::node& node) {
  return Kind<std::vector<Node>>::toml(doc, node);
}

}  // namespace ravlo::config
