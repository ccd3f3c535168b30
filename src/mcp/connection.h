#pragma once
// One connection to a configured MCP stdio server: started, handshaken, spoken to in
// JSON-RPC lines, and ended.
#include <string>

#include <nlohmann/json.hpp>

#include "config/records.h"
#include "mcp/error.h"
#include "mcp/jsonrpc_reader.h"
#include "platform/child_session.h"
#include "platform/env.h"

namespace ravlo::mcp {

inline constexpr std::string_view kRemoteTransportRefusal =
    "Remote MCP server transports are not supported by this native core; use the Morvane "
    "Python edition for remote transport.";

// The server's environment: the child environment, the caller's entries on top, then the
// server's `env` values with their ${NAME} references expanded against the map so far.
Result<platform::EnvMap> mcp_server_env(const config::ServerConfig& server,
                                        const platform::EnvMap& caller_env);

// The server's command words with ${NAME} expanded against `env`; the first is the program.
Result<std::vector<std::string>> mcp_server_command(const std::string& name,
                                                    const config::ServerConfig& server,
                                                    const platform::EnvMap& env);

class McpConnection {
 public:
  // Starts the named server and performs the handshake. Every read and write waits at most
  // until `deadline`.
  static McpResult<McpConnection> open(const std::string& name, const config::ServerMap& servers,
                                       const platform::EnvMap& caller_env,
                                       platform::Deadline deadline);

  // The server's environment, against which node arguments are expanded.
  const platform::EnvMap& env() const { return env_; }

  McpResult<void> send(const nlohmann::json& message);
  // The next JSON-RPC message, whatever it is.
  McpResult<JsonRpcMessage> next_message();
  // The next message that is not a notification or a request of the server's own.
  McpResult<JsonRpcMessage> next_reply();

  // Kills and reaps the server once we have what we came for. A connection destroyed
  // without it is abandoned: its pipes close and it is terminated, killed after a short grace
  // and reaped, since nothing it could still send is wanted.
  void finish() { session_.kill_and_reap(); }

 private:
  McpConnection(platform::ChildSession session, platform::EnvMap env, bool verbose,
                platform::Deadline deadline)
      : session_(std::move(session)),
        env_(std::move(env)),
        verbose_(verbose),
        deadline_(deadline) {}

  McpResult<void> handshake();

  platform::ChildSession session_;
  platform::EnvMap env_;
  bool verbose_ = false;
  platform::Deadline deadline_;
};

}  // namespace ravlo::mcp
