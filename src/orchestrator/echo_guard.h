#pragma once
// Recognises a large text that the same node of the same pipe was given moments ago.
#include <string>
#include <string_view>

namespace ravlo::orchestrator {

inline constexpr std::size_t kEchoMinBytes = 500;
inline constexpr int kEchoWindowSeconds = 30;

// "echo_{key}.tmp", the key being the first 16 hexadecimal digits of the SHA-256 of
// "{pipe}:{node_id}:{text}".
std::string echo_file_name(std::string_view text, std::string_view pipe_name,
                           std::string_view node_id);

// True when the text (500 bytes or more) was seen by this node within the window; the first
// visit, and the first after the window, arm it again. State lives in ".pipe_cache" under the
// working directory; every file-system failure is silent and counts as no echo.
bool check_echo_guard(std::string_view text, std::string_view pipe_name, std::string_view node_id);

}  // namespace ravlo::orchestrator
