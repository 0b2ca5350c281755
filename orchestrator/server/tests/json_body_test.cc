#include <gtest/gtest.h>

#include "contract/codec/core_error_codec.h"
#include "orchestrator/server/json_body.h"
#include "platform/http/server.h"
#include "platform/http/tests/http_client.h"

namespace qv::orch {
namespace {

using http::testing::fetch;

http::Task<http::Response> echo_record(http::Request& req) {
  auto record = co_await read_json_body<CoreError>(req);
  if (!record) co_return std::move(record).error();
  co_return write_json_reply(*record);
}

std::string nested(unsigned depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonRequestBodies, AreReadAsTheirRecordOrRefusedWithFixedTexts) {
  http::Runtime runtime(2);
  http::Router router;
  router.route("/record", "POST", echo_record);
  auto server = std::move(*http::Server::start(runtime, std::make_shared<http::Router>(std::move(router))));
  const std::string json = "Content-Type: application/json";
  const std::string parse = "Failed to parse the request body as JSON: ";
  const std::string shape = "Failed to deserialize the JSON body into the target type: ";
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
    SCOPED_TRACE(c.body.substr(0, 60));
    auto r = fetch("POST", server->url() + "/record", {c.content_type}, c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.reply);
    EXPECT_EQ(r.header("content-type").value_or(""), c.status == 200 ? "application/json" : "text/plain; charset=utf-8");
  }
  server->stop();
}

}  // namespace
}  // namespace qv::orch
