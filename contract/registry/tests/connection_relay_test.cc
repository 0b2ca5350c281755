// The relay route's records: the request as the device writes it, the reply and its rate-limit hint
// as the device reads them from a whole body (and from a parsed value, which must agree).
#include "contract/registry/connection_relay.h"

#include <gtest/gtest.h>

#include <string>

#include "contract/codec/codec.h"
#include "platform/json/reader.h"

namespace qv::registry {
namespace {

// Whole texts are compared, so member order and omission are checked along with the values. An
// unset query and body leave no trace, while method and accept are written even when they hold
// their defaults, GET and json.
TEST(ConnectionRelay, RequestAsWritten) {
  ConnectionRequest plain;
  plain.app_id = "a";
  plain.path = "/x";
  EXPECT_EQ(codec::to_text(plain), R"({"app_id":"a","method":"GET","path":"/x","accept":"json"})");
  ConnectionRequest full = plain;
  // Given with b first but expected with a first: the written order follows the keys, not the
  // order in which they were added.
  full.query = {{"b", "2"}, {"a", "1"}};
  full.body = json::Value();  // a body that is null is still a body
  full.method = def::HttpMethod::Delete;
  full.accept = ConnectionAccept::Bytes;
  EXPECT_EQ(codec::to_text(full),
            R"({"app_id":"a","method":"DELETE","path":"/x","query":{"a":"1","b":"2"},"body":null,"accept":"bytes"})");
  // Each row holds the text from the method onwards, and the loop puts the common start in front.
  // GET and DELETE are covered by the two requests above.
  const struct {
    def::HttpMethod method;
    ConnectionAccept accept;
    const char* want;
  } names[] = {
      {def::HttpMethod::Post, ConnectionAccept::Text, R"("method":"POST","path":"/x","accept":"text"})"},
      {def::HttpMethod::Put, ConnectionAccept::Json, R"("method":"PUT","path":"/x","accept":"json"})"},
      {def::HttpMethod::Patch, ConnectionAccept::Bytes, R"("method":"PATCH","path":"/x","accept":"bytes"})"},
  };
  for (const auto& n : names) {
    // A fresh copy of plain keeps query and body unset, which is why accept directly follows path
    // in the expected tails.
    ConnectionRequest r = plain;
    r.method = n.method;
    r.accept = n.accept;
    EXPECT_EQ(codec::to_text(r), std::string(R"({"app_id":"a",)") + n.want);
  }
}

// "text | value": the outcome from the body text, then from the parsed value.
std::string reply_outcome(std::string_view text) {
  // Flattens a reply to one line in which an optional member adds a word only when it is present,
  // so absence shows up as a missing word.
  auto describe = [](const ConnectionReply& r) {
    std::string out = "status " + std::to_string(r.status) + " " + r.mime;
    // There are two levels of absence here: no hint adds nothing, a hint without seconds adds "
    // limited", and a hint of 30 adds " wait 30".
    if (r.rate_limit) out += r.rate_limit->retry_after_secs ? " wait " + std::to_string(*r.rate_limit->retry_after_secs) : " limited";
    if (r.json) out += " json";
    if (r.text) out += " text " + *r.text;
    if (r.data_base64) out += " data";
    return out;
  };
  auto t = codec::from_text<ConnectionReply>(text);
  // Only the text route knows positions, so its message is cut at " at line " to be comparable
  // with the value route. A message without that suffix stays whole, because substr then receives
  // npos.
  std::string out = t ? describe(*t) : "error: " + t.error().message.substr(0, t.error().message.find(" at line "));
  auto v = json::parse(text);
  if (!v) return out + " | unparsed";
  auto p = codec::from_value<ConnectionReply>(*v);
  return out + " | " + (p ? describe(*p) : "error: " + p.error().message);
}

TEST(ConnectionRelay, ReplyAsRead) {
  // In the array form the members stand in the order status, json, mime, text, data_base64,
  // rate_limit. That explains "[200]" failing with length 2: json at index 1 may be absent, but
  // mime at index 2 may not. A null json reads as absent here, unlike the null body of a request.
  struct Case {
    const char* in;
    std::string want;  // one outcome when text and value agree
  } cases[] = {
      {R"({"status":200,"mime":"text/plain"})", "status 200 text/plain"},
      {R"({"mime":"a/b","json":null,"status":200})", "status 200 a/b"},
      {R"({"status":200,"mime":"a/b","json":{"k":1},"headers":{"x":"y"}})", "status 200 a/b json"},
      {R"({"status":65535,"mime":"m"})", "status 65535 m"},
      {R"({"status":65536,"mime":"m"})", "error: invalid value: integer `65536`, expected u16"},
      {R"({"status":-1,"mime":"m"})", "error: invalid value: integer `-1`, expected u16"},
      {R"({"status":200.0,"mime":"m"})", "error: invalid type: floating point `200.0`, expected u16"},
      {R"({"status":null,"mime":"m"})", "error: invalid type: null, expected u16"},
      {R"({"text":"x"})", "error: missing field `status`"},
      {R"({"status":200})", "error: missing field `mime`"},
      {R"({"status":429,"mime":"m","rate_limit":{}})", "status 429 m limited"},
      {R"({"status":429,"mime":"m","rate_limit":[]})", "status 429 m limited"},
      {R"({"status":429,"mime":"m","rate_limit":[30]})", "status 429 m wait 30"},
      {R"({"status":429,"mime":"m","rate_limit":{"retry_after_secs":null,"scope":"app"}})", "status 429 m limited"},
      {R"({"status":429,"mime":"m","rate_limit":null})", "status 429 m"},
      {R"({"status":429,"mime":"m","rate_limit":{"retry_after_secs":-5}})",
       "error: invalid value: integer `-5`, expected u64"},
      {R"({"status":429,"mime":"m","rate_limit":"30"})",
       "error: invalid type: string \"30\", expected struct RateLimitHint"},
      {R"({"status":429,"mime":"m","rate_limit":[30,1]})", "error: trailing characters | error: invalid length 2, expected fewer elements in array"},
      {"[200]", "error: invalid length 2, expected struct ConnectionReply with 6 elements"},
      {"[]", "error: invalid length 0, expected struct ConnectionReply with 6 elements"},
      {R"([200,null,"text/plain"])", "status 200 text/plain"},
      {R"([200,null,"m",null,"hi"])", "status 200 m text hi"},
      {R"([200,null,"m",null,null,"AA==",1])", "error: trailing characters | error: invalid length 7, expected fewer elements in array"},
      {R"("ok")", "error: invalid type: string \"ok\", expected struct ConnectionReply"},
  };
  for (const Case& c : cases) {
    // A single outcome is doubled, so "status 65535 m" becomes "status 65535 m | status 65535 m".
    // Rows that already contain " | " spell out both sides, as for an overlong array, which is
    // trailing characters in text but a wrong length in a value.
    const std::string want = c.want.find(" | ") == std::string::npos ? c.want + " | " + c.want : c.want;
    EXPECT_EQ(reply_outcome(c.in), want) << c.in;
  }
  // Positions are checked apart from the table because reply_outcome removes them. Column 33 is
  // the closing quote of the second `status`, so the repeat is reported before its value is read.
  EXPECT_EQ(codec::from_text<ConnectionReply>(R"({"status":200,"mime":"m","status":201})").error().text(),
            "duplicate field `status` at line 1 column 33");
  // The record ends at column 25 and the blank at 26 is passed over, so the error points at the
  // brace in column 27.
  EXPECT_EQ(codec::from_text<ConnectionReply>(R"({"status":200,"mime":"m"} {})").error().text(),
            "trailing characters at line 1 column 27");
}

}  // namespace
}  // namespace qv::registry
