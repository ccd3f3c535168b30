#pragma once
// A strict RFC 8259 pull reader over UTF-8 text.
//
// Every error is one text: a message followed by " at line L column C", where L counts from 1
// and C is the number of bytes of line L consumed so far (0 when nothing of the line has been
// consumed; an empty text fails "at line 1 column 0"). Record readers consume the stream as
// they go, so the first error in document order is the one reported.
//
// Typed reads (`string`, `boolean`, `f64`, `u64`, `open_*`) skip leading white space, then
// either read a value of their kind or fail. A value of another kind fails with
// "invalid type: {found}, expected {expected}"; scalars are consumed before that error is
// placed (so the place is just after them), '[' and '{' are not (the place is just before).
// {found} is: null, boolean `true`, integer `5`, integer `-5`, floating point `1.5`,
// string "x" (the text quoted by `debug_quote`), sequence, map.
//
// After `next_key` the separating ':' is read by whichever read comes next.
//
// Nesting: every '[' or '{' entered (generic, skipped or record) counts against one limit of
// 127 open levels; the 128th fails with "recursion limit exceeded".
//
// A lone surrogate escape (\ud800 without its pair, \udc00 alone) fails with "lone leading
// surrogate in hex escape", unless the reader is told to take it as U+FFFD.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace ravlo::json {

using Json = nlohmann::json;

struct Number {
  enum class Kind { Unsigned, Signed, Float } kind;
  std::uint64_t u = 0;  // Unsigned
  std::int64_t i = 0;   // Signed (always negative)
  double f = 0;         // Float
};

// How a lone surrogate escape reads: refused, as configuration files are read, or as U+FFFD, as
// a peer's protocol text is taken (what it meant by it cannot be known, the rest can).
enum class Surrogates { refuse, replace };

// The two limits of the reader on what is otherwise JSON; every other error is one of syntax.
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
// Whether `error`, a reader's error text, is that of a limit.
bool is_beyond_limits(std::string_view error);

class Reader {
 public:
  explicit Reader(std::string_view text, Surrogates surrogates = Surrogates::refuse)
      : text_(text), surrogates_(surrogates) {}

  // --- Places and errors ---
  // "{message} at line L column C" at the bytes consumed so far.
  std::string error(std::string_view message) const;
  // The same, counting the next unconsumed byte as consumed (where the reader looked).
  std::string peek_error(std::string_view message) const;

  // --- Peeking ---
  // Skips white space (space, tab, LF, CR) and gives the next byte without consuming it, or
  // nothing at the end of the text. After `next_key` a ':' that is next is consumed first (with
  // the white space after it); a missing one is left for the next read to report.
  std::optional<char> peek();

  // --- Typed reads ---
  Result<std::string> string(std::string_view expected = "a string");
  Result<bool> boolean(std::string_view expected = "a boolean");
  Result<double> f64(std::string_view expected = "f64");  // any number
  // A non-negative integer that fits; a negative one fails with
  // "invalid value: integer `-1`, expected u64".
  Result<std::uint64_t> u64(std::string_view expected = "u64");
  // True, with the null consumed, when the next value is null (optional fields). False, with
  // nothing of the value consumed, otherwise (also at the end of the text).
  Result<bool> take_null();

  // --- Containers ---
  // Consumes '[' (true) or '{' (false); any other value fails with "invalid type" naming
  // `expected` (a record text such as "struct Node"). Counts toward the nesting limit.
  Result<bool> open_record(std::string_view expected);
  Result<void> open_array(std::string_view expected = "a sequence");
  Result<void> open_object(std::string_view expected = "a map");

  // True when another element follows ('[' or ',' handled, "trailing comma" and
  // "expected `,` or `]`" reported); false when ']' is next (not consumed).
  Result<bool> next_element();
  // The next key of an object, or nothing when '}' is next (not consumed). Reports
  // "key must be a string", "trailing comma", "expected `,` or `}`", "EOF while parsing an object".
  Result<std::optional<std::string>> next_key();

