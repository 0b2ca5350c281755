/*
 * Drives workers through a started local server: the device route that invokes an action,
 * webhooks, storage watches and the scheduler. WorkerApi sets up a fresh server with the app
 * "calc", whose script echoes its trigger, so a test reads from the reply or from the stored
 * counter what the worker was given. Runs that go on behind a reply are awaited with
 * wait_for_background_runs() before storage or history is checked; without that the checks would
 * race the run. Only the scheduler test polls instead, since nothing in it starts the run.
 */
#include "orchestrator/workers/worker_http.h"

#include <gtest/gtest.h>

#include <thread>

#include "orchestrator/db/access.h"
#include "orchestrator/testing/local_server.h"
#include "orchestrator/testing/server_rows.h"
#include "orchestrator/workers/tests/worker_fixture.h"
#include "orchestrator/workers/worker_background.h"
#include "orchestrator/workers/worker_run.h"
#include "orchestrator/workers/worker_secrets.h"
#include "platform/http/tests/http_client.h"
#include "platform/sql/statement.h"

namespace qv::workers {
namespace {

using http::testing::fetch;
using http::testing::Reply;
using namespace std::chrono_literals;

// Answers with its trigger; the action "go" bumps the counter. What the reply looks like is taken from the
// webhook body's member "answer" (merged into the output as it is).
const char* kEcho = R"(
import json, sys
data = json.load(sys.stdin)
t = data["trigger"]
out = {"result": t}
if t["kind"] == "action":
    out["set_storage"] = {"counter": data["storage"]["counter"] + 1}
    if t["action"] == "fail":
        sys.exit(3)
if t["kind"] == "webhook" and isinstance(t["body"], dict):
    out.update(t["body"].get("answer", {}))
if t["kind"] == "watch":
    out["set_storage"] = {"counter": [t["kind"], t["entry_id"], t["workspace_id"]]}
print(json.dumps(out))
)";

// A started local server with the worker app "calc" (webhook on the secret "token", switched by "enabled";
// watching "counter"), the app "plain" without worker and the device "dev-a" of the owner's account.
struct WorkerApi {
  // Has to stay above `account`: members are initialized in the order of their declaration, and
  // account is read from the server.
  qv::test_support::LocalServer server;
  std::string account = server.account();

  // `worker_extra` replaces the default webhook and watch settings as a whole, so a test that
  // passes its own has only what it names. It is pasted after other members of the worker object
  // and begins with a comma unless it is empty.
  explicit WorkerApi(const std::string& worker_extra =
                         R"(,"webhook":{"token_secret":"token","enabled_entry":"enabled"},"watch_entries":["counter"])") {
    {
      // The block gives the database lock back before the server is used for the workspace and the
      // apps.
      auto db = orch::lock_database(server.state());
      test_support::add_device(**db, {.id = "dev-a", .token = "token-a", .account_id = account, .name = "A"});
    }
    server.add_workspace("w1");
    server.publish(testing::worker_app("calc", kEcho, worker_extra));
    server.publish(R"({"id":"plain","name":"N","requires":{"blocks":40},"ui":{"type":"text","value":"hi"}})");
  }
  orch::OrchestratorState& state() { return server.state(); }

