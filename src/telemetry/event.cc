/*
 * Turns a TelemetryEvent into one compact JSON line and back. Both directions are driven by the
 * single kFields table, so key order, value kinds and the array form's element order stay in step.
 * Writing walks the table and appends each value by its member's kind. Reading first tries
 * WrittenForm, a strict scanner for the writer's own shape. Only when that gives nothing does
 * json::Reader read the line, as an object (read_object) or a positional array (read_array), into
 * the same members.
 */
#include "telemetry/event.h"

#include <array>
#include <charconv>
#include <variant>

#include "json/reader.h"
#include "json/scan.h"
#include "json/writer.h"

namespace ravlo::telemetry {
namespace {

using TextMember = std::string TelemetryEvent::*;
using CountMember = std::uint64_t TelemetryEvent::*;
using FloatMember = double TelemetryEvent::*;
using FlagMember = bool TelemetryEvent::*;
using Member = std::variant<TextMember, CountMember, FloatMember, FlagMember>;

// One ledger field: its JSON key and a pointer to the member it fills, whose type selects how the
// value is written and read.
struct Field {
  std::string_view key;
  Member member;
};

// The record, written once: key, member, kind (by the member's type), in ledger order.
const std::array<Field, 16> kFields = {{
    {"type", &TelemetryEvent::type},
    {"session_id", &TelemetryEvent::session_id},
    {"start_time", &TelemetryEvent::start_time},
    {"tool_name", &TelemetryEvent::tool_name},
    {"original_chars", &TelemetryEvent::original_chars},
    {"final_chars", &TelemetryEvent::final_chars},
    {"original_tokens", &TelemetryEvent::original_tokens},
    {"final_tokens", &TelemetryEvent::final_tokens},
    {"latency_ms", &TelemetryEvent::latency_ms},
    {"cache_hit", &TelemetryEvent::cache_hit},
    {"platform", &TelemetryEvent::platform},
    {"agent", &TelemetryEvent::agent},
    {"pipe_name", &TelemetryEvent::pipe_name},
    {"tier", &TelemetryEvent::tier},
    {"reason", &TelemetryEvent::reason},
    {"timestamp", &TelemetryEvent::timestamp},
}};

// Texts handed to the reader for its messages: the record's name, and the error when an array
// holds no element.
constexpr std::string_view kRecordName = "struct TelemetryEvent";
constexpr std::string_view kRecordLength = "invalid length 0, expected struct TelemetryEvent with 16 elements";

// Joins the lambdas into one visitor so std::visit picks one by the member's kind.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};

void append_value(std::string& out, const TelemetryEvent& event, const Member& member) {
  std::visit(Overload{
                 [&](TextMember m) { json::append_quoted(out, event.*m); },
                 [&](CountMember m) {
                   // Twenty digits hold the largest 64-bit count, so 24 bytes always suffice and
                   // to_chars cannot run short.
                   char digits[24];
                   auto end = std::to_chars(digits, digits + sizeof digits, event.*m).ptr;
                   out.append(digits, end);
                 },
                 [&](FloatMember m) { out += json::format_f64(event.*m); },
                 [&](FlagMember m) { out += event.*m ? "true" : "false"; },
             },
             member);
}

// The slot changes only when the read succeeded; on an error the reader's error is passed on and
// the member keeps its value.
template <class T, class V>
Result<void> assign(T& slot, Result<V> value) {
  if (!value) return fail(std::move(value.error()));
  slot = std::move(*value);
  return {};
}

Result<void> read_value(json::Reader& reader, TelemetryEvent& event, const Member& member) {
  return std::visit(Overload{
                        [&](TextMember m) { return assign(event.*m, reader.string()); },
                        [&](CountMember m) { return assign(event.*m, reader.u64()); },
                        [&](FloatMember m) { return assign(event.*m, reader.f64()); },
                        [&](FlagMember m) { return assign(event.*m, reader.boolean()); },
                    },
                    member);
}

std::size_t field_index(std::string_view key) {
  for (std::size_t i = 0; i < kFields.size(); ++i)
    if (kFields[i].key == key) return i;
  return kFields.size();
}

Result<void> read_array(json::Reader& reader, TelemetryEvent& event) {
  std::size_t count = 0;
  for (; count < kFields.size(); ++count) {
    auto more = reader.next_element();
    if (!more) return fail(std::move(more.error()));
    // False means the array closed: fewer than sixteen elements leave the remaining members at
    // their defaults.
    if (!*more) break;
    if (auto read = read_value(reader, event, kFields[count].member); !read) return read;
  }
  if (count == 0) return fail(reader.record_error(kRecordLength, true));
  // A seventeenth value fails here as trailing characters.
  return reader.close_array();
}

Result<void> read_object(json::Reader& reader, TelemetryEvent& event) {
  // Bit i marks field i as read; sixteen fields fit in 32 bits, and `type`, first in the table, is
  // bit 0, checked after the loop.
  std::uint32_t seen = 0;
  for (;;) {
    auto key = reader.next_key();
    if (!key) return fail(std::move(key.error()));
    if (!*key) break;
    std::size_t i = field_index(**key);
    if (i == kFields.size()) {
      // Unknown keys are skipped together with their value.
      if (auto skipped = reader.skip_value(); !skipped) return skipped;
      continue;
    }
    if (seen & (1u << i)) return fail(reader.error("duplicate field `" + **key + "`"));
    seen |= 1u << i;
    if (auto read = read_value(reader, event, kFields[i].member); !read) return read;
  }
  if (!(seen & 1u)) return fail(reader.record_error("missing field `type`", false));
  return reader.close_object();
}

// The line exactly as `serialize_telemetry_event` writes it, read without the general reader:
// keys in field order, no white space, strings without escapes, counts as plain integers,
// latency as a non-negative number. Anything else gives nothing and is left to the strict
// reader, so this only ever accepts what that reader accepts, with the same values.
class WrittenForm {
 public:
  explicit WrittenForm(std::string_view line) : p_(line.data()), end_(line.data() + line.size()) {}

