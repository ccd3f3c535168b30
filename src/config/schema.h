#pragma once
// Field tables: each configuration record is described once, as the list of its fields in
// declaration order, and every syntax driver walks that list.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/records.h"
#include "config/toml_doc.h"
#include "json/reader.h"
#include "util/result.h"

namespace ravlo::config {

// One field of record R: its key, whether it is required, and how each syntax reads its value
// into the record. An absent field keeps the record's default member value.
template <class R>
struct Field {
  std::string_view key;
  bool required = false;
  std::function<Result<void>(json::Reader&, R&)> json;
  std::function<Result<void>(const TomlDoc&, const toml::node&, R&)> toml;
  std::function<Result<void>(const nlohmann::json&, R&)> value;
};

template <class R>
struct Schema {
  std::string_view name;  // "struct Pipe"
  std::vector<Field<R>> fields;

  std::optional<std::size_t> find(std::string_view key) const {
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].key == key) return i;
    return std::nullopt;
  }
  // "struct Pipe with 6 elements"
  std::string length_text() const {
    return std::string(name) + " with " + std::to_string(fields.size()) + " elements";
  }
};

// Records that have a field table.
template <class R>
inline constexpr bool kIsRecord = false;
template <> inline constexpr bool kIsRecord<Config> = true;
template <> inline constexpr bool kIsRecord<Pipe> = true;
template <> inline constexpr bool kIsRecord<Node> = true;
template <> inline constexpr bool kIsRecord<TeeConfig> = true;
template <> inline constexpr bool kIsRecord<PipeLogging> = true;
template <> inline constexpr bool kIsRecord<ServerConfig> = true;
template <> inline constexpr bool kIsRecord<Mapping> = true;

// The tables themselves (schema.cc).
template <class R>
const Schema<R>& schema();
template <> const Schema<Config>& schema<Config>();
template <> const Schema<Pipe>& schema<Pipe>();
template <> const Schema<Node>& schema<Node>();
template <> const Schema<TeeConfig>& schema<TeeConfig>();
template <> const Schema<PipeLogging>& schema<PipeLogging>();
template <> const Schema<ServerConfig>& schema<ServerConfig>();
template <> const Schema<Mapping>& schema<Mapping>();

}  // namespace ravlo::config
