// The scalar lexers of the pull reader: literals, numbers and strings.
#include <charconv>

#include "json/reader.h"
#include "json/scan.h"
#include "util/ascii.h"

namespace ravlo::json {
namespace {

// Encodes a code point as 1 to 4 UTF-8 bytes by its range: the top bits go to the lead byte and
// six bits to each continuation byte; e.g. U+00E9 gives C3 A9.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Leading surrogates are D800..DBFF and trailing ones DC00..DFFF; a leading one followed by a
// trailing one encodes one code point above U+FFFF.
bool is_trailing_surrogate(std::uint32_t cp) { return cp >= 0xDC00 && cp <= 0xDFFF; }
bool is_leading_surrogate(std::uint32_t cp) { return cp >= 0xD800 && cp <= 0xDBFF; }

constexpr std::uint32_t kReplacementCharacter = 0xFFFD;

// Takes ten bits from each half and adds them above 0x10000; e.g. D83D and DE00 give 0x10000 +
// 0xF400 + 0x200 = U+1F600.
std::uint32_t paired(std::uint32_t leading, std::uint32_t trailing) {
  return 0x10000 + ((leading - 0xD800) << 10) + (trailing - 0xDC00);
}

}  // namespace

// Each byte is consumed before it is compared, so a mismatch is placed just after the wrong byte.
Result<void> Reader::lex_literal(std::string_view rest) {
  for (char expected : rest) {
    if (at_end()) return fail(error("EOF while parsing a value"));
    if (text_[pos_++] != expected) return fail(error("expected ident"));
  }
  return {};
}

Result<Number> Reader::lex_number(bool convert) {
  const std::size_t start = pos_;
  // `start` keeps the position of any '-', so the float conversion reads the sign together with
  // the digits.
  const bool negative = text_[pos_] == '-';
  if (negative) {
    ++pos_;
    if (at_end()) return fail(error("invalid number"));
    // The byte after '-' is consumed before failing, so the error's column includes it.
    if (!util::is_digit(text_[pos_])) {
      ++pos_;
      return fail(error("invalid number"));
    }
  }

  std::uint64_t magnitude = 0;
  bool too_large = false;
  // Where the first significant digit stands relative to the decimal point, for telling an
  // overflow from an underflow when the conversion is out of range.
  std::int64_t scale = 0;
  bool significant = false;
  if (text_[pos_] == '0') {
    ++pos_;
    // A leading zero followed by another digit is refused, as in "01".
    if (!at_end() && util::is_digit(text_[pos_])) return fail(peek_error("invalid number"));
  } else {
    for (; !at_end() && util::is_digit(text_[pos_]); ++pos_) {
      auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
      // Set when magnitude * 10 + digit would pass UINT64_MAX, which sends the number to the float
      // conversion; e.g. 18446744073709551615 fits, 18446744073709551616 does not. The magnitude
      // wraps from then on but is not used.
      if (magnitude > (UINT64_MAX - digit) / 10) too_large = true;
      magnitude = magnitude * 10 + digit;
      // Counts the integer digits after the first, so "123" ends at 2, as in 1.23e2.
      if (significant) ++scale;
      significant = true;
    }
  }

  bool is_float = false;
  auto need_digit = [&]() -> Result<void> {
    if (at_end()) return fail(peek_error("EOF while parsing a value"));
    if (!util::is_digit(text_[pos_])) return fail(peek_error("invalid number"));
    return {};
  };
  if (!at_end() && text_[pos_] == '.') {
    ++pos_;
    is_float = true;
    if (auto ok = need_digit(); !ok) return fail(ok.error());
    // Fraction digits only move scale: until a nonzero digit is seen, each one lowers it, so
    // "0.005" ends at -3.
    for (; !at_end() && util::is_digit(text_[pos_]); ++pos_) {
      if (!significant) {
        --scale;
        significant = text_[pos_] != '0';
      }
    }
  }
  std::int64_t exponent = 0;
  if (!at_end() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    is_float = true;
    bool exponent_negative = false;
    if (!at_end() && (text_[pos_] == '+' || text_[pos_] == '-')) {
      exponent_negative = text_[pos_++] == '-';
    }
    if (auto ok = need_digit(); !ok) return fail(ok.error());
    for (; !at_end() && util::is_digit(text_[pos_]); ++pos_) {
      // Digits past a billion are still consumed but no longer added, which keeps the exponent
      // from overflowing.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text_[pos_] - '0');
    }
    if (exponent_negative) exponent = -exponent;
  }

  Number number{Number::Kind::Unsigned};
  // Syntax-only callers get an Unsigned zero with nothing converted.
  if (!convert) return number;
  if (!is_float && !too_large) {
    if (!negative) {
      number.u = magnitude;
      return number;
    }
    // "-0" has no signed integer form that keeps its sign: it reads as -0.0.
    if (magnitude != 0 && magnitude <= std::uint64_t{1} << 63) {
      number.kind = Number::Kind::Signed;
      // 0 - magnitude wraps in unsigned arithmetic and the cast gives the negative value; the
      // bound admits 2^63, so "-9223372036854775808" becomes INT64_MIN.
      number.i = static_cast<std::int64_t>(0 - magnitude);
      return number;
    }
  }
  // Fractions, exponents, integers too large for u64, negatives below INT64_MIN and "-0" are all
  // converted from their text as a double.
  number.kind = Number::Kind::Float;
  const char* first = text_.data() + start;
  auto [end, ec] = std::from_chars(first, text_.data() + pos_, number.f);
  if (ec == std::errc::result_out_of_range) {
    // scale + exponent is the power of ten of the first significant digit. A positive one means an
    // overflow and an error, e.g. "1e400" (0 + 400). Otherwise it is an underflow, which reads as
    // a zero of the number's sign, e.g. "-1e-400" gives -0.0.
    if (significant && scale + exponent > 0) return fail(error(kNumberOutOfRange));
    number.f = negative ? -0.0 : 0.0;
  }
  return number;
}

Result<void> Reader::lex_string(std::string* out) {
  const char* data = text_.data();
  const char* end = data + text_.size();
  bool reserved = false;
  for (;;) {
    // The plain run up to the next byte needing attention is copied in one append. A stop at any
    // byte other than '"' or '\\' is reported as a control character.
    const char* stop = detail::find_string_special(data + pos_, end);
    if (out) out->append(data + pos_, stop);
    pos_ = static_cast<std::size_t>(stop - data);
    if (at_end()) return fail(error("EOF while parsing a string"));
    char c = text_[pos_++];
    if (c == '"') return {};
    if (c != '\\') {
      return fail(error("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    if (out && !reserved) {
      // Escapes only shrink, so the raw length bounds the result: one allocation instead of
      // a chain of regrowths (which for megabytes of text cost more than this extra scan).
      out->reserve(out->size() + (detail::find_string_end(data + pos_, end) - (data + pos_)));
      reserved = true;
    }
    // Escape errors return as they are, already placed by lex_escape.
    if (auto ok = lex_escape(out); !ok) return ok;
  }
}

Result<void> Reader::lex_escape(std::string* out) {
  if (at_end()) return fail(error("EOF while parsing a string"));
  char plain = 0;
  // Single-letter escapes map to one byte; 'u' goes on to the four hex digits.
  switch (text_[pos_++]) {
    case '"':
      plain = '"';
      break;
    case '\\':
      plain = '\\';
      break;
    case '/':
      plain = '/';
      break;
    case 'b':
      plain = '\b';
      break;
    case 'f':
      plain = '\f';
      break;
    case 'n':
      plain = '\n';
      break;
    case 'r':
      plain = '\r';
      break;
    case 't':
      plain = '\t';
      break;
    case 'u':
      break;
    default:
      return fail(error("invalid escape"));
  }
  if (plain) {
    if (out) *out += plain;
    return {};
  }
  auto cp = lex_hex4();
  if (!cp) return fail(cp.error());
  // In replace mode no surrogate comes out of this block, so the checks below act only when
  // refusing.
  if (surrogates_ == Surrogates::replace) {
    // A leading surrogate takes its pair only when the pair is next; else it stands alone, and
    // whatever follows is read as it is.
    if (is_leading_surrogate(*cp)) {
      auto trailing = take_trailing_surrogate();
      *cp = trailing ? paired(*cp, *trailing) : kReplacementCharacter;
    } else if (is_trailing_surrogate(*cp)) {
      *cp = kReplacementCharacter;
    }
  }
  // A trailing surrogate here has no leading one before it.
  if (is_trailing_surrogate(*cp)) return fail(error("lone leading surrogate in hex escape"));
  if (is_leading_surrogate(*cp)) {
    for (char expected : {'\\', 'u'}) {
      if (at_end()) return fail(error("EOF while parsing a string"));
      if (text_[pos_++] != expected) return fail(error("unexpected end of hex escape"));
    }
    auto low = lex_hex4();
    if (!low) return fail(low.error());
    if (!is_trailing_surrogate(*low)) return fail(error("lone leading surrogate in hex escape"));
    *cp = paired(*cp, *low);
  }
  if (out) append_utf8(*out, *cp);
  return {};
}

std::optional<std::uint32_t> Reader::take_trailing_surrogate() {
  // The next six bytes are consumed only when they form a whole trailing-surrogate escape, so
  // anything else is left for the string to read as it is.
  std::string_view next = text_.substr(pos_, 6);
  if (next.size() < 6 || !next.starts_with("\\u")) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : next.substr(2)) {
    int digit = util::hex_digit_value(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  if (!is_trailing_surrogate(value)) return std::nullopt;
  pos_ += 6;
  return value;
}

Result<std::uint32_t> Reader::lex_hex4() {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    if (at_end()) return fail(error("EOF while parsing a string"));
    // The byte is consumed before it is checked, so an "invalid escape" is placed just after it.
    int digit = util::hex_digit_value(text_[pos_++]);
    if (digit < 0) return fail(error("invalid escape"));
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

}  // namespace ravlo::json
