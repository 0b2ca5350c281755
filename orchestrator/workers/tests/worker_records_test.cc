#include "orchestrator/workers/worker_records.h"

#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "orchestrator/apps/records/builtin_runtimes.h"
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

// The built-in runtime declaration refuses what it does not declare and any version that is not a u32;
// storage and worker may be null or left out.
TEST(WorkerRecords, BuiltinRuntimeSpecsAreStrict) {
  struct Case {
    const char* text;
    const char* expected;  // "ok" (the app "a" at version 3, nothing else) or a part of the failure text
  };
  const Case cases[] = {
      {R"({"app_id":"a","version":3})", "ok"},
      {R"({"app_id":"a","version":3,"storage":null,"worker":null})", "ok"},
      {R"(["a",3,null,null])", "ok"},
      {R"(["a",3])", "invalid length 2, expected struct BuiltinRuntimeSpec with 4 elements"},
      {R"({"app_id":"a","version":-1})", "version: invalid value: integer `-1`, expected u32"},
      {R"({"app_id":"a","version":1.5})", "version: invalid type: floating point `1.5`, expected u32"},
      {R"({"app_id":"a","version":3,"extra":1})",
       "unknown field `extra`, expected one of `app_id`, `version`, `storage`, `worker`"},
      {R"({"version":3})", "missing field `app_id`"},
      {R"({"app_id":"a","version":3,"worker":{"runtime":"python3","code":"x","calls":null}})",
       "worker.calls: invalid type: null"},
  };
  for (const Case& c : cases) {
    auto r = codec::from_text<apps::BuiltinRuntimeSpec>(c.text);
    if (std::string_view(c.expected) == "ok") {
      ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().rendered();
      EXPECT_EQ(*r, (apps::BuiltinRuntimeSpec{"a", 3, std::nullopt, std::nullopt})) << c.text;
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_NE(r.error().rendered().find(c.expected), std::string::npos) << c.text << "\n  got: " << r.error().rendered();
  }
  // The same extra key the bridge ignores is refused by an invocation.
  EXPECT_FALSE(codec::from_text<WorkerInvokeRequest>(R"({"action":"go","extra":true})").ok());
}

}  // namespace
}  // namespace qv::workers
