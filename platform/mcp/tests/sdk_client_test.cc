/*
 * Runs a node script as a child process, handing it the path of the test server program, and
 * passes only if the script exits with 0 and prints nothing.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/testing/line_program.h"

namespace {

// The official MCP TypeScript client (npm, under node) against the test server program.
TEST(McpSdkClient, ConnectsListsAndCallsTools) {
  std::filesystem::path dir = QV_MCP_CLIENT_DIR;
  // Without the installed npm package the test is skipped, not failed.
  if (!std::filesystem::exists(dir / "node_modules/@modelcontextprotocol/sdk"))
    GTEST_SKIP() << "npm install has not run in " << dir;
  qv::test_support::ProgramOptions options;
  options.cwd = dir.string();
  options.errors_with_output = true;
  options.text_only = true;
  options.run_limit = std::chrono::minutes(10);
  const auto run =
      qv::test_support::run_program({"node", (dir / "sdk_client.mjs").string(), QV_MCP_TEST_SERVER}, {}, options);
  EXPECT_EQ(run.status, 0) << run.text;
  EXPECT_EQ(run.text, "");
}

}  // namespace
