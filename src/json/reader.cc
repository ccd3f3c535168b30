/*
 * Implements the pull reader's reads over one text. `scalar` types the next value after any
 * pending ':' and white space; the typed reads and container openers build on it, and
 * `next_element`, `next_key` and `close_*` walk a container's contents. Besides the position,
 * state carries across calls: `colon_pending_`, set by `next_key` and cleared by the next read,
 * `first_`, telling whether the innermost container has had an entry, and `remaining_depth_`,
 * counting down as brackets are entered and back up as they close. Places are found by counting
 * lines only when an error is made.
 */
#include "json/reader.h"

#include <algorithm>

#include <fmt/format.h>

#include "json/describe.h"

namespace ravlo::json {

// A prefix match, since the error text goes on with " at line L column C".
bool is_beyond_limits(std::string_view error) {
  return error.starts_with(kRecursionLimit) || error.starts_with(kNumberOutOfRange);
}

// Places are computed only when an error is made: parsing itself never counts lines.
std::string Reader::error_at(std::size_t offset, std::string_view message) const {
  std::string_view consumed = text_.substr(0, offset);
  auto line = 1 + std::count(consumed.begin(), consumed.end(), '\n');
  std::size_t last_feed = consumed.rfind('\n');
  std::size_t column = last_feed == std::string_view::npos ? offset : offset - last_feed - 1;
  return fmt::format("{} at line {} column {}", message, line, column);
}

std::string Reader::error(std::string_view message) const { return error_at(pos_, message); }

std::string Reader::peek_error(std::string_view message) const {
  // Clamped so that at the end of the text the place stays at the text's length, not past it.
  return error_at(std::min(pos_ + 1, text_.size()), message);
}

void Reader::skip_white_space() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return;
    ++pos_;
  }
}

Result<void> Reader::begin_value() {
  // The ':' after a key is checked here, so a missing one is reported by the value read that
  // follows.
  if (colon_pending_) {
    skip_white_space();
    if (at_end()) return fail(peek_error("EOF while parsing an object"));
    if (text_[pos_] != ':') return fail(peek_error("expected `:`"));
    ++pos_;
    colon_pending_ = false;
  }
  skip_white_space();
  return {};
}

Result<void> Reader::enter() {
  // The count starts at 128 and drops before the check, so 127 levels open and the 128th fails.
  // The bracket is consumed only after the check, and the error's place counts it.
  if (--remaining_depth_ == 0) return fail(peek_error(kRecursionLimit));
  ++pos_;
  return {};
}

void Reader::leave() {
  ++remaining_depth_;
  // The container just closed was an entry of the enclosing one, which therefore needs a ','
  // before its next entry.
  first_ = false;
}

std::optional<char> Reader::peek() {
  skip_white_space();
  // A ':' is taken only when present; a missing one is left for begin_value to report.
  if (colon_pending_ && !at_end() && text_[pos_] == ':') {
    ++pos_;
    colon_pending_ = false;
    skip_white_space();
  }
  if (at_end()) return std::nullopt;
  return text_[pos_];
}

Result<Reader::Scalar> Reader::scalar() {
  if (auto ok = begin_value(); !ok) return fail(ok.error());
  if (at_end()) return fail(peek_error("EOF while parsing a value"));
  using Kind = Scalar::Kind;
  Scalar found;
  // Brackets are typed by their first byte and left unconsumed, so the caller can enter them or
  // place an error before them.
  switch (text_[pos_]) {
    case '[':
      found.kind = Kind::Sequence;
      return found;
    case '{':
      found.kind = Kind::Map;
      return found;
    // `found.kind` keeps its Null default.
    case 'n':
      ++pos_;
      if (auto ok = lex_literal("ull"); !ok) return fail(ok.error());
      return found;
    case 't':
    case 'f': {
      bool value = text_[pos_++] == 't';
      if (auto ok = lex_literal(value ? "rue" : "alse"); !ok) return fail(ok.error());
      found.kind = Kind::Boolean;
      found.boolean = value;
      return found;
    }
    case '"': {
      ++pos_;
      found.kind = Kind::String;
      if (auto ok = lex_string(&found.string); !ok) return fail(ok.error());
      return found;
    }
    default: {
      char c = text_[pos_];
      // Any other byte that cannot start a number ends here, placed to count the byte looked at.
      if (c != '-' && (c < '0' || c > '9')) return fail(peek_error("expected value"));
      auto number = lex_number(true);
      if (!number) return fail(number.error());
      found.kind = Kind::Number;
      found.number = *number;
      return found;
    }
  }
}

