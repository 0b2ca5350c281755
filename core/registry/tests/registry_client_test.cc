// The registry client: routes, segments and query parameters, the reply handlings of each operation
// family, failures with their texts, one real exchange over loopback HTTP, and the shell preferences
// built on it.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>


#include "core/state/testing/link_statuses.h"
#include "contract/core_request/core_request.h"
#include "core/entry/dispatch.h"
#include "core/registry/registry_client.h"
#include "core/registry/registry_error_form.h"
#include "platform/http/router.h"
#include "platform/http/server.h"
#include "platform/http/sse.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testing/canned_peer.h"
#include "platform/testing/eventually.h"
#include "platform/testing/reference_digest.h"
#include "platform/testing/resource_faults.h"
#include "platform/testing/resource_limits.h"

namespace qv::core {
namespace {

// Answers from a queue of canned replies and records what was sent.
class FakeClient : public RegistryClient {
 public:
  // Records the request before it looks at the queue, so a call that finds no reply is still in
  // `sent`. An empty queue gives an error text in place of a reply, as when nothing listens at the
  // address; tests use that for send failures.
  Result<HttpReply, std::string> exchange(const HttpExchange& r) override {
    std::lock_guard lock(mu);
    sent.push_back(r);
    if (replies.empty()) return Err(std::string("connection refused"));
    auto out = replies.front();
    replies.pop_front();
    return out;
  }
  // Queues one reply, used up by exactly one exchange, in the order of queuing. It doesn't take
  // `mu`, so it must not run while another thread is inside an exchange.
  void reply(std::uint16_t status, std::string body = "") {
    HttpReply r;
    r.status = status;
    r.body = std::move(body);
    replies.push_back(r);
  }
  // Compares names exactly, so callers pass them in lower case as the client sends them. A header
  // that was not sent and one sent empty both read as ""; an index past the recorded requests
  // throws.
  std::string header(std::size_t i, std::string_view name) const {
    for (const auto& [k, v] : sent.at(i).headers)
      if (k == name) return v;
    return "";
  }
  std::mutex mu;
  std::vector<HttpExchange> sent;
  std::deque<HttpReply> replies;
};

// A whole server error record with one detail of its own. The single "a" lets the tests see
// whether the client keeps the server's details and where it adds its status line.
const char* kErrorBody = R"({"id":"SRV_X","code":"invalid_request","message":"bad","details":["a"]})";

// One client serves all the calls here and `sent` grows by one with each, so the indexes 0 to 6
// depend on the order of the calls. Each call needs its reply queued just before it.
TEST(RegistryClient, RoutesAndSegments) {
  FakeClient c;
  c.reply(200, R"({"revision":1,"asked_message_app_ids":[]})");
  ASSERT_TRUE(c.post_preferences("http://h:1//", "tok", "default", json::Value::object()));
  // Both trailing slashes of the server address are gone. put_layout below builds its address by
  // plain appending instead, which is why one slash there ends up as "//api".
  EXPECT_EQ(c.sent[0].url, "http://h:1/api/device/preferences/default");
  EXPECT_EQ(c.header(0, "authorization"), "Bearer tok");
  EXPECT_EQ(c.sent[0].method, "POST");

  c.reply(200, "{}");
  ASSERT_TRUE(c.get_app_value("http://h:1/", "t", "app", "notes/2024/a b", std::nullopt));
  // The key is split at "/" and each piece encoded by itself, so the slashes stay separators while
  // the blank in "a b" becomes "%20".
  EXPECT_EQ(c.sent[1].url, "http://h:1/api/device/app-values/app/notes/2024/a%20b");

  c.reply(200, "{}");
  ASSERT_TRUE(c.list_app_values_by_prefix("http://h:1", "t", "app", "", std::string("w 1")));
  // An empty prefix is still sent as "prefix=", not left out. In a query the blank of "w 1"
  // becomes "+", unlike the "%20" of a path.
  EXPECT_EQ(c.sent[2].url, "http://h:1/api/device/app-values/app?prefix=&workspace_id=w+1");

  c.reply(200, "raw");
  AppCommentRequest comment;
  comment.app_id = "app";
  // A comment id is one segment, so its slash is encoded as "%2F", where the slash of an app value
  // key would stay a separator.
  comment.comment_id = "a/b";
  comment.action = "replies";
  comment.cursor = "c 1&x+y";  // form-encoded: a space as "+"
  auto body = c.app_comment_request("http://h:1", "t", comment);
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, "raw");
  EXPECT_EQ(c.sent[3].url, "http://h:1/api/device/app-comments/app/a%2Fb/replies?cursor=c+1%26x%2By");

  c.reply(200, R"({"device_code":"d","user_code":"123456","expires_at":"2026-01-01T00:00:00Z","interval_secs":3})");
  ASSERT_TRUE(c.pair_start("http://h:1", registry::PairStartRequest{"PC"}));
  EXPECT_EQ(*c.sent[4].body, R"({"device_name":"PC"})");
  EXPECT_EQ(c.header(4, "authorization"), "");  // pairing sends no token

  c.reply(204);
  ASSERT_TRUE(c.put_layout("http://h:1/", "t", json::Value::object()));
  EXPECT_EQ(c.sent[5].url, "http://h:1//api/device/layout");  // appended unchanged

  c.reply(200, "{}");
  ASSERT_TRUE(c.post_layout_changes("http://h:1", "t", layout::LayoutChanges{}));
  EXPECT_EQ(c.header(6, "x-quorvellanta-registry"), "17");

