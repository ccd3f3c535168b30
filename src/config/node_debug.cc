/*
 * Builds the one-line debug text of a Node or TeeConfig record by chaining name and value pairs
 * through Fields, which picks a show overload by each value's type. Optionals print as Some(...)
 * or None, JSON values as tagged kinds such as Bool(true) or Array [...], string maps as {key:
 * value}, and doubles with NaN and infinities spelled out. A TeeConfig value goes back through
 * debug_text, so a tee is shown in the same record layout.
 */
#include "config/node_debug.h"

#include <cmath>
#include <optional>
#include <string_view>

#include "json/reader.h"
#include "json/writer.h"

namespace ravlo::config {
namespace {

std::string show(const std::string& text) { return json::debug_quote(text); }
std::string show(bool b) { return b ? "true" : "false"; }
std::string show(const TeeConfig& tee) { return debug_text(tee); }

// NaN and infinities have no JSON number form, so they are named here and format_f64 only ever
// sees finite values.
std::string show(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  return json::format_f64(d);
}

std::string show(const StringMap& map) {
  std::string out = "{";
  for (const auto& [key, value] : map) {
    // out starts as "{", so a size above 1 means an entry is already written and this one needs
    // the ", " separator.
    if (out.size() > 1) out += ", ";
    out += show(key) + ": " + show(value);
  }
  return out + "}";
}

// Each value is tagged by kind: null is Null, true is Bool(true), a string is String(...) quoted
// by show; every kind not listed, numbers among them, falls to the default and is dumped compactly
// inside Number(...).
std::string show(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "Null";
    case nlohmann::json::value_t::boolean: return "Bool(" + show(v.get<bool>()) + ")";
    case nlohmann::json::value_t::string: return "String(" + show(v.get_ref<const std::string&>()) + ")";
    case nlohmann::json::value_t::array: {
      std::string out = "Array [";
      for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + show(v[i]);
      return out + "]";
    }
    case nlohmann::json::value_t::object: {
      std::string out = "Object {";
      bool first = true;
      for (const auto& [key, value] : v.items()) {
        out += (first ? "" : ", ") + show(key) + ": " + show(value);
        first = false;
      }
      return out + "}";
    }
    default: return "Number(" + json::dump_compact(v) + ")";
  }
}

// Nested optionals nest the tags, so an engaged optional of "x" reads Some("x") with the quoting
// of the string overload.
template <class T>
std::string show(const std::optional<T>& v) {
  return v ? "Some(" + show(*v) + ")" : "None";
}

// Appends "name: value" with the separator the record layout wants.
class Fields {
 public:
  // The header opens with the record name and done() closes it, so Fields("TeeConfig").add("sink",
  // s).done() gives "TeeConfig { sink: ... }".
  explicit Fields(std::string_view record) : out_(std::string(record) + " { ") {}
  template <class T>
  Fields& add(std::string_view name, const T& value) {
    // first_ keeps the separator off the first field only.
    if (!first_) out_ += ", ";
    first_ = false;
    out_.append(name).append(": ").append(show(value));
    return *this;
  }
  std::string done() { return out_ + " }"; }

 private:
  std::string out_;
  bool first_ = true;
};

}  // namespace

std::string debug_text(const TeeConfig& tee) {
  return Fields("TeeConfig").add("sink", tee.sink).add("path", tee.path).add("mode", tee.mode).done();
}

// The order of the add calls is the order of the fields in the text, from cmd through timeout.
std::string debug_text(const Node& n) {
  return Fields("Node")
      .add("cmd", n.cmd)
      .add("args", n.args)
      .add("help_msg", n.help_msg)
      .add("optional", n.optional)
      .add("tee", n.tee)
      .add("node_type", n.node_type)
      .add("server", n.server)
      .add("tool", n.tool)
      .add("input_key", n.input_key)
      .add("id", n.id)
      .add("next", n.next)
      .add("condition", n.condition)
      .add("branches", n.branches)
      .add("timeout", n.timeout)
      .done();
}

}  // namespace ravlo::config
