/*
 * Runs preview_app_definition against a test state and checks the report it returns, often as
 * exact JSON text, so member order counts as well as content. Small builders glue an app
 * definition together from JSON fragments, the fixture turns it into arguments and flattens an
 * error into one line, and each test then looks at its own part of the outcome: argument checks,
 * bindings, badge, sources, connections or storage. Network traffic is replaced by callbacks in
 * PreviewServices, which also record what was asked of them. The test of argument names needs no
 * state and only reads and writes text.
 */
#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "orchestrator/db/tests/state_fixture.h"
#include "orchestrator/connections/connections.h"
#include "orchestrator/preview/preview.h"
#include "orchestrator/storage/storage_items.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "orchestrator/testing/local_server.h"

namespace qv::preview {
namespace {

using tool_args::PreviewArgs;

// The value is spliced in raw, so it must already be JSON: "\"hi\"" for a string, 1 for a number,
// or a binding such as {"state":"k"}.
std::string text_block(const std::string& value) { return R"({"type":"text","value":)" + value + "}"; }

// The child at index i is later reported under the pointer /ui/children/i, so the order of the
// arguments decides the pointers that the tests expect.
std::string column(const std::vector<std::string>& children) {
  std::string s = R"({"type":"stack","direction":"column","children":[)";
  for (std::size_t i = 0; i < children.size(); ++i) s += (i ? "," : "") + children[i];
  return s + "]}";
}

// `extra` lands directly behind the ui value and therefore has to start with its own comma, as in
// `,"state":{"k":0}`. `modules` is the text of a JSON object and names what the permissions or the
// storage section use.
std::string app(const std::string& ui, const std::string& extra = "", int blocks = 40, const std::string& modules = "{}") {
  return R"({"id":"board","name":"Board","requires":{"blocks":)" + std::to_string(blocks) + R"(,"modules":)" + modules +
         R"(},"ui":)" + ui + extra + "}";
}

class Preview : public orch::testing::StateFixture {
 protected:
  // The report of a definition given inline, or the error's id.
  Result<json::Value, std::string> run(PreviewArgs args, const PreviewServices& services = {}) {
    auto report = preview_app_definition(*state, args, services);
    if (!report) {
      // The id goes first and is followed by one space, which lets a test cut it off at the first
      // space. Without an id the text starts with that space, so the cut gives an empty string.
      std::string text = report.error().id.value_or("") + " " + report.error().message;
      for (const auto& d : report.error().details) text += " | " + d;
      return Err(text);
    }
    // The report arrives as JSON text. Parsing keeps the order of its members, and the exact
    // comparisons below rely on that.
    return *json::parse(*report);
  }
  // Only the definition is set. Tests add app_id, state, data, window or workspace afterwards, so
  // each one shows just what it varies.
  static PreviewArgs inline_args(const std::string& definition) {
    PreviewArgs a;
    a.definition = *json::parse(definition);
    return a;
  }
  static std::string values_of(const json::Value& report) { return json::to_string(*report.find("values")); }
};

TEST_F(Preview, ArgumentsAreCheckedInOrder) {
  registry_app("board", 1, app(text_block("\"hi\"")));
  // Reduces a run to "ok" or the bare error id, since this test is about which check answers and
  // not about the wording.
  auto id_of = [&](PreviewArgs a) {
    auto r = run(std::move(a));
    return r ? std::string("ok") : r.error().substr(0, r.error().find(' '));
  };
  PreviewArgs builtin;
  builtin.app_id = "weather";
  EXPECT_EQ(id_of(builtin), "APP_PREVIEW_BUILTIN_APP_UNSUPPORTED");
  // This breaks two rules at once, a built-in id and a definition next to an app_id. The built-in
  // answer is expected, which fixes the order of the two checks.
  PreviewArgs builtin_definition = inline_args(R"({"id":"calculator"})");
  builtin_definition.app_id = "board";
  EXPECT_EQ(id_of(builtin_definition), "APP_PREVIEW_BUILTIN_APP_UNSUPPORTED");
  // Exactly one of app_id and definition must be given: both together and neither of them get the
  // same id.
  PreviewArgs both = inline_args(app(text_block("1")));
  both.app_id = "board";
  EXPECT_EQ(id_of(both), "APP_PREVIEW_ARGUMENTS_INVALID");
  EXPECT_EQ(id_of(PreviewArgs{}), "APP_PREVIEW_ARGUMENTS_INVALID");
  PreviewArgs ghost;
  ghost.app_id = "ghost";
  EXPECT_EQ(id_of(ghost), "APP_PREVIEW_APP_NOT_FOUND");
  PreviewArgs stored;
  stored.app_id = "board";
  // The limit runs from 1 to 20000 inclusive, so the test takes the two numbers just outside and
  // then the two ends themselves.
  for (std::uint64_t n : {0u, 20001u}) {
    stored.max_chars = codec::Usize{n};
    EXPECT_EQ(id_of(stored), "APP_PREVIEW_MAX_CHARS_INVALID") << n;
  }
  for (std::uint64_t n : {1u, 20000u}) {
    stored.max_chars = codec::Usize{n};
    EXPECT_EQ(id_of(stored), "ok") << n;
  }
  EXPECT_EQ(id_of(inline_args(R"({"id":"x"})")).substr(0, 4), "APP_");  // the definition's own check
}

TEST_F(Preview, APlainDefinitionGivesTheFiveKeys) {
  // "a.b" is a single state key with a dot in it, not a path into an object. Each value is
  // reported as JSON text, so the number 3 shows as 3 while the string dotted keeps its quotes.
  // With nothing to warn about, there is no "warnings" member.
  auto r = run(inline_args(app(column({text_block(R"({"expr":"1 + 2"})"), text_block(R"({"state":"a.b"})")}),
                               R"(,"state":{"a.b":"dotted"})")));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(json::to_string(*r),
            R"({"sources":{},"source_meta":{},"values":[)"
            R"({"pointer":"/ui/children/0/value","block":"text","field":"value","truncated":false,"status":"ready","value":"3"},)"
            R"({"pointer":"/ui/children/1/value","block":"text","field":"value","truncated":false,"status":"ready","value":"\"dotted\""}],)"
            R"("notes":[],"badge":null})");
  // A given state wins over the definition's initial one; a missing key is null.
  PreviewArgs with_state = inline_args(app(text_block(R"({"state":"k"})"), R"(,"state":{"k":0})"));
  // The given map replaces the initial state as a whole and is not merged with it. It holds only
  // "other", so "k" reads as null and not as the definition's 0.
  with_state.state = std::map<std::string, json::Value>{{"other", json::Value(1)}};
  auto given = run(with_state);
  ASSERT_TRUE(given) << given.error();
  EXPECT_NE(values_of(*given).find(R"("value":"null")"), std::string::npos);
}

