#pragma once
// Whether what a folder holds can only have come from one user (or root), and stays so while
// it is read: the test for code that is imported from a place found by its path.
#include <sys/types.h>

#include <string>

namespace ravlo::platform {

// True when, from / down to the folder at `path` (absolute), no link is followed; every folder
// above it is owned by `owner` or root and writable by no one else unless it is sticky (as /tmp
// is: nobody can then move away what is not theirs); and the folder and everything in it are
// folders and regular files owned by `owner` or root with no group or other write bit. A tree
// deeper or larger than any package, or one that cannot be read to its end, counts as false.
bool is_private_tree(const std::string& path, uid_t owner);

}  // namespace ravlo::platform
