// Whole values: built as generic values, or read past with syntax checks only. The recursion
// is bounded by the nesting limit.
#include "json/reader.h"

#include <iterator>
#include <new>

namespace ravlo::json {
namespace {

Json number_value(const Number& number) {
  switch (number.kind) {
    case Number::Kind::Unsigned:
      return Json(number.u);
    case Number::Kind::Signed:
      return Json(number.i);
    case Number::Kind::Float:
      break;
  }
  return Json(number.f);
}

// Empties a value from its leaves up, allocating nothing: the library's own teardown of a
// container first copies its members aside, which fails when the tree is what used up memory.
void dismantle(Json& value) noexcept {
  if (value.is_array()) {
    auto& array = value.get_ref<Json::array_t&>();
    for (; !array.empty(); array.pop_back()) dismantle(array.back());
  } else if (value.is_object()) {
    auto& object = value.get_ref<Json::object_t&>();
    while (!object.empty()) {
      auto last = std::prev(object.end());
      dismantle(last->second);
      object.erase(last);
    }
  }
}

}  // namespace

template <bool Build>
Result<void> Reader::walk(Json* out) {
  if (at_end()) return fail(peek_error("EOF while parsing a value"));
  switch (text_[pos_]) {
    case '"': {
      ++pos_;
      if constexpr (Build) {
        std::string text;
        if (auto ok = lex_string(&text); !ok) return ok;
        *out = std::move(text);
        return {};
      } else {
        return lex_string(nullptr);
      }
    }
    case '[':
      return walk_array<Build>(out);
    case '{':
      return walk_object<Build>(out);
    case 'n':
      ++pos_;
      if constexpr (Build) *out = nullptr;
      return lex_literal("ull");
    case 't':
      ++pos_;
      if constexpr (Build) *out = true;
      return lex_literal("rue");
    case 'f':
      ++pos_;
      if constexpr (Build) *out = false;
      return lex_literal("alse");
    default: {
      char c = text_[pos_];
      if (c != '-' && (c < '0' || c > '9')) return fail(peek_error("expected value"));
      auto number = lex_number(Build);
      if (!number) return fail(number.error());
      if constexpr (Build) *out = number_value(*number);
      return {};
    }
  }
}

// Containers go through the same steps as record readers, so both report alike.
template <bool Build>
Result<void> Reader::walk_array(Json* out) {
  if (auto ok = enter(); !ok) return ok;
  first_ = true;
  Json::array_t* items = nullptr;
  if constexpr (Build) {
    *out = Json::array();
    items = &out->get_ref<Json::array_t&>();
  }
  for (;;) {
    auto more = next_element();
    if (!more) return fail(more.error());
    if (!*more) return close_array();
    Json* slot = nullptr;
    if constexpr (Build) slot = &items->emplace_back();
    if (auto ok = walk<Build>(slot); !ok) return ok;
  }
}

template <bool Build>
Result<void> Reader::walk_object(Json* out) {
  if (auto ok = enter(); !ok) return ok;
  first_ = true;
  Json::object_t* members = nullptr;
  if constexpr (Build) {
    *out = Json::object();
    members = &out->get_ref<Json::object_t&>();
  }
  for (;;) {
    auto key = next_key();
    if (!key) return fail(key.error());
    if (!*key) return close_object();
    if (auto ok = begin_value(); !ok) return ok;
    Json* slot = nullptr;
    if constexpr (Build) {
      // A repeated key lands on the same slot, so the later value wins. Keys often come in
      // sorted order, which the end hint turns into constant-time insertion.
      slot = &members->try_emplace(members->end(), std::move(**key))->second;
    }
    if (auto ok = walk<Build>(slot); !ok) return ok;
  }
}

Result<Json> Reader::value() {
  if (auto ok = begin_value(); !ok) return fail(ok.error());
  Json out;
  try {
    if (auto ok = walk<true>(&out); !ok) return fail(ok.error());
  } catch (const std::bad_alloc&) {
    dismantle(out);
    throw;
  }
  return out;
}

Result<void> Reader::skip_value() {
  if (auto ok = begin_value(); !ok) return ok;
  return walk<false>(nullptr);
}

namespace {

Result<Json> parse_whole(std::string_view text, Surrogates surrogates) {
  Reader reader(text, surrogates);
  auto value = reader.value();
  if (value) {
    if (auto ok = reader.finish(); !ok) return fail(ok.error());
  }
  return value;
}

}  // namespace

Result<Json> parse(std::string_view text) { return parse_whole(text, Surrogates::refuse); }

Result<Json> parse_replacing_lone_surrogates(std::string_view text) {
  return parse_whole(text, Surrogates::replace);
}

Result<std::vector<std::string>> parse_string_array(std::string_view text) {
  Reader reader(text);
  std::vector<std::string> entries;
  if (auto opened = reader.open_array(); !opened) return fail(opened.error());
  for (;;) {
    auto more = reader.next_element();
    if (!more) return fail(more.error());
    if (!*more) break;
    auto entry = reader.string();
    if (!entry) return fail(entry.error());
    entries.push_back(std::move(*entry));
  }
  if (auto closed = reader.close_array(); !closed) return fail(closed.error());
  if (auto finished = reader.finish(); !finished) return fail(finished.error());
  return entries;
}

}  // namespace ravlo::json