TEST_F(Preview, ExpressionFailuresAndBadges) {
  // The raw string needs the delimiter j because `$nothing()"` contains the two characters that
  // would end a plain one. A failing expression spoils only its own entry; the report as a whole
  // still succeeds.
  auto r = run(inline_args(app(text_block(R"j({"expr":"$nothing()"})j"), R"(,"badge":{"expr":"2.5"})", 39)));
  ASSERT_TRUE(r) << r.error();
  const std::string values = values_of(*r);
  // The searched text stops after "reason: ", which keeps the evaluator's own wording out of the
  // comparison.
  EXPECT_NE(values.find(R"("status":"failed","message":"화면에 표시할 값을 계산하지 못했습니다. 입력값을 확인하거나 에이전트에게 앱 정의의 식을 고쳐 달라고 요청하세요","id":"DATA_BINDING_EXPR_FAILED","retry":[],"details":["pointer: /ui/value","reason: )"),
            std::string::npos)
      << values;
  EXPECT_TRUE(r->find("badge")->is_null());
  EXPECT_EQ(json::to_string(*r->find("warnings")), R"j(["앱 정의의 badge 식 결과는 0 이상의 정수여야 합니다: Ok(2.5)"])j");
  // A result counts as whole by its value, not its spelling: 3.0 is accepted and written as 3. An
  // accepted badge leaves out the "warnings" member instead of writing an empty list.
  for (const char* badge : {"3.0", "3"}) {
    auto whole = run(inline_args(app(text_block("1"), std::string(R"(,"badge":{"expr":")") + badge + "\"}", 39)));
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(json::to_string(*whole->find("badge")), "3");
    EXPECT_EQ(whole->find("warnings"), nullptr);
  }
  // Three ways to miss the rule: a negative number, a string that looks like a number, and
  // 4294967296, which is 2^32 and so one more than 32 unsigned bits hold. Each gives a null badge
  // and one warning.
  for (const char* badge : {"-1", "'3'", "4294967296"}) {
    auto bad = run(inline_args(app(text_block("1"), std::string(R"(,"badge":{"expr":")") + badge + "\"}", 39)));
    ASSERT_TRUE(bad) << bad.error();
    EXPECT_TRUE(bad->find("badge")->is_null()) << badge;
    EXPECT_EQ(bad->find("warnings")->size(), 1u) << badge;
  }
}

