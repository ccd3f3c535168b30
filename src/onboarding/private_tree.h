#pragma once
// Whether what a folder holds can only have come from one user (or root), and stays so while
// it is read: the test for code that is imported from a place found by its path.
#include <sys/types.h>

#include <expected>
#include <string>

namespace ravlo::onboarding {

// The first entry that keeps a tree from counting as one user's, and why.
struct TreeRefusal {
  std::string entry;   // its path: `path` itself, a folder above it or something inside
  std::string reason;  // "is a symbolic link", "is owned by uid 1000", "is writable by others", ...
};

// Holds when, from / down to the folder at `path` (absolute), no link is followed; every folder
// above it is owned by `owner` or root and writable by no one else unless it is sticky (as /tmp
// is: nobody can then move away what is not theirs); and the folder and everything in it are
// folders and regular files owned by `owner` or root and writable by no one else. The owner's
// private group counts as the owner. A tree deeper or larger than any package, or one that
// cannot be read to its end, is refused too.
std::expected<void, TreeRefusal> check_private_tree(const std::string& path, uid_t owner);

}  // namespace ravlo::onboarding
