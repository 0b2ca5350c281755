#include "orchestrator/workers/worker_records.h"

#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "platform/json/reader.h"

namespace qv::workers {
namespace {

TEST(WorkerRecords, StatusWritesEveryKey) {
  orch::WorkerStatus never;
  EXPECT_EQ(codec::to_text(never),
            R"({"running":false,"last_run_at":null,"last_trigger":null,"last_duration_ms":null,"last_ok":null,)"
            R"("last_error":null})");
  orch::WorkerStatus failed{false, "2026-01-01T00:00:00Z", "webhook", 1500, false, "앱 ID x: 실패"};
  auto text = codec::to_text(failed);
  EXPECT_EQ(text, R"({"running":false,"last_run_at":"2026-01-01T00:00:00Z","last_trigger":"webhook",)"
                  R"("last_duration_ms":1500,"last_ok":false,"last_error":"앱 ID x: 실패"})");
  auto back = codec::from_text<orch::WorkerStatus>(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, failed);
  EXPECT_EQ(codec::to_text(WorkerInvokeReply{json::Value(), {"a", "b"}}), R"({"result":null,"updated_entries":["a","b"]})");
}

TEST(WorkerRecords, BridgeRequestIsLenient) {
  struct Case {
    const char* text;
    bool ok;
    std::optional<std::string> action;
    bool has_args;
  };
  const Case cases[] = {
      {R"({"kind":"call","app_id":"b","action":"go","args":{"x":1},"extra":true})", true, "go", true},
      {R"({"kind":"call","app_id":"b","action":null,"args":null,"workspace_id":null})", true, std::nullopt, false},
      {R"({"kind":"read","app_id":"b","entry_id":"e"})", true, std::nullopt, false},
      {R"({"app_id":"b"})", false, std::nullopt, false},
      {R"({"kind":1,"app_id":"b"})", false, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = codec::from_text<BridgeRequest>(c.text);
    ASSERT_EQ(r.ok(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(r->action, c.action);
    EXPECT_EQ(r->args.has_value(), c.has_args);
  }
}

}  // namespace
}  // namespace qv::workers
