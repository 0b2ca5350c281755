#pragma once
// A temporary data folder for a started local server, removed afterwards.

#include <filesystem>

#include "platform/testing/temp_dir.h"

namespace qv::orch::testing {

struct TempDir : test_support::TempDir {
  TempDir() : test_support::TempDir("qv-server-test") {}
  std::filesystem::path db() const { return path / "data" / "local-orchestrator.db"; }
  std::filesystem::path token() const { return path / "data" / "local-orchestrator.token"; }
};

}  // namespace qv::orch::testing
