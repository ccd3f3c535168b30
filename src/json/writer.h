#pragma once
// JSON text out. Generic objects keep their keys in sorted (byte) order.
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ravlo::json {

std::string dump_compact(const nlohmann::json& value);
std::string dump_pretty(const nlohmann::json& value);  // two-space indent, no final line feed

// Appends `text` as a JSON string literal with standard escaping (\" \\ \b \f \n \r \t,
// other control characters as \u00xx; everything else as UTF-8).
void append_quoted(std::string& out, std::string_view text);

// `text` (valid UTF-8) as a JSON string literal, handed to `put` a piece at a time, so that a
// large text is never held escaped whole; `piece` is the storage of the pieces. Stops at the
// first piece `put` refuses. With `quoted_piece_room(text.size())` reserved in `piece`, nothing
// is allocated once the first piece went out.
void write_quoted(std::string_view text, std::string& piece,
                  const std::function<bool(std::string_view)>& put);
std::size_t quoted_piece_room(std::size_t size);

// The shortest decimal that reads back as `value`, with ".0" for whole numbers; "null" when
// not finite.
std::string format_f64(double value);

}  // namespace ravlo::json