  // This route is built on a parsed server address, so text that is no URL fails before the
  // exchange. The count of 7 below covers the seven calls above it and nothing more.
  auto bad = c.get_app_value("not a url", "t", "app", "k", std::nullopt);
  EXPECT_EQ(bad.error().message, "앱 저장소 서버 주소가 올바르지 않습니다");
  EXPECT_EQ(c.sent.size(), 7u);  // nothing sent
}

// Names that come from definitions, the server or the page travel as single path segments, so none
// of them can reach another route: "/", "?", "#", "%" and blanks are encoded wherever they appear.
TEST(RegistryClient, NamesTravelAsEncodedSegments) {
  using Call = std::function<void(FakeClient&)>;
  // The slash shows that query values are encoded as well: "w/1" has to arrive as "w%2F1".
  const std::optional<std::string> ws = std::string("w/1");
  const std::optional<std::string> none;
  // A percent sign already in a name is encoded again: the key piece "%41" travels as "%2541", so
  // the server decodes it to the same three characters and not to "A". A piece that is only dots
  // has its dots encoded (".." gives "%2E%2E"), while "../admin" as one segment keeps them, since
  // its encoded slash already makes it an ordinary name.
  struct Case {
    const char* what;
    Call call;
    const char* url;
  } cases[] = {
      {"app value key pieces", [&](FakeClient& c) { (void)c.get_app_value("http://h:1", "t", "a?b", "x/y#z/%41", none); },
       "http://h:1/api/device/app-values/a%3Fb/x/y%23z/%2541"},
      {"app value key with an empty piece", [&](FakeClient& c) { (void)c.get_app_value("http://h:1", "t", "a", "x//y", none); },
       "http://h:1/api/device/app-values/a/x//y"},
      {"app value listing", [&](FakeClient& c) { (void)c.list_app_values("http://h:1", "t", "a/b"); },
       "http://h:1/api/device/app-values/a%2Fb"},
      {"app value move", [&](FakeClient& c) { (void)c.move_app_value("http://h:1", "t", "a b", json::Value::object(), ws); },
       "http://h:1/api/device/app-values/a%20b?workspace_id=w%2F1"},
      {"storage item", [&](FakeClient& c) { (void)c.storage_request("http://h:1", "t", "GET", "a?", "items/e#1", ws, none, std::nullopt); },
       "http://h:1/api/device/app-storage/a%3F/items/e%231?workspace_id=w%2F1"},
      {"storage document", [&](FakeClient& c) {
         (void)c.storage_request("http://h:1", "t", "PUT", "a", "collections/e 1/document", none, std::string("d/1?x"),
                                 json::Value::object());
       },
       "http://h:1/api/device/app-storage/a/collections/e%201/document?doc=d%2F1%3Fx"},
      {"worker", [&](FakeClient& c) { (void)c.invoke_worker("http://h:1", "t", "../admin", json::Value::object()); },
       "http://h:1/api/device/apps/..%2Fadmin/worker"},
      {"a step up as a key piece", [&](FakeClient& c) { (void)c.get_app_value("http://h:1", "t", "a", "../../x/.", none); },
       "http://h:1/api/device/app-values/a/%2E%2E/%2E%2E/x/%2E"},
      {"connection", [&](FakeClient& c) { (void)c.connection_request("http://h:1", "t", "c/d", json::Value::object()); },
       "http://h:1/api/device/connections/c%2Fd/request"},
      {"share", [&](FakeClient& c) { (void)c.put_share("http://h:1", "t", "w?1", json::Value::object()); },
       "http://h:1/api/device/shares/w%3F1"},
      {"asset", [&](FakeClient& c) { (void)c.download_asset("http://h:1", "t", "x/y", 2); },
       "http://h:1/api/device/assets/x%2Fy/2"},
      {"store update answer", [&](FakeClient& c) {
         (void)c.send_store_update_response("http://h:1", "t", json::Value::object({{"request_id", json::Value("../r?1")}}));
       },
       "http://h:1/api/device/store-updates/..%2Fr%3F1"},
      {"window control answer", [&](FakeClient& c) {
         (void)c.send_window_control_response("http://h:1", "t", json::Value::object({{"request_id", json::Value("..")}}));
       },
       "http://h:1/api/device/window-control/%2E%2E"},
  };
  for (const auto& k : cases) {
    // A new client for each case, so sent[0] is that case's request. The results are thrown away
    // because "{}" does not have to read as each operation's record; only the address counts here.
    FakeClient c;
    c.reply(200, "{}");
    k.call(c);
    ASSERT_EQ(c.sent.size(), 1u) << k.what;
    EXPECT_EQ(c.sent[0].url, k.url) << k.what;
  }
}

// A worker and a relayed connection request may take longer than the other exchanges.
TEST(RegistryClient, ExchangeTimeOuts) {
  using Call = std::function<void(FakeClient&)>;
  // The wait is read from the recorded request, so the test itself waits for nothing. The upload
  // case is upload_app, which keeps the ordinary 15 s; the 120 s belong to upload_asset.
  struct Case {
    const char* what;
    Call call;
    std::chrono::seconds timeout;
  } cases[] = {
      {"worker", [](FakeClient& c) { (void)c.invoke_worker("http://h:1", "t", "a", json::Value::object()); },
       std::chrono::seconds(65)},
      {"connection", [](FakeClient& c) { (void)c.connection_request("http://h:1", "t", "n", json::Value::object()); },
       std::chrono::seconds(60)},
      {"app value", [](FakeClient& c) { (void)c.get_app_value("http://h:1", "t", "a", "k", std::nullopt); },
       std::chrono::seconds(15)},
      {"upload", [](FakeClient& c) { (void)c.upload_app("http://h:1", "t", registry::DeviceUploadRequest{"{}"}); },
       std::chrono::seconds(15)},
  };
  for (const Case& k : cases) {
    FakeClient c;
    c.reply(200, "{}");
    k.call(c);
    ASSERT_EQ(c.sent.size(), 1u) << k.what;
    EXPECT_EQ(c.sent[0].timeout, k.timeout) << k.what;
  }
}

// A token that is no valid header value (a line break would start a header of its own) stops the
// request before anything is sent.
TEST(RegistryClient, TokensThatAreNoHeaderValuesAreNotSent) {
  // A tab is allowed inside a header value; CR, LF, NUL and DEL are not. The token with a NUL is
  // built with its length of 3, since a plain literal would end at the NUL and test only "a".
  struct Case {
    std::string token;
    bool sent;
  } cases[] = {
      {"plain-token.1", true},
      {"with\ttab", true},
      {"a\r\nX-Other: 1", false},
      {"a\nb", false},
      {std::string("a\0b", 3), false},
      {"del\x7f", false},
  };
  for (const Case& c : cases) {
    FakeClient f;
    // Queued for the refused tokens too: if the client did send one, the call would succeed and
    // the checks below would fail, instead of meeting an empty queue.
    f.reply(204);
    auto r = f.put_layout("http://127.0.0.1:9", c.token, json::Value::object());
    EXPECT_EQ(f.sent.size(), c.sent ? 1u : 0u) << c.token;
    if (c.sent) continue;
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, FailureKind::Request);
    // The text names the header and the host but does not repeat the token's value.
    EXPECT_EQ(r.error().message, "요청 전송 실패: invalid header value of authorization; host=127.0.0.1");
  }
}

// Each block queues one reply and makes one call, and the queue is empty again before the next
// block. The blocks show how the same status reads differently by operation family: as absence, as
// the server's error record or as a plain failure.
TEST(RegistryClient, ReplyHandlings) {
  using V = RegistryError::Variant;
  FakeClient c;
  const std::string s = "http://127.0.0.1:9";
  // Takes the reply at the front of the queue, so a reply must be queued before each use.
  auto storage = [&] { return c.storage_request(s, "t", "GET", "app", "items", std::nullopt, std::nullopt, std::nullopt); };

  // App values answered 404 are absent, whatever the body says: the listing too, so that a built-in
  // app falls back to listing its storage items.
  c.reply(404, kErrorBody);
  EXPECT_EQ(c.get_app_value(s, "t", "app", "k", std::nullopt).error().variant, V::NotFound);
  c.reply(404, kErrorBody);
  EXPECT_EQ(c.list_app_values(s, "t", "app").error().variant, V::NotFound);
  c.reply(404, "<html>not here</html>");
  EXPECT_EQ(c.list_app_values(s, "t", "app").error().variant, V::NotFound);
  // The conflict body holds only a revision and no error record. The revision still reaches the
  // details, as the bare text 3 without its JSON quotes.
  c.reply(409, R"({"current_revision":"3"})");
  EXPECT_EQ(c.list_app_values(s, "t", "app").error().server.details.back(), "current_revision=3");
  // Moving a value is no keyed read: its 404 carries the server's storage error.
  c.reply(404, kErrorBody);
  EXPECT_EQ(c.move_app_value(s, "t", "app", json::Value::object(), std::nullopt).error().server.id, "SRV_X");

  // A storage request does not take a 404 as absence. With a body that is no error record the
  // client puts in a record of its own, whose last detail is the status line.
  c.reply(404, "nope");
  auto e = storage().error();
  EXPECT_EQ(e.variant, V::Server);
  EXPECT_EQ(e.server.id, "CONN_REGISTRY_STORAGE_RESPONSE_INVALID");
  EXPECT_EQ(e.server.details.back(), "HTTP 404; host=127.0.0.1");

  c.reply(404, kErrorBody);
  e = storage().error();
  EXPECT_EQ(e.server.id, "SRV_X");
  // The server's details come first and the client's status line last; callers that want the
  // status look at the end.
  EXPECT_EQ(e.server.details, (std::vector<std::string>{"a", "HTTP 404; host=127.0.0.1"}));

  // Without a revision in the body the detail is still written, with "null" in place of the value,
  // so a conflict can be told from other errors by its last detail.
  c.reply(409, R"({})");
  e = storage().error();
  EXPECT_EQ(e.server.id, "STORAGE_SERVER_WRITE_CONFLICT");
  EXPECT_EQ(e.server.details.back(), "current_revision=null");

  // The record is nested under "error" and brings an outdated revision detail. That one is
  // removed, "x" stays, and the revision beside the record is added at the end; the details of
  // this conflict have no status line.
  c.reply(409, R"({"error":{"id":"E","code":"conflict","message":"m","details":["current_revision=old","x"]},"current_revision":"r2"})");
  e = storage().error();
  EXPECT_EQ(e.server.details, (std::vector<std::string>{"x", "current_revision=r2"}));

  // For the layout changes a 404 is neither absence nor a server error but a plain failure at the
  // status stage.
  c.reply(404);
  e = c.post_layout_changes(s, "t", layout::LayoutChanges{}).error();
  EXPECT_EQ(e.variant, V::Failure);
  EXPECT_EQ(e.kind, FailureKind::Status);
  EXPECT_EQ(e.message, "HTTP 404; host=127.0.0.1");

  c.reply(401);
  EXPECT_EQ(storage().error().variant, V::Unauthorized);

  // A 400 promises an error record. When the body is not one, the failure belongs to the Read
  // stage, although the status is known and named in the text.
  c.reply(400, "plain");
  e = c.connection_request(s, "t", "n", json::Value::object()).error();
  EXPECT_EQ(e.kind, FailureKind::Read);
  EXPECT_EQ(e.message, "서버 검사 오류를 읽을 수 없습니다; HTTP 400; host=127.0.0.1");

  // The 23 bytes are the whole JSON body: 2 braces, 17 for the quoted name, 1 colon and 3 for the
  // quoted "x". The limit reports this size, so a change to the record's JSON changes the number
  // expected below.
  const registry::DeviceUploadRequest upload{"x"};  // {"definition_json":"x"}: 23 bytes
  c.reply(413, "too big");
  e = c.upload_app(s, "t", upload).error();
  ASSERT_TRUE(e.limit);
  EXPECT_EQ(e.limit->size, 23u);
  EXPECT_EQ(e.message, "요청 23B가 서버 한도를 넘었습니다(HTTP 413); host=127.0.0.1");

  // A 413 with a readable error record becomes the server's error; the size text above is used
  // when there is none.
  c.reply(413, kErrorBody);
  e = c.upload_app(s, "t", upload).error();
  EXPECT_EQ(e.server.details.back(), "HTTP 413; host=127.0.0.1");

  c.reply(200, "{broken");
  e = c.upload_app(s, "t", upload).error();
  EXPECT_EQ(e.kind, FailureKind::Read);
  // rfind with position 0 checks only that the text starts this way; what follows is the JSON
  // reader's own message.
  EXPECT_EQ(e.message.rfind("서버 응답을 읽지 못했습니다: ", 0), 0u);

  e = c.upload_app(s, "t", upload).error();  // nothing queued: refused
  EXPECT_EQ(e.kind, FailureKind::Request);
  EXPECT_EQ(e.message, "요청 전송 실패: connection refused; host=127.0.0.1");
}

