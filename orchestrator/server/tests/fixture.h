#pragma once
// A temporary data folder for a started local server, removed afterwards.

#include <unistd.h>

#include <filesystem>
#include <string>

namespace qv::orch::testing {

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-server-test.XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::filesystem::path db() const { return path / "data" / "local-orchestrator.db"; }
  std::filesystem::path token() const { return path / "data" / "local-orchestrator.token"; }
};

}  // namespace qv::orch::testing