// A fragment for the `extra` argument of app(), hence the leading comma. The path of "after" is an
// expression that reads $data.missing, which makes it depend on that source. "device" uses the
// profiler permission, which the server cannot serve by itself.
const std::string kSources =
    R"(,"permissions":[{"module":"http","id":"web","label":"W","base_url":"https://api.example.com","paths":["/x","/y"]},)"
    R"({"module":"profiler","id":"prof","label":"P"}],"sources":{)"
    R"("sample":{"kind":"request","permission":"web","path":"/x","format":"json"},)"
    R"("missing":{"kind":"request","permission":"web","path":"/y","format":"json"},)"
    R"("after":{"kind":"request","permission":"web","path":{"expr":"'/x?' & $data.missing"},"format":"json"},)"
    R"("live":{"kind":"request","permission":"web","path":"/x","query":{"q":"1"},"format":"json"},)"
    R"("device":{"kind":"request","permission":"prof","path":"/p","format":"json"}})";

TEST_F(Preview, SourcesFromSamplesRequestsAndDependencies) {
  // The three blocks read a source given as a sample, one whose dependency fails and one that is
  // fetched, so each of these outcomes also shows up in the values.
  PreviewArgs args = inline_args(app(column({text_block(R"({"expr":"$data.sample"})"), text_block(R"({"expr":"$data.after"})"),
                                             text_block(R"({"expr":"$data.live.n"})")}),
                                     kSources, 40, R"({"http":1,"profiler":1})"));
  args.data = std::map<std::string, json::Value>{{"sample", json::Value("ab")}};
  // Filled in call order. Only "missing" and "live" get this far, and "missing" comes first
  // although "live" sorts before it: "after" sorts ahead of both and needs "missing".
  std::vector<std::string> fetched;
  PreviewServices services;
  // A fixed clock makes updated_at in the source metadata predictable.
  services.now = [] { return std::string("2026-12-18T00:00:00Z"); };
  services.fetch = [&](std::string_view base, const std::vector<std::string>&, std::string_view path,
                       const std::map<std::string, std::string>& query, std::uint64_t limit) -> Result<https::PublicHttpResponse, std::string> {
    // Logs a request as one string. query.at("q") works because the only query declared in
    // kSources has that key.
    fetched.push_back(std::string(base) + std::string(path) + (query.empty() ? "" : "?q=" + query.at("q")));
    // 16u << 20 is 16777216 bytes, so a public reply may be at most 16 MiB.
    EXPECT_EQ(limit, 16u << 20);
    https::PublicHttpResponse reply;
    // /y is the path of "missing" alone, so the 404 strikes that source directly and "after" only
    // through it.
    reply.status = path == "/y" ? 404 : 200;
    reply.body = R"({"n":7})";
    return reply;
  };
  auto r = run(args, services);
  ASSERT_TRUE(r) << r.error();
  // Load order: a source after the ones it reads, then by id.
  EXPECT_EQ(fetched, (std::vector<std::string>{"https://api.example.com/y", "https://api.example.com/x?q=1"}));
  const json::Value& sources = *r->find("sources");
  // "after" was never requested, so it carries the message, id and details of "missing", and
  // has_value besides. Bytes count the JSON text: "ab" with its quotes is 4 and {"n":7} is 7.
  // "device" stays idle and is explained in the notes.
  EXPECT_EQ(json::to_string(sources),
            R"({"after":{"state":"failed","message":"원천 missing: 미리 보기에서 서버가 성공 응답을 보내지 않았습니다. 앱 정의의 원천 주소가 맞는지 확인하세요.","has_value":false,"id":"DATA_PREVIEW_PUBLIC_STATUS_FAILED","details":["HTTP 404; host=api.example.com"]},)"
            R"("device":{"state":"idle"},)"
            R"("live":{"state":"ready","bytes":7},)"
            R"("missing":{"state":"failed","message":"원천 missing: 미리 보기에서 서버가 성공 응답을 보내지 않았습니다. 앱 정의의 원천 주소가 맞는지 확인하세요.","id":"DATA_PREVIEW_PUBLIC_STATUS_FAILED","details":["HTTP 404; host=api.example.com"]},)"
            R"("sample":{"state":"ready","bytes":4}})");
  EXPECT_EQ(json::to_string(*r->find("notes")), R"(["기기에서만 받는 원천: device. data로 표본을 주면 계산합니다"])");
  const json::Value& meta = *r->find("source_meta");
  // Sixty characters end inside the next key, so the value of updated_time is not compared.
  EXPECT_EQ(json::to_string(*meta.find("sample")).substr(0, 60), R"({"state":"ready","updated_at":"2026-12-18T00:00:00Z","update)");
  const std::string values = values_of(*r);
  EXPECT_NE(values.find(R"("status":"ready","value":"\"ab\"")"), std::string::npos) << values;
  EXPECT_NE(values.find(R"("status":"ready","value":"7")"), std::string::npos) << values;
  // The failure belongs to "missing", but retry names "after", the source that the block's
  // expression reads.
  EXPECT_NE(values.find(R"("id":"DATA_PREVIEW_PUBLIC_STATUS_FAILED","retry":["after"],"details":["HTTP 404; host=api.example.com"])"),
            std::string::npos)
      << values;
}

TEST_F(Preview, RelayedSourcesHideSecretsInFailures) {
  // The connection has to be stored before the run, because the permission refers to it by name.
  // "nowhere" is deliberately never stored.
  connections::SetConnectionArgs crm;
  crm.name = "crm";
  crm.kind = connections::ConnectionKind::Relay;
  crm.base_url = "https://crm.example.net";
  crm.headers = std::map<std::string, std::string>{{"Authorization", "Bearer s3cret"}};
  ASSERT_TRUE(connections::upsert_connection(*state, crm));
  // The query value contains a space, so a server can echo it in three spellings: as it is, with a
  // plus sign, or with %20.
  PreviewArgs args = inline_args(app(text_block(R"({"expr":"$data.people"})"),
                                     R"(,"permissions":[{"module":"connection","id":"c","connection":"crm","access":"read","label":"C"},)"
                                     R"({"module":"connection","id":"gone","connection":"nowhere","access":"read","label":"G"}],)"
                                     R"("sources":{"people":{"kind":"request","permission":"c","path":"/people","query":{"who":"a b"},"format":"json"},)"
                                     R"("lost":{"kind":"request","permission":"gone","path":"/x","format":"json"}})",
                                     40, R"({"connection":1})"));
  PreviewServices services;
  RelayRequest seen;
  services.relay = [&](const std::string& account_id, const RelayRequest& request) -> Result<RelayReply, HttpFailure> {
    seen = request;
    // The text repeats the query value in its three spellings and then the header value, which the
    // last member lists as something to hide. 33 is the length of this text in bytes.
    return RelayReply{500, std::string("no a b, a+b, a%20b, Bearer s3cret"), std::nullopt, 33, {"Bearer s3cret"}};
  };
  auto r = run(args, services);
  ASSERT_TRUE(r) << r.error();
  // The source names no method and is sent as GET. Its format travels as `accept`, and the path is
  // passed without the query.
  EXPECT_EQ(seen.app_id + " " + seen.method + " " + seen.path + " " + seen.accept, "board GET /people json");
  const std::string people = json::to_string(*r->find("sources")->find("people"));
  // All four occurrences are masked, while bytes still gives the 33 of the unmasked reply.
  EXPECT_NE(people.find(R"("details":["HTTP 500; host=crm.example.net; 응답: no [가림], [가림], [가림], [가림]"],"bytes":33})"),
            std::string::npos)
      << people;
  // A connection that does not exist fails its own source and adds a note; the other source is
  // still loaded.
  EXPECT_NE(json::to_string(*r->find("sources")->find("lost")).find("DATA_PREVIEW_CONNECTION_NOT_FOUND"), std::string::npos);
  EXPECT_EQ(json::to_string(*r->find("notes")), R"(["서버에 없는 연결: nowhere"])");
  // A reply in json format with neither json nor text is a ready null.
  services.relay = [](const std::string&, const RelayRequest&) -> Result<RelayReply, HttpFailure> {
    return RelayReply{200, std::nullopt, std::nullopt, 0};
  };
  auto ok = run(args, services);
  EXPECT_EQ(json::to_string(*ok->find("sources")->find("people")), R"({"state":"ready","bytes":0})");
}

// The preview's arguments are read by their exact key names; any other key, including one that differs only
// in letter case, is read as if it were absent.
TEST(PreviewArguments, OnlyTheExactKeysNameFields) {
  // The keys stand in the order in which the writer emits them, since the last check compares this
  // text exactly.
  const std::string full =
      R"({"app_id":"a","definition":{"id":"d"},"state":{"k":1},"window_id":"w","workspace_id":"s",)"
      R"("data":{"src":[1]},"apps":[],"max_chars":9})";
  // `same_as` is a text that must read to the same arguments as `text`. Both are written out again
  // and compared as text, so a key that was wrongly accepted would show up.
  struct Case {
    const char* name;
    std::string text;
    std::string same_as;
  };
  const Case cases[] = {
      {"every field", full, full},
      {"an extra key", R"({"debug":true,"app_id":"a"})", R"({"app_id":"a"})"},
      {"keys in another case", R"({"App_id":"a","MAX_CHARS":3,"Data":{}})", "{}"},
      {"near names", R"({"app_id ":"a","appId":"a","window":"w"})", "{}"},
  };
  for (const Case& c : cases) {
    auto read = codec::from_text<PreviewArgs>(c.text);
    auto expected = codec::from_text<PreviewArgs>(c.same_as);
    ASSERT_TRUE(read.ok() && expected.ok()) << c.name;
    EXPECT_EQ(codec::to_text(*read), codec::to_text(*expected)) << c.name;
  }
  // The first row compares `full` with itself, so this line is what shows that its keys are really
  // read and written back.
  EXPECT_EQ(codec::to_text(*codec::from_text<PreviewArgs>(full)), full);
}

TEST_F(Preview, StorageValuesAndWindows) {
  // "prefs" has a fixed key and a default of {"d":1}. The key of "ws" contains {workspace_id}, so
  // its value can be found only once a workspace is known.
  const std::string storage =
      R"(,"storage":{"entries":[{"id":"prefs","key":"prefs","kind":"json","schema":{"type":"object","properties":{"d":{"type":"number"}}},"default":{"d":1},"label":"P","presentation":"hidden"},)"
      R"({"id":"ws","key":"ws/{workspace_id}","kind":"json","schema":{"type":"object","properties":{"n":{"type":"number"}}},"default":{},"label":"W","presentation":"hidden"}]})";
  const std::string storage_module = R"({"storage":1})";
  const std::string reads_ws = app(text_block(R"({"expr":"$storage.ws"})"), storage, 40, storage_module);
  const std::string reads_prefs = app(text_block(R"({"expr":"$storage.prefs.d"})"), storage, 40, storage_module);
  // Nothing is stored for "prefs", so the default supplies the 1, and no workspace is needed to
  // find it.
  auto plain = run(inline_args(reads_prefs));
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_NE(values_of(*plain).find(R"("value":"1")"), std::string::npos) << values_of(*plain);
  // With neither a workspace nor a window the key of "ws" cannot be filled in, and the run fails
  // as a whole.
  auto need = run(inline_args(reads_ws));
  EXPECT_EQ(need.error().substr(0, 30), "APP_PREVIEW_WORKSPACE_REQUIRED");
  test_support::add_workspace(*state, "w1");
  // A workspace of an account with no device: the layout writer stores none for such an account.
  other_account("other");
  sql_run("INSERT INTO workspaces VALUES('w9','other','{}','t')");
  // ws/w1 is the key that the pattern ws/{workspace_id} gives for w1.
  test_support::put_storage_value(*state, account, "board", "ws/w1", R"({"n":5})", "w1");
  PreviewArgs in_w1 = inline_args(reads_ws);
  in_w1.workspace_id = "w1";
  auto w1 = run(in_w1);
  ASSERT_TRUE(w1) << w1.error();
  EXPECT_NE(values_of(*w1).find(R"("value":"{\"n\":5}")"), std::string::npos) << values_of(*w1);
  // w9 exists but belongs to another account, and it is answered as not found. The space at the
  // end of the expected text makes the comparison cover the whole id.
  in_w1.workspace_id = "w9";
  EXPECT_EQ(run(in_w1).error().substr(0, 32), "APP_PREVIEW_WORKSPACE_NOT_FOUND ");
  // A window known only from a layout report places the preview in its workspace; its state is used.
  device("dev-a", "tok");
  // Raw: a report holding only what the preview reads, which no shell sends.
  sql_run("INSERT INTO device_layouts VALUES('dev-a',?1,'2026-12-01T00:00:00Z')",
          {std::string(R"({"desktops":[{"id":"d1","workspace_id":"w1"}],"windows":[{"id":"win","desktop_id":"d1","app_id":"board","state":{"k":"v"}}]})")});
  // No workspace is named here. The window leads to desktop d1 and from there to w1, so
  // $storage.ws.n reads 5, and "k" is "v" from the window instead of the definition's empty
  // string.
  PreviewArgs by_window = inline_args(app(column({text_block(R"({"expr":"$storage.ws.n"})"), text_block(R"({"state":"k"})")}),
                                          storage + R"(,"state":{"k":""})", 40, storage_module));
  by_window.window_id = "win";
  auto win = run(by_window);
  ASSERT_TRUE(win) << win.error();
  EXPECT_NE(values_of(*win).find(R"("value":"5")"), std::string::npos) << values_of(*win);
  EXPECT_NE(values_of(*win).find(R"("value":"\"v\"")"), std::string::npos) << values_of(*win);
  // The window lies in w1, so naming w9 beside it is a contradiction. That answer comes before the
  // one about w9 not being found.
  by_window.workspace_id = "w9";
  EXPECT_EQ(run(by_window).error().substr(0, 37), "APP_PREVIEW_WORKSPACE_WINDOW_MISMATCH");
  by_window.workspace_id.reset();
  by_window.window_id = "nowhere";
  EXPECT_EQ(run(by_window).error().substr(0, 27), "APP_PREVIEW_WINDOW_NOT_FOUN");
  // Without a storage section the window is not looked at, and without a state nothing is reported.
  PreviewArgs no_storage = inline_args(app(text_block("1")));
  // The same unknown window got a different id above, where the definition had a storage section.
  no_storage.window_id = "nowhere";
  EXPECT_EQ(run(no_storage).error().substr(0, 31), "APP_PREVIEW_WINDOW_NOT_REPORTED");
}

}  // namespace
}  // namespace qv::preview