// The comment request and the preferences read the server's error first: a refusal whose body broke off
// counts as one with an empty body, an answer whose body broke off is a read failure.
TEST(RegistryClient, ARefusalWhoseBodyBreaksOffReadsAsEmpty) {
  using V = RegistryError::Variant;
  // For the 401 and 404 cases `kind` and `message` are fillers: the loop compares them only when
  // the variant is Failure.
  struct Case {
    std::uint16_t status;
    V variant;
    FailureKind kind;
    std::string message;
  };
  // The same empty body leads to two stages: 400 expects an error record and fails at Read, while
  // 503 does not need one and stays at Status. Only the 200 tells of the broken connection,
  // because only there the body itself was wanted.
  const std::vector<Case> cases = {
      {401, V::Unauthorized, FailureKind::Request, ""},
      {404, V::NotFound, FailureKind::Request, ""},
      {400, V::Failure, FailureKind::Read, "서버 검사 오류를 읽을 수 없습니다; HTTP 400; host=127.0.0.1"},
      {503, V::Failure, FailureKind::Status, "HTTP 503; host=127.0.0.1"},
      {200, V::Failure, FailureKind::Read, "서버 응답을 읽지 못했습니다: connection reset; host=127.0.0.1"},
  };
  const std::string s = "http://127.0.0.1:9";
  AppCommentRequest comment;
  comment.app_id = "app";
  comment.method = "GET";
  // The two operations return different types. Each is wrapped to pass its error on and drop its
  // value, so one table of cases can run through both.
  const std::vector<std::pair<const char*, std::function<Result<void, RegistryError>(FakeClient&)>>> operations = {
      {"comment request",
       [&](FakeClient& c) -> Result<void, RegistryError> {
         QV_TRY(c.app_comment_request(s, "t", comment));
         return Ok();
       }},
      {"preferences",
       [&](FakeClient& c) -> Result<void, RegistryError> {
         QV_TRY(c.post_preferences(s, "t", "default", json::Value::object()));
         return Ok();
       }},
  };
  for (const auto& [operation, call] : operations) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(operation) + " " + std::to_string(k.status));
      FakeClient c;
      HttpReply broken;
      broken.status = k.status;
      // The body is left empty, as HttpReply prescribes when body_failure is set, so the
      // operations see what the real exchange would hand them.
      broken.body_failure = "connection reset";
      c.replies.push_back(broken);
      auto r = call(c);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().variant, k.variant);
      if (k.variant != V::Failure) continue;
      EXPECT_EQ(r.error().kind, k.kind);
      EXPECT_EQ(r.error().message, k.message);
    }
  }
}

