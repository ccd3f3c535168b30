#pragma once
// The workspace roots that clients announce: one list per process, behind a mutex. It only
// grows, never holds the same text twice, and is never cleared.
#include <string>
#include <vector>

namespace ravlo::server {

// Appends each root, in order, unless the list already holds exactly that text (roots
// repeated within `roots` included).
void append_unique_roots(std::vector<std::string>& list, const std::vector<std::string>& roots);

// The same on the process-wide list, under its lock.
void add_client_roots(const std::vector<std::string>& roots);

// A copy of the process-wide list, read under its lock.
std::vector<std::string> client_roots();

}  // namespace ravlo::server
