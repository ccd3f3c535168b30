/*
 * Each driver fills a record R field by field from the Schema<R> that schema<R>() returns: a Field
 * carries its key, whether it is required, and readers for JSON stream, TOML node and generic
 * value that write into the record. Positional input matches elements to fields by index; keyed
 * input finds each key through s.find and ignores unknown ones. The drivers differ on extra
 * positional elements: the stream fails at close_array, TOML skips them, the generic value fails
 * before reading any.
 */
#pragma once
// The three drivers that read a record by walking its field table: from the JSON stream, from
// a TOML tree, and from a generic JSON value. Each reads the keyed form (object or table) and
// the positional form (array, fields in declaration order).
#include <cstddef>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "config/schema.h"
#include "config/toml_value.h"
#include "json/reader.h"
#include "util/result.h"

namespace ravlo::config {

// Shared error texts, so invalid_length(1, t) reads "invalid length 1, expected " followed by t.
inline std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }
inline std::string invalid_length(std::size_t place, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", place, expected);
}
inline std::string invalid_type(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}

// --- JSON stream: the first error in document order wins. ---

template <class R>
Result<R> read_json_positional(json::Reader& r, const Schema<R>& s) {
  R out{};
  // Once next_element reports the end, no element is asked for again; later fields are only
  // checked for being required. With three fields and a one-element array, a required second field
  // fails with invalid length 1.
  bool more = true;
  for (std::size_t i = 0; i < s.fields.size(); ++i) {
    if (more) {
      auto next = r.next_element();
      if (!next) return fail(next.error());
      more = *next;
    }
    if (more) {
      if (auto ok = s.fields[i].json(r, out); !ok) return fail(ok.error());
    } else if (s.fields[i].required) {
      return fail(r.record_error(invalid_length(i, s.length_text()), true));
    }
  }
  if (auto ok = r.close_array(); !ok) return fail(ok.error());  // extra elements fail here
  return out;
}

template <class R>
Result<R> read_json_keyed(json::Reader& r, const Schema<R>& s) {
  R out{};
  // Indexed by schema position, seen serves both the duplicate check and the required check after
  // the object ends.
  std::vector<bool> seen(s.fields.size());
  for (;;) {
    auto key = r.next_key();
    if (!key) return fail(key.error());
    if (!*key) break;
    auto i = s.find(**key);
    if (!i) {
      // An unknown key's value is skipped whole so the reader stands at the next key.
      if (auto ok = r.skip_value(); !ok) return fail(ok.error());
      continue;
    }
    if (seen[*i]) return fail(r.record_error(fmt::format("duplicate field `{}`", **key), false));
    seen[*i] = true;
    if (auto ok = s.fields[*i].json(r, out); !ok) return fail(ok.error());
  }
  // Required fields are checked only after every key is read, so a duplicate or bad value earlier
  // in the object is reported before a missing field.
  for (std::size_t i = 0; i < s.fields.size(); ++i)
    if (s.fields[i].required && !seen[i]) return fail(r.record_error(missing_field(s.fields[i].key), false));
  if (auto ok = r.close_object(); !ok) return fail(ok.error());
  return out;
}

template <class R>
Result<R> read_json(json::Reader& r) {
  const Schema<R>& s = schema<R>();
  auto positional = r.open_record(s.name);
  if (!positional) return fail(positional.error());
  return *positional ? read_json_positional(r, s) : read_json_keyed(r, s);
}

// --- TOML tree: keys in the order written; extra positional elements are ignored. ---

template <class R>
Result<R> read_toml(const TomlDoc& doc, const toml::node& node) {
  const Schema<R>& s = schema<R>();
  R out{};
  // Only as many elements as there are fields are read; any beyond are never visited.
  if (const toml::array* array = node.as_array()) {
    for (std::size_t i = 0; i < s.fields.size(); ++i) {
      if (i < array->size()) {
        if (auto ok = s.fields[i].toml(doc, *array->get(i), out); !ok) return fail(ok.error());
      } else if (s.fields[i].required) {
        return fail(doc.error(node.source(), invalid_length(i, s.length_text())));
      }
    }
    return out;
  }
  const toml::table* table = node.as_table();
  if (table == nullptr) return fail(toml_type_error(doc, node, s.name));
  // Unknown keys are ignored, and the required check comes after all present fields are read, so a
  // bad value wins over a missing key.
  for (const auto& [key, value] : entries_in_order(*table))
    if (auto i = s.find(key))
      if (auto ok = s.fields[*i].toml(doc, *value, out); !ok) return fail(ok.error());
  for (const Field<R>& f : s.fields)
    if (f.required && !table->contains(f.key)) return fail(doc.error(node.source(), missing_field(f.key)));
  return out;
}

// --- Generic value: an object's repeated keys were already merged; errors carry no place. ---

template <class R>
Result<R> read_value(const nlohmann::json& v) {
  const Schema<R>& s = schema<R>();
  R out{};
  if (v.is_array()) {
    // The actual size is reported up front: four elements against three fields fail with invalid
    // length 4.
    if (v.size() > s.fields.size()) return fail(invalid_length(v.size(), s.length_text()));
    for (std::size_t i = 0; i < s.fields.size(); ++i) {
      if (i < v.size()) {
        if (auto ok = s.fields[i].value(v[i], out); !ok) return fail(ok.error());
      } else if (s.fields[i].required) {
        return fail(invalid_length(i, s.length_text()));
      }
    }
    return out;
  }
  // Anything neither array nor object fails with its kind as described by describe_value and the
  // record name as expected.
  if (!v.is_object()) return fail(invalid_type(json::describe_value(v), s.name));
  for (const auto& [key, value] : v.items())
    if (auto i = s.find(key))
      if (auto ok = s.fields[*i].value(value, out); !ok) return fail(ok.error());
  for (const Field<R>& f : s.fields)
    if (f.required && !v.contains(f.key)) return fail(missing_field(f.key));
  return out;
}

}  // namespace ravlo::config
