// What a registry call's failure becomes, from the server's answer, and its one-line diagnostic form.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/registry/registry_error_form.h"
#include "platform/json/value.h"

namespace qv::core {
namespace {

// Gives one canned answer, or a transport failure when there is none.
class OneAnswer : public RegistryClient {
 public:
  explicit OneAnswer(std::optional<HttpReply> reply) : reply_(std::move(reply)) {}
  // The request is ignored, so the outcome depends on the canned reply alone. The reply is copied
  // out and stays available for a further call.
  Result<HttpReply, std::string> exchange(const HttpExchange&) override {
    if (!reply_) return Err(std::string("connection refused"));
    return *reply_;
  }

 private:
  std::optional<HttpReply> reply_;
};

std::optional<HttpReply> answer(std::uint16_t status, std::string body = "") {
  HttpReply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// A call with a body (the share of a window) and one without (its removal).
std::string with_body(std::string_view server, std::optional<HttpReply> reply) {
  // The client lives for this one call. Success gives "ok", which equals none of the expected
  // error forms, so a call that wrongly succeeds fails its row.
  OneAnswer c(std::move(reply));
  auto r = c.put_share(server, "t", "w1", json::Value::object({{"to", json::Value("x")}}));
  return r ? "ok" : registry_error_form(r.error());
}
std::string without_body(std::string_view server, std::optional<HttpReply> reply) {
  OneAnswer c(std::move(reply));
  // A delete passes no payload, which is why the 413 row that uses this helper expects `0B` and
  // `request_bytes: 0`.
  auto r = c.delete_share(server, "t", "w1");
  return r ? "ok" : registry_error_form(r.error());
}

TEST(RegistryErrorForm, AnswersAndTheirForms) {
  // In this raw string `\n` and `\"` are JSON escapes: parsing turns them into a line feed and a
  // quote, and the form escapes them again. The expected text is a raw string too, so the same two
  // characters show up on both sides.
  const char* error_body = R"({"id":"SRV_X","code":"not_found","message":"없음\n","details":["a \"q\""]})";
  struct Case {
    const char* name;
    std::string (*call)(std::string_view, std::optional<HttpReply>);
    const char* server;
    std::optional<HttpReply> reply;
    std::string want;
  } cases[] = {
      {"success", with_body, "http://h:1", answer(204), "ok"},
      {"401", with_body, "http://h:1", answer(401, error_body), "Unauthorized"},
      {"404 has no detail of its own", with_body, "http://h:1", answer(404, error_body), "NotFound"},
      {"400 with an error body without details", with_body, "http://h:1",
       answer(400, R"({"code":"invalid_request","message":"m"})"),
       R"(Validation(CoreError { id: None, code: InvalidRequest, message: "m", details: ["HTTP 400; host=h"] }))"},
      {"400 with an error body, quotes and a line feed escaped", with_body, "http://h:1", answer(400, error_body),
       R"(Validation(CoreError { id: Some("SRV_X"), code: NotFound, message: "없음\n", details: ["a \"q\"", "HTTP 400; host=h"] }))"},
      {"400 with an empty body", with_body, "http://h:1", answer(400),
       R"(Failure { stage: Read, detail: "서버 검사 오류를 읽을 수 없습니다; HTTP 400; host=h", http: None })"},
      {"413 with an error body", with_body, "http://h:1", answer(413, R"({"code":"invalid_request","message":"큼"})"),
       R"(Validation(CoreError { id: None, code: InvalidRequest, message: "큼", details: ["HTTP 413; host=h"] }))"},
      {"413 without an error body, no request body", without_body, "http://h:1", answer(413, "too large"),
       R"(Failure { stage: Status, detail: "요청 0B가 서버 한도를 넘었습니다(HTTP 413); host=h", )"
       R"(http: Some(HttpFailure { status: 413, request_bytes: 0, host: "h" }) })"},
      {"500", with_body, "http://h:1", answer(500, error_body),
       R"(Failure { stage: Status, detail: "HTTP 500; host=h", http: None })"},
      {"not sent", with_body, "http://h:1", std::nullopt,
       R"(Failure { stage: Send, detail: "요청 전송 실패: connection refused; host=h", http: None })"},
      {"an address without a host", with_body, "file:///x", answer(503),
       R"(Failure { stage: Status, detail: "HTTP 503; host=알 수 없는 서버", http: None })"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call(c.server, c.reply), c.want) << c.name;
}

// Texts in the form stand between quotes: quotes, backslashes and control characters escaped, every
// other character (Hangul, other scripts, symbols) unchanged.
TEST(RegistryErrorForm, QuotedTexts) {
  struct Case {
    // A std::string because one row contains a NUL. That row passes the explicit length 7 (three
    // letters, the NUL, three letters); without it the text would end at `nul`.
    std::string detail;
    std::string quoted;
  } cases[] = {
      {"서버 \"a\" \\ b", R"("서버 \"a\" \\ b")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {std::string("nul\0end", 7), R"("nul\0end")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {"next line \xc2\x85 and \xc2\x9f", R"("next line \u{85} and \u{9f}")"},
      {"no-break space \xc2\xa0, é, 日本, 🙂", "\"no-break space \xc2\xa0, é, 日本, 🙂\""},
      {"", R"("")"},
  };
  for (const Case& c : cases) {
    RegistryError e;
    e.variant = RegistryError::Variant::Failure;
    e.kind = FailureKind::Read;
    // The error is filled in by hand with no client involved. `http` stays unset, hence the `http:
    // None` in the expected form.
    e.message = c.detail;
    EXPECT_EQ(registry_error_form(e), "Failure { stage: Read, detail: " + c.quoted + ", http: None }") << c.quoted;
  }
}

TEST(RegistryErrorForm, TheTokenIsHiddenInLogLines) {
  OneAnswer c(std::nullopt);
  auto r = c.put_share("http://h:1", "sekrit", "w1", json::Value::object());
  ASSERT_FALSE(r);
  // The token is appended twice so that the test covers replacing every occurrence, not just the
  // first.
  r.error().message += " (sekrit, sekrit)";
  EXPECT_EQ(registry_error_form(r.error(), "sekrit"),
            R"x(Failure { stage: Send, detail: "요청 전송 실패: connection refused; host=h ([가림], [가림])", http: None })x");
  // An empty token hides nothing: the form must equal the one made without a token.
  EXPECT_EQ(registry_error_form(r.error(), ""), registry_error_form(r.error()));

  // The caller's detail text hides the token too, also a token that occurs in the marker itself.
  struct Case {
    std::string message;
    std::string token;
    // In the row `]]` with token `]`, each bracket becomes one marker. The marker itself ends in
    // `]`, so scanning replaced text again would give a longer result; the expected value pins a
    // single pass.
    std::string want;
  } cases[] = {
      {"a sekrit b sekrit", "sekrit", "a [가림] b [가림]"},
      {"x 림] y", "림]", "x [가림] y"},
      {"]]", "]", "[가림][가림]"},
      {"nothing here", "sekrit", "nothing here"},
  };
  for (const Case& c : cases) {
    // Variant and kind keep their defaults here, and the expected form below relies on these being
    // Failure and Send.
    RegistryError e;
    e.message = c.message;
    // The text is the message alone, while the form wraps it in the failure's fields; both must
    // hide the token in the same way.
    EXPECT_EQ(registry_error_text(e, c.token), c.want) << c.message;
    EXPECT_EQ(registry_error_form(e, c.token),
              "Failure { stage: Send, detail: \"" + c.want + "\", http: None }") << c.message;
  }
}

}  // namespace
}  // namespace qv::core
