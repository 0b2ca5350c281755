#include <gtest/gtest.h>

#include "orchestrator/connections/tests/relay_service.h"
#include "orchestrator/mcp/tests/tools_fixture.h"
#include "platform/testing/fixture_start.h"

namespace qv::mcp_tools {
namespace {

using testing::Outcome;
using testing::ToolsFixture;

class PreviewTool : public ToolsFixture {
 protected:
  void SetUp() override {
    ToolsFixture::SetUp();
    runtime = &io;
  }
  http::Runtime io{2};
};

TEST_F(PreviewTool, RelayedSourcesGoThroughTheAccountsConnection) {
  connections::testing::RelayService service;
  if (!service.running()) QV_FIXTURE_NOT_STARTED(service.failure("the local service"), {"python3"});
  const std::string base = "http://127.0.0.1:" + std::to_string(service.port()) + "/api";
  Outcome set = call("set_connection", R"({"name":"svc","kind":"relay","base_url":")" + base +
                                           R"(","paths":["/data"],"headers":{"X-Key":"s3cret"}})");
  ASSERT_FALSE(set.is_error) << set.text;

  const std::string definition =
      R"({"id":"relayed","name":"R","requires":{"blocks":40,"modules":{"connection":1}},)"
      R"("permissions":[{"module":"connection","id":"svc","connection":"svc","access":"read","label":"S"}],)"
      R"("sources":{"r":{"kind":"request","permission":"svc","path":"/data"}},)"
      R"("ui":{"type":"text","value":{"expr":"$data.r.path & ' ' & $data.r.headers.`x-key`"}}})";
  Outcome previewed = call("preview_app", R"({"definition":)" + definition + "}");
  ASSERT_FALSE(previewed.is_error) << previewed.text;
  // The service saw the request under the connection's base path with the stored header.
  EXPECT_NE(previewed.text.find("/api/data s3cret"), std::string::npos) << previewed.text;

  // Without the connection the relayed source fails inside the report; the preview itself answers.
  ASSERT_FALSE(call("delete_connection", R"({"name":"svc"})").is_error);
  Outcome without = call("preview_app", R"({"definition":)" + definition + "}");
  ASSERT_FALSE(without.is_error) << without.text;
  EXPECT_EQ(without.text.find("/api/data s3cret"), std::string::npos) << without.text;
}

}  // namespace
}  // namespace qv::mcp_tools