TEST(RegistryClient, AssetDownloadChecks) {
  FakeClient c;
  // SHA-256 of "abc".
  const std::string hash = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  // Queues one reply and downloads at once, so each line below is a complete case of its own.
  // Headers are given in lower case, as HttpReply holds them.
  auto asset = [&](std::string body, std::vector<std::pair<std::string, std::string>> headers, std::uint16_t status = 200) {
    HttpReply r;
    r.status = status;
    r.body = std::move(body);
    r.headers = std::move(headers);
    c.replies.push_back(r);
    return c.download_asset("http://h/", "t", "img", 2);
  };
  auto ok = asset("abc", {{"etag", "\"" + hash + "\""}, {"content-type", "image/png"}, {"content-length", "3"}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->sha256, hash);
  EXPECT_EQ(ok->content_type, "image/png");
  EXPECT_EQ(c.sent.back().url, "http://h/api/device/assets/img/2");
  std::string upper = hash;
  // The cast to unsigned char matters, since toupper is undefined for a negative char value.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // The upper-case digits have the right length, so the hash counts as present; it then fails the
  // comparison, which is exact about case.
  EXPECT_EQ(asset("abc", {{"etag", upper}}).error().message, "자산 크기 또는 해시가 올바르지 않습니다");
  EXPECT_TRUE(asset("abc", {{"etag", "\"\"" + hash + "\""}}));  // every surrounding quote is removed
  EXPECT_TRUE(asset("abc", {{"etag", hash}}));
  // With 63 digits the tag is treated as no hash at all, which gives the text for a missing one
  // and not the text for a wrong one.
  EXPECT_EQ(asset("abc", {{"etag", hash.substr(1)}}).error().message, "자산 해시가 없습니다");
  EXPECT_EQ(asset("abc", {}).error().message, "자산 해시가 없습니다");
  // The hash matches, but the header announces 4 bytes and 3 came, so the length alone refuses the
  // download.
  EXPECT_EQ(asset("abc", {{"etag", hash}, {"content-length", "4"}}).error().message, "자산 크기 또는 해시가 올바르지 않습니다");
  // A 401 on an asset is a plain status failure, unlike the storage operations above, which turn
  // it into Unauthorized.
  auto refused = asset("", {}, 401).error();
  EXPECT_EQ(refused.kind, FailureKind::Status);
  EXPECT_EQ(refused.message, "HTTP 401; host=h");
  // One byte more than the limit, with a well-formed tag of 64 digits, so that the check for a
  // missing hash does not answer first.
  std::string big(kAssetDownloadLimit + 1, 'x');
  EXPECT_EQ(asset(big, {{"etag", std::string(64, 'a')}}).error().message, "자산 크기 또는 해시가 올바르지 않습니다");
}

// The fake is left out here: the request goes through the client's own exchange to a server in
// this process, which shows that the header and the body survive the way there and back.
TEST(RegistryClient, RealExchangeOverLoopback) {
  http::Runtime runtime{1};
  auto router = std::make_shared<http::Router>();
  router->route("/api/device/preferences/{action}", "POST", [](http::Request& r) -> http::Task<http::Response> {
    // The handler answers 401 unless the exact header arrived, so the successful call below proves
    // that the token was sent.
    auto auth = r.headers.get("authorization");
    if (!auth || *auth != "Bearer tok") co_return http::Response::json(401, "{}");
    co_return http::Response::json(200, R"({"revision":3,"asked_message_app_ids":[]})");
  });
  auto server = http::Server::start(runtime, router);
  ASSERT_TRUE(server);
  RegistryClient c;
  auto prefs = c.post_preferences((*server)->url(), "tok", "answer", json::Value::object());
  ASSERT_TRUE(prefs);
  EXPECT_EQ(prefs->revision, 3u);
  EXPECT_EQ(c.post_preferences((*server)->url(), "wrong", "answer", json::Value::object()).error().variant,
            RegistryError::Variant::Unauthorized);
  (*server)->stop();
}

// A body handed out in pieces, each after a pause, with one longer pause before the piece `stall`.
class SlowChunks final : public http::ChunkStream {
 public:
  // `stall` counts from the end, because left_ counts down: with 15 pieces and a stall of 5 the
  // long pause comes when 5 are left, before the 11th piece. A stall of 0 never happens, since
  // next() has already ended the body at 0.
  SlowChunks(int pieces, std::chrono::milliseconds pause, int stall, std::chrono::milliseconds stall_pause)
      : left_(pieces), pause_(pause), stall_(stall), stall_pause_(stall_pause) {}
  http::Task<std::optional<std::string>> next() override {
    if (left_ == 0) co_return std::nullopt;
    // This blocks the thread of the runtime. Each case has a runtime of its own with a single
    // connection, so nothing else is held up.
    std::this_thread::sleep_for(left_ == stall_ ? stall_pause_ : pause_);
    --left_;
    co_return std::string(1024, 'x');
  }

 private:
  int left_;
  std::chrono::milliseconds pause_;
  int stall_;
  std::chrono::milliseconds stall_pause_;
};

// The exchange's time-out bounds each wait, not the whole exchange: a body that keeps coming for
// longer than the time-out is read whole; one that stops coming for longer fails as a read, since
// its head had come.
TEST(RegistryClient, TheTimeOutBoundsEachWait) {
  using namespace std::chrono_literals;
  struct Case {
    const char* what;
    int stall;  // the piece before which the body stops for 3 s; 0: none
    bool whole;
  } cases[] = {
      {"a body that keeps coming for 3 s", 0, true},
      {"a body that stops for 3 s", 5, false},
  };
  for (const Case& k : cases) {
    http::Runtime runtime{1};
    auto router = std::make_shared<http::Router>();
    router->route("/slow", "GET", [&](http::Request&) -> http::Task<http::Response> {
      http::Response out = http::Response::empty(200);
      // 15 pieces with 200 ms before each take 3 s in all, three times the time-out below, yet no
      // single wait comes near 1 s. In the stalled case one wait of 3 s goes past it.
      out.stream = std::make_shared<SlowChunks>(15, 200ms, k.stall, 3s);
      co_return out;
    });
    auto server = http::Server::start(runtime, router);
    ASSERT_TRUE(server);
    RegistryClient c;
    HttpExchange x;
    x.method = "GET";
    x.url = (*server)->url() + "/slow";
    x.timeout = std::chrono::seconds(1);
    auto reply = c.exchange(x);
    // The exchange succeeds even when the body stalls: the head had come, so the reply is handed
    // out with its status and the trouble is told in body_failure.
    ASSERT_TRUE(reply) << k.what << ": " << reply.error();
    EXPECT_EQ(reply->status, 200) << k.what;
    if (k.whole) {
      // The streamed text reads body_failure only when the check fails, and then it holds a value.
      EXPECT_FALSE(reply->body_failure) << k.what << ": " << *reply->body_failure;
      EXPECT_EQ(reply->body.size(), 15u * 1024) << k.what;
    } else {
      EXPECT_TRUE(reply->body_failure) << k.what;
    }
    (*server)->stop();
  }
}

// Brings results of different types to one, so a single table can hold calls of many operations.
// The value of a success is dropped; nullopt means that there was no failure.
template <class T>
std::optional<RegistryError> failure_of(Result<T, RegistryError> r) {
  if (r) return std::nullopt;
  return std::move(r.error());
}

// A reply whose body breaks off after its head reached the client: the request reached the server,
// so the failure is one of reading, never one of sending. Operations that read no body pass.
TEST(RegistryClient, ABodyThatBreaksOffIsAReadFailure) {
  using V = RegistryError::Variant;
  // The head announces 80 bytes, but only the 12 of {"revision": follow, so the body ends short
  // after a complete head.
  auto cut = [](std::string_view status) {
    return "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: application/json\r\nContent-Length: 80\r\n\r\n{\"revision\":";
  };
  // What a broken body means depends on the operation. A preferences, install or comment refusal
  // is read as if its body were empty; an upload refused with 413 is a read failure; a share
  // passes because its body is never looked at. In the last case the head itself is incomplete, so
  // no status is known and the failure counts as one of sending.
  struct Case {
    const char* what;
    std::optional<std::string> answer;
    std::function<std::optional<RegistryError>(RegistryClient&, const std::string&)> call;
    std::optional<FailureKind> kind;  // none: success
    const char* message_start;
  } cases[] = {
      {"preferences, 200", cut("200 OK"),
       [](RegistryClient& c, const std::string& s) { return failure_of(c.post_preferences(s, "t", "answer", json::Value::object())); },
       FailureKind::Read, "서버 응답을 읽지 못했습니다: "},
      {"preferences refused, 500: read from an empty body", cut("500 Internal Server Error"),
       [](RegistryClient& c, const std::string& s) { return failure_of(c.post_preferences(s, "t", "answer", json::Value::object())); },
       FailureKind::Status, "HTTP 500; host=127.0.0.1"},
      {"install refused, 500: read from an empty body", cut("500 Internal Server Error"),
       [](RegistryClient& c, const std::string& s) { return failure_of(c.install_app(s, "t", json::Value::object())); },
       FailureKind::Status, "HTTP 500; host=127.0.0.1"},
      {"storage read, 200", cut("200 OK"),
       [](RegistryClient& c, const std::string& s) { return failure_of(c.get_app_value(s, "t", "app", "k", std::nullopt)); },
       FailureKind::Read, "서버 응답을 읽지 못했습니다: "},
      {"share, 200: its body is not read", cut("200 OK"),
       [](RegistryClient& c, const std::string& s) { return failure_of(c.put_share(s, "t", "w", json::Value::object())); },
       std::nullopt, ""},
      {"413 whose body breaks off", cut("413 Payload Too Large"),
       [](RegistryClient& c, const std::string& s) { return failure_of(c.upload_app(s, "t", registry::DeviceUploadRequest{"x"})); },
       FailureKind::Read, "서버 응답을 읽지 못했습니다: "},
      {"comment refused, 400: read from an empty body", cut("400 Bad Request"),
       [](RegistryClient& c, const std::string& s) { return failure_of(c.app_comment_request(s, "t", AppCommentRequest{"GET", "app"})); },
       FailureKind::Read, "서버 검사 오류를 읽을 수 없습니다; HTTP 400; "},
      {"comment refused, 500: read from an empty body", cut("500 Internal Server Error"),
       [](RegistryClient& c, const std::string& s) { return failure_of(c.app_comment_request(s, "t", AppCommentRequest{"GET", "app"})); },
       FailureKind::Status, "HTTP 500; host=127.0.0.1"},
      {"comment, 200", cut("200 OK"),
       [](RegistryClient& c, const std::string& s) { return failure_of(c.app_comment_request(s, "t", AppCommentRequest{"GET", "app"})); },
       FailureKind::Read, "서버 응답을 읽지 못했습니다: "},
      {"asset, 200 with its hash", "HTTP/1.1 200 OK\r\nETag: \"" + std::string(64, 'a') + "\"\r\nContent-Length: 80\r\n\r\nabc",
       [](RegistryClient& c, const std::string& s) { return failure_of(c.download_asset(s, "t", "img", 1)); },
       FailureKind::Read, "자산 응답을 읽지 못했습니다: "},
      {"a head cut short", std::string("HTTP/1.1 200 OK\r\nContent-Le"),
       [](RegistryClient& c, const std::string& s) { return failure_of(c.post_preferences(s, "t", "answer", json::Value::object())); },
       FailureKind::Request, "요청 전송 실패: "},
  };
  for (const Case& k : cases) {
    test_support::CannedPeer peer(k.answer);
    ASSERT_GT(peer.port(), 0);
    RegistryClient c;
    auto e = k.call(c, peer.url());
    // One request in each case: a reply that breaks off must not make the client ask again.
    EXPECT_EQ(peer.requests(), 1) << k.what;
    if (!k.kind) {
      // The error is read only when this check fails, that is when `e` holds one.
      EXPECT_FALSE(e) << k.what << ": " << registry_error_text(*e, "");
      continue;
    }
    ASSERT_TRUE(e) << k.what;
    EXPECT_EQ(e->variant, V::Failure) << k.what;
    EXPECT_EQ(e->kind, *k.kind) << k.what << ": " << e->message;
    EXPECT_EQ(e->message.rfind(k.message_start, 0), 0u) << k.what << ": " << e->message;
    EXPECT_NE(e->message.find("host=127.0.0.1"), std::string::npos) << k.what << ": " << e->message;
  }
}

// The download keeps at most the limit and one byte of a body, over a real exchange too: a body of
// exactly the limit passes, a larger one is cut and refused as a size failure, not a send failure.
TEST(RegistryClient, AssetDownloadStopsReadingAfterTheLimit) {
  // No reply is queued, so the download fails at once; only the recorded request is of interest.
  FakeClient fake;
  (void)fake.download_asset("http://h/", "t", "img", 1);
  ASSERT_EQ(fake.sent.size(), 1u);
  // The extra byte tells a body of exactly the limit from a longer one: 20971520 bytes pass, while
  // 20971521 show that there was more.
  EXPECT_EQ(fake.sent[0].body_limit, kAssetDownloadLimit + 1);

  http::Runtime runtime{1};
  auto router = std::make_shared<http::Router>();
  // The asset id in the address chooses the size: "limit" gives exactly the limit and any other id
  // 4096 bytes more.
  auto body_of = [](std::string_view size) {
    return std::string(size == "limit" ? kAssetDownloadLimit : kAssetDownloadLimit + 4096, 'a');
  };
  router->route("/api/device/assets/{id}/{version}", "GET", [&](http::Request& r) -> http::Task<http::Response> {
    std::string body = body_of(r.param("id").value_or(""));
    // The tag is the hash of the whole body, also of the one that is too long. The refusal below
    // therefore can't be blamed on a wrong tag from the server.
    const std::string hex = test_support::reference_sha256_hex(body);
    http::Response out = http::Response::empty(200);
    out.headers.set("etag", "\"" + hex + "\"");
    out.body = std::move(body);
    co_return out;
  });
  auto server = http::Server::start(runtime, router);
  ASSERT_TRUE(server);
  RegistryClient c;
  auto whole = c.download_asset((*server)->url(), "t", "limit", 1);
  ASSERT_TRUE(whole) << registry_error_text(whole.error(), "");
  EXPECT_EQ(whole->bytes.size(), kAssetDownloadLimit);
  auto over = c.download_asset((*server)->url(), "t", "over", 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, FailureKind::Read);
  EXPECT_EQ(over.error().message, "자산 크기 또는 해시가 올바르지 않습니다");
  (*server)->stop();
}

// A reply body past the client's limit is not read to its end: a server (or any address typed for a
// pairing) whose reply never stops would otherwise take all of the memory. The replies here would read
// as their records when whole (white space before the record), so only the limit refuses them; a reply of
// the limit itself still reads.
TEST(RegistryClient, AReplyBodyPastTheLimitIsNotRead) {
  http::Runtime runtime{1};
  auto router = std::make_shared<http::Router>();
  // Blanks go in front, which JSON allows, and the record stands at the very end. A body of
  // 67108864 bytes still holds it whole; one of 67112960 loses it when reading stops at the limit.
  auto padded = [](std::string_view size, std::string_view record) {
    const std::size_t total = size == "over" ? kReplyBodyLimit + 4096 : kReplyBodyLimit;
    return std::string(total - record.size(), ' ') + std::string(record);
  };
  const std::string pairing = R"({"device_code":"d","user_code":"U","expires_at":"2999-01-01T00:00:00Z","interval_secs":1})";
  // The first segment of the path chooses the size, so the tests switch between the two by adding
  // "/limit" or "/over" to the server address.
  router->route("/{size}/api/pair/start", "POST", [&](http::Request& r) -> http::Task<http::Response> {
    co_return http::Response::json(200, padded(r.param("size").value_or(""), pairing));
  });
  router->route("/{size}/api/device/app-values/{app}/{key}", "GET", [&](http::Request& r) -> http::Task<http::Response> {
    co_return http::Response::json(200, padded(r.param("size").value_or(""), R"({"x":1})"));
  });
  // This refusal carries a complete error record behind the blanks. Were it read to its end, the
  // call would give the server's error instead of the bare status expected below.
  router->route("/{size}/api/device/app-comments/{app}", "GET", [&](http::Request& r) -> http::Task<http::Response> {
    co_return http::Response::json(500, padded(r.param("size").value_or(""), kErrorBody));
  });
  auto server = http::Server::start(runtime, router);
  ASSERT_TRUE(server);
  const std::string base = (*server)->url();
  RegistryClient c;
  const std::string refused = "서버 응답을 읽지 못했습니다: the reply is longer than 64MB; host=127.0.0.1";

  ASSERT_TRUE(c.pair_start(base + "/limit", registry::PairStartRequest{"pc"}));
  auto pairing_over = c.pair_start(base + "/over", registry::PairStartRequest{"pc"});
  ASSERT_FALSE(pairing_over);
  EXPECT_EQ(pairing_over.error().kind, FailureKind::Read);
  EXPECT_EQ(pairing_over.error().message, refused);

  auto value = c.get_app_value(base + "/limit", "t", "app", "k", std::nullopt);
  ASSERT_TRUE(value) << registry_error_text(value.error(), "");
  // The raw body is returned with its leading blanks, so its size is the limit itself.
  EXPECT_EQ(value->size(), kReplyBodyLimit);
  auto value_over = c.get_app_value(base + "/over", "t", "app", "k", std::nullopt);
  ASSERT_FALSE(value_over);
  EXPECT_EQ(value_over.error().message, refused);

  // A refusal past the limit is read as one with an empty body.
  auto comment = c.app_comment_request(base + "/over", "t", AppCommentRequest{"GET", "app"});
  ASSERT_FALSE(comment);
  EXPECT_EQ(comment.error().kind, FailureKind::Status);
  EXPECT_EQ(comment.error().message, "HTTP 500; host=127.0.0.1");
  (*server)->stop();
}

// The device token of an approved pairing travels back in the header of every later request; one that
// cannot (a line break, another control character, nothing at all) makes the answer unreadable, so no
// link is made that could never be used.
TEST(RegistryClient, AnApprovedPairingsTokenMustBeAHeaderValue) {
  // A blank and a tab are allowed inside the token. The empty token is refused here as well,
  // although it holds no forbidden character.
  struct Case {
    std::string token;
    bool read;
  } cases[] = {
      {"tok-1", true}, {"with space and\ttab", true}, {"a\r\nX-Other: 1", false},
      {"a\nb", false}, {std::string("a\0b", 3), false}, {"del\x7f", false}, {"", false},
  };
  for (const Case& k : cases) {
    FakeClient c;
    // The answer is built as a JSON value and written out, so control characters are escaped and
    // the text stays valid JSON. What the client refuses is then the token and not the syntax.
    json::Value answer = json::Value::object(
        {{"status", json::Value("approved")}, {"device_id", json::Value("d")}, {"token", json::Value(k.token)}});
    c.reply(200, json::to_string(answer));
    auto polled = c.pair_poll("http://h:1", registry::PairPollRequest{"dc"});
    if (k.read) {
      ASSERT_TRUE(polled) << registry_error_text(polled.error(), "");
      EXPECT_EQ(std::get<registry::PairApproved>(*polled).token, k.token);
      continue;
    }
    ASSERT_FALSE(polled) << json::to_string(answer);
    EXPECT_EQ(polled.error().kind, FailureKind::Read);
    EXPECT_EQ(polled.error().message,
              "서버 응답을 읽지 못했습니다: the device token cannot be sent as a header; host=h");
  }
}

TEST(RegistryClient, InstallAndRemoveRoutes) {
  using V = RegistryError::Variant;
  FakeClient c;
  const std::string app = R"({"id":"a","name":"A","current_version":2,"created_at":"c","updated_at":"u"})";
  // The version record lies beside the app record inside one outer "app" object, so the reply
  // below is pieced together from the two strings.
  const std::string version =
      R"({"app_id":"a","version":2,"created_at":"c","definition":{"id":"a","name":"A","requires":{"blocks":4},"ui":{"type":"text","value":"x"}}})";
  c.reply(200, R"({"app":{"app":)" + app + R"(,"version":)" + version + R"(},"unchanged":true})");
  auto installed = c.install_app("http://h:1/", "t", json::Value::object());
  ASSERT_TRUE(installed) << registry_error_text(installed.error(), "");
  EXPECT_TRUE(installed->unchanged);
  EXPECT_EQ(installed->app.version.definition.id, "a");
  EXPECT_EQ(c.sent[0].url, "http://h:1//api/device/app-installs");  // appended unchanged

  // The version is missing here. The 14 characters before the app record and its own 75 make 89,
  // so column 90 in the text below is the brace that closes the outer object, where the reader
  // finds the field lacking.
  c.reply(200, R"({"app":{"app":)" + app + "}}");
  auto unreadable = c.install_app("http://h:1", "t", json::Value::object()).error();
  EXPECT_EQ(unreadable.kind, FailureKind::Read);
  EXPECT_EQ(unreadable.message, "서버 응답을 읽지 못했습니다: missing field `version` at line 1 column 90; host=h");

  // A conflict on an install gets the status line as its last detail, not the revision that a
  // storage conflict gets.
  c.reply(409, kErrorBody);
  auto refused = c.install_app("http://h:1", "t", json::Value::object()).error();
  EXPECT_EQ(refused.variant, V::Server);
  EXPECT_EQ(refused.server.details, (std::vector<std::string>{"a", "HTTP 409; host=h"}));

  c.reply(204);
  // The app id is one segment, so both its blank and its slash are encoded. The removal record
  // travels as the body of the DELETE.
  ASSERT_TRUE(c.remove_app("http://h:1", "t", "my app/1", json::Value::object({{"allow_custom", json::Value(true)}})));
  EXPECT_EQ(c.sent[3].method, "DELETE");
  EXPECT_EQ(c.sent[3].url, "http://h:1/api/device/apps/my%20app%2F1");
  EXPECT_EQ(*c.sent[3].body, R"({"allow_custom":true})");

  c.reply(404, "gone");
  EXPECT_EQ(c.remove_app("http://h:1", "t", "a", json::Value::object()).error().variant, V::NotFound);
  // "mailto:x" has a scheme but no host to send to, and "::" is no URL; both end as failures at
  // the send stage before an exchange.
  EXPECT_EQ(c.remove_app("mailto:x", "t", "a", json::Value::object()).error().message, "앱 삭제 주소를 만들 수 없습니다");
  EXPECT_EQ(c.remove_app("::", "t", "a", json::Value::object()).error().kind, FailureKind::Request);
  EXPECT_EQ(c.sent.size(), 5u);  // the two unusable addresses sent nothing
}

// The event stream over a real loopback server: the declarations are posted first (a 403 is passed
// by with one line on standard error), then the stream's lines arrive until it ends.
class Chunks final : public http::ChunkStream {
 public:
  // Hands out the given pieces just as they are, one for each call, and ends the body when none
  // are left. The test decides in this way where a line is torn.
  explicit Chunks(std::deque<std::string> chunks) : chunks_(std::move(chunks)) {}
  http::Task<std::optional<std::string>> next() override {
    if (chunks_.empty()) co_return std::nullopt;
    std::string c = std::move(chunks_.front());
    chunks_.pop_front();
    co_return c;
  }

 private:
  std::deque<std::string> chunks_;
};

TEST(RegistryClient, DeviceEventStream) {
  http::Runtime runtime{1};
  auto router = std::make_shared<http::Router>();
  // The handlers run on the runtime's thread while the test reads the three strings on its own, so
  // both sides take this lock.
  std::mutex mu;
  std::string specs_body, supported_header, revision_header;
  router->route("/api/device/builtin-specs", "POST", [&](http::Request& r) -> http::Task<http::Response> {
    auto body = co_await r.read_body();
    // Taken after the body has been read, so the lock is not held while the handler is suspended.
    std::lock_guard lock(mu);
    if (body) specs_body = std::string(*body);
    // The refusal is on purpose: the client is to print one line and go on to the event stream.
    co_return http::Response::json(403, "{}");
  });
  router->route("/api/device/events", "GET", [&](http::Request& r) -> http::Task<http::Response> {
    auto auth = r.headers.get("authorization");
    // Answers 400 and not 401, so that the second call below reaches the text for an unreadable
    // check error instead of Unauthorized.
    if (!auth || *auth != "Bearer tok") co_return http::Response::json(400, "{}");
    {
      std::lock_guard lock(mu);
      supported_header = std::string(r.headers.get("x-quorvellanta-supported").value_or(""));
      revision_header = std::string(r.headers.get("x-quorvellanta-registry").value_or(""));
    }
    // The last event is torn in the middle of a word and ends its lines with CRLF. The reader has
    // to join the pieces and drop the "\r" to give the same lines as for the first event.
    co_return http::sse_response(std::make_shared<Chunks>(std::deque<std::string>{
        "data: {\"event\":\"apps.snapshot\"}\n\n", std::string(http::kSsePing), "data: {\"event\":\"layo", "ut.changed\"}\r\n\r\n"}));
  });
  auto server = http::Server::start(runtime, router);
  ASSERT_TRUE(server);
  RegistryClient c;
  validation::Supported supported;
  supported.blocks = 7;
  ::testing::internal::CaptureStderr();
  auto stream = c.open_device_events((*server)->url(), "tok", json::Value::array(), supported);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "기본 앱 실행 선언은 서버의 주 계정 기기에서만 등록할 수 있습니다.\n");
  ASSERT_TRUE(stream) << registry_error_text(stream.error(), "");
  std::vector<std::string> lines;
  for (;;) {
    // There are three outcomes: an error, a line, or no line, which is the end of the stream. An
    // empty line is a line and must not end the loop, since blank lines separate the events.
    auto line = (*stream)->next_line();
    ASSERT_TRUE(line) << line.error();
    if (!*line) break;
    lines.push_back(**line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"data: {\"event\":\"apps.snapshot\"}", "", ": ping", "",
                                             "data: {\"event\":\"layout.changed\"}", ""}));
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(specs_body, "[]");
    EXPECT_EQ(revision_header, "17");
    // Only `blocks` was set; the empty modules are still written as "{}" and not left out.
    EXPECT_EQ(supported_header, R"({"blocks":7,"modules":{}})");
  }

  // A 400 on the stream itself is the unreadable check failure, named with the host.
  auto refused = c.open_device_events((*server)->url(), "wrong", json::Value::array(), supported);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "서버 검사 오류를 읽을 수 없습니다; HTTP 400; host=127.0.0.1");
  (*server)->stop();
}

