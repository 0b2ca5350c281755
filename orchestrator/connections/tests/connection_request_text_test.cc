// An app's connection request as the server reads it from a request body: the method's names and the
// optional body.
#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "orchestrator/connections/connection_records.h"

namespace qv::connections {
namespace {

std::string outcome(std::string_view text) {
  auto r = codec::from_text<ConnectionRequest>(text);
  return r ? "ok " + codec::to_text(*r) : r.error().text();
}

TEST(ConnectionRequestText, MethodNamesAndOptionalBody) {
  struct Case {
    std::string input;
    std::string want;
  } cases[] = {
      {R"({"app_id":"a","method":"GET","path":"/x","accept":"json"})",
       R"(ok {"app_id":"a","method":"GET","path":"/x","accept":"json"})"},
      {R"({"app_id":"a","method":"get","path":"/x","accept":"json"})",
       "unknown variant `get`, expected one of `GET`, `POST`, `PUT`, `PATCH`, `DELETE` at line 1 column 28"},
      {R"({"app_id":"a","method":2,"path":"/x","accept":"json"})",
       // A number in place of a name: the text reader's rule for enumerations.
       "expected value at line 1 column 24"},
      {R"(["a","POST","/x",{},null,"text"])", R"(ok {"app_id":"a","method":"POST","path":"/x","accept":"text"})"},
      {R"(["a","POST","/x",{},{"k":[1]},"bytes"])",
       R"(ok {"app_id":"a","method":"POST","path":"/x","body":{"k":[1]},"accept":"bytes"})"},
      {R"({"app_id":"a","method":"PUT","path":"/x","body":null,"accept":"Json"})",
       "unknown variant `Json`, expected one of `json`, `text`, `bytes` at line 1 column 68"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.input), c.want) << c.input;
}

// A rate-limited answer carries its hint; without a usable wait the hint is the empty object, and
// both forms (and null for the wait) read back.
TEST(ConnectionReplyText, RateLimitHints) {
  ConnectionReply reply;
  reply.status = 429;
  reply.mime = "text/plain";
  reply.text = "slow down";
  reply.rate_limit = ConnectionRateLimit{};
  EXPECT_EQ(codec::to_text(reply), R"({"status":429,"rate_limit":{},"mime":"text/plain","text":"slow down"})");
  reply.rate_limit->retry_after_secs = 120;
  EXPECT_EQ(codec::to_text(reply),
            R"({"status":429,"rate_limit":{"retry_after_secs":120},"mime":"text/plain","text":"slow down"})");
  reply.rate_limit.reset();
  EXPECT_EQ(codec::to_text(reply), R"({"status":429,"mime":"text/plain","text":"slow down"})");
  struct Case {
    const char* hint;
    std::optional<std::uint64_t> wait;
  } cases[] = {{"{}", std::nullopt}, {R"({"retry_after_secs":null})", std::nullopt}, {R"({"retry_after_secs":0})", 0}};
  for (const Case& c : cases) {
    auto read = codec::from_text<ConnectionRateLimit>(c.hint);
    ASSERT_TRUE(read) << c.hint << ": " << read.error().text();
    EXPECT_EQ(read->retry_after_secs, c.wait) << c.hint;
  }
}

}  // namespace
}  // namespace qv::connections
