#include <gtest/gtest.h>


#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "orchestrator/server/embedded.h"
#include "orchestrator/devices/pairing.h"
#include "orchestrator/testing/local_server.h"
#include "platform/http/tests/http_client.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testing/patterns.h"

namespace qv::orch {
namespace {

using http::testing::fetch;
using http::testing::Reply;

struct Pairing {
  test_support::TempDir dir;
  std::unique_ptr<EmbeddedOrchestrator> server;
  Pairing() { server = std::move(*test_support::start_server_in(dir.path)); }

  Reply post(const std::string& path, const std::string& body) const {
    return fetch("POST", server->url + path, {"Content-Type: application/json"}, body);
  }
  json::Value start(const std::string& name) const {
    auto r = post("/api/pair/start", json::to_string(json::Value::object({{"device_name", name}})));
    EXPECT_EQ(r.status, 200) << r.body;
    return *json::parse(r.body);
  }
  std::string poll(const std::string& code, long* status = nullptr) const {
    auto r = post("/api/pair/poll", json::to_string(json::Value::object({{"device_code", code}})));
    if (status) *status = r.status;
    return r.body;
  }
  // What approving the user code does to the table.
  void approve(const std::string& user_code, const std::string& id, const std::string& token) const {
    auto table = orch::pairings(*server->state()).lock();
    for (auto& [code, entry] : **table) {
      auto p = *codec::from_value<PendingPairing>(entry);
      if (p.user_code != user_code) continue;
      p.approval = PairingApproval{id, token};
      codec::to_value(p, entry);
    }
  }
  PendingPairing stored(const std::string& device_code) const {
    auto table = orch::pairings(*server->state()).lock();
    return *codec::from_value<PendingPairing>((*table)->at(device_code));
  }
};

TEST(Pairing, StartHandsOutCodesAndPollHandsOutTheTokenOnce) {
  Pairing p;
  json::Value started = p.start("  내 PC \xE3\x80\x80");
  std::vector<std::string> keys;
  for (const auto& m : started.members()) keys.emplace_back(m.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"device_code", "user_code", "expires_at", "interval_secs"}));
  std::string device_code(started.find("device_code")->as_string());
  std::string user_code(started.find("user_code")->as_string());
  EXPECT_EQ(device_code.size(), 43u);
  EXPECT_TRUE(test_support::full_match(user_code, "[0-9]{6}"));
  EXPECT_TRUE(test_support::full_match(started.find("expires_at")->as_string(),
                                       "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ"));
  EXPECT_EQ(started.find("interval_secs")->as_uint(), 3u);
  EXPECT_EQ(p.stored(device_code).device_name, "내 PC");

  EXPECT_EQ(p.poll(device_code), R"({"status":"pending"})");
  long status = 0;
  const char first = device_code[0] == 'x' ? 'y' : 'x';  // a code that differs in its first character
  for (std::string other : {" " + device_code, device_code + " ", std::string(1, first) + device_code.substr(1)}) {
    EXPECT_EQ(p.poll(other, &status), core_error_to_json(err_conn_pair_poll_code_not_found()));
    EXPECT_EQ(status, 404);
  }
  p.approve(user_code, "dev-1", "token-1");
  EXPECT_EQ(p.poll(device_code, &status), R"({"status":"approved","device_id":"dev-1","token":"token-1"})");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(p.poll(device_code, &status), core_error_to_json(err_conn_pair_poll_code_not_found()));
  EXPECT_EQ(status, 404);
}