// A server that takes the request and never answers: whoever owns the exchange can end it while it
// waits for the reply's head, instead of waiting out the 15 s of the registration or the 45 s of the
// event stream.
TEST(RegistryClient, ExchangesWaitingForTheHeadEndWhenCancelled) {
  // A 404 on the registration is passed by, so with this answer first the client goes on to the
  // stream request and waits there.
  const std::string no_route = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
  struct Case {
    const char* what;
    std::vector<std::optional<std::string>> answers;
    // With the first request unanswered the wait is in the registration; with the second it is in
    // the stream. The number tells the test when the right wait has begun.
    int requests;  // taken by the peer before the wait begins
    const char* message;
  } cases[] = {
      {"the registration", {std::nullopt}, 1, "요청 전송 실패: the request was cancelled; host=127.0.0.1"},
      {"the event stream", {no_route, std::nullopt}, 2, "요청 전송 실패: the stream was closed; host=127.0.0.1"},
  };
  for (const Case& k : cases) {
    test_support::CannedPeer peer(k.answers);
    ASSERT_GT(peer.port(), 0);
    RegistryClient c;
    auto cancel = std::make_shared<StreamCancel>();
    std::optional<RegistryError> failure;
    // Opening blocks until it is cancelled, so it needs a thread of its own. `failure` is written
    // there and read only after the join, which is why it needs no lock.
    std::thread opening([&] {
      auto opened = c.open_device_events(peer.url(), "t", json::Value::array(), validation::Supported{}, cancel);
      if (!opened) failure = opened.error();
    });
    EXPECT_TRUE(test_support::eventually([&] { return peer.requests() == k.requests; })) << k.what;
    cancel->cancel();
    opening.join();
    ASSERT_TRUE(failure) << k.what;
    // A failed registration comes back as a server error record with the text as its last detail,
    // a failed stream as a plain failure with the text in its message. The two texts also tell
    // which of the exchanges was ended.
    const std::string text = failure->variant == RegistryError::Variant::Server ? failure->server.details.back()
                                                                               : failure->message;
    EXPECT_EQ(text, k.message) << k.what;
  }
}

