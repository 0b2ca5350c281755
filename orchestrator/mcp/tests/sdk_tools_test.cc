#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// The official MCP TypeScript client (npm, under node) against the local server program.
TEST(McpToolsSdkClient, ListsAndCallsTheToolsOfTheLocalServer) {
  std::filesystem::path dir = QV_MCP_TOOLS_CLIENT_DIR;
  if (!std::filesystem::exists(dir / "node_modules/@modelcontextprotocol/sdk"))
    GTEST_SKIP() << "npm install has not run in " << dir;
  std::string command = "cd '" + dir.string() + "' && node sdk_tools.mjs '" QV_SERVER_BIN "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
  int status = pclose(pipe);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output, "");
}

}  // namespace
