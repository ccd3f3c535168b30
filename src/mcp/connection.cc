/*
 * Starts a configured stdio MCP server as a child process and speaks JSON-RPC to it one line at a
 * time. Opening looks the server up by name, builds its environment, derives its command words
 * from that environment, resolves the program, spawns it and runs the handshake. A connection is
 * returned only if its handshake succeeded. Every write and every read is bounded by the
 * connection's deadline.
 */
#include "mcp/connection.h"

#include <fmt/format.h>

#include <variant>

#include "config/substitute.h"
#include "mcp/framing.h"
#include "mcp/messages.h"
#include "mcp/recognise.h"
#include "platform/child_env.h"
#include "platform/process.h"
#include "util/shell_words.h"

namespace ravlo::mcp {
namespace {

Result<std::vector<std::string>> command_words(const std::string& name,
                                               const config::ServerConfig& server) {
  if (!server.command) {
    // Without a command, a `type` or `url` marks the server as remote, and it is refused with that
    // message instead of the missing-key one.
    if (server.type || server.url) return fail(std::string(kRemoteTransportRefusal));
    return fail(fmt::format("MCP server '{}' is missing required key 'command'.", name));
  }
  // A single string is split into shell words; a list is taken word for word.
  if (const auto* line = std::get_if<std::string>(&*server.command))
    return util::split_shell_words(*line);
  return std::get<std::vector<std::string>>(*server.command);
}

}  // namespace

Result<platform::EnvMap> mcp_server_env(const config::ServerConfig& server,
                                        const platform::EnvMap& caller_env) {
  platform::EnvMap env = platform::build_child_env();
  // Caller entries replace child-environment entries of the same name, and server entries then
  // replace both.
  for (const auto& [name, value] : caller_env) env[name] = value;
  for (const auto& [name, value] : server.env) {
    // Each value is expanded against the map as built so far, so it can refer to caller entries or
    // to server entries set before it. The first expansion failure ends the build.
    auto expanded = config::substitute_vars_in_text(value, env);
    if (!expanded) return fail(expanded.error());
    env[name] = std::move(*expanded);
  }
  return env;
}

Result<std::vector<std::string>> mcp_server_command(const std::string& name,
                                                    const config::ServerConfig& server,
                                                    const platform::EnvMap& env) {
  auto words = command_words(name, server);
  if (!words) return words;
  auto expanded = config::substitute_vars_in_args(*words, env);
  if (!expanded) return expanded;
  // Checked after expansion, so the argv[0] that open() rewrites is never out of range.
  if (expanded->empty()) return fail(fmt::format("Server '{}' has an empty command list.", name));
  return expanded;
}

McpResult<McpConnection> McpConnection::open(const std::string& name,
                                             const config::ServerMap& servers,
                                             const platform::EnvMap& caller_env,
                                             platform::Deadline deadline) {
  auto entry = servers.find(name);
  if (entry == servers.end())
    return mcp_fail(fmt::format("MCP server '{}' not found in servers registry.", name));
  const config::ServerConfig& server = entry->second;
  auto env = mcp_server_env(server, caller_env);
  if (!env) return mcp_fail(env.error());
  auto argv = mcp_server_command(name, server, *env);
  if (!argv) return mcp_fail(argv.error());

  (*argv)[0] = platform::resolve_executable((*argv)[0]);
  // Both spawn failures and session failures name the resolved program, not the configured word.
  auto spawn_failed = [&](std::string_view why) {
    return mcp_fail(fmt::format("Failed to spawn MCP server '{}' ({}): {}", name, (*argv)[0], why));
  };
  auto child = platform::spawn(*argv, *env);
  if (!child) return spawn_failed(child.error().message);
  auto session = platform::ChildSession::start(std::move(*child));
  if (!session) return spawn_failed(session.error());

  // Only a `verbose` set to true turns on the echo of noise lines; an unset value counts as false.
  McpConnection connection(std::move(*session), std::move(*env), server.verbose == true, deadline);
  if (auto done = connection.handshake(); !done) return std::unexpected(done.error());
  return connection;
}

// The first reply is the initialize reply, an error reply included; it is not examined.
McpResult<void> McpConnection::handshake() {
  // The initialized notification goes out only after the initialize reply has been read.
  if (auto sent = send(initialize_request()); !sent) return sent;
  if (auto reply = next_reply(); !reply) return std::unexpected(reply.error());
  return send(initialized_notification());
}

McpResult<void> McpConnection::send(const nlohmann::json& message) {
  if (auto written = session_.write(frame_message(message), deadline_); !written)
    return mcp_fail(written.error());
  return {};
}

McpResult<JsonRpcMessage> McpConnection::next_message() {
  return read_jsonrpc_message(session_, verbose_, deadline_);
}

McpResult<JsonRpcMessage> McpConnection::next_reply() {
  for (;;) {
    auto message = next_message();
    // A read failure or a reply is returned at once; a message carrying a `method` is dropped
    // unanswered.
    if (!message || !is_from_server_side(message->value)) return message;
  }
}

}  // namespace ravlo::mcp
