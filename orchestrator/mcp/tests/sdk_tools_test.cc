#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/testing/line_program.h"

namespace {

// Runs one of the client scripts with the program it drives; its output is its failed checks.
void run_client(const char* script, const char* program) {
  std::filesystem::path dir = QV_MCP_TOOLS_CLIENT_DIR;
  if (!std::filesystem::exists(dir / "node_modules/@modelcontextprotocol/sdk"))
    GTEST_SKIP() << "npm install has not run in " << dir;
  qv::test_support::ProgramOptions options;
  options.cwd = dir.string();
  options.errors_with_output = true;
  options.text_only = true;
  options.run_limit = std::chrono::minutes(10);
  const auto run = qv::test_support::run_program({"node", (dir / script).string(), program}, {}, options);
  EXPECT_EQ(run.status, 0) << run.text;
  EXPECT_EQ(run.text, "");
}

// The official MCP TypeScript client (npm, under node) against the local server program.
TEST(McpToolsSdkClient, ListsAndCallsTheToolsOfTheLocalServer) { run_client("sdk_tools.mjs", QV_SERVER_BIN); }

// The same server started inside qv-core, found through the core's link.
TEST(McpToolsSdkClient, TheServerOfTheCoreProgramHasEveryTool) { run_client("core_tools.mjs", QV_CORE_BIN); }

// An agent working from the guide alone: its worked example is accepted on the first upload.
TEST(McpToolsSdkClient, TheGuidesExampleIsUploadedOnTheFirstTry) { run_client("guide_task.mjs", QV_SERVER_BIN); }

}  // namespace
