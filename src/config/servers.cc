/*
 * Reads the servers section. JSON input is first gathered into a generic object, and TOML input is
 * converted to JSON. servers_from_value then reads each entry as a ServerConfig, keeping the valid
 * ones and dropping the rest. Only a servers value that is not a map fails. The other helpers
 * check a single entry's outer shape, give a key's field position, and read a command given as a
 * string or as a list of strings.
 */
#include "config/servers.h"

#include <algorithm>

#include "config/kinds.h"
#include "config/toml_value.h"

namespace ravlo::config {

Result<ServerMap> deserialize_servers_lenient_json(json::Reader& r) {
  if (auto ok = r.open_object("a map"); !ok) return fail(ok.error());
  nlohmann::json entries = nlohmann::json::object();
  for (;;) {
    auto key = r.next_key();
    if (!key) return fail(key.error());
    // An empty optional means the object has no more entries. An error instead aborts the whole
    // read.
    if (!*key) break;
    auto value = r.value();
    if (!value) return fail(value.error());
    entries[std::move(**key)] = std::move(*value);
  }
  if (auto ok = r.close_object(); !ok) return fail(ok.error());
  return servers_from_value(entries);
}

Result<ServerMap> deserialize_servers_lenient_toml(const TomlDoc& doc, const toml::node& node) {
  if (!node.is_table()) return fail(toml_type_error(doc, node, "a map"));
  return servers_from_value(toml_to_json(doc, node));
}

ServerMap servers_from_value(const nlohmann::json& object) {
  ServerMap out;
  for (const auto& [name, entry] : object.items())
    if (auto server = read_value<ServerConfig>(entry)) out.emplace(name, std::move(*server));
  return out;
}

Result<ServerConfig> server_config_from_object(const nlohmann::json& object) {
  if (!object.is_object()) return fail(value_type_error(object, schema<ServerConfig>().name));
  return read_value<ServerConfig>(object);
}

Result<ServerConfig> server_config_from_array(const nlohmann::json& array) {
  if (!array.is_array()) return fail(value_type_error(array, schema<ServerConfig>().name));
  return read_value<ServerConfig>(array);
}

std::optional<std::size_t> server_config_field_from_str(std::string_view key) {
  return schema<ServerConfig>().find(key);
}

Result<CommandValue> deserialize_command_value(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  // An empty array passes all_of and becomes an empty argument list. A mixed array such as ["a",
  // 1] falls through to the error.
  if (value.is_array() && std::all_of(value.begin(), value.end(), [](const auto& e) { return e.is_string(); }))
    return value.get<std::vector<std::string>>();
  return fail("data did not match any variant of untagged enum CommandValue");
}

}  // namespace ravlo::config
