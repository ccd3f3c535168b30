/*
 * Defines, for each supported member type, a Kind trait with a name for error messages and three
 * readers. One reader pulls from a streaming JSON reader, one converts a TOML node (the document
 * is passed along for error messages), and one converts an already-parsed JSON value. Optionals
 * and containers recurse into the Kind of their element, and record types defer to their
 * schema-driven readers, so nested records read by the same rules at any depth. field() binds a
 * member pointer into three lambdas that call the matching reader and store the result.
 */
#pragma once
// How a value of each member type is read in each syntax, and the `field` factory that turns a
// member pointer into a field-table entry. The member's type decides everything:
//   std::optional<T>  JSON null or absent: none
//   plain T           JSON null rejected; absent: the record's default member value
//   nlohmann::json    any value, null kept
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/record_drivers.h"
#include "config/records.h"
#include "config/schema.h"
#include "config/servers.h"
#include "config/toml_value.h"
#include "json/reader.h"
#include "util/result.h"

namespace ravlo::config {

// A member type with no specialization fails to compile at the field() that names it.
template <class T>
struct Kind;

// The error text for a parsed value of the wrong type, naming what was found and what was
// expected.
inline std::string value_type_error(const nlohmann::json& found, std::string_view expected) {
  return invalid_type(json::describe_value(found), expected);
}

template <>
struct Kind<std::string> {
  static std::string_view expected() { return "a string"; }
  // The expected name is handed to the reader for its own mismatch message.
  static Result<std::string> json(json::Reader& r) { return r.string(expected()); }
  static Result<std::string> toml(const TomlDoc& doc, const toml::node& n) {
    // Only TOML strings are accepted; a number is not turned into text.
    if (const auto* s = n.as_string()) return s->get();
    return fail(toml_type_error(doc, n, expected()));
  }
  static Result<std::string> value(const nlohmann::json& v) {
    if (v.is_string()) return v.get<std::string>();
    return fail(value_type_error(v, expected()));
  }
};

template <>
struct Kind<bool> {
  static std::string_view expected() { return "a boolean"; }
  static Result<bool> json(json::Reader& r) { return r.boolean(expected()); }
  static Result<bool> toml(const TomlDoc& doc, const toml::node& n) {
    if (const auto* b = n.as_boolean()) return b->get();
    return fail(toml_type_error(doc, n, expected()));
  }
  static Result<bool> value(const nlohmann::json& v) {
    if (v.is_boolean()) return v.get<bool>();
    return fail(value_type_error(v, expected()));
  }
};

// Integers are accepted and converted.
template <>
struct Kind<double> {
  // Reported as "f64" in type errors.
  static std::string_view expected() { return "f64"; }
  static Result<double> json(json::Reader& r) { return r.f64(expected()); }
  static Result<double> toml(const TomlDoc& doc, const toml::node& n) {
    if (const auto* f = n.as_floating_point()) return f->get();
    // TOML integers are converted with static_cast, so past 2^53 they round to the nearest double.
    if (const auto* i = n.as_integer()) return static_cast<double>(i->get());
    return fail(toml_type_error(doc, n, expected()));
  }
  static Result<double> value(const nlohmann::json& v) {
    // is_number also holds for JSON integers, which get<double> converts.
    if (v.is_number()) return v.get<double>();
    return fail(value_type_error(v, expected()));
  }
};

template <>
struct Kind<nlohmann::json> {
  static std::string_view expected() { return "any value"; }
  // Any value is taken as it is, JSON null included.
  static Result<nlohmann::json> json(json::Reader& r) { return r.value(); }
  static Result<nlohmann::json> toml(const TomlDoc& doc, const toml::node& n) { return toml_to_json(doc, n); }
  static Result<nlohmann::json> value(const nlohmann::json& v) { return v; }
};

// Lifts a read T into an engaged optional, or passes its error on unchanged.
template <class T>
Result<std::optional<T>> some(Result<T> read) {
  if (!read) return fail(std::move(read.error()));
  return std::optional<T>(std::move(*read));
}

template <class T>
struct Kind<std::optional<T>> {
  static std::string_view expected() { return Kind<T>::expected(); }
  static Result<std::optional<T>> json(json::Reader& r) {
    // take_null consumes a null when one comes next; an error at that point is passed on.
    auto null = r.take_null();
    if (!null) return fail(null.error());
    if (*null) return std::optional<T>();
    // Any non-null value must read as T, so a wrong type is still an error rather than none.
    return some(Kind<T>::json(r));
  }
  // TOML has no null, so a present node must read as T.
  static Result<std::optional<T>> toml(const TomlDoc& doc, const toml::node& n) { return some(Kind<T>::toml(doc, n)); }
  static Result<std::optional<T>> value(const nlohmann::json& v) {
    if (v.is_null()) return std::optional<T>();
    return some(Kind<T>::value(v));
  }
};

template <class T>
struct Kind<std::vector<T>> {
  static std::string_view expected() { return "a sequence"; }
  static Result<std::vector<T>> json(json::Reader& r) {
    // A non-array fails at open_array, with "a sequence" as the expected name.
    if (auto ok = r.open_array(expected()); !ok) return fail(ok.error());
    std::vector<T> out;
    for (;;) {
      auto more = r.next_element();
      if (!more) return fail(more.error());
      // next_element gives false once the array ends; the first element that fails ends the whole
      // read.
      if (!*more) break;
      auto element = Kind<T>::json(r);
      if (!element) return fail(element.error());
      out.push_back(std::move(*element));
    }
    if (auto ok = r.close_array(); !ok) return fail(ok.error());
    return out;
  }
  static Result<std::vector<T>> toml(const TomlDoc& doc, const toml::node& n) {
    const toml::array* array = n.as_array();
    // Only TOML arrays are accepted; a single value is not wrapped into a one-element list.
    if (array == nullptr) return fail(toml_type_error(doc, n, expected()));
    std::vector<T> out;
    out.reserve(array->size());
    for (const toml::node& element : *array) {
      auto read = Kind<T>::toml(doc, element);
      if (!read) return fail(read.error());
      out.push_back(std::move(*read));
    }
    return out;
  }
  static Result<std::vector<T>> value(const nlohmann::json& v) {
    if (!v.is_array()) return fail(value_type_error(v, expected()));
    std::vector<T> out;
    for (const auto& element : v) {
      auto read = Kind<T>::value(element);
      if (!read) return fail(read.error());
      out.push_back(std::move(*read));
    }
    return out;
  }
};

// Maps take any keys; a key repeated in one JSON object keeps its later value.
template <class T>
struct Kind<std::map<std::string, T>> {
  using Map = std::map<std::string, T>;
  static std::string_view expected() { return "a map"; }
  static Result<Map> json(json::Reader& r) {
    if (auto ok = r.open_object(expected()); !ok) return fail(ok.error());
    Map out;
    for (;;) {
      auto key = r.next_key();
      if (!key) return fail(key.error());
      if (!*key) break;
      auto read = Kind<T>::json(r);
      if (!read) return fail(read.error());
      out.insert_or_assign(std::move(**key), std::move(*read));
    }
    if (auto ok = r.close_object(); !ok) return fail(ok.error());
    return out;
  }
  static Result<Map> toml(const TomlDoc& doc, const toml::node& n) {
    const toml::table* table = n.as_table();
    if (table == nullptr) return fail(toml_type_error(doc, n, expected()));
    Map out;
    for (const auto& [key, node] : entries_in_order(*table)) {
      auto read = Kind<T>::toml(doc, *node);
      if (!read) return fail(read.error());
      // Keys go into a sorted map, so the result is ordered by key; the order of entries_in_order
      // only decides which element's error is reported first.
      out.emplace(key, std::move(*read));
    }
    return out;
  }
  static Result<Map> value(const nlohmann::json& v) {
    if (!v.is_object()) return fail(value_type_error(v, expected()));
    Map out;
    for (const auto& [key, element] : v.items()) {
      auto read = Kind<T>::value(element);
      if (!read) return fail(read.error());
      // An nlohmann::json object holds each key once, so emplace never meets a duplicate here.
      out.emplace(key, std::move(*read));
    }
    return out;
  }
};

// The `servers` map is lenient: entries that are not a valid ServerConfig are left out.
template <>
struct Kind<ServerMap> {
  static std::string_view expected() { return "a map"; }
  static Result<ServerMap> json(json::Reader& r) { return deserialize_servers_lenient_json(r); }
  static Result<ServerMap> toml(const TomlDoc& doc, const toml::node& n) {
    return deserialize_servers_lenient_toml(doc, n);
  }
  static Result<ServerMap> value(const nlohmann::json& v) {
    // Only the object check is made here; the entries themselves go through servers_from_value.
    if (!v.is_object()) return fail(value_type_error(v, expected()));
    return servers_from_value(v);
  }
};

// Only ever read leniently, from a generic value.
template <>
struct Kind<CommandValue> {
  static std::string_view expected() { return "CommandValue"; }
  static Result<CommandValue> json(json::Reader& r) {
    // The whole value is read first so that deserialize_command_value sees it in one piece, as on
    // the TOML and value paths.
    auto v = r.value();
    if (!v) return fail(v.error());
    return deserialize_command_value(*v);
  }
  static Result<CommandValue> toml(const TomlDoc& doc, const toml::node& n) {
    return deserialize_command_value(toml_to_json(doc, n));
  }
  static Result<CommandValue> value(const nlohmann::json& v) { return deserialize_command_value(v); }
};

template <class R>
  requires kIsRecord<R>
struct Kind<R> {
  // Type errors name a record by its schema name.
  static std::string_view expected() { return schema<R>().name; }
  static Result<R> json(json::Reader& r) { return read_json<R>(r); }
  static Result<R> toml(const TomlDoc& doc, const toml::node& n) { return read_toml<R>(doc, n); }
  static Result<R> value(const nlohmann::json& v) { return read_value<R>(v); }
};

enum class Need { Optional, Required };

// Puts a value read into its member, or passes the error on.
template <class R, class T>
Result<void> assign(Result<T> read, R& out, T R::*member) {
  if (!read) return fail(std::move(read.error()));
  // Only a successful read writes the member; on an error the record keeps its earlier value.
  out.*member = std::move(*read);
  return {};
}

// One field-table entry: `field("cmd", &Node::cmd)`.
template <class R, class T>
Field<R> field(std::string_view key, T R::*member, Need need = Need::Optional) {
  // need only sets the required flag. Each lambda holds its own copy of the member pointer, so the
  // entry keeps no reference to the caller.
  return Field<R>{
      key,
      need == Need::Required,
      [member](json::Reader& r, R& out) { return assign(Kind<T>::json(r), out, member); },
      [member](const TomlDoc& doc, const toml::node& n, R& out) { return assign(Kind<T>::toml(doc, n), out, member); },
      [member](const nlohmann::json& v, R& out) { return assign(Kind<T>::value(v), out, member); },
  };
}

}  // namespace ravlo::config