std::string Reader::describe(const Scalar& found) {
  switch (found.kind) {
    case Scalar::Kind::Null:
      return "null";
    case Scalar::Kind::Boolean:
      return found.boolean ? "boolean `true`" : "boolean `false`";
    case Scalar::Kind::Number:
      return describe_number(found.number);
    case Scalar::Kind::String:
      return describe_string(found.string);
    case Scalar::Kind::Sequence:
      return "sequence";
    case Scalar::Kind::Map:
      return "map";
  }
  // Not reached for the listed kinds; it keeps every path returning.
  return "map";
}

std::string Reader::invalid_type(const Scalar& found, std::string_view expected) const {
  return error(fmt::format("invalid type: {}, expected {}", describe(found), expected));
}

Result<Reader::Scalar> Reader::typed(Scalar::Kind kind, std::string_view expected) {
  auto found = scalar();
  // A failure from scalar passes through unchanged; only a value of another kind becomes "invalid
  // type".
  if (found && found->kind != kind) return fail(invalid_type(*found, expected));
  return found;
}

Result<std::string> Reader::string(std::string_view expected) {
  auto found = typed(Scalar::Kind::String, expected);
  if (!found) return fail(found.error());
  return std::move(found->string);
}

Result<bool> Reader::boolean(std::string_view expected) {
  auto found = typed(Scalar::Kind::Boolean, expected);
  if (!found) return fail(found.error());
  return found->boolean;
}

Result<double> Reader::f64(std::string_view expected) {
  auto found = typed(Scalar::Kind::Number, expected);
  if (!found) return fail(found.error());
  const Number& n = found->number;
  switch (n.kind) {
    case Number::Kind::Unsigned:
      // Integers become the nearest double, so values above 2^53 may lose precision.
      return static_cast<double>(n.u);
    case Number::Kind::Signed:
      return static_cast<double>(n.i);
    case Number::Kind::Float:
      break;
  }
  return n.f;
}

Result<std::uint64_t> Reader::u64(std::string_view expected) {
  auto found = scalar();
  if (!found) return fail(found.error());
  // Floats and non-numbers are of the wrong type. A negative integer has the right type but the
  // wrong value, hence the different message.
  if (found->kind != Scalar::Kind::Number || found->number.kind == Number::Kind::Float) {
    return fail(invalid_type(*found, expected));
  }
  if (found->number.kind == Number::Kind::Signed) {
    return fail(error(
        fmt::format("invalid value: {}, expected {}", describe_number(found->number), expected)));
  }
  return found->number.u;
}

Result<bool> Reader::take_null() {
  if (auto ok = begin_value(); !ok) return fail(ok.error());
  // begin_value may already have consumed a pending ':' and white space, but nothing of the value
  // itself.
  if (at_end() || text_[pos_] != 'n') return false;
  ++pos_;
  if (auto ok = lex_literal("ull"); !ok) return fail(ok.error());
  return true;
}

Result<bool> Reader::open_record(std::string_view expected) {
  auto found = scalar();
  if (!found) return fail(found.error());
  using Kind = Scalar::Kind;
  if (found->kind != Kind::Sequence && found->kind != Kind::Map) {
    return fail(invalid_type(*found, expected));
  }
  // The type is checked before entering, so a wrong value is reported before its bracket; first_
  // is set only once the bracket is entered.
  if (auto ok = enter(); !ok) return fail(ok.error());
  first_ = true;
  return found->kind == Kind::Sequence;
}

