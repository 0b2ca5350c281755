// qv-core linked to a second qv-server on loopback, driven as the page and an agent drive them: the
// agent's side is the official MCP TypeScript client (npm, under node), in tests/client.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

void run_client(const char* script) {
  std::filesystem::path dir = QV_LINK_CLIENT_DIR;
  if (!std::filesystem::exists(dir / "node_modules/@modelcontextprotocol/sdk"))
    GTEST_SKIP() << "npm install has not run in " << dir;
  std::string command = "cd '" + dir.string() + "' && node " + script + " '" QV_CORE_BIN "' '" QV_SERVER_BIN "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
  const int status = pclose(pipe);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output, "");
}

// Pairing, the carry-over of the own server's data, a shared window's copy, going back and forth
// between the servers, and the server revoking the device.
TEST(LinkFlow, PairSwitchCarryShareAndRevoke) { run_client("link_flow.mjs"); }

// Without an own server: a cancelled pairing, an approved one, and unlinking.
TEST(LinkFlow, WithoutAnOwnServerPairCancelAndUnlink) { run_client("link_unlink.mjs"); }

}  // namespace