  Reply invoke(const std::string& app, const std::string& body) {
    return fetch("POST", server.url() + "/api/device/apps/" + app + "/worker",
                 {"Authorization: Bearer token-a", "Content-Type: application/json"}, body);
  }
  Reply hook(const std::string& path, const std::string& body, std::vector<std::string> headers = {}) {
    return fetch("POST", server.url() + "/api/webhooks/" + path, headers, body);
  }
  // A failed ASSERT leaves only this helper, not the test that called it, so the test's later
  // checks still run.
  void write(const std::string& entry, const json::Value& value) {
    ASSERT_TRUE(storage::write_storage_item(state(), {account, "calc", std::nullopt}, entry, value, std::nullopt));
  }
  // A failed read gives the text "unreadable", which makes the caller's comparison fail with a
  // visible value instead of dereferencing an error.
  json::Value stored(const std::string& entry, std::optional<std::string> workspace = std::nullopt) {
    auto r = storage::read_storage_item(state(), {account, "calc", std::move(workspace)}, entry);
    return r ? r->content : json::Value("unreadable");
  }
};

json::Value body_of(const Reply& r) {
  auto v = json::parse(r.body);
  return v ? std::move(*v) : json::Value("not json: " + r.body);
}

// Empty when the body is not a JSON object or has no text under "id". The case tables use the
// empty id for replies that carry none.
std::string error_id(const Reply& r) {
  json::Value v = body_of(r);
  const json::Value* id = v.is_object() ? v.find("id") : nullptr;
  return id && id->is_string() ? std::string(id->as_string()) : "";
}

TEST(WorkerInvokeRoute, RunsADeclaredActionAndAnswersWithItsResult) {
  WorkerApi api;
  Reply plain = api.invoke("calc", R"({"action":"go"})");
  ASSERT_EQ(plain.status, 200) << plain.body;
  // The trigger shows args and workspace as null when the request leaves them out.
  // "updated_entries" names the counter because the echo script sets it for an action.
  EXPECT_EQ(body_of(plain), *json::parse(R"({"result":{"kind":"action","action":"go","args":null,"workspace_id":null},
                                             "updated_entries":["counter"]})"));
  Reply full = api.invoke("calc", R"({"action":"go","workspace_id":"w1","args":{"n":[1]}})");
  ASSERT_EQ(full.status, 200) << full.body;
  EXPECT_EQ(body_of(full)["result"], *json::parse(R"({"kind":"action","action":"go","args":{"n":[1]},"workspace_id":"w1"})"));
  // Two runs so far, each adding 1 to a counter that starts at its default 0.
  EXPECT_EQ(api.stored("counter"), json::Value(2));

  struct Case {
    const char* name;
    std::string app;
    std::string body;
    long status;
    std::string id;
  };
  // The 422 is for a body without the required action and has no error id, unlike the refusals of
  // the worker code itself.
  const std::vector<Case> cases = {
      {"action in another letter case", "calc", R"({"action":"Go"})", 400, "WORKER_ACTION_NOT_DECLARED"},
      {"unknown app", "nothing", R"({"action":"go"})", 404, "WORKER_APP_NOT_FOUND"},
      {"app without worker", "plain", R"({"action":"go"})", 400, "WORKER_DEFINITION_MISSING"},
      {"run that fails", "calc", R"({"action":"fail"})", 500, "WORKER_OUTPUT_STATUS_FAILED"},
      {"no action", "calc", R"({"args":1})", 422, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reply r = api.invoke(c.app, c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(error_id(r), c.id) << r.body;
  }
  // Still 2: four of the cases start no run, and the "fail" action exits with 3 before it prints
  // its output, so the increment it had prepared is not stored.
  EXPECT_EQ(api.stored("counter"), json::Value(2));
}

TEST(WorkerInvokeRoute, ASecondInvocationWaitsForTheFirst) {
  WorkerApi api(R"(,"timeout_secs":20)");
  std::vector<Reply> replies(3);
  std::vector<std::thread> callers;
  // The vector has its full size before the threads start, so the references stay valid, and each
  // thread fills its own element. The replies are read only after the joins.
  for (auto& r : replies) callers.emplace_back([&] { r = api.invoke("calc", R"({"action":"go"})"); });
  for (auto& t : callers) t.join();
  for (const Reply& r : replies) EXPECT_EQ(r.status, 200) << r.body;
  // Each run reads the counter and writes it back plus 1. If two overlapped, both could read the
  // same number and one step would be lost, giving 2 or less; 3 shows that they ran one after the
  // other.
  EXPECT_EQ(api.stored("counter"), json::Value(3));
}

TEST(WorkerWebhooks, TheSwitchAndTheTokenComeBeforeTheRun) {
  WorkerApi api;
  // Off until the switch holds true: even a caller with a wrong token gets 400.
  EXPECT_EQ(error_id(api.hook("calc/wrong", "")), "WORKER_WEBHOOK_DISABLED");
  // With the switch on, the refusal changes from the disabled error to the token error, which
  // shows that the switch is looked at first.
  api.write("enabled", json::Value(true));
  // No secret stored yet: every token is refused.
  Reply unset = api.hook("calc/anything", "");
  EXPECT_EQ(unset.status, 401);
  EXPECT_EQ(error_id(unset), "WORKER_WEBHOOK_TOKEN_INVALID");
  ASSERT_TRUE(set_worker_secret(api.state(), api.account, "calc", "token", "s3cret"));

  struct Case {
    const char* name;
    std::string path;
    std::vector<std::string> headers;
    long status;
  };
  // The token may come in the path, the query or either header, and a right header is enough
  // beside a wrong path token. Header names ignore letter case, while "Bearer" and its single
  // blank have to match exactly. "s3crets" shows that the whole token is compared, not just its
  // beginning.
  const std::vector<Case> cases = {
      {"path token", "calc/s3cret", {}, 200},
      {"query token", "calc?token=s3cret", {}, 200},
      {"bearer header", "calc", {"Authorization: Bearer s3cret"}, 200},
      {"token header", "calc", {"X-Quorvellanta-Webhook-Token: s3cret"}, 200},
      {"wrong path token, right header", "calc/nope", {"x-quorvellanta-webhook-token: s3cret"}, 200},
      {"bearer in lower case", "calc", {"Authorization: bearer s3cret"}, 401},
      {"two blanks after Bearer", "calc", {"Authorization: Bearer  s3cret"}, 401},
      {"longer token", "calc/s3crets", {}, 401},
      {"no token", "calc", {}, 401},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reply r = api.hook(c.path, "", c.headers);
    EXPECT_EQ(r.status, c.status) << r.body;
  }
  EXPECT_EQ(api.hook("nothing/s3cret", "").status, 404);
  EXPECT_EQ(error_id(api.hook("plain/s3cret", "")), "WORKER_WEBHOOK_WORKER_MISSING");
  // One byte over the limit, with a right token, so only the size can be the reason.
  EXPECT_EQ(api.hook("calc/s3cret", std::string(kWebhookBodyLimit + 1, 'x')).status, 413);
  // The byte 0xff cannot occur in UTF-8.
  Reply bad_utf8 = api.hook("calc/s3cret", "\xff");
  EXPECT_EQ(error_id(bad_utf8), "WORKER_WEBHOOK_BODY_ENCODING_INVALID");

  // An empty extra leaves the worker without a webhook section, which is an error of its own and
  // not the disabled one.
  WorkerApi without_webhook(R"()");
  EXPECT_EQ(error_id(without_webhook.hook("calc/x", "")), "WORKER_WEBHOOK_NOT_CONFIGURED");
}

TEST(WorkerWebhooks, TheRequestBecomesTheTriggerAndTheOutcomeTheReply) {
  // No "enabled_entry" here, so the webhook answers without a switch being written.
  WorkerApi api(R"(,"webhook":{"token_secret":"token"})");
  ASSERT_TRUE(set_worker_secret(api.state(), api.account, "calc", "token", "tok"));

  Reply echoed = api.hook("calc/tok?b=2&a=1&a=3&s=x+y%21", R"( {"k":[1,2]} )",
                          {"Content-Type: application/json", "X-Two: first", "X-Two: second"});
  ASSERT_EQ(echoed.status, 200) << echoed.body;
  EXPECT_EQ(echoed.header("content-type"), "application/json");
  json::Value trigger = body_of(echoed)["result"];
  EXPECT_EQ(body_of(echoed)["ok"], json::Value(true));
  EXPECT_EQ(trigger["kind"], json::Value("webhook"));
  EXPECT_EQ(trigger["method"], json::Value("POST"));
  // The last value of a repeated name wins, so a=1&a=3 gives "3"; "x+y%21" is decoded to "x y!".
  EXPECT_EQ(trigger["query"], *json::parse(R"({"a":"3","b":"2","s":"x y!"})"));
  EXPECT_EQ(trigger["body"], *json::parse(R"({"k":[1,2]})"));
  // The raw body keeps the blanks around the JSON that the parsed body no longer shows.
  EXPECT_EQ(trigger["raw_body"], json::Value(R"( {"k":[1,2]} )"));
  EXPECT_EQ(trigger["headers"]["x-two"], json::Value("second"));
  EXPECT_EQ(trigger["headers"]["content-type"], json::Value("application/json"));
  std::string previous;
  for (const auto& m : trigger["headers"].members()) {
    // Strictly ascending names: the headers arrive sorted and without duplicates. Since `previous`
    // starts empty, an empty name would fail as well.
    EXPECT_LT(previous, m.key());
    previous = m.key();
  }
  // A body that is not JSON reaches the worker as null and is not refused.
  EXPECT_EQ(body_of(api.hook("calc/tok", "plain words"))["result"]["body"], json::Value());

  struct Case {
    const char* name;
    std::string answer;
    long status;
    std::string body;
    std::string content_type;
    std::string id;
  };
  // A status that is not an integer, "201" or 201.0, is ignored and the reply stays 200, but an
  // integer out of range, 99 or 70000, is an error. A "Content-Type" from the worker takes the
  // place of the default one. "defer" counts as soon as it is present, so null is refused for its
  // missing action.
  const std::vector<Case> cases = {
      {"status and text", R"({"http_response":{"status":201,"body":"done"}})", 201, "done", "text/plain; charset=utf-8", ""},
      {"object body", R"({"http_response":{"body":{"a":1}}})", 200, R"({"a":1})", "text/plain; charset=utf-8", ""},
      {"status as text", R"({"http_response":{"status":"201"}})", 200, "", "text/plain; charset=utf-8", ""},
      {"status with a fraction", R"({"http_response":{"status":201.0}})", 200, "", "text/plain; charset=utf-8", ""},
      {"reply null", R"({"http_response":null})", 200, "", "text/plain; charset=utf-8", ""},
      {"content type replaced", R"({"http_response":{"body":"{}","headers":{"Content-Type":"application/json","X-N":5,"X-Tab":"a\tb"}}})",
       200, "{}", "application/json", ""},
      {"status 99", R"({"http_response":{"status":99}})", 400, "", "", "WORKER_WEBHOOK_STATUS_INVALID"},
      {"status 70000", R"({"http_response":{"status":70000}})", 400, "", "", "WORKER_WEBHOOK_STATUS_INVALID"},
      {"header name with a space", R"({"http_response":{"headers":{"X Y":"1"}}})", 400, "", "", "WORKER_WEBHOOK_HEADER_NAME_INVALID"},
      {"header value with a line feed", R"({"http_response":{"headers":{"X-Y":"1\n2"}}})", 400, "", "", "WORKER_WEBHOOK_HEADER_VALUE_INVALID"},
      {"defer null", R"({"defer":null})", 400, "", "", "WORKER_WEBHOOK_DEFER_ACTION_MISSING"},
      {"defer without action", R"({"defer":{"args":1}})", 400, "", "", "WORKER_WEBHOOK_DEFER_ACTION_MISSING"},
      {"defer of an undeclared action", R"({"defer":{"action":"nope"}})", 400, "", "", "WORKER_WEBHOOK_DEFER_ACTION_UNDECLARED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The echo script merges "answer" into its output, so the case's text becomes the worker's own
    // http_response or defer.
    Reply r = api.hook("calc/tok", R"({"answer":)" + c.answer + "}");
    EXPECT_EQ(r.status, c.status) << r.body;
    // An empty id means that the worker's reply went through, so body and content type are
    // compared; otherwise only the error id is.
    if (c.id.empty()) {
      EXPECT_EQ(r.body, c.body);
      EXPECT_EQ(r.header("content-type"), c.content_type);
    } else {
      EXPECT_EQ(error_id(r), c.id) << r.body;
    }
  }
  Reply with_headers = api.hook("calc/tok", R"({"answer":{"http_response":{"headers":{"X-N":5,"X-Tab":"a\tb"}}}})");
  // A header value that is not text is dropped without an error. A tab is allowed in a value,
  // while the line feed in the table above is refused.
  EXPECT_EQ(with_headers.header("x-n"), "");
  EXPECT_EQ(with_headers.header("x-tab"), "a\tb");

  // A follow-up action runs after the reply, with its args and without a workspace.
  Reply deferred = api.hook("calc/tok", R"({"answer":{"defer":{"action":"go","args":{"from":"hook"},"workspace_id":5}}})");
  ASSERT_EQ(deferred.status, 200) << deferred.body;
  // The follow-up is one of the background runs, started before the reply: once they have all ended,
  // it has written and is recorded.
  wait_for_background_runs();
  // The webhook runs before it leave the counter alone, so the follow-up takes it from 0 to 1. Its
  // workspace_id of 5 has no effect.
  EXPECT_EQ(api.stored("counter"), json::Value(1));
  auto history = worker_run_history(api.state(), api.account, "calc");
  ASSERT_TRUE(history);
  ASSERT_FALSE(history->empty());
  EXPECT_EQ(history->front().last_trigger, "action");
}

TEST(StorageWatches, ChangesOfWatchedEntriesFromOutsideStartRuns) {
  WorkerApi api;
  std::ostringstream err;
  // Starts the run and waits for it, so that after each call the error text and the history are
  // final.
  auto watch = [&](const std::string& app, const std::string& entry, std::optional<std::string> workspace,
                   std::ostream& to) {
    spawn_worker_watch_run(api.server.server().state(), api.account, app, entry, std::move(workspace), to);
    wait_for_background_runs();
  };
  // Not watched: nothing runs.
  watch("calc", "enabled", std::nullopt, err);
  // Entry ids are compared with their letter case, so "Counter" is not the watched "counter".
  watch("calc", "Counter", std::nullopt, err);
  watch("nothing", "counter", std::nullopt, err);
  EXPECT_EQ(err.str(), "");
  auto history = worker_run_history(api.state(), api.account, "calc");
  ASSERT_TRUE(history);
  EXPECT_TRUE(history->empty());

  // Watched, in a workspace: the trigger names the entry and the workspace.
  watch("calc", "counter", "w1", err);
  EXPECT_EQ(err.str(), "");
  // The echo script stores the trigger's parts in the counter itself. The key of that entry has no
  // workspace in it, so the value written by a run in "w1" is read back here without one.
  EXPECT_EQ(api.stored("counter"), *json::parse(R"(["watch","counter","w1"])"));

  // Through the device route: a write of the watched entry starts one run; the run's own writes start none.
  auto current = storage::read_storage_item(api.state(), {api.account, "calc", std::nullopt}, "counter");
  // The run above has written the counter, so it has a revision, which the PUT has to name as the
  // one it replaces.
  ASSERT_TRUE(current && current->revision);
  Reply put = fetch("PUT", api.server.url() + "/api/device/app-storage/calc/items/counter",
                    {"Authorization: Bearer token-a", "Content-Type: application/json"},
                    R"({"content":41,"expected_revision":")" + *current->revision + R"("})");
  ASSERT_EQ(put.status, 200) << put.body;
  // The watch run is started before the reply, and a run its own write started would be started while it
  // runs: once the background runs have ended, every run there is going to be has been recorded.
  wait_for_background_runs();
  // The 41 from the request is gone: the run started by that write has put its own list over it,
  // with null for the workspace.
  EXPECT_EQ(api.stored("counter"), *json::parse(R"(["watch","counter",null])"));
  // Two runs in all: the run's own write of the watched entry starts none.
  history = worker_run_history(api.state(), api.account, "calc");
  ASSERT_TRUE(history);
  // One run for "w1" and one for the PUT; the three calls that were not watched added none.
  EXPECT_EQ(history->size(), 2u);

  // A run that fails is reported on the error stream.
  WorkerApi failing(R"(,"watch_entries":["counter"])");
  {
    auto db = orch::lock_database(failing.state());
    // Edits the stored script so that it exits with 3 right after its imports. The echo script as
    // it stands fails only for the action "fail", which a watch trigger cannot ask for.
    ASSERT_TRUE(sql::execute(**db, "UPDATE app_versions SET definition=replace(definition,'import json, sys','import json, sys; sys.exit(3)') WHERE app_id='calc'", {}));
  }
  std::ostringstream failed;
  spawn_worker_watch_run(failing.server.server().state(), failing.account, "calc", "counter", std::nullopt, failed);
  wait_for_background_runs();
  EXPECT_TRUE(failed.str().starts_with("워커 감시 실행 실패: ")) << failed.str();
}

// A watched document collection, through the device routes: a document's write and its reset each start a
// run naming the collection, whose input holds the fixed entries only.
TEST(StorageWatches, DocumentsOfAWatchedCollectionStartRuns) {
  WorkerApi api;
  // The worker stores the entry id of its trigger and the sorted names of its storage input in
  // "last", so one read shows both. "last" is not in watch_entries, so this write starts no
  // further run.
  api.server.publish(R"({"id":"journal","name":"J","requires":{"blocks":40,"modules":{"storage":3,"worker":1}},)"
                     R"("storage":{"entries":[{"id":"last","key":"last","kind":"json","schema":{"type":["null","array"]},)"
                     R"("default":null,"label":"L","presentation":"hidden"},{"id":"pages","key":"pages","collection":true,)"
                     R"("kind":"md","default":"","label":"P","presentation":"hidden"}]},"worker":{"runtime":"python3","code":)" +
                     testing::json_string("import json, sys\nrun = json.load(sys.stdin)\n"
                                          "print(json.dumps({'set_storage': {'last': [run['trigger']['entry_id'], "
                                          "sorted(run['storage'])]}}))\n") +
                     R"(,"watch_entries":["pages"]},"ui":{"type":"text","value":"hi"}})");
  const std::vector<std::string> headers = {"Authorization: Bearer token-a", "Content-Type: application/json"};
  const std::string document = api.server.url() + "/api/device/app-storage/journal/collections/pages/document?doc=a";
  Reply put = fetch("PUT", document, headers, R"({"content":"# A"})");
  ASSERT_EQ(put.status, 200) << put.body;
  wait_for_background_runs();
  auto last = storage::read_storage_item(api.state(), {api.account, "journal", std::nullopt}, "last");
  ASSERT_TRUE(last) << last.error().message;
  // "pages" appears as the trigger's entry but is missing from the list of input names.
  EXPECT_EQ(last->content, *json::parse(R"(["pages",["last"]])"));

  // The reset has to name the document's current revision, which is taken from the reply to the
  // PUT.
  Reply reset = fetch("DELETE", document, headers, R"({"expected_revision":")" +
                                                       std::string(json::parse(put.body)->at("revision").as_string()) + R"("})");
  ASSERT_EQ(reset.status, 200) << reset.body;
  wait_for_background_runs();
  auto history = worker_run_history(api.state(), api.account, "journal");
  ASSERT_TRUE(history);
  // One run for the write and one for the reset.
  EXPECT_EQ(history->size(), 2u);
  for (const auto& run : *history) EXPECT_EQ(run.last_ok, std::optional<bool>(true)) << run.last_error.value_or("");
}

}  // namespace
}  // namespace qv::workers

namespace qv::workers {
namespace {

TEST(ServerStartUp, TheSchedulerRunsEnabledWorkers) {
  WorkerApi api(R"(,"schedule":{"interval_secs":60,"enabled_entry":"enabled"})");
  // The schedule is tied to this entry, whose default is false, so the worker becomes due only
  // with this write.
  api.write("enabled", json::Value(true));
  std::vector<orch::WorkerStatus> runs;
  EXPECT_TRUE(qv::test_support::eventually([&] {
    auto history = worker_run_history(api.state(), api.account, "calc");
    // Copies the history out, so the checks below see the same list that ended the wait.
    if (history) runs = *history;
    return !runs.empty();
  }));
  // With 60 seconds between runs, a second one is not due yet when the first is seen.
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs.front().last_trigger, "schedule");
}

}  // namespace
}  // namespace qv::workers