// The stream itself: cancelled while it waits for its head, and opened after the cancel (nothing is
// sent then).
TEST(HttpStream, CancelEndsTheWaitForTheHead) {
  // Runs once with the cancel during the wait and once with the cancel before the opening.
  for (const bool cancelled_first : {false, true}) {
    test_support::CannedPeer peer(std::nullopt);
    ASSERT_GT(peer.port(), 0);
    StreamRequest r;
    r.method = "GET";
    r.url = peer.url() + "/events";
    // Far longer than any test run, so the wait can't end by its own time-out and only the cancel
    // can be what ended it.
    r.read_wait = std::chrono::minutes(10);
    r.cancel = std::make_shared<StreamCancel>();
    if (cancelled_first) r.cancel->cancel();
    std::optional<std::string> failure;
    std::thread opening([&] {
      auto opened = open_http_stream(r);
      if (!opened) failure = opened.error();
    });
    // When the cancel came first there is no request to wait for; waiting for one here would run
    // into the time limit of `eventually`.
    if (!cancelled_first) {
      EXPECT_TRUE(test_support::eventually([&] { return peer.requests() == 1; }));
      r.cancel->cancel();
    }
    opening.join();
    EXPECT_EQ(failure, std::optional<std::string>("the stream was closed")) << cancelled_first;
    if (cancelled_first) EXPECT_EQ(peer.requests(), 0);
  }
}

