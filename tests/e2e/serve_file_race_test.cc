// The file tools of `ravlo serve` while the file system changes under them: an entry inside the
// root keeps trading places (renameat2 RENAME_EXCHANGE) with a link out of it, a folder with a
// link to a folder outside, a file with a named pipe. Every answer is read from inside the
// root or refused; nothing from outside shows, and the server never stops answering.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/serve_box.h"

namespace ravlo::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kRequests = 2000;
const std::string kInside = "inside\n";
const std::string kSecret = "the secret\n";  // beside the root; not of kInside's size

// Exchanges two names for as long as it lives.
class Swapper {
 public:
  Swapper(std::string a, std::string b) : a_(std::move(a)), b_(std::move(b)) {
    thread_ = std::thread([this] {
      while (!stop_)
        if (::syscall(SYS_renameat2, AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) ==
            0)
          ++swaps_;
    });
  }
  ~Swapper() {
    stop_ = true;
    thread_.join();
  }
  long swaps() const { return swaps_; }

 private:
  std::string a_, b_;
  std::atomic<bool> stop_ = false;
  std::atomic<long> swaps_ = 0;
  std::thread thread_;
};

// D/work is the root; D/outside and D/secret.txt lie beside it. The pipe hands the file's
// text back as it is.
struct RaceBox : ServeBox {
  std::string d = fs::canonical(dir.path()).string();
  RaceBox() {
    pipes(R"({"pipes": [{"name": "standard-distill", "nodes": []}]})");
    dir.write("work/a.txt", kInside);
    dir.write("work/dir/f.txt", kInside);
    dir.write("secret.txt", kSecret);
    dir.write("outside/f.txt", kSecret);
    fs::create_symlink(d + "/secret.txt", d + "/work/link");
    fs::create_symlink(d + "/outside", d + "/work/dirlink");
    if (::mkfifo((d + "/work/fifo").c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  }
  Invocation serve_root() const {
    Invocation call = serve();
    call.env["PIPE_AUTHORIZED_ROOT"] = d + "/work";
    return call;
  }
};

// How often each text came back from `count` calls of `tool` on `path`, sent in one burst while
// `swapped` and `with` keep trading places.
std::map<std::string, int> answers_while_swapping(ServeSession& server, const std::string& tool,
                                                  const std::string& path,
                                                  const std::string& swapped,
                                                  const std::string& with) {
  std::string burst;
  for (int id = 1; id <= kRequests; ++id) burst += tool_call(id, tool, {{"path", path}}) + "\n";
  std::map<std::string, int> texts;
  Swapper swapper(swapped, with);
  if (!server.send(burst)) {
    ADD_FAILURE() << "the server stopped reading within a minute";
    return texts;
  }
  for (int id = 1; id <= kRequests; ++id) {
    std::optional<std::string> line = server.next_line(std::chrono::minutes(1));
    if (!line) {
      ADD_FAILURE() << "no answer to request " << id << " within a minute";
      break;
    }
    ++texts[json::parse(*line).at("result").at("content").at(0).at("text").get<std::string>()];
  }
  EXPECT_GT(swapper.swaps(), 0);
  return texts;
}

std::string listing(const std::map<std::string, int>& texts) {
  std::string out;
  for (const auto& [text, count] : texts)
    out += std::to_string(count) + " x " + json(text).dump() + "\n";
  return out;
}

// Each answer either is `good` or starts with `failure`; `good` came at least once.
void expect_only(const std::map<std::string, int>& texts, const std::string& good,
                 const std::string& failure) {
  EXPECT_TRUE(texts.contains(good)) << listing(texts);
  for (const auto& [text, count] : texts)
    if (text != good) {
      EXPECT_TRUE(text.starts_with(failure)) << listing(texts);
    }
}

TEST(ServeFileRace, NothingFromOutsideTheRootWhileEntriesTradePlaces) {
  struct Case {
    const char* name;
    std::string swapped, with, read;
  };
  RaceBox box;
  const std::string work = box.d + "/work";
  const Case cases[] = {
      {"a file and a link out of the root", work + "/a.txt", work + "/link", work + "/a.txt"},
      {"a folder and a link to a folder outside", work + "/dir", work + "/dirlink",
       work + "/dir/f.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServeSession server(box.serve_root());
    expect_only(answers_while_swapping(server, "pipe_read_file", c.read, c.swapped, c.with),
                kInside, "Error reading file: ");
    EXPECT_EQ(server.finish(), 0);
  }
}

TEST(ServeFileRace, AnalyzeSizesOnlyWhatLiesInsideTheRoot) {
  RaceBox box;
  const std::string work = box.d + "/work";
  ServeSession server(box.serve_root());
  expect_only(answers_while_swapping(server, "pipe_analyze_file", work + "/a.txt", work + "/a.txt",
                                     work + "/link"),
              "File: a.txt\nSize: 7 bytes\nRecommendation: Use pipe_read_file with "
              "pipe_name='standard-distill'.",
              "Error analyzing file: ");
  EXPECT_EQ(server.finish(), 0);
}

TEST(ServeFileRace, ANamedPipeSwappedInIsRefusedWithoutWaitingForAWriter) {
  RaceBox box;
  const std::string work = box.d + "/work";
  ServeSession server(box.serve_root());
  EXPECT_EQ(call_tool_error(server, "pipe_read_file", {{"path", work + "/fifo"}}),
            "Error reading file: not a regular file\n");
  expect_only(answers_while_swapping(server, "pipe_read_file", work + "/a.txt", work + "/a.txt",
                                     work + "/fifo"),
              kInside, "Error reading file: not a regular file\n");
  EXPECT_EQ(server.finish(), 0);
}

}  // namespace
}  // namespace ravlo::test
