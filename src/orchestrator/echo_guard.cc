#include "orchestrator/echo_guard.h"

#include <charconv>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/sha256.h"
#include "platform/utf8.h"

namespace ravlo::orchestrator {
namespace {

// Our arming writes its check's time plus 30 s, at that time or later, so a file last modified
// longer ago than this holds an expired time. Only a file edited by hand (or copied
// with its old modification time) can hold a later one; the background path overlooks such a
// file, which we accept for the hashing it saves.
constexpr std::int64_t kSurelyExpiredAge = 300;

// A decimal floating-point number with an optional sign, and nothing else.
std::optional<double> parse_f64(std::string_view text) {
  if (text.starts_with('+') && !text.substr(1).starts_with('-')) text.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> stored_expiry(const std::string& path) {
  auto content = platform::read_text_file(path);
  if (!content) return std::nullopt;
  return parse_f64(platform::trim_unicode(*content));
}

std::int64_t unix_now() { return platform::unix_seconds(platform::now_utc()); }

// ".pipe_cache" of the working directory, created when missing (a failure is left to the
// reads and writes that follow).
std::string prepared_folder() {
  auto folder = platform::join(platform::current_dir().value_or(""), ".pipe_cache");
  platform::create_directories(folder);
  return folder;
}

void arm(const std::string& path, std::int64_t now) {
  (void)platform::write_file(path, fmt::format("{}", now + kEchoWindowSeconds), false);
}

// True when the file holds an unexpired time; otherwise it is armed.
bool consult(const std::string& folder, const std::string& name) {
  auto path = platform::join(folder, name);
  auto now = unix_now();
  if (auto expiry = stored_expiry(path); expiry && *expiry > static_cast<double>(now)) return true;
  arm(path, now);
  return false;
}

// The key joins pipe, id and text with colons, so two node ids give keys that can coincide
// only when one of them followed by a colon begins the other followed by a colon.
bool keys_may_meet(std::string_view id, std::string_view other) {
  auto a = fmt::format("{}:", id), b = fmt::format("{}:", other);
  return a.starts_with(b) || b.starts_with(a);
}

std::string file_name_of(std::string_view digest) {
  return fmt::format("echo_{}.tmp", digest.substr(0, 16));
}

// The hashing of "{pipe}:{id}:" and `text`, or of what will be filled in when there is no text
// yet; none when no thread can be had.
std::unique_ptr<platform::TrailingSha256> start_hash(std::string_view pipe_name,
                                                     std::string_view node_id,
                                                     std::optional<std::string_view> text) {
  try {
    auto hash = std::make_unique<platform::TrailingSha256>(
        fmt::format("{}:{}:", pipe_name, node_id));
    if (text) {
      hash->filled(text->data(), text->size());
      hash->seal();
    }
    return hash;
  } catch (const std::system_error&) {
    return nullptr;
  }
}

}  // namespace

std::string echo_file_name(std::string_view text, std::string_view pipe_name,
                           std::string_view node_id) {
  return file_name_of(platform::sha256_hex({pipe_name, ":", node_id, ":", text}));  // no copy
}

bool check_echo_guard(std::string_view text, std::string_view pipe_name, std::string_view node_id) {
  if (text.size() < kEchoMinBytes) return false;
  return consult(prepared_folder(), echo_file_name(text, pipe_name, node_id));
}

bool RunEchoGuard::check(std::string_view text, std::string_view pipe_name,
                         std::string_view node_id) {
  auto hash = adopt(text, node_id);
  // A revisit, or a node whose keys may be this one's: its file must be there to be found.
  settle_if([&](const Pending& pending) { return keys_may_meet(pending.node_id, node_id); });
  if (text.size() < kEchoMinBytes) return false;
  auto folder = prepared_folder();
  if (!(hash && hash->known()) && text.size() >= kEchoBackgroundBytes &&
      !may_hold_echo(folder, node_id, unix_now())) {
    if (!hash) hash = start_hash(pipe_name, node_id, text);
    if (hash) {
      // Armed as soon as the key is known, as the ordinary path does, so that other runs in
      // this folder see it while the node runs.
      hash->then([folder](const std::string& digest) {
        arm(platform::join(folder, file_name_of(digest)), unix_now());
      });
      pending_.push_back({std::move(hash), text.data(), text.size(), std::string(node_id), false});
      return false;
    }
  }
  auto digest = hash ? hash->digest() : std::nullopt;
  auto name = digest ? file_name_of(*digest) : echo_file_name(text, pipe_name, node_id);
  if (consult(folder, name)) return true;
  armed_.insert_or_assign(std::move(name), std::string(node_id));
  return false;
}

platform::FillWatch* RunEchoGuard::follow(std::size_t input_size, std::string_view pipe_name,
                                          const std::optional<std::string>& next_id) {
  if (input_size < kEchoBackgroundBytes || !next_id) return nullptr;
  following_ = start_hash(pipe_name, *next_id, std::nullopt);
  following_id_ = *next_id;
  return following_.get();
}

void RunEchoGuard::followed(const std::string* kept) {
  auto hash = std::move(following_);  // stopped when dropped
  if (!hash || !kept || kept->data() != hash->data() || !hash->seal()) return;
  pending_.push_back({std::move(hash), kept->data(), kept->size(), std::move(following_id_), true});
}

// The hashing of this very text as this node's, if an output was followed for it; every other
// followed output is of no use any more.
std::unique_ptr<platform::TrailingSha256> RunEchoGuard::adopt(std::string_view text,
                                                              std::string_view node_id) {
  std::unique_ptr<platform::TrailingSha256> adopted;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (!it->guess) {
      ++it;
      continue;
    }
    if (!adopted && it->data == text.data() && it->size == text.size() && it->node_id == node_id)
      adopted = std::move(it->hash);
    it = pending_.erase(it);  // any other guess stops here
  }
  return adopted;
}

void RunEchoGuard::settle(const char* data) {
  settle_if([&](const Pending& pending) { return pending.data == data; });
}

void RunEchoGuard::settle() {
  settle_if([](const Pending&) { return true; });
}

void RunEchoGuard::settle_if(const std::function<bool(const Pending&)>& match) {
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (!match(*it)) {
      ++it;
      continue;
    }
    finish(*it);
    it = pending_.erase(it);
  }
}

// A guess is dropped (its hashing stops); an arming is awaited.
void RunEchoGuard::finish(Pending& pending) {
  if (pending.guess) return;
  if (auto digest = pending.hash->digest())
    armed_.insert_or_assign(file_name_of(*digest), std::move(pending.node_id));
}
// Whether the folder holds an echo file that could be unexpired and be this node's: any but
// those this run armed for nodes whose keys cannot be this node's, and those surely expired. A
// folder that cannot be listed may hold anything.
bool RunEchoGuard::may_hold_echo(const std::string& folder, std::string_view node_id,
                                 std::int64_t now) {
  auto names = platform::list_directory(folder);
  if (!names) return true;
  auto any_could_be = [&] {
    for (const auto& name : *names) {
      if (!name.starts_with("echo_") || !name.ends_with(".tmp")) continue;
      auto armed = armed_.find(name);
      if (armed != armed_.end() && !keys_may_meet(armed->second, node_id)) continue;
      auto modified = platform::modified_unix_seconds(platform::join(folder, name));
      if (!modified || *modified > now - kSurelyExpiredAge) return true;
    }
    return false;
  };
  if (!any_could_be()) return false;
  if (pending_.empty()) return true;
  settle();  // the listed files that pending armings wrote are then known as theirs
  return any_could_be();
}

}  // namespace ravlo::orchestrator
