#include "server/file_tools.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/fs.h"
#include "platform/opened_entry.h"
#include "server/path_auth.h"
#include "server/pipe_tools.h"
#include "server/tool_args.h"

namespace ravlo::server {
namespace {

constexpr std::uint64_t kLargeFileBytes = 10000;

// The byte offset where piece `index` (from 0) begins; the text's size past the last piece.
std::size_t piece_start(std::string_view text, std::uint64_t index) {
  std::size_t pos = 0;
  for (; index > 0; --index) {
    std::size_t feed = text.find('\n', pos);
    if (feed == std::string_view::npos) return text.size();
    pos = feed + 1;
  }
  return pos;
}

// The text of the file at `path`, read from the very entry that was authorised.
Result<std::string> read_authorized_text(std::string_view path) {
  Result<platform::OpenedEntry> entry = open_authorized(path);
  if (!entry) return fail(entry.error());
  // A named pipe would hold the server for good and a device such as /dev/zero would fill its
  // memory; a folder fails on reading with the system's own text.
  if (entry->kind == platform::EntryKind::other) return fail("not a regular file");
  Result<platform::Fd> fd = platform::open_for_reading(*entry);
  if (!fd) return fail(fd.error());
  return platform::read_text_from(fd->get());
}

}  // namespace

std::string line_window(std::string text, std::optional<std::uint64_t> start,
                        std::optional<std::uint64_t> end) {
  if (!start && !end) return text;
  const std::uint64_t n = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  const std::uint64_t s = start ? std::min(n, std::max<std::uint64_t>(*start, 1) - 1) : 0;
  const std::uint64_t e = end ? std::min(n, *end) : n;
  if (s >= e) return std::string();
  const std::size_t begin = piece_start(text, s);
  // Piece e-1 ends just before the line feed that starts piece e, or at the end of the text.
  const std::size_t stop = e == n ? text.size() : piece_start(text, e) - 1;
  std::string window = text.substr(begin, stop - begin);
  if (!window.empty() && text.ends_with('\n')) window += '\n';
  return window;
}

std::string_view last_component(std::string_view path) {
  std::string_view rest = path;
  for (;;) {
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    std::size_t slash = rest.rfind('/');
    std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    if (last == ".") {  // "a/." names a, as "a/" does
      rest.remove_suffix(1);
      continue;
    }
    if (last.empty() || last == "..") return path;
    return last;
  }
}

ToolText pipe_read_file(nlohmann::json& args) {
  const std::string path = text_arg(args, "path");
  const std::string pipe = string_arg(args, "pipe_name").value_or("standard-distill");
  const std::optional<std::uint64_t> start = count_arg(args, "start_line");
  const std::optional<std::uint64_t> end = count_arg(args, "end_line");
  Result<std::string> text = read_authorized_text(path);
  if (!text) return tool_error(fmt::format(kReadFileFailure, text.error()));
  return run_named_pipe_for_tool(pipe, line_window(std::move(*text), start, end),
                                 "mcp:pipe_read_file");
}

ToolText pipe_analyze_file(nlohmann::json& args) {
  const std::string path = text_arg(args, "path");
  Result<platform::OpenedEntry> entry = open_authorized(path);
  if (!entry) return tool_error(fmt::format(kAnalyzeFileFailure, entry.error()));
  const std::uint64_t size = entry->size;
  const char* pipe = size > kLargeFileBytes ? "semantic-refinery" : "standard-distill";
  return {fmt::format("File: {}\nSize: {} bytes\nRecommendation: Use pipe_read_file with pipe_name='{}'.",
                      last_component(path), size, pipe)};
}

}  // namespace ravlo::server
