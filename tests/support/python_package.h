#pragma once
// The Python package for tests: the repository's own, or a stand-in whose behaviour the
// variable FAKE_MORVANE chooses (see fixtures/fake_morvane), each of them beside a binary the
// way a checkout has them; and interpreters that start the stand-in, or cannot start.
#include <string>

#include "support/sandbox.h"

namespace ravlo::test {

inline const std::string kMorvanePackage = RAVLO_PYTHON_PACKAGE;
inline const std::string kFakeMorvane = std::string(RAVLO_FIXTURES) + "/fake_morvane";

// A checkout's layout under `dir`: the built binary at `binary` (a path relative to `dir`, a
// hard link where the file system allows, else a copy) and, unless `python` is empty, the
// morvane of the package folder `package` copied to `python`/morvane, its folders and those
// above it up to `dir` with mode 0755 and its files 0644. Gives the binary's path.
// Made once: a second call with the same `binary` gives the same path.
std::string checkout(const TempDir& dir, const std::string& package,
                     const std::string& binary = "checkout/build/x/ravlo",
                     const std::string& python = "checkout/python");

// A virtual environment folder in `dir` whose bin/python runs the one-liners with the stand-in
// in place of the package beside the running binary (for code that runs them in-process).
std::string stand_in_venv(const TempDir& dir);

// A virtual environment folder in `dir` whose bin/python exists but is not executable.
std::string unstartable_venv(const TempDir& dir);

// A json.py and a morvane/ package in `dir` that, once imported, append their name to the file
// whose path `decoy_marker` gives.
void plant_decoys(const TempDir& dir);
std::string decoy_marker(const TempDir& dir);

}  // namespace ravlo::test