  // Consume the closing bracket. An array closed early (more elements follow) fails with
  // "trailing characters"; "trailing comma", "EOF while parsing a list/an object" likewise.
  Result<void> close_array();
  Result<void> close_object();

  // A record-level error ("missing field", "duplicate field", "invalid length") placed as the
  // reader places them: the closing bracket of the record being read is sought first (white
  // space skipped, the bracket consumed when it is next; any problem there is ignored).
  std::string record_error(std::string_view message, bool positional);

  // --- Whole values ---
  Result<Json> value();       // a generic value; a repeated key keeps the later value
  Result<void> skip_value();  // a value read past with syntax checks only
  Result<void> finish();      // only white space may follow: else "trailing characters"

  // --- Describing values (for callers that build their own messages) ---
  // Reads the next value and gives its {found} description. A scalar is consumed; a '[' or
  // '{' is not (so an error placed next stands where the typed reads place theirs).
  Result<std::string> describe_next();

  std::size_t offset() const { return pos_; }

 private:
  // A value read far enough to be typed: scalars whole, brackets not consumed.
  struct Scalar {
    enum class Kind { Null, Boolean, Number, String, Sequence, Map } kind = Kind::Null;
    bool boolean = false;
    Number number{};
    std::string string;
  };

  std::string error_at(std::size_t offset, std::string_view message) const;
  bool at_end() const { return pos_ == text_.size(); }
  void skip_white_space();
  Result<void> begin_value();  // the pending ':' and white space
  Result<void> enter();        // a '[' or '{' next: the nesting limit, then the bracket
  void leave();                // the closing bracket just consumed
  Result<Scalar> scalar();
  Result<Scalar> typed(Scalar::Kind kind, std::string_view expected);  // else "invalid type"
  static std::string describe(const Scalar& found);
  std::string invalid_type(const Scalar& found, std::string_view expected) const;

  // Lexing (lexer.cc). Each starts just after the byte that chose it, except `lex_number`.
  Result<void> lex_literal(std::string_view rest);
  Result<Number> lex_number(bool convert);    // at '-' or a digit; `convert` false: syntax only
  Result<void> lex_string(std::string* out);  // after '"'; nullptr: syntax only
  Result<void> lex_escape(std::string* out);
  Result<std::uint32_t> lex_hex4();
  std::optional<std::uint32_t> take_trailing_surrogate();  // "\uDC00" to "\uDFFF", if next

  // Whole values (value.cc): built into `out`, or only checked when Build is false.
  template <bool Build>
  Result<void> walk(Json* out);
  template <bool Build>
  Result<void> walk_array(Json* out);
  template <bool Build>
  Result<void> walk_object(Json* out);

  std::string_view text_;
  Surrogates surrogates_;
  std::size_t pos_ = 0;
  int remaining_depth_ = 128;
  bool colon_pending_ = false;
  bool first_ = false;  // the innermost open record/array has had no element or key yet
};

// Parses a whole text as one generic value (the text must hold nothing else).
Result<Json> parse(std::string_view text);
// The same, a lone surrogate escape read as U+FFFD (Surrogates::replace).
Result<Json> parse_replacing_lone_surrogates(std::string_view text);

// Parses a whole text as one array of strings, with the typed reads' errors.
Result<std::vector<std::string>> parse_string_array(std::string_view text);

// The text in double quotes, escaped as error texts show it: backslash, double quote, tab, CR,
// LF and NUL as \\ \" \t \r \n \0, other control characters as \u{hex} (lowercase, no
// padding); other characters as they are.
std::string debug_quote(std::string_view text);

// The {found} text of a generic value (null, boolean `true`, integer `5`, floating point `1.5`,
// string "x", sequence, map).
std::string describe_value(const Json& value);

}  // namespace ravlo::json
