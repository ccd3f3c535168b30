#pragma once
// The Python package for tests: the repository's own, or a stand-in whose behaviour the
// variable FAKE_MORVANE chooses (see fixtures/fake_morvane), and an interpreter that cannot start.
#include <string>

#include "support/sandbox.h"

namespace ravlo::test {

inline const std::string kMorvanePackage = RAVLO_PYTHON_PACKAGE;
inline const std::string kFakeMorvane = std::string(RAVLO_FIXTURES) + "/fake_morvane";

// A virtual environment folder in `dir` whose bin/python exists but is not executable.
std::string unstartable_venv(const TempDir& dir);

// A json.py and a morvane/ package in `dir` that, once imported, append their name to the file
// whose path `decoy_marker` gives.
void plant_decoys(const TempDir& dir);
std::string decoy_marker(const TempDir& dir);

}  // namespace ravlo::test
