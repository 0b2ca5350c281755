/*
 * Runs real Python workers that call each other through the bridge and compares what they report.
 * Each test publishes its apps with app(), starts the outermost one with go() and checks the
 * result that this worker printed. The attempt() function in the shared script turns a refused
 * request into an object with the error id, so one run can collect many refusals and still end
 * well. Which apps a worker may reach is set by the "calls" list passed as the extra JSON.
 */
#include "orchestrator/workers/worker_bridge.h"

#include <gtest/gtest.h>

#include "orchestrator/workers/tests/worker_fixture.h"
#include "orchestrator/workers/worker_run.h"

namespace qv::workers {
namespace {

class WorkerBridgeTest : public testing::WorkerFixture {
 protected:
  // Versions are deleted before their app, so an id can be published again as version 1. `extra`
  // is pasted inside the worker object and so has to start with a comma.
  void app(const std::string& id, const std::string& code, const std::string& extra = "") {
    sql_run("DELETE FROM app_versions WHERE app_id=?1", {id});
    sql_run("DELETE FROM apps WHERE id=?1", {id});
    registry_app(id, 1, testing::worker_app(id, code, extra));
  }
  Result<WorkerRunOutcome, CoreError> go(const std::string& id) {
    return invoke_worker_action(*state, account, id, "go", std::nullopt, std::nullopt, {id}, std::nullopt);
  }
};

// Tries one bridge request and reports the reply's result, or the error reply's id.
const char* kTry = R"(
import json, sys
from quorvellanta_worker import call_app, read_app_storage, _request
def attempt(fn):
    try:
        return {"ok": fn()}
    except RuntimeError as e:
        return {"error": json.loads(str(e)).get("id")}
)";

TEST_F(WorkerBridgeTest, CallsAndReadsOfAnotherApp) {
  app("helper", R"(
import json, sys
data = json.load(sys.stdin)
n = data["storage"]["counter"] + data["trigger"]["args"]["n"]
print(json.dumps({"set_storage": {"counter": n}, "result": {"sum": n, "path_ws": data["trigger"]["workspace_id"]}}))
)");
  app("calc", std::string(kTry) + R"(
data = json.load(sys.stdin)
out = {
  "call": attempt(lambda: call_app("helper", "go", {"n": 2, "텍스트": "값"})),
  "read": attempt(lambda: read_app_storage("helper", "counter")),
  "read_default": attempt(lambda: read_app_storage("helper", "enabled")),
  "undeclared": attempt(lambda: call_app("zzz", "go")),
  "no_worker": attempt(lambda: call_app("plain", "go")),
  "self": attempt(lambda: call_app("calc", "go")),
  "no_action": attempt(lambda: _request({"kind": "call", "app_id": "helper"})),
  "no_entry": attempt(lambda: _request({"kind": "read", "app_id": "helper"})),
  "kind": attempt(lambda: _request({"kind": "Read", "app_id": "helper", "entry_id": "counter"})),
  "not_declared_action": attempt(lambda: call_app("helper", "nope")),
  "nested_failure": attempt(lambda: call_app("helper", "go", None)),
}
print(json.dumps({"result": out}))
)",
      R"(,"calls":["helper","plain","calc"])");
  // Python evaluates the entries of `out` in order, and the expected values rest on that: "call"
  // stores 0 + 2 = 2 in helper's counter, which "read" then sees.
  auto r = go("calc");
  ASSERT_TRUE(r) << r.error().message << (r.error().details.empty() ? "" : r.error().details[0]);
  // "enabled" was never written, so its default false comes back. "plain" and "calc" are in the
  // calls list and are still refused, one for having no worker, the other for calling itself.
  // "Read" fails because kinds are compared with their letter case.
  EXPECT_EQ(r->result, obj(R"({
    "call": {"ok": {"sum": 2, "path_ws": null}},
    "read": {"ok": 2},
    "read_default": {"ok": false},
    "undeclared": {"error": "WORKER_BRIDGE_APP_UNDECLARED"},
    "no_worker": {"error": "WORKER_DEFINITION_MISSING"},
    "self": {"error": "WORKER_BRIDGE_APP_RECURSIVE"},
    "no_action": {"error": "WORKER_BRIDGE_CALL_ACTION_REQUIRED"},
    "no_entry": {"error": "WORKER_BRIDGE_READ_ENTRY_REQUIRED"},
    "kind": {"error": "WORKER_BRIDGE_KIND_UNKNOWN"},
    "not_declared_action": {"error": "WORKER_ACTION_NOT_DECLARED"},
    "nested_failure": {"error": "WORKER_OUTPUT_STATUS_FAILED"}})"));
  // The nested run is recorded under its own app.
  auto helper = worker_status(*state, account, "helper");
  ASSERT_TRUE(helper);
  // The last run of helper is "nested_failure": its args are null, so indexing them with "n"
  // raises and the script fails.
  EXPECT_EQ(helper->last_ok, false);
  // "call" and "nested_failure" are the two runs; the refused action "nope" leaves no record.
  EXPECT_EQ(worker_run_history(*state, account, "helper")->size(), 2u);
}

TEST_F(WorkerBridgeTest, TokenAndDepth) {
  // d is the fourth app on the path: it can neither call nor read.
  app("d", std::string(kTry) + R"(
json.load(sys.stdin)
print(json.dumps({"result": attempt(lambda: read_app_storage("e", "counter"))}))
)", R"(,"calls":["e"])");
  app("c", std::string(kTry) + "json.load(sys.stdin)\nprint(json.dumps({'result': call_app('d', 'go')}))\n",
      R"(,"calls":["d"])");
  app("b", std::string(kTry) + "json.load(sys.stdin)\nprint(json.dumps({'result': call_app('c', 'go')}))\n",
      R"(,"calls":["c"])");
  // The wrong token differs from the right one in its last character only. The request is built by
  // hand because the helper module takes the token from the environment.
  app("a", std::string(kTry) + R"(
import os, urllib.request
json.load(sys.stdin)
t = os.environ["QUORVELLANTA_WORKER_TOKEN"]
wrong = t[:-1] + ("y" if t[-1] == "x" else "x")
bad = urllib.request.Request(os.environ["QUORVELLANTA_WORKER_API_URL"],
                             data=b'{"kind":"read","app_id":"b","entry_id":"counter"}',
                             headers={"Content-Type": "application/json", "Authorization": "Bearer " + wrong})
try:
    urllib.request.urlopen(bad)
    token = "accepted"
except urllib.error.HTTPError as e:
    token = [e.code, json.loads(e.read())["id"]]
print(json.dumps({"result": {"token": token, "deep": call_app("b", "go"), "token_len": len(os.environ["QUORVELLANTA_WORKER_TOKEN"])}}))
)", R"(,"calls":["b"])");
  auto r = go("a");
  ASSERT_TRUE(r) << r.error().message << (r.error().details.empty() ? "" : r.error().details[0]);
  // d catches its refusal and ends normally with the error object; c and b hand it up unchanged,
  // so "deep" shows what happened three calls down. The depth error therefore comes from a read,
  // not from a call.
  EXPECT_EQ(r->result, obj(R"({"token": [401, "WORKER_BRIDGE_TOKEN_INVALID"],
    "deep": {"error": "WORKER_BRIDGE_CALL_DEPTH_EXCEEDED"}, "token_len": 43})"));
}

}  // namespace
}  // namespace qv::workers
