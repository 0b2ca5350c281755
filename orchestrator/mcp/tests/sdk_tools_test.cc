#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Runs one of the client scripts with the program it drives; its output is its failed checks.
void run_client(const char* script, const char* program) {
  std::filesystem::path dir = QV_MCP_TOOLS_CLIENT_DIR;
  if (!std::filesystem::exists(dir / "node_modules/@modelcontextprotocol/sdk"))
    GTEST_SKIP() << "npm install has not run in " << dir;
  std::string command = "cd '" + dir.string() + "' && node " + script + " '" + program + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
  int status = pclose(pipe);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output, "");
}

// The official MCP TypeScript client (npm, under node) against the local server program.
TEST(McpToolsSdkClient, ListsAndCallsTheToolsOfTheLocalServer) { run_client("sdk_tools.mjs", QV_SERVER_BIN); }

// The same server started inside qv-core, found through the core's link.
TEST(McpToolsSdkClient, TheServerOfTheCoreProgramHasEveryTool) { run_client("core_tools.mjs", QV_CORE_BIN); }

// An agent working from the guide alone: its worked example is accepted on the first upload.
TEST(McpToolsSdkClient, TheGuidesExampleIsUploadedOnTheFirstTry) { run_client("guide_task.mjs", QV_SERVER_BIN); }

}  // namespace