  std::optional<TelemetryEvent> read() {
    TelemetryEvent event;
    if (!take('{')) return std::nullopt;
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      if ((i > 0 && !take(',')) || !take('"') || !take(kFields[i].key) || !take('"') || !take(':'))
        return std::nullopt;
      bool ok = std::visit(Overload{
                               [&](TextMember m) { return text(event.*m); },
                               [&](CountMember m) { return count(event.*m); },
                               [&](FloatMember m) { return number(event.*m); },
                               [&](FlagMember m) { return flag(event.*m); },
                           },
                           kFields[i].member);
      if (!ok) return std::nullopt;
    }
    // The closing brace must be the last byte: trailing white space or a line feed sends the line
    // to the general reader.
    if (!take('}') || p_ != end_) return std::nullopt;
    return event;
  }

 private:
  static bool digit(char c) { return c >= '0' && c <= '9'; }

  bool take(char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  bool take(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
      return false;
    p_ += word.size();
    return true;
  }
  bool text(std::string& out) {
    if (!take('"')) return false;
    // The scan stops at the first character a string cannot hold as is; only when that is the
    // closing quote is the text taken whole.
    const char* stop = json::detail::find_string_special(p_, end_);
    if (stop == end_ || *stop != '"') return false;  // an escape or a control character
    out.assign(p_, stop);
    p_ = stop + 1;
    return true;
  }
  bool count(std::uint64_t& out) {
    const char* start = p_;
    std::uint64_t v = 0;
    for (; p_ != end_ && digit(*p_); ++p_) {
      auto d = static_cast<std::uint64_t>(*p_ - '0');
      // Overflow check before multiplying: with v at 1844674407370955161, digit 5 passes and gives
      // UINT64_MAX, while 6 exceeds (UINT64_MAX - 6) / 10 = 1844674407370955160 and is refused.
      if (v > (UINT64_MAX - d) / 10) return false;
      v = v * 10 + d;
    }
    // No digits, or a leading zero before more digits such as "07", is refused; a lone "0" passes.
    if (p_ == start || (*start == '0' && p_ - start > 1)) return false;
    out = v;
    return true;
  }
  bool digits() {
    const char* start = p_;
    while (p_ != end_ && digit(*p_)) ++p_;
    return p_ != start;
  }
  // JSON's number grammar without a sign; the value is the correctly rounded double, which
  // is also what the reader gives for integers.
  bool number(double& out) {
    const char* start = p_;
    if (p_ != end_ && *p_ == '0') ++p_;
    else if (!digits()) return false;
    // A zero followed by a digit, as in "01", is not a JSON number.
    if (p_ != end_ && digit(*p_)) return false;
    // A point or an exponent must be followed by at least one digit, so "1." and "1e" are refused.
    if (take('.') && !digits()) return false;
    if (take('e') || take('E')) {
      if (!take('+')) take('-');
      if (!digits()) return false;
    }
    // Only the scanned text is converted, and it must be consumed exactly; a leading minus never
    // gets here, so negative latencies go to the general reader.
    auto [stop, ec] = std::from_chars(start, p_, out);
    return ec == std::errc() && stop == p_;
  }
  bool flag(bool& out) {
    // The comma expression stores the flag, then returns true.
    if (take(std::string_view("true"))) return out = true, true;
    if (take(std::string_view("false"))) return out = false, true;
    return false;
  }

  const char* p_;
  const char* end_;
};

}  // namespace

// Every field is written, in table order, with no white space; the line is returned in every case.
Result<std::string> serialize_telemetry_event(const TelemetryEvent& event) {
  std::string out;
  out.reserve(384);
  out += '{';
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (i) out += ',';
    out += '"';
    out += kFields[i].key;
    out += "\":";
    append_value(out, event, kFields[i].member);
  }
  out += '}';
  return out;
}

Result<TelemetryEvent> deserialize_telemetry_event(std::string_view line) {
  // Lines in the written shape skip the general reader; any other line, a malformed one included,
  // is read again by it, which then gives the error.
  if (auto event = WrittenForm(line).read()) return std::move(*event);
  json::Reader reader(line);
  // True means the record is an array read by position, false an object read by key.
  auto positional = reader.open_record(kRecordName);
  if (!positional) return fail(std::move(positional.error()));
  TelemetryEvent event;
  auto read = *positional ? read_array(reader, event) : read_object(reader, event);
  if (!read) return fail(std::move(read.error()));
  if (auto end = reader.finish(); !end) return fail(std::move(end.error()));
  return event;
}

}  // namespace ravlo::telemetry
