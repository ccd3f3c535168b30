// Times json::parse against nlohmann::json::parse on two in-memory texts: one large JSON-RPC
// line (a long string with scattered escapes) and a large array of small objects.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "json/reader.h"

namespace {

// Grows the text one character of kWords at a time until it reaches `size`. Each time it passes
// `next_escape` it appends one escape sequence and moves the mark on by 200 plus 0 to 299. For
// example, at 300 it appends index (300/300)%4 = 1, the escaped quote, and the next mark is 300 +
// 200 + 2100%300 = 500.
std::string rpc_line(std::size_t size) {
  static constexpr const char* kEscapes[] = {"\\n", "\\\"", "\\\\", "\\u00e9"};
  static constexpr std::string_view kWords = "lorem ipsum dolor sit amet consectetur adipiscing ";
  std::string text;
  // The last escape can run a few bytes past `size`, so the reservation leaves room for it.
  text.reserve(size + 256);
  std::size_t next_escape = 300;
  for (std::size_t i = 0; text.size() < size; ++i) {
    text += kWords[i % kWords.size()];
    if (text.size() >= next_escape) {
      text += kEscapes[(next_escape / 300) % 4];
      next_escape += 200 + (next_escape * 7) % 300;
    }
  }
  // Everything appended is either a plain word character or an escape that is valid inside a JSON
  // string, so the envelope stays valid JSON.
  return R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"x","arguments":{"input_text":")" +
         text + R"("}}})";
}

// Appends objects until the text reaches `size`, so the array ends up slightly longer than `size`.
std::string small_objects(std::size_t size) {
  std::string text = "[";
  for (int i = 0; text.size() < size; ++i) {
    if (i) text += ',';
    // For i = 7 this gives "ok":true (7%3 is nonzero) and "score":7.25.
    text +=
        fmt::format(R"({{"id":{0},"name":"item {0}","ok":{1},"score":{2}.25,"tags":["a","b"]}})", i,
                    i % 3 ? "true" : "false", i % 100);
  }
  text += ']';
  return text;
}

// Parses five times, keeping the last value; gives the best time in seconds (freeing the
// previous value is not timed).
template <class Parse>
double best_of_five(nlohmann::json& keep, Parse parse) {
  double best = 1e300;
  for (int i = 0; i < 5; ++i) {
    auto start = std::chrono::steady_clock::now();
    nlohmann::json value = parse();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
    // The move assignment frees the previous round's value after the clock has stopped.
    keep = std::move(value);
  }
  return best;
}

bool compare(const char* label, const std::string& text) {
  nlohmann::json ours;
  nlohmann::json theirs;
  // On a parse error the benchmark exits with status 1 and times nothing.
  double ours_time = best_of_five(ours, [&] {
    auto value = ravlo::json::parse(text);
    if (!value) {
      std::fprintf(stderr, "json_bench: %s: %s\n", label, value.error().c_str());
      std::exit(1);
    }
    return std::move(*value);
  });
  double theirs_time = best_of_five(theirs, [&] { return nlohmann::json::parse(text); });
  bool same = ours == theirs;
  std::printf("%-18s %6.1f MiB  ours %7.1f ms  nlohmann %7.1f ms  ratio %.2fx%s\n", label,
              static_cast<double>(text.size()) / (1 << 20), ours_time * 1e3, theirs_time * 1e3,
              ours_time / theirs_time, same ? "" : "  (VALUES DIFFER)");
  // Passes only when both parsers give equal values and ours is no slower.
  return same && ours_time <= theirs_time;
}

}  // namespace

int main() {
  bool ok = compare("json-rpc line", rpc_line(std::size_t{64} << 20));
  // `ok` comes after `&&`, so the second comparison runs even when the first fails.
  ok = compare("array of objects", small_objects(std::size_t{20} << 20)) && ok;
  return ok ? 0 : 1;
}
