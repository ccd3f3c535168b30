/*
 * Converts a parsed TOML tree into JSON values and describes TOML nodes for type-error messages.
 * Dates, times and date-times become one-key objects tagged "$__toml_private_datetime" that hold
 * their text. Non-negative integers become unsigned, and non-finite floats become null. Fractional
 * seconds are taken from the source text through TomlDoc, so the converter needs the TomlDoc the
 * tree was parsed from. entries_in_order puts a table's keys back in the order they were written.
 */
#include "config/toml_value.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "json/reader.h"

namespace ravlo::config {
namespace {

std::string date_text(const toml::date& d) {
  // Zero-padded to four, two and two digits.
  return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
}

// Fractional seconds keep the digits as written; the tree holds only nanoseconds.
std::string time_text(const toml::time& t, std::string_view written) {
  std::string out = fmt::format("{:02}:{:02}:{:02}", t.hour, t.minute, t.second);
  // Example: a written "07:32:00.50" keeps ".50", which the nanosecond value 500000000 alone could
  // not tell apart from ".5".
  if (auto dot = written.find('.'); dot != std::string_view::npos) {
    auto end = dot + 1;
    while (end < written.size() && written[end] >= '0' && written[end] <= '9') ++end;
    out.append(written.substr(dot, end - dot));
  } else if (t.nanosecond != 0) {
    std::string digits = fmt::format("{:09}", t.nanosecond);
    // Trailing zeros are trimmed, so 120000000 ns gives ".12". The value is nonzero here, so some
    // digit remains.
    digits.erase(digits.find_last_not_of('0') + 1);
    out += "." + digits;
  }
  return out;
}

std::string offset_text(const toml::time_offset& o) {
  // A zero offset is written Z. An offset of -90 minutes gives "-01:30".
  if (o.minutes == 0) return "Z";
  int minutes = std::abs(o.minutes);
  return fmt::format("{}{:02}:{:02}", o.minutes < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

nlohmann::json private_datetime(std::string text) {
  return nlohmann::json::object({{"$__toml_private_datetime", std::move(text)}});
}

}  // namespace

nlohmann::json toml_to_json(const TomlDoc& doc, const toml::node& node) {
  using nlohmann::json;
  switch (node.type()) {
    case toml::node_type::string: return json(node.as_string()->get());
    case toml::node_type::integer: {
      std::int64_t i = node.as_integer()->get();
      // Non-negative values are stored unsigned, as nlohmann's own parser stores such numbers.
      return i >= 0 ? json(static_cast<std::uint64_t>(i)) : json(i);
    }
    case toml::node_type::floating_point: {
      double f = node.as_floating_point()->get();
      // JSON has no inf or NaN, so they become null.
      return std::isfinite(f) ? json(f) : json(nullptr);
    }
    case toml::node_type::boolean: return json(node.as_boolean()->get());
    case toml::node_type::date: return private_datetime(date_text(node.as_date()->get()));
    case toml::node_type::time:
      return private_datetime(time_text(node.as_time()->get(), doc.source_text(node.source())));
    case toml::node_type::date_time: {
      const toml::date_time& dt = node.as_date_time()->get();
      // The date part is exactly its first 10 characters and is cut off before the fraction
      // search.
      std::string_view written = doc.source_text(node.source());
      // The date part holds no dot; skip it so only the time's fraction is found.
      std::string text = date_text(dt.date) + "T" + time_text(dt.time, written.substr(std::min<std::size_t>(10, written.size())));
      if (dt.offset) text += offset_text(*dt.offset);
      return private_datetime(std::move(text));
    }
    case toml::node_type::array: {
      json out = json::array();
      for (const toml::node& element : *node.as_array()) out.push_back(toml_to_json(doc, element));
      return out;
    }
    case toml::node_type::table: {
      json out = json::object();
      for (const auto& [key, value] : *node.as_table()) out[std::string(key.str())] = toml_to_json(doc, value);
      return out;
    }
    // A node of no type becomes null.
    case toml::node_type::none: break;
  }
  return nullptr;
}

std::string describe_toml(const toml::node& node) {
  switch (node.type()) {
    // Tables map to "map", and so do the date kinds, since they convert to tagged objects.
    case toml::node_type::array: return "sequence";
    case toml::node_type::table:
    case toml::node_type::date:
    case toml::node_type::time:
    case toml::node_type::date_time: return "map";
    case toml::node_type::floating_point: {
      double f = node.as_floating_point()->get();
      // Non-finite floats get fixed wording; finite ones go through json::describe_value.
      if (std::isnan(f)) return "floating point `NaN`";
      if (std::isinf(f)) return f > 0 ? "floating point `inf`" : "floating point `-inf`";
      return json::describe_value(f);
    }
    case toml::node_type::integer: return json::describe_value(node.as_integer()->get());
    case toml::node_type::string: return json::describe_value(node.as_string()->get());
    case toml::node_type::boolean: return json::describe_value(node.as_boolean()->get());
    case toml::node_type::none: break;
  }
  // Only the none type reaches this point.
  return "unit value";
}

std::string toml_type_error(const TomlDoc& doc, const toml::node& found, std::string_view expected) {
  return doc.error(found.source(), fmt::format("invalid type: {}, expected {}", describe_toml(found), expected));
}

std::vector<std::pair<std::string_view, const toml::node*>> entries_in_order(const toml::table& table) {
  std::vector<std::pair<std::string_view, const toml::node*>> entries;
  for (const auto& [key, value] : table) entries.emplace_back(key.str(), &value);
  // Sorting by each value's start line, then column, gives the written order whatever order the
  // table iterates in. stable_sort keeps tied entries in iteration order.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const auto &x = a.second->source().begin, &y = b.second->source().begin;
    return x.line != y.line ? x.line < y.line : x.column < y.column;
  });
  return entries;
}

}  // namespace ravlo::config
