/*
 * Starts a real HTTP server in each test, posts bodies to routes that read them with
 * read_json_body, and checks the status and text that come back. The echo handlers either write
 * the parsed record back as JSON or return the rejection that the reader produced, so parsing,
 * field checks and record writing are exercised in one round trip. Both tests are table driven:
 * one table fixes complete replies for CoreError, the other posts pairs of bodies that must read
 * as the same record. Routes have to be registered before the router is moved into the server.
 */
#include <gtest/gtest.h>

#include "contract/codec/core_error_codec.h"
#include "orchestrator/apps/registry_http.h"
#include "orchestrator/connections/connection_records.h"
#include "orchestrator/http/json_body.h"
#include "orchestrator/devices/pairing.h"
#include "orchestrator/workers/worker_records.h"
#include "platform/http/server.h"
#include "platform/http/tests/http_client.h"

namespace qv::orch {
namespace {

using http::testing::fetch;

http::Task<http::Response> echo_record(http::Request& req) {
  // The reader yields either a CoreError or a finished Response, so the failure branch can return
  // its error unchanged and the test sees exactly the status and text a real route would send.
  auto record = co_await read_json_body<CoreError>(req);
  if (!record) co_return std::move(record).error();
  co_return write_json_reply(*record);
}

// Gives depth opening brackets followed by as many closing ones, so nested(2) is [[]]. It builds a
// value whose nesting depth is known exactly.
std::string nested(unsigned depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonRequestBodies, AreReadAsTheirRecordOrRefusedWithFixedTexts) {
  // Declared before the server so that it is destroyed after it, as locals are destroyed in
  // reverse order.
  http::Runtime runtime(2);
  http::Router router;
  router.route("/record", "POST", echo_record);
  // The router is moved into shared ownership here, so a route added to the local variable
  // afterwards would not reach the server. The result of start is dereferenced at once: the test
  // takes a successful start as given.
  auto server = std::move(*http::Server::start(runtime, std::make_shared<http::Router>(std::move(router))));
  const std::string json = "Content-Type: application/json";
  // Prefix of the 400 replies, where the text itself is not acceptable JSON. It covers an empty
  // body, a cut-off object, trailing characters and too deep nesting.
  const std::string parse = "Failed to parse the request body as JSON: ";
  // Prefix of the 422 replies, where the JSON can be read but does not fit the record, such as a
  // missing field or a number in place of a string.
  const std::string shape = "Failed to deserialize the JSON body into the target type: ";
  // The two nested cases pin the depth limit. The object counts as one level, so 126 arrays inside
  // it make 127 levels and pass, while 127 arrays make 128 and fail. The text before the first
  // bracket is 35 characters long, so the 127th bracket stands at column 35 + 127 = 162, the
  // column in the expected message. The accepted case also shows that CoreError ignores the
  // unknown field x, and its reply gains an empty details list that the body did not hold.
  struct Case {
    std::string content_type, body;
    long status;
    std::string reply;
  } cases[] = {
      {json, R"({"code":"server","message":"m"})", 200, R"({"code":"server","message":"m","details":[]})"},
      {"Content-Type: application/json; charset=utf-8", "{\"code\":\"server\",\"message\":\"m\"}\n \r\t", 200,
       R"({"code":"server","message":"m","details":[]})"},
      {json, R"({"code":"server","message":"m","x":)" + nested(126) + "}", 200,
       R"({"code":"server","message":"m","details":[]})"},
      {json, R"({"code":"server","message":"m","x":)" + nested(127) + "}", 400,
       parse + "recursion limit exceeded at line 1 column 162"},
      {json, R"({"code":"server","message":"m"} x)", 400, parse + "trailing characters at line 1 column 33"},
      {json, "", 400, parse + "EOF while parsing a value at line 1 column 0"},
      {json, R"({"code":"server")", 400, parse + "EOF while parsing an object at line 1 column 16"},
      {json, R"({"code":"server"})", 422, shape + "missing field `message` at line 1 column 17"},
      {json, R"({"code":"server","message":5})", 422,
       shape + "message: invalid type: integer `5`, expected a string at line 1 column 28"},
      {"Content-Type: text/plain", R"({"code":"server","message":"m"})", 415,
       "Expected request with `Content-Type: application/json`"},
  };
  for (const auto& c : cases) {
    // Names the failing case in the test output; cutting at 60 characters keeps the deeply nested
    // bodies readable.
    SCOPED_TRACE(c.body.substr(0, 60));
    auto r = fetch("POST", server->url() + "/record", {c.content_type}, c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.reply);
    // Rejections are plain text, not JSON. A missing header becomes an empty string, which matches
    // neither expected value and fails the check.
    EXPECT_EQ(r.header("content-type").value_or(""), c.status == 200 ? "application/json" : "text/plain; charset=utf-8");
  }
  server->stop();
}

// Answers with the record read from the body written back as JSON, or with the body's rejection itself.
template <class T>
http::Task<http::Response> echo_as(http::Request& req) {
  auto record = co_await read_json_body<T>(req);
  if (!record) co_return std::move(record).error();
  co_return write_json_reply(*record);
}

// The bodies of the worker invocation, the device upload, the two pairing routes and the relay: object and
// array forms give the same record, only null means no arguments or body, and every fault is the rejection
// itself (the relay route answers its own error instead).
TEST(JsonRequestBodies, DeviceAndPairingRecordsInBothForms) {
  http::Runtime runtime(2);
  http::Router router;
  router.route("/worker", "POST", echo_as<workers::WorkerInvokeRequest>);
  router.route("/upload", "POST", echo_as<apps::DeviceUploadRequest>);
  router.route("/start", "POST", echo_as<PairStartRequest>);
  router.route("/poll", "POST", echo_as<PairPollRequest>);
  router.route("/relay", "POST", echo_as<connections::ConnectionRequest>);
  auto server = std::move(*http::Server::start(runtime, std::make_shared<http::Router>(std::move(router))));
  const std::string parse = "Failed to parse the request body as JSON: ";
  const std::string shape = "Failed to deserialize the JSON body into the target type: ";
  // Columns count characters up to the point where reading stopped. In ["go","w",1,2] the record
  // is full after three elements, so the fourth, at column 13, is a parse error with status 400
  // and not a shape error. A short array names the first position that may not be left out:
  // ["a","GET","/p"] reports length 5 and not 3, because query and body at positions 3 and 4 have
  // defaults and accept at position 5 has none.
  struct Case {
    const char* route;
    std::string body;
    long status;
    std::string reply;  // for 200: a body whose reply must be the same, or the reply itself
  } cases[] = {
      {"/worker", R"(["go"])", 200, R"({"action":"go"})"},
      {"/worker", R"({"action":"go","args":null})", 200, R"({"action":"go"})"},
      {"/worker", R"(["go",null])", 200, R"({"action":"go"})"},
      {"/worker", R"(["go","w",{"b":1,"a":2}])", 200, R"({"action":"go","workspace_id":"w","args":{"b":1,"a":2}})"},
      {"/worker", R"({"action":"go","args":0})", 200, R"(["go",null,0])"},
      {"/worker", R"({"action":"go","args":""})", 200, R"(["go",null,""])"},
      {"/worker", R"({"action":"go","args":false})", 200, R"(["go",null,false])"},
      {"/worker", R"({"action":"go","args":[]})", 200, R"(["go",null,[]])"},
      {"/worker", R"({"workspace_id":"w"})", 422, shape + "missing field `action` at line 1 column 20"},
      {"/worker", R"([])", 422, shape + "invalid length 0, expected struct WorkerInvokeRequest with 3 elements at line 1 column 2"},
      {"/worker", R"({"action":"go","x":1})", 422,
       shape + "x: unknown field `x`, expected one of `action`, `workspace_id`, `args` at line 1 column 18"},
      {"/worker", R"({"action":"a","action":"b"})", 422, shape + "duplicate field `action` at line 1 column 22"},
      {"/worker", R"({"action":"a","workspace_id":null,"workspace_id":null})", 422,
       shape + "duplicate field `workspace_id` at line 1 column 48"},
      {"/worker", R"({"action":null})", 422, shape + "action: invalid type: null, expected a string at line 1 column 14"},
      {"/worker", R"(["go","w",1,2])", 400, parse + "trailing characters at line 1 column 13"},
      {"/worker", R"("go")", 422, shape + R"(invalid type: string "go", expected struct WorkerInvokeRequest at line 1 column 4)"},
      {"/upload", R"({"definition_json":{}})", 422,
       shape + "definition_json: invalid type: map, expected a string at line 1 column 19"},
      {"/upload", "[\"{\\\"id\\\":\\\"x\\\"}\"]", 200, "{\"definition_json\":\"{\\\"id\\\":\\\"x\\\"}\"}"},
      {"/upload", R"([])", 422, shape + "invalid length 0, expected struct DeviceUploadRequest with 1 element at line 1 column 2"},
      {"/start", R"({"device_name":null})", 422,
       shape + "device_name: invalid type: null, expected a string at line 1 column 19"},
      {"/start", R"(["a","b"])", 400, parse + "trailing characters at line 1 column 6"},
      {"/start", R"([])", 422, shape + "invalid length 0, expected struct PairStartRequest with 1 element at line 1 column 2"},
      {"/poll", R"({})", 422, shape + "missing field `device_code` at line 1 column 2"},
      {"/poll", R"({"device_code":"c","x":1})", 422,
       shape + "x: unknown field `x`, expected `device_code` at line 1 column 22"},
      {"/poll", R"(["c"])", 200, R"({"device_code":"c"})"},
      {"/relay", R"({"app_id":"a","method":"GET","path":"/p","accept":"json","body":null})", 200,
       R"(["a","GET","/p",{},null,"json"])"},
      {"/relay", R"({"app_id":"a","method":{"GET":null},"path":"/p","accept":"bytes"})", 200,
       R"({"app_id":"a","method":"GET","path":"/p","accept":"bytes"})"},
      {"/relay", R"({"app_id":"a","method":"GET","path":"/p","query":{"b":"1","a":"2"},"accept":"text"})", 200,
       R"({"app_id":"a","method":"GET","path":"/p","query":{"a":"2","b":"1"},"accept":"text"})"},
      {"/relay", R"(["a","POST","/p",{},{"y":1,"x":2},"json"])", 200,
       R"({"app_id":"a","method":"POST","path":"/p","body":{"y":1,"x":2},"accept":"json"})"},
      {"/relay", R"({"app_id":"a","method":"get","path":"/p","accept":"json"})", 422,
       shape + "method: unknown variant `get`, expected one of `GET`, `POST`, `PUT`, `PATCH`, `DELETE` at line 1 column 28"},
      {"/relay", R"({"app_id":"a","method":"GET","path":"/p","accept":"xml"})", 422,
       shape + "accept: unknown variant `xml`, expected one of `json`, `text`, `bytes` at line 1 column 55"},
      {"/relay", R"(["a","GET","/p"])", 422,
       shape + "invalid length 5, expected struct ConnectionRequest with 6 elements at line 1 column 16"},
      {"/relay", R"(["a","GET","/p",null,null,"json"])", 422,
       shape + "[3]: invalid type: null, expected a map at line 1 column 20"},
      {"/relay", R"({"app_id":"a","method":"GET","path":"/p","accept":"json","query":{},"query":{}})", 422,
       shape + "duplicate field `query` at line 1 column 75"},
  };
  // A rejection is compared with its literal text, while an accepted body goes through a second
  // request.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.route) + " " + c.body);
    auto r = fetch("POST", server->url() + c.route, {"Content-Type: application/json"}, c.body);
    EXPECT_EQ(r.status, c.status);
    if (c.status != 200) {
      EXPECT_EQ(r.body, c.reply);
      continue;
    }
    // Posting the expected body to the same route and comparing the two replies tests that both
    // forms read as equal records, without fixing how the writer orders or omits fields. The
    // status check on the second reply is needed, as two rejections could otherwise look alike.
    auto same = fetch("POST", server->url() + c.route, {"Content-Type: application/json"}, c.reply);
    EXPECT_EQ(same.status, 200);
    EXPECT_EQ(r.body, same.body);
  }
  server->stop();
}

}  // namespace
}  // namespace qv::orch
