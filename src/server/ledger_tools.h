#pragma once
// The tools that report from the telemetry ledger: its balance sheet and its newest events.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "telemetry/event.h"
#include "telemetry/stats.h"

namespace ravlo::server {

// The texts, for what the ledger gave.
std::string balance_sheet_text(const telemetry::TelemetryStats& stats);
std::string audit_text(const std::vector<telemetry::TelemetryEvent>& events);

std::string get_pipe_stats(const nlohmann::json& args);
std::string pipe_audit_last(const nlohmann::json& args);

}  // namespace ravlo::server