// A body handed out in pieces of the given sizes (the last piece takes the rest), however much room
// the reader asks for.
class PieceStream final : public ByteStream {
 public:
  PieceStream(std::string body, std::vector<std::size_t> pieces) : body_(std::move(body)), pieces_(std::move(pieces)) {}
  // A cancel comes before everything else, and a result of 0 marks the end. While `pieces_` lasts,
  // its sizes apply even when they are larger than `room`; after that `room` is kept to.
  Result<std::size_t, std::string> read(std::string& out, std::size_t room) override {
    if (cancelled_) return Err(std::string("the stream was closed"));
    if (at_ == body_.size()) return std::size_t{0};
    std::size_t n = body_.size() - at_;
    if (next_ < pieces_.size()) n = std::min(n, pieces_[next_++]);
    else n = std::min(n, room);
    out.append(body_, at_, n);
    at_ += n;
    return n;
  }
  void cancel() override { cancelled_ = true; }

 private:
  std::string body_;
  std::vector<std::size_t> pieces_;
  std::size_t at_ = 0, next_ = 0;
  bool cancelled_ = false;
};

// Lines up to the limit pass, however they arrive; a longer one fails with a text that says so, and
// so does every later read (where the next line would begin is unknown), without keeping the line.
TEST(LineReader, ALineLongerThanTheLimitFailsTheStream) {
  const std::string ten(10, 'a');
  const std::string too_long = "a line of the stream is longer than 10 bytes";
  // With the pieces 11 and 1 the first read ends on the "\r": 11 bytes are waiting, one more than
  // the limit, but the last may belong to a line end, so the line must not fail yet. With the
  // piece of 100 the whole body arrives in one read, and the long line must be refused although
  // its end is already there.
  struct Case {
    const char* what;
    std::string body;
    std::vector<std::size_t> pieces;
    std::vector<std::string> lines;  // read before the end or the failure
    bool fails;
  } cases[] = {
      {"lines of the limit", ten + "\n" + ten + "\r\nb", {}, {ten, ten, "b"}, false},
      {"a line end after a waiting \\r", ten + "\r\n", {11, 1}, {ten}, false},
      {"a last line of the limit", "x\n" + ten, {}, {"x", ten}, false},
      {"one byte more", "x\n" + ten + "a\nnext\n", {}, {"x"}, true},
      {"one byte more, handed out at once", ten + "aaaa\nnext\n", {100}, {}, true},
      {"a last line one byte over", ten + "a", {}, {}, true},
  };
  for (const Case& k : cases) {
    // The final 10 is the limit on a line's length that the expected text names.
    LineReader reader(std::make_unique<PieceStream>(k.body, k.pieces), 4, 10);
    std::vector<std::string> lines;
    std::optional<std::string> failure;
    // The bound keeps a reader that never reports an end from hanging the test; no case has more
    // than three lines.
    for (int i = 0; i < 10; ++i) {
      auto line = reader.next_line();
      if (!line) {
        failure = line.error();
        break;
      }
      if (!*line) break;
      lines.push_back(**line);
    }
    EXPECT_EQ(lines, k.lines) << k.what;
    EXPECT_EQ(failure, k.fails ? std::optional<std::string>(too_long) : std::nullopt) << k.what;
    if (!k.fails) continue;
    // Asks once more after the failure. Were the error not kept, this call could return the rest
    // of the long line, or "next", as if it were a line of its own.
    auto again = reader.next_line();
    ASSERT_FALSE(again) << k.what;
    EXPECT_EQ(again.error(), too_long) << k.what;
  }
}

// Calls to one server reuse one connection, whichever operation makes them.
TEST(RegistryClient, CallsToOneServerShareAConnection) {
  // One answer serves all three requests. It has no body, so the connection is free for the next
  // request as soon as the head has been read.
  test_support::CannedPeer peer(std::string("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n"));
  ASSERT_GT(peer.port(), 0);
  peer.keep_alive();
  RegistryClient c;
  ASSERT_TRUE(c.put_layout(peer.url(), "t", json::Value::object()));
  ASSERT_TRUE(c.put_share(peer.url(), "t", "w", json::Value::object()));
  ASSERT_TRUE(c.delete_share(peer.url(), "t", "w"));
  EXPECT_EQ(peer.requests(), 3);
  // Three different operations and one connection: the pool belongs to the client, not to an
  // operation.
  EXPECT_EQ(peer.connections(), 1);
}

// A request that may have reached the server is never sent again on the client's own: when the server
// hangs up without a word, a POST (an import, say) fails once, whichever connection it took; a PUT,
// which repeats safely, still shares the connection left open before it.
TEST(RegistryClient, AnUnansweredPostIsNotSentAgain) {
  using namespace std::chrono_literals;
  const std::string ok = "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n";
  for (const char* method : {"POST", "PATCH"}) {
    SCOPED_TRACE(method);
    // The peer answers the first two requests and meets the third with an empty text: it hangs up
    // without sending a byte.
    test_support::CannedPeer peer(std::vector<std::optional<std::string>>{ok, ok, std::string()});
    ASSERT_GT(peer.port(), 0);
    peer.keep_alive();
    RegistryClient c;
    // These calls leave an open connection behind. libcurl repeats a request by itself when a
    // reused connection closes before the first byte of the reply, so the test needs such a
    // connection to be at hand.
    ASSERT_TRUE(c.put_layout(peer.url(), "t", json::Value::object()));
    ASSERT_TRUE(c.put_layout(peer.url(), "t", json::Value::object()));
    EXPECT_EQ(peer.connections(), 1);
    HttpExchange x;
    x.method = method;
    x.url = peer.url() + "/api/device/transfer";
    x.body = "{\"apps\":[]}";
    x.timeout = 10s;
    auto r = c.exchange(x);
    EXPECT_FALSE(r);
    // Two PUTs and one request under test make 3; a repeated one would make 4.
    EXPECT_EQ(peer.requests(), 3) << "the request went out once";
    peer.stop();
  }
}

// An exchange that finds no descriptor for its socket says so, instead of a failed connection; once
// descriptors are free the next exchange goes through.
TEST(RegistryClient, AnExchangeWithNoDescriptorForItsSocketSaysWhatRanShort) {
  // Under a sanitizer the test would take away descriptors that the sanitizer itself needs.
  if (test_support::kSanitizedBuild) GTEST_SKIP() << "the sanitizers need descriptors of their own";
  const std::string ok = "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n";
  test_support::CannedPeer peer(std::vector<std::optional<std::string>>{ok});
  ASSERT_GT(peer.port(), 0);
  RegistryClient c;
  // Declared outside the block and filled inside it, so the checks run once the descriptors are
  // free again; a failed check may itself need one for its output.
  std::optional<Result<void, RegistryError>> refused;
  {
    // Holds the descriptors until the end of the block. The peer and the client are made before
    // it, so only the socket of the exchange is left without one.
    test_support::DescriptorsUsedUp used_up;
    ASSERT_TRUE(used_up.full());
    refused = c.put_layout(peer.url(), "t", json::Value::object());
  }
  ASSERT_FALSE(*refused);
  EXPECT_EQ(refused->error().kind, FailureKind::Request);
  EXPECT_NE(refused->error().message.find("could not open a socket: Too many open files"), std::string::npos)
      << refused->error().message;
  // The same client is used again, so a failure to open a socket must not spoil its pool for later
  // calls.
  EXPECT_TRUE(c.put_layout(peer.url(), "t", json::Value::object()));
  peer.stop();
}

