// qv-core linked to a second qv-server on loopback, driven as the page and an agent drive them: the
// agent's side is the official MCP TypeScript client (npm, under node), in tests/client.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/testing/line_program.h"

namespace {

void run_client(const char* script) {
  std::filesystem::path dir = QV_LINK_CLIENT_DIR;
  if (!std::filesystem::exists(dir / "node_modules/@modelcontextprotocol/sdk"))
    GTEST_SKIP() << "npm install has not run in " << dir;
  qv::test_support::ProgramOptions options;
  options.cwd = dir.string();
  options.errors_with_output = true;
  options.text_only = true;
  options.run_limit = std::chrono::minutes(10);
  const auto run =
      qv::test_support::run_program({"node", (dir / script).string(), QV_CORE_BIN, QV_SERVER_BIN}, {}, options);
  EXPECT_EQ(run.status, 0) << run.text;
  EXPECT_EQ(run.text, "");
}

// Pairing, the carry-over of the own server's data, a shared window's copy, going back and forth
// between the servers, and the server revoking the device.
TEST(LinkFlow, PairSwitchCarryShareAndRevoke) { run_client("link_flow.mjs"); }

// Without an own server: a cancelled pairing, an approved one, and unlinking.
TEST(LinkFlow, WithoutAnOwnServerPairCancelAndUnlink) { run_client("link_unlink.mjs"); }

// Two linked cores change one window at the same moment, round after round: one its state, the other its
// place. Both changes stay on the server and both cores end with the server's record.
TEST(LinkFlow, TwoDevicesChangingOneWindowAtOnceKeepBothChanges) { run_client("two_devices.mjs"); }

}  // namespace
