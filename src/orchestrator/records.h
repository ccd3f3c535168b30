#pragma once
// What a pipe run gives back: the output text and one record per node outcome.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ravlo::orchestrator {

// A JSON object with some of the keys node, input_size, output_size, delta, tee_path, error,
// validator_code, branch.
using NodeRecord = nlohmann::json;

struct PipeRunResult {
  std::string output;
  std::vector<NodeRecord> records;
  // The run ended on a failure: an error text or banner as its output, or an unknown id. A
  // success, an optional node's failure and the audit marker's pass-through are none.
  bool failed = false;
};

}  // namespace ravlo::orchestrator