TEST(Pairing, NamesBodiesLimitsAndExpiry) {
  Pairing p;
  std::string name_invalid = core_error_to_json(err_conn_pair_start_name_invalid());
  std::string korean100, korean101;
  for (int i = 0; i < 100; ++i) korean100 += "가";
  korean101 = korean100 + "가";
  struct Case {
    std::string body;
    long status;
    std::string reply;  // empty: not checked
  } cases[] = {
      {R"({"device_name":"   "})", 400, name_invalid},
      {R"({"device_name":""})", 400, name_invalid},
      {"{\"device_name\":\"" + korean101 + "\"}", 400, name_invalid},
      {"{\"device_name\":\"" + korean100 + "\"}", 200, ""},
      {R"({"device_name":"a","x":1})", 422,
       "Failed to deserialize the JSON body into the target type: x: unknown field `x`, expected `device_name` at line 1 "
       "column 22"},
      {R"({})", 422, "Failed to deserialize the JSON body into the target type: missing field `device_name` at line 1 column 2"},
  };
  for (const auto& c : cases) {
    auto r = p.post("/api/pair/start", c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    if (!c.reply.empty()) {
      EXPECT_EQ(r.body, c.reply) << c.body;
    }
  }
  auto too_large = p.post("/api/pair/poll", std::string((2u << 20) + 1, ' '));
  EXPECT_EQ(too_large.status, 413);

  // 20 waiting for approval (one is already there) stop further starts until one is approved.
  std::vector<std::string> users;
  for (int i = 0; i < 19; ++i) users.emplace_back(p.start("pc " + std::to_string(i)).find("user_code")->as_string());
  std::sort(users.begin(), users.end());
  EXPECT_EQ(std::unique(users.begin(), users.end()), users.end());
  auto refused = p.post("/api/pair/start", R"({"device_name":"one more"})");
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.body, core_error_to_json(err_conn_pair_start_limit_reached()));
  p.approve(users[0], "dev", "tok");
  std::string last(p.start("one more").find("device_code")->as_string());

  // Everything lapses 600 seconds after its start, approved or not.
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  pairings_lock_pruned(*p.server->state(), now + kPairingLifetimeSecs + 1);
  long status = 0;
  p.poll(last, &status);
  EXPECT_EQ(status, 404);
  EXPECT_EQ((*orch::pairings(*p.server->state()).lock())->size(), 0u);
}

// The lock that hands out the table has already dropped what expired: at the expiry second itself, approved
// or not, also for a caller that only looks.
TEST(Pairing, TheTableIsLockedOnlyAfterExpiredPairingsAreDropped) {
  Pairing p;
  const std::int64_t now = 1'800'000'000;
  struct Case {
    const char* code;
    std::int64_t expires_at;
    bool approved;
    bool kept;
  };
  const Case cases[] = {
      {"past", now - 1, false, false},
      {"this-second", now, false, false},
      {"approved-this-second", now, true, false},
      {"approved-past", now - 600, true, false},
      {"next-second", now + 1, false, true},
      {"approved-later", now + 599, true, true},
  };
  {
    auto table = orch::pairings(*p.server->state()).lock();
    for (const Case& c : cases) {
      PendingPairing entry{"pc", std::string(c.code), std::nullopt, c.expires_at};
      if (c.approved) entry.approval = PairingApproval{"dev", "tok"};
      codec::to_value(entry, (**table)[c.code]);
    }
  }
  auto table = pairings_lock_pruned(*p.server->state(), now);
  ASSERT_TRUE(table.has_value());
  for (const Case& c : cases) EXPECT_EQ((*table)->contains(c.code), c.kept) << c.code;
}

TEST(Pairing, UserCodesAreDecimalDigitsDrawnWithoutFavouringAny) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::size_t count;
    std::string expected;
  };
  const Case cases[] = {
      {{0, 9, 10, 249}, 4, "0909"},          // 249 is the last byte that counts: 249 % 10 = 9
      {{250, 255, 7, 252, 100}, 2, "70"},    // 250 and above are drawn again
      {{40, 1, 2, 3, 4, 5, 6, 7}, 6, "012345"},  // a leading zero stays
      {{}, 0, ""},
  };
  for (const Case& c : cases) {
    std::size_t next = 0;
    std::string out = "x";
    push_random_digits([&] { return c.bytes.at(next++); }, c.count, out);
    EXPECT_EQ(out, "x" + c.expected);
  }
  // The pairing start's codes: six digits from the system's secure source.
  Pairing p;
  for (int i = 0; i < 5; ++i) {
    std::string code(p.start("pc " + std::to_string(i)).find("user_code")->as_string());
    EXPECT_TRUE(test_support::full_match(code, "[0-9]{6}")) << code;
  }
}

TEST(PairPollReplyRecord, PendingIgnoresItsMembersAndRefusesTrailingElements) {
  auto from_buffered = [](std::string_view text) -> std::string {
    auto content = codec::content_from_text(text);
    if (!content) return "bad fixture";
    auto r = codec::from_content<PairPollReply>(std::move(*content));
    return r ? "ok " + codec::to_text(*r) : r.error().text();
  };
  struct Case {
    std::string input;
    std::string want;
  } cases[] = {
      {R"({"status":"pending"})", R"(ok {"status":"pending"})"},
      {R"({"poll_again":[1,{"a":null}],"status":"pending","note":"x"})", R"(ok {"status":"pending"})"},
      {R"(["pending"])", R"(ok {"status":"pending"})"},
      {R"(["pending",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"({"status":"approved","device_id":"d","token":"t"})", R"(ok {"status":"approved","device_id":"d","token":"t"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(from_buffered(c.input), c.want) << c.input;
}

}  // namespace
}  // namespace qv::orch
