// What a large reply costs `ravlo serve`, and what happens when memory runs out while one is
// made: the request is answered with the tool's text for it and the server serves the next.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "server/requests.h"
#include "support/fake_mcp.h"
#include "support/serve_box.h"

namespace ravlo::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kTextHead = R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":")";
const std::string kTextTail = R"(","type":"text"}]}})"
                              "\n";

// A project whose "standard-distill" hands its input back and whose "flood" answers anything
// with more than memory holds; `zeros` is a sparse file of NUL bytes, each "\u0000" once escaped.
struct MemoryBox : ServeBox {
  MemoryBox() : ServeBox({"head"}) {
    pipes(R"({"pipes": [{"name": "standard-distill", "nodes": []},
                        {"name": "flood", "nodes": [{"cmd": "head",
                                                     "args": ["-c", "8000000000", "/dev/zero"]}]}]})");
    dir.write("small.txt", "small\n");
  }
  std::string zeros(std::uintmax_t size) const {
    std::string file = dir.write("zeros", "");
    fs::resize_file(file, size);
    return file;
  }
  // A serve session of `binary` over `requests` with its output written to the file `out`,
  // started by `wrapper` (which measures or limits it).
  RunResult serve_through(std::vector<std::string> wrapper, const std::string& requests,
                          const std::string& out, const std::string& binary = RAVLO_BINARY) const {
    // Hundreds of megabytes go through a sanitised binary on a machine that may be loaded
    // far beyond its cores: this guard is against a hang only.
    constexpr std::chrono::minutes kWholeRun{10};
    Invocation call = serve();
    call.args.insert(call.args.begin(), binary);
    call.args.insert(call.args.begin(), wrapper.begin() + 1, wrapper.end());
    call.program = wrapper.front();
    call.stdin_text = requests;
    std::ofstream{out};  // made empty
    call.stdout_file = out;
    call.time_limit = kWholeRun;
    return run_binary(call);
  }
};

std::string read_requests(const std::string& path, const std::string& pipe = "standard-distill") {
  return tool_call(1, "pipe_read_file", {{"path", path}, {"pipe_name", pipe}}) + "\n" +
         rpc(2, "tools/list") + "\n";
}

// The whole output when it is the escaped `zeros` NUL bytes' answer followed by the tool list;
// else what it holds at its start and at its end.
void expect_zeros_then_list(const std::string& out, std::uintmax_t zeros) {
  const std::string list = server::tools_list_line(2);
  const std::uintmax_t size = fs::file_size(out);
  ASSERT_EQ(size, kTextHead.size() + 6 * zeros + kTextTail.size() + list.size());
  std::ifstream in(out, std::ios::binary);
  std::string head(kTextHead.size() + 12, '\0'), rest(kTextTail.size() + list.size(), '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  in.seekg(static_cast<std::streamoff>(size - rest.size()));
  in.read(rest.data(), static_cast<std::streamsize>(rest.size()));
  EXPECT_EQ(head, kTextHead + "\\u0000\\u0000");
  EXPECT_EQ(rest, kTextTail + list);
}

TEST(ServeMemory, ALargeReplyCostsLittleMoreThanItsText) {
  MemoryBox box;
  const std::string out = box.path("out"), peak = box.path("peak");
  auto peak_kib = [&](const std::string& file, std::uintmax_t zeros) {
    RunResult r = box.serve_through({python_interpreter(), RAVLO_FIXTURES "/peak_rss.py", peak},
                                    read_requests(file), out);
    EXPECT_EQ(r.status, 0) << r.err;
    if (zeros > 0) expect_zeros_then_list(out, zeros);
    std::string figure = read_all(peak);  // written as peak_rss.py ends
    EXPECT_TRUE(figure.ends_with('\n')) << "peak_rss.py left no figure in " << peak;
    return std::atol(figure.c_str());
  };
  constexpr long kTextKib = 32 * 1024;
  const long small = peak_kib(box.path("small.txt"), 0);
  const long large = peak_kib(box.zeros(kTextKib * 1024), kTextKib * 1024);
  // The text once as read, the sanitizer's eighth on top; never its escaped form whole (six
  // times the text here), let alone twice.
  EXPECT_LT(large - small, kTextKib * 2) << "peak " << large << " KiB, at rest " << small;
}

TEST(ServeMemory, OutOfMemoryIsTheToolsAnswerAndTheNextRequestIsServed) {
  const std::optional<std::string> binary = limitable_binary();
  if (!binary) GTEST_SKIP() << "a sanitised build, and no RAVLO_PLAIN_BINARY to limit";
  MemoryBox box;
  const std::string out = box.path("out");
  auto limited = [&](long kib, const std::string& requests) {
    RunResult r = box.serve_through(
        {"/bin/sh", "-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" \"$@\""},
        requests, out, *binary);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  };
  // The answer is never held escaped whole: 64 MiB of NUL bytes are answered within 600 MB.
  constexpr std::uintmax_t kZeros = 64u << 20;
  limited(600000, read_requests(box.zeros(kZeros)));
  expect_zeros_then_list(out, kZeros);

  struct Case {
    const char* tool;
    json arguments;
    std::string text;
  };
  const Case cases[] = {
      {"pipe_read_file", {{"path", box.path("small.txt")}, {"pipe_name", "flood"}},
       "Error reading file: out of memory\n"},
      {"pipe_run", {{"pipe_name", "flood"}, {"input_text", "x"}}, "Error: out of memory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    limited(1000000, tool_call(1, c.tool, c.arguments) + "\n" + rpc(2, "tools/list") + "\n");
    EXPECT_EQ(read_all(out), tool_error_result(1, c.text) + "\n" + server::tools_list_line(2));
  }

  // A line that does not fit memory is read past and draws the parse error, as does a request
  // whose parsed form does not fit: their ids unknown.
  const std::string parse_error =
      R"({"error":{"code":-32700,"message":"Parse error: out of memory"},"id":null,"jsonrpc":"2.0"})"
      "\n";
  const std::string long_line = box.zeros(400'000'000);
  std::ofstream(long_line, std::ios::app) << "\n" << rpc(2, "tools/list") << "\n";
  RunResult r = box.serve_through(
      {"/bin/sh", "-c", "ulimit -v 300000 && exec \"$0\" \"$@\" < " + long_line}, "", out, *binary);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_all(out), parse_error + server::tools_list_line(2));

  std::string many(99'999'999, '0');  // "0,0,…,0"
  for (std::size_t i = 1; i < many.size(); i += 2) many[i] = ',';
  limited(600000, R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":[)" + many + "]}\n" +
                      rpc(2, "tools/list") + "\n");
  EXPECT_EQ(read_all(out), parse_error + server::tools_list_line(2));
}

}  // namespace
}  // namespace ravlo::test