Result<void> Reader::open_array(std::string_view expected) {
  auto found = typed(Scalar::Kind::Sequence, expected);
  if (!found) return fail(found.error());
  first_ = true;
  return enter();
}

Result<void> Reader::open_object(std::string_view expected) {
  auto found = typed(Scalar::Kind::Map, expected);
  if (!found) return fail(found.error());
  first_ = true;
  return enter();
}

Result<bool> Reader::next_element() {
  skip_white_space();
  if (at_end()) return fail(peek_error("EOF while parsing a list"));
  // The ']' is left for close_array.
  if (text_[pos_] == ']') return false;
  // The first element needs no comma; every later one does.
  if (first_) {
    first_ = false;
    return true;
  }
  if (text_[pos_] != ',') return fail(peek_error("expected `,` or `]`"));
  ++pos_;
  skip_white_space();
  // A comma right before ']' is refused, since JSON has no trailing commas.
  if (!at_end() && text_[pos_] == ']') return fail(peek_error("trailing comma"));
  return true;
}

Result<std::optional<std::string>> Reader::next_key() {
  skip_white_space();
  if (at_end()) return fail(peek_error("EOF while parsing an object"));
  if (text_[pos_] == '}') return std::nullopt;
  if (first_) {
    first_ = false;
  } else {
    if (text_[pos_] != ',') return fail(peek_error("expected `,` or `}`"));
    ++pos_;
    skip_white_space();
    // Text ending just after a comma is reported as an unfinished value.
    if (at_end()) return fail(peek_error("EOF while parsing a value"));
    if (text_[pos_] == '}') return fail(peek_error("trailing comma"));
  }
  if (text_[pos_] != '"') return fail(peek_error("key must be a string"));
  ++pos_;
  std::string key;
  if (auto ok = lex_string(&key); !ok) return fail(ok.error());
  // The ':' is left for whichever read comes next.
  colon_pending_ = true;
  return key;
}

Result<void> Reader::close_array() {
  skip_white_space();
  if (at_end()) return fail(peek_error("EOF while parsing a list"));
  if (text_[pos_] == ']') {
    ++pos_;
    leave();
    return {};
  }
  // A ',' here means the caller stopped before the array's end. A comma just before ']' is a
  // trailing comma; anything else is "trailing characters".
  if (text_[pos_] == ',') {
    ++pos_;
    skip_white_space();
    if (!at_end() && text_[pos_] == ']') return fail(peek_error("trailing comma"));
  }
  return fail(peek_error("trailing characters"));
}

Result<void> Reader::close_object() {
  skip_white_space();
  if (at_end()) return fail(peek_error("EOF while parsing an object"));
  switch (text_[pos_]) {
    case '}':
      ++pos_;
      leave();
      return {};
    case ',':
      // A ',' is reported as a trailing comma without looking further.
      return fail(peek_error("trailing comma"));
    default:
      return fail(peek_error("trailing characters"));
  }
}

std::string Reader::record_error(std::string_view message, bool positional) {
  skip_white_space();
  // The closing bracket is consumed only when it is next, so the error is placed after it;
  // otherwise the error is placed at the current byte, and no other problem is reported.
  if (!at_end() && text_[pos_] == (positional ? ']' : '}')) {
    ++pos_;
    leave();
  }
  return error(message);
}

Result<void> Reader::finish() {
  skip_white_space();
  // The place counts the first byte that is not white space.
  if (!at_end()) return fail(peek_error("trailing characters"));
  return {};
}

Result<std::string> Reader::describe_next() {
  // As in scalar, a scalar is consumed and a bracket is not.
  auto found = scalar();
  if (!found) return fail(found.error());
  return describe(*found);
}

}  // namespace ravlo::json
