// Parsers for the time texts found in ledgers. They accept what the common date libraries
// accept for these forms: names in any letter case, a weekday that must agree with the date,
// a leap second counted as the second before it.
#include "telemetry/clock_parse.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "util/ascii.h"
#include "util/utf8.h"

namespace ravlo::telemetry {
namespace {

// to_epoch rejects years outside these bounds before any arithmetic, and make_epoch_time turns the
// same bounds into second limits.
constexpr std::int64_t kMinYear = -262144, kMaxYear = 262143;

// Scan::name returns the index, so the order matters: weekdays count from 0 = Monday as in
// weekday_of, and months from 0 = January, which callers shift by one.
constexpr std::array<std::string_view, 7> kWeekdays = {"monday",   "tuesday", "wednesday",
                                                       "thursday", "friday",  "saturday",
                                                       "sunday"};
constexpr std::array<std::string_view, 12> kMonths = {
    "january", "february", "march",     "april",   "may",      "june",
    "july",    "august",   "september", "october", "november", "december"};

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // March is counted as the first month of the year, so a leap day falls at the end. Tracing
  // 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080, and 4*146097+135080-719468 = 0.
  y -= m <= 2;
  // This gives floor division for negative years, so y=-1 gives era -1 rather than 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// For example, 1900 is not a leap year and 2000 is; for negative years, % gives 0 for multiples,
// so -4 counts as a leap year.
bool is_leap(std::int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

unsigned days_in_month(std::int64_t y, unsigned m) {
  constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1..12; to_epoch checks the month before it calls this, so the index cannot go out of
  // range there.
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// 0 = Monday.
unsigned weekday_of(std::int64_t days) {
  // days=0 gives 3 (Thursday). days=-4 gives -1 and then 6, a Sunday, because % keeps the
  // dividend's sign.
  std::int64_t w = (days + 3) % 7;  // 1970-01-01 was a Thursday
  return static_cast<unsigned>(w < 0 ? w + 7 : w);
}

struct Fields {
  std::int64_t year = 0;
  unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::uint32_t nanos = 0;
  std::optional<unsigned> weekday;
  // The offset is subtracted to reach UTC, so +01:00 is 3600.
  std::int64_t offset_seconds = 0;  // east of UTC
};

std::optional<EpochTime> to_epoch(const Fields& f) {
  // The second may be 60 so that a leap second can pass. The day check only runs once the month is
  // known to be valid, because || stops at the first failure.
  if (f.year < kMinYear || f.year > kMaxYear || f.month < 1 || f.month > 12 || f.day < 1 ||
      f.day > days_in_month(f.year, f.month) || f.hour > 23 || f.minute > 59 || f.second > 60)
    return std::nullopt;
  std::int64_t days = days_from_civil(f.year, f.month, f.day);
  // A stated weekday that does not match the computed date rejects the whole text.
  if (f.weekday && *f.weekday != weekday_of(days)) return std::nullopt;
  unsigned second = f.second == 60 ? 59 : f.second;  // a leap second keeps the second before it
  // For example, 1970-01-01 01:00:00 +01:00 gives 3600 - 3600 = 0.
  std::int64_t secs = days * 86400 + f.hour * 3600 + f.minute * 60 + second - f.offset_seconds;
  // The offset can push a date at the year bounds past the second limits, so make_epoch_time
  // checks the range again.
  return make_epoch_time(secs, f.nanos);
}

// A cursor over the text with the small scanners the three forms share.
struct Scan {
  std::string_view s;

  bool done() const { return s.empty(); }
  bool lit(char c) {
    if (s.empty() || s.front() != c) return false;
    s.remove_prefix(1);
    return true;
  }
  bool lit_nocase(char c) {
    if (s.empty() || util::ascii_lower(s.front()) != util::ascii_lower(c)) return false;
    s.remove_prefix(1);
    return true;
  }
  // Any run of Unicode white space (possibly none); gives the number of bytes skipped.
  std::size_t spaces() {
    std::size_t skipped = 0;
    while (!s.empty()) {
      // Each step removes one white-space character, which may be several bytes, so the count
      // returned is in bytes.
      std::size_t len = util::white_space_length_at(s, 0);
      if (len == 0) break;
      s.remove_prefix(len);
      skipped += len;
    }
    return skipped;
  }
  // Between min and max ASCII digits.
  std::optional<std::int64_t> digits(std::size_t min, std::size_t max) {
    std::size_t n = 0;
    std::int64_t v = 0;
    while (n < max && n < s.size() && s[n] >= '0' && s[n] <= '9') {
      // This stops before v*10+9 could overflow. Like a short read, it returns nullopt without
      // consuming anything.
      if (v > (std::numeric_limits<std::int64_t>::max() - 9) / 10) return std::nullopt;
      v = v * 10 + (s[n] - '0');
      ++n;
    }
    // The max bound is enforced by leaving digits unread: digits(1,4) on "12345" gives 1234 and
    // leaves "5".
    if (n < min) return std::nullopt;
    s.remove_prefix(n);
    return v;
  }
  std::optional<unsigned> two_digits() {
    auto v = digits(2, 2);
    return v ? std::optional<unsigned>(static_cast<unsigned>(*v)) : std::nullopt;
  }
  // A three-letter abbreviation, optionally followed by the rest of the full name; any case.
  template <std::size_t N>
  std::optional<unsigned> name(const std::array<std::string_view, N>& names) {
    for (unsigned i = 0; i < N; ++i) {
      std::string_view full = names[i];
      // The probe is a copy, so a name that does not match leaves s untouched for the next
      // candidate.
      Scan probe{s};
      bool ok = true;
      for (std::size_t k = 0; k < 3 && ok; ++k) ok = probe.lit_nocase(full[k]);
      if (!ok) continue;
      Scan longer{probe.s};
      bool whole = true;
      for (std::size_t k = 3; k < full.size() && whole; ++k) whole = longer.lit_nocase(full[k]);
      // A partial full name falls back to the three letters: "Tues" matches "tue" and leaves "s"
      // in the text for the caller to reject.
      s = whole ? longer.s : probe.s;
      return i;
    }
    return std::nullopt;
  }
  // Up to nine fraction digits count; further digits are read and dropped.
  std::optional<std::uint32_t> fraction() {
    std::size_t n = 0;
    std::uint32_t v = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') {
      // Digits after the ninth are read but not added, so ".1234567891" gives 123456789, truncated
      // rather than rounded.
      if (n < 9) v = v * 10 + static_cast<std::uint32_t>(s[n] - '0');
      ++n;
    }
    if (n == 0) return std::nullopt;
    // The value is scaled to nanoseconds: ".5" gives 5, then eight multiplications by ten give
    // 500000000.
    for (std::size_t k = n; k < 9; ++k) v *= 10;
    s.remove_prefix(n);
    return v;
  }
};

// The zone of a mail date: ±HHMM, a US or universal zone name, or any other letters (UTC).
std::optional<std::int64_t> mail_zone(Scan& sc) {
  bool negative = sc.lit('-');
  if (negative || sc.lit('+')) {
    // Exactly four digits: "+0530" gives 5*3600+30*60 = 19800, and "-0800" gives -28800.
    auto hhmm = sc.digits(4, 4);
    if (!hhmm) return std::nullopt;
    std::int64_t hours = *hhmm / 100, minutes = *hhmm % 100;
    if (hours > 23 || minutes > 59) return std::nullopt;
    return (negative ? -1 : 1) * (hours * 3600 + minutes * 60);
  }
  std::size_t n = 0;
  // Only ASCII letters make up a zone name.
  while (n < sc.s.size() && ((sc.s[n] >= 'a' && sc.s[n] <= 'z') || (sc.s[n] >= 'A' && sc.s[n] <= 'Z')))
    ++n;
  if (n == 0) return std::nullopt;
  std::string name;
  for (char c : sc.s.substr(0, n)) name.push_back(util::ascii_lower(c));
  sc.s.remove_prefix(n);
  struct Named {
    std::string_view name;
    int hours;
  };
  constexpr Named kZones[] = {{"ut", 0},   {"gmt", 0},  {"est", -5}, {"edt", -4}, {"cst", -6},
                              {"cdt", -5}, {"mst", -7}, {"mdt", -6}, {"pst", -8}, {"pdt", -7}};
  for (const auto& z : kZones)
    if (z.name == name) return z.hours * 3600;
  // An unlisted name such as "Z" or "CET" is taken as offset 0.
  return 0;
}

// Trailing comments "( ... )", nested, with backslash escapes, each followed by white space.
bool mail_comments(Scan& sc) {
  // Nesting depth is counted, and a backslash skips the next character, so "\)" does not close a
  // comment. An unclosed comment fails.
  while (sc.lit('(')) {
    int depth = 1;
    while (depth > 0) {
      if (sc.done()) return false;
      char c = sc.s.front();
      sc.s.remove_prefix(1);
      if (c == '\\') {
        if (sc.done()) return false;
        sc.s.remove_prefix(1);
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        --depth;
      }
    }
    sc.spaces();
  }
  // Anything left after the zone and comments rejects the text.
  return sc.done();
}

std::optional<platform::SystemTime> narrow(std::optional<EpochTime> t) {
  // The limit keeps seconds*1e9 plus nanos inside int64; the -1 leaves room for the added nanos.
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1;
  if (!t || t->seconds > kLimit || t->seconds < -kLimit) return std::nullopt;
  return platform::SystemTime(std::chrono::nanoseconds(t->seconds * 1'000'000'000 + t->nanos));
}

}  // namespace

// "%a %b %d %H:%M:%S %Y": a blank in the format takes any run of white space.
std::optional<EpochTime> parse_asctime_epoch(std::string_view text) {
  Scan sc{text};
  Fields f;
  // Blanks match zero or more spaces, so "ThuJan 1 0:0:0 1970" is accepted. Hours, minutes,
  // seconds and day take one or two digits.
  f.weekday = sc.name(kWeekdays);
  if (!f.weekday) return std::nullopt;
  sc.spaces();
  auto month = sc.name(kMonths);
  if (!month) return std::nullopt;
  f.month = *month + 1;
  sc.spaces();
  auto day = sc.digits(1, 2);
  if (!day) return std::nullopt;
  f.day = static_cast<unsigned>(*day);
  sc.spaces();
  auto hour = sc.digits(1, 2);
  if (!hour || !sc.lit(':')) return std::nullopt;
  auto minute = sc.digits(1, 2);
  if (!minute || !sc.lit(':')) return std::nullopt;
  auto second = sc.digits(1, 2);
  if (!second) return std::nullopt;
  f.hour = static_cast<unsigned>(*hour);
  f.minute = static_cast<unsigned>(*minute);
  f.second = static_cast<unsigned>(*second);
  sc.spaces();
  // Four digits at most without a sign; a signed year may be longer.
  bool negative = sc.lit('-');
  bool signed_year = negative || sc.lit('+');
  // A signed year may have up to 19 digits; digits() fails before it overflows.
  auto year = sc.digits(1, signed_year ? 19 : 4);
  // Any text after the year is rejected.
  if (!year || !sc.done()) return std::nullopt;
  f.year = negative ? -*year : *year;
  return to_epoch(f);
}

// date "T" time [fraction] ("Z" | ±HH:MM); the T may be t or a blank.
std::optional<EpochTime> parse_rfc3339_epoch(std::string_view text) {
  Scan sc{text};
  Fields f;
  // The year is exactly four unsigned digits, so this form covers only 0000 to 9999.
  auto year = sc.digits(4, 4);
  if (!year || !sc.lit('-')) return std::nullopt;
  auto month = sc.two_digits();
  if (!month || !sc.lit('-')) return std::nullopt;
  auto day = sc.two_digits();
  if (!day) return std::nullopt;
  // The separator is T, t or a single space.
  if (!sc.lit_nocase('T') && !sc.lit(' ')) return std::nullopt;
  auto hour = sc.two_digits();
  if (!hour || !sc.lit(':')) return std::nullopt;
  auto minute = sc.two_digits();
  if (!minute || !sc.lit(':')) return std::nullopt;
  auto second = sc.two_digits();
  if (!second) return std::nullopt;
  if (sc.lit('.')) {
    auto nanos = sc.fraction();
    if (!nanos) return std::nullopt;
    f.nanos = *nanos;
  }
  // The zone is "Z" or "z"; otherwise a signed HH:MM offset is required.
  if (!sc.lit_nocase('Z')) {
    bool negative = sc.lit('-');
    if (!negative && !sc.lit('+')) return std::nullopt;
    auto oh = sc.two_digits();
    if (!oh || !sc.lit(':')) return std::nullopt;
    auto om = sc.two_digits();
    // Only the offset is range-checked here; month, day and time ranges are left to to_epoch.
    if (!om || *oh > 23 || *om > 59) return std::nullopt;
    // For example, "+05:30" gives 19800, and "-00:00" gives 0.
    f.offset_seconds = (negative ? -1 : 1) * static_cast<std::int64_t>(*oh * 3600 + *om * 60);
  }
  if (!sc.done()) return std::nullopt;
  f.year = *year;
  f.month = *month;
  f.day = *day;
  f.hour = *hour;
  f.minute = *minute;
  f.second = *second;
  return to_epoch(f);
}

// [weekday ","] day month year hour ":" minute [":" second] zone [comments].
std::optional<EpochTime> parse_rfc2822_epoch(std::string_view text) {
  Scan sc{text};
  Fields f;
  sc.spaces();
  {
    // The probe lets text without a weekday leave sc unchanged. A weekday without a comma, as in
    // "Thu 01 Jan ...", rejects the text instead of being retried as a day.
    Scan probe{sc.s};
    probe.spaces();
    if (auto wd = probe.name(kWeekdays)) {
      probe.spaces();
      if (!probe.lit(',')) return std::nullopt;
      f.weekday = *wd;
      sc = probe;
    }
  }
  sc.spaces();
  auto day = sc.digits(1, 2);
  // White space is required after the day and after the month, so "01Jan" fails.
  if (!day || sc.spaces() == 0) return std::nullopt;
  auto month = sc.name(kMonths);
  if (!month || sc.spaces() == 0) return std::nullopt;
  std::size_t before = sc.s.size();
  auto year = sc.digits(2, 18);
  if (!year) return std::nullopt;
  std::size_t year_digits = before - sc.s.size();
  // Two-digit years: 49 gives 2049 and 50 gives 1950. Three digits add 1900, so 104 gives 2004.
  // Four or more digits are taken as they are.
  if (year_digits == 2) *year += *year < 50 ? 2000 : 1900;
  else if (year_digits == 3) *year += 1900;
  if (sc.spaces() == 0) return std::nullopt;
  auto hour = sc.two_digits();
  // White space may surround the time colons, as in "12 : 30".
  sc.spaces();
  if (!hour || !sc.lit(':')) return std::nullopt;
  sc.spaces();
  auto minute = sc.two_digits();
  if (!minute) return std::nullopt;
  std::size_t gap = sc.spaces();
  std::optional<unsigned> second = 0u;
  if (sc.lit(':')) {
    sc.spaces();
    second = sc.two_digits();
    if (!second) return std::nullopt;
    gap = sc.spaces();
  }
  // The zone must follow white space, whether or not seconds were given, so "12:30+0000" fails.
  if (gap == 0) return std::nullopt;
  auto zone = mail_zone(sc);
  if (!zone) return std::nullopt;
  sc.spaces();
  if (!mail_comments(sc)) return std::nullopt;
  f.year = *year;
  f.month = *month + 1;
  f.day = static_cast<unsigned>(*day);
  f.hour = *hour;
  f.minute = *minute;
  f.second = *second;
  f.offset_seconds = *zone;
  return to_epoch(f);
}

std::optional<EpochTime> make_epoch_time(std::int64_t seconds, std::uint32_t nanos) {
  // Function-local statics are computed once. kMax is the last second of kMaxYear's final day.
  static const std::int64_t kMin = days_from_civil(kMinYear, 1, 1) * 86400;
  static const std::int64_t kMax = days_from_civil(kMaxYear, 12, 31) * 86400 + 86399;
  // fraction() never gives more than 999999999, so only direct callers can hit the nanos check.
  if (seconds < kMin || seconds > kMax || nanos >= 1'000'000'000) return std::nullopt;
  return EpochTime{seconds, nanos};
}

// Each public parser does the same thing: it parses to EpochTime, then narrow drops times too far
// from 1970 to hold as int64 nanoseconds.
std::optional<platform::SystemTime> parse_asctime(const std::string& text) {
  return narrow(parse_asctime_epoch(text));
}
std::optional<platform::SystemTime> parse_rfc3339(const std::string& text) {
  return narrow(parse_rfc3339_epoch(text));
}
std::optional<platform::SystemTime> parse_rfc2822(const std::string& text) {
  return narrow(parse_rfc2822_epoch(text));
}

}  // namespace ravlo::telemetry
