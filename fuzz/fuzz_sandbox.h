#pragma once
// A folder of its own for a fuzz target that touches the file system: made once, entered, set
// as HOME, the only authorised root and the ledger's place, with an empty PATH folder (so no
// program can be found), and removed when the fuzzer exits normally.
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzz {

inline std::string& sandbox_dir() {
  static std::string dir;
  return dir;
}

// The folder holds a few lines of text, a sub-folder, links (up, absolute, dangling, a loop)
// and a `.git` that stops the search for configuration files upward.
inline void enter_sandbox() {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "ravlo-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  sandbox_dir() = fs::canonical(pattern).string();
  const fs::path dir = sandbox_dir();
  fs::create_directories(dir / ".git");
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "sub" / "deeper");
  std::ofstream(dir / "notes.txt") << "one\ntwo\n\nfour\n";
  std::ofstream(dir / "sub" / "data.json") << "{\"a\": [1, 2]}\n";
  fs::create_directory_symlink("..", dir / "sub" / "up");
  fs::create_directory_symlink("/tmp", dir / "abs");
  fs::create_symlink("missing/file", dir / "dangling");
  fs::create_symlink("loop", dir / "loop");
  fs::create_symlink("sub/deeper", dir / "rel");
  ::setenv("HOME", dir.c_str(), 1);
  ::setenv("PIPE_AUTHORIZED_ROOT", dir.c_str(), 1);
  ::setenv("MRV_TELEMETRY_FILE", (dir / "ledger.jsonl").c_str(), 1);
  ::setenv("PATH", (dir / "bin").c_str(), 1);
  if (::chdir(dir.c_str()) != 0) std::abort();
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(sandbox_dir(), ignored);
  });
}

}  // namespace fuzz
