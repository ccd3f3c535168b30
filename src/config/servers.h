#pragma once
// Server entries. The one lenient place of the configuration: an entry that is not a valid
// ServerConfig is left out without a word; only a `servers` value that is not a map fails the
// document.
#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "config/records.h"
#include "config/toml_doc.h"
#include "json/reader.h"
#include "util/result.h"

namespace ravlo::config {

// The `servers` value of a JSON document: an object whose entries are first read as generic
// values (a repeated name keeps the later one) and then one by one as ServerConfig.
Result<ServerMap> deserialize_servers_lenient_json(json::Reader& r);
// The same for a TOML table, its values converted to JSON values first.
Result<ServerMap> deserialize_servers_lenient_toml(const TomlDoc& doc, const toml::node& node);
// The valid entries of a JSON object.
ServerMap servers_from_value(const nlohmann::json& object);

Result<ServerConfig> server_config_from_object(const nlohmann::json& object);
Result<ServerConfig> server_config_from_array(const nlohmann::json& array);
// The place of a key among ServerConfig's fields, or nothing for a key that is ignored.
std::optional<std::size_t> server_config_field_from_str(std::string_view key);

// A command line (string) or the program and its arguments (list of strings).
Result<CommandValue> deserialize_command_value(const nlohmann::json& value);

}  // namespace ravlo::config
