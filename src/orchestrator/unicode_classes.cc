#include "orchestrator/unicode_classes.h"

#include <optional>
#include <utility>
#include <vector>

namespace ravlo::orchestrator {
namespace {

constexpr std::string_view kWord = R"(\p{L}\p{M}\p{Nd}\p{Nl}\p{Pc})";
// The White_Space property. Both sets end in a property, so that a '-' after them in a class
// stays a hyphen, as it is after \w or \s.
constexpr std::string_view kSpace = R"(\x{9}-\x{D}\x{85}\p{Z})";

std::string bracket(std::string_view members, bool negated) {
  return std::string(negated ? "[^" : "[") + std::string(members) + "]";
}

// A class from '[' at `at` to its closing ']', rewritten, and the position after it; nothing
// when it is not closed (RE2 refuses the pattern then anyway).
std::optional<std::pair<std::string, std::size_t>> rewrite_class(std::string_view p,
                                                                std::size_t at) {
  const std::size_t start = at++;
  bool negated = at < p.size() && p[at] == '^';
  if (negated) ++at;
  std::string members;
  std::vector<std::string_view> complements;  // of these sets: \W and \S taken in
  if (at < p.size() && p[at] == ']') {  // a ']' first is a member
    members += "\\]";
    ++at;
  }
  while (at < p.size() && p[at] != ']') {
    if (p.substr(at, 2) == "[:") {
      auto end = p.find(":]", at + 2);
      if (end == std::string_view::npos) return std::nullopt;
      members += p.substr(at, end + 2 - at);
      at = end + 2;
    } else if (p[at] == '\\' && at + 1 < p.size()) {
      switch (p[at + 1]) {
        case 'd': members += "\\p{Nd}"; break;
        case 'D': members += "\\P{Nd}"; break;
        case 'w': members += kWord; break;
        case 's': members += kSpace; break;
        case 'W': complements.push_back(kWord); break;
        case 'S': complements.push_back(kSpace); break;
        default: members += p.substr(at, 2);
      }
      at += 2;
    } else {
      members += p[at++];
    }
  }
  if (at >= p.size()) return std::nullopt;
  ++at;  // the closing ']'
  if (complements.empty()) return std::pair{bracket(members, negated), at};
  if (!negated) {  // a union with complements: one alternative each
    std::string alternatives = "(?:";
    if (!members.empty()) alternatives += bracket(members, false);
    for (std::string_view set : complements) {
      if (alternatives.size() > 3) alternatives += '|';
      alternatives += bracket(set, true);
    }
    return std::pair{alternatives + ")", at};
  }
  // The negation of one complement alone is the set itself; anything more would need an
  // intersection, which RE2 cannot write: the class stays as written.
  if (complements.size() == 1 && members.empty())
    return std::pair{bracket(complements.front(), false), at};
  return std::pair{std::string(p.substr(start, at - start)), at};
}

}  // namespace

std::string with_unicode_classes(std::string_view p) {
  std::string out;
  out.reserve(p.size());
  std::size_t at = 0;
  while (at < p.size()) {
    if (p[at] == '[') {
      if (auto rewritten = rewrite_class(p, at)) {
        out += rewritten->first;
        at = rewritten->second;
        continue;
      }
      out += p.substr(at);
      break;
    }
    if (p[at] != '\\' || at + 1 >= p.size()) {
      out += p[at++];
      continue;
    }
    switch (p[at + 1]) {
      case 'd': out += "\\p{Nd}"; break;
      case 'D': out += "\\P{Nd}"; break;
      case 'w': out += bracket(kWord, false); break;
      case 'W': out += bracket(kWord, true); break;
      case 's': out += bracket(kSpace, false); break;
      case 'S': out += bracket(kSpace, true); break;
      case 'Q': {  // quoted to \E (or the end) as it stands
        auto end = p.find("\\E", at + 2);
        std::size_t stop = end == std::string_view::npos ? p.size() : end + 2;
        out += p.substr(at, stop - at);
        at = stop;
        continue;
      }
      default: out += p.substr(at, 2);
    }
    at += 2;
  }
  return out;
}

}  // namespace ravlo::orchestrator
