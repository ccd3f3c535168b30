#pragma once

namespace ravlo::cli {

// The `stats` road: prints the balance sheet of the whole ledger; the status is always 0.
int stats_road();

}  // namespace ravlo::cli