// Threads calling at once each get a handle of their own from the pool, and every call is answered.
TEST(RegistryClient, CallsFromManyThreadsAtOnce) {
  http::Runtime runtime{2};
  auto router = std::make_shared<http::Router>();
  router->route("/api/device/layout", "PUT", [](http::Request& r) -> http::Task<http::Response> {
    (void)co_await r.read_body();
    co_return http::Response::empty(204);
  });
  auto server = http::Server::start(runtime, router);
  ASSERT_TRUE(server);
  RegistryClient c;
  // The threads only count their successes and the check is made afterwards on the test's own
  // thread. 6 threads with 20 calls each must give 120, so a single lost or refused call shows.
  std::atomic<int> answered{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i)
        if (c.put_layout((*server)->url(), "t", json::Value::object())) ++answered;
    });
  // All the threads must have ended before the count is read and the server stopped, since they
  // use both by reference.
  for (auto& t : threads) t.join();
  EXPECT_EQ(answered.load(), 120);
  (*server)->stop();
}

// The event stream refused with 413 is read as every refused request is: the server's error with the
// status line, or the size of what was sent (nothing: the stream's request has no body).
TEST(RegistryClient, AnEventStreamRefusedAsTooLarge) {
  // The registration has to succeed first; only then does the second answer meet the request for
  // the stream.
  const std::string registered = "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n";
  auto refused = [](std::string body) {
    // The length is taken from the body, so the refusal arrives whole and is not mistaken for one
    // that broke off.
    return "HTTP/1.1 413 Payload Too Large\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  struct Case {
    const char* what;
    std::string answer;
    std::string form;  // the server's error as its id and details, or the failure's form
  } cases[] = {
      {"with the server's error", refused(kErrorBody), "SRV_X a|HTTP 413; host=127.0.0.1"},
      {"with a page of a proxy", refused("<html>too large</html>"),
       R"(Failure { stage: Status, detail: "요청 0B가 서버 한도를 넘었습니다(HTTP 413); host=127.0.0.1", http: Some(HttpFailure { status: 413, request_bytes: 0, host: "127.0.0.1" }) })"},
  };
  for (const Case& k : cases) {
    test_support::CannedPeer peer(std::vector<std::optional<std::string>>{registered, k.answer});
    ASSERT_GT(peer.port(), 0);
    RegistryClient c;
    auto opened = c.open_device_events(peer.url(), "t", json::Value::array(), validation::Supported{});
    ASSERT_FALSE(opened) << k.what;
    const RegistryError& e = opened.error();
    std::string got = registry_error_form(e);
    if (e.variant == RegistryError::Variant::Server) {
      got = e.server.id.value_or("-");
      for (std::size_t i = 0; i < e.server.details.size(); ++i) got += (i ? "|" : " ") + e.server.details[i];
    }
    EXPECT_EQ(got, k.form) << k.what;
  }
}

TEST(RegistryClient, DeviceEventRegistrationFailures) {
  FakeClient c;
  validation::Supported supported;
  auto open = [&] { return c.open_device_events("http://h:1", "t", json::Value::array(), supported); };
  // A registration that fails at the send, status or read stage is turned into a server error with
  // an id for that stage, and the original text becomes its last detail. A record from the server
  // keeps its own id.
  struct Case {
    std::uint16_t status;  // 0: nothing answers
    const char* body;
    const char* id;
    const char* detail;
  } cases[] = {
      {0, "", "CONN_BUILTIN_REGISTER_SEND_FAILED", "요청 전송 실패: connection refused; host=h"},
      {500, "", "CONN_BUILTIN_REGISTER_STATUS_FAILED", "HTTP 500; host=h"},
      {400, "plain", "CONN_BUILTIN_REGISTER_READ_FAILED", "서버 검사 오류를 읽을 수 없습니다; HTTP 400; host=h"},
      {400, kErrorBody, "SRV_X", "HTTP 400; host=h"},
  };
  for (const Case& k : cases) {
    // For status 0 nothing is queued, so the fake refuses the exchange. Each case makes just one
    // exchange, since a failed registration ends the operation before the stream is asked for.
    if (k.status) c.reply(k.status, k.body);
    auto e = open();
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().variant, RegistryError::Variant::Server) << k.id;
    EXPECT_EQ(e.error().server.id, k.id);
    EXPECT_EQ(e.error().server.details.back(), k.detail) << k.id;
  }
  // Refused credentials are not wrapped in a registration error, so a caller can still tell them
  // apart by the variant.
  c.reply(401);
  EXPECT_EQ(open().error().variant, RegistryError::Variant::Unauthorized);
}

// Accepts every state change without storing it, so the core runs here with no files behind it.
class NullWriter : public StateWriter {
 public:
  Result<void, CoreError> write(const CoreState&, ChangeMarks) override { return Ok(); }
};

TEST(ShellPreferences, ForwardedStoredByRevisionAndRedacted) {
  CoreState s;
  // The stored revision starts at 5. The replies below bring 4 and then 6, one on each side of it.
  s.shared.preferences = storage::AccountPreferences{5, std::nullopt, {}};
  Core core(std::move(s), std::make_unique<NullWriter>());
  // Shared with the core, so the test can queue replies and look at the requests after handing the
  // client over.
  auto fake = std::make_shared<FakeClient>();
  core.set_registry(fake);
  // Takes the parsed text and the read request without a check, so each text below must be a valid
  // request.
  auto run = [&](const char* text) {
    return run_core_request(core, *core_request::read_core_request(*json::parse(text)));
  };
  // No link is set yet: the request fails with its own error id and nothing is sent.
  auto r = run(R"({"op":"shell.preferences.set_default"})");
  EXPECT_EQ(r.error().id, "SERVER_PREFERENCES_NOT_CONNECTED");
  EXPECT_TRUE(fake->sent.empty());

  core.set_current_link(LinkFile{false, LinkMode::Remote, 1, "http://srv", "dev", "PC", "sekrit"});
  // The link file alone gives the address and the token; the state must also say connected before
  // the requests below go out.
  core.change_memory([](CoreState& st) {
    st.link = qv::core::LinkStatus(qv::core::LinkConnected{});
    return true;
  });
  fake->reply(200, R"({"revision":4,"asked_message_app_ids":[]})");
  r = run(R"({"op":"shell.preferences.set_default"})");
  ASSERT_TRUE(r);
  // The request named no app, and this is sent as an explicit null instead of an absent field.
  EXPECT_EQ(*fake->sent[0].body, R"({"app_id":null})");
  EXPECT_EQ(core_request::write_core_response(*r), R"({"op":"shell.preferences.set_default","preferences":{"revision":4,"default_message_app_id":null,"asked_message_app_ids":[]}})");
  // The caller gets the server's answer with revision 4, but the state keeps 5: an older answer
  // must not replace newer preferences.
  EXPECT_EQ(core.store().read([](const CoreState& st) { return st.shared.preferences->revision; }), 5u);

  // Revision 6 is newer than the stored 5, so this answer does go into the state.
  fake->reply(200, R"({"revision":6,"asked_message_app_ids":["a"]})");
  ASSERT_TRUE(run(R"({"op":"shell.preferences.answer","app_id":"a","use_as_default":true})"));
  EXPECT_EQ(fake->sent[1].url, "http://srv/api/device/preferences/answer");
  EXPECT_EQ(core.store().read([](const CoreState& st) { return st.shared.preferences->revision; }), 6u);

  // An answer that is not the preferences record is a read failure and changes nothing.
  fake->reply(200, R"({"revision":7})");
  r = run(R"({"op":"shell.preferences.answer","app_id":"a","use_as_default":false})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().id, "SERVER_PREFERENCES_RESPONSE_READ_FAILED");
  // The reply {"revision":7} is 14 characters long, so the column points at its closing brace,
  // where the missing field is noticed.
  EXPECT_EQ(r.error().details,
            std::vector<std::string>{"서버 응답을 읽지 못했습니다: missing field `asked_message_app_ids` at line 1 column 14; host=srv"});
  EXPECT_EQ(core.store().read([](const CoreState& st) { return st.shared.preferences->revision; }), 6u);

  // A send failure naming the token shows the marker instead.
  struct Leaky : FakeClient {
    Result<HttpReply, std::string> exchange(const HttpExchange&) override { return Err(std::string("bad token sekrit")); }
  };
  core.set_registry(std::make_shared<Leaky>());
  r = run(R"({"op":"shell.preferences.set_default","app_id":"x"})");
  EXPECT_EQ(r.error().id, "SERVER_PREFERENCES_REQUEST_SEND_FAILED");
  ASSERT_EQ(r.error().details.size(), 1u);
  // Both checks are needed: the token must be gone, and the marker must stand in the text, which
  // shows that the detail was masked and not dropped.
  EXPECT_EQ(r.error().details[0].find("sekrit"), std::string::npos);
  EXPECT_NE(r.error().details[0].find("[가림]"), std::string::npos);
}

}  // namespace
}  // namespace qv::core
