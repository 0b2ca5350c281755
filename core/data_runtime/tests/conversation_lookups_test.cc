// The lookups behind "conversation.get" over a provider connection held in memory: the paths and queries
// asked, the replies as the provider sent them, 404 as the lookups' own "missing" errors, and the
// connection's failures passed on unchanged.

#include <gtest/gtest.h>

#include <mutex>

#include "contract/error/catalogue_gen.h"
#include "core/data_runtime/conversation_lookups.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::runtime {
namespace {

// Answers by path: a JSON text for 200, "404" for a 404, or an error; records every request.
struct Provider {
  // Held while a request is recorded and answered. The tests fill the answers before a lookup and
  // read the requests after it returned.
  std::mutex mu;
  std::map<std::string, std::string> answers;
  std::vector<std::string> asked;
  bool refuse_paths = false;
};

// The lookups take ownership of their connection, so answers and requests live in a shared
// Provider that the test keeps and can inspect afterwards.
class MemoryConnection : public ConversationConnection {
 public:
  explicit MemoryConnection(std::shared_ptr<Provider> p) : p_(std::move(p)) {}
  std::string name() const override { return "agent"; }
  Result<std::string, CoreError> request_url(const std::vector<std::string>& segments) const override {
    std::string path = "/v1";
    // Joined as they are, without percent-encoding, so a thread named t 1 appears with its blank
    // in the recorded path.
    for (const auto& s : segments) path += "/" + s;
    // Fails before any request is made, so a refused path leaves nothing in asked.
    if (p_->refuse_paths) return Err(core_error_new("CONV_HTTP_PATH_INVALID", ErrorCode::PermissionDenied, path));
    return path;
  }
  Result<std::optional<json::Value>, CoreError> get(const std::string& path,
                                                    const std::map<std::string, std::string>& query) override {
    std::lock_guard lock(p_->mu);
    std::string line = "GET " + path;
    // The map yields its entries sorted by name, so the recorded line is the same on each run.
    for (const auto& [k, v] : query) line += " " + k + "=" + v;
    p_->asked.push_back(line);
    auto it = p_->answers.find(path);
    // A path without a prepared answer counts as a server failure, which is how the case with no
    // answers at all gets its error.
    if (it == p_->answers.end()) return Err(core_error_new("CONV_HTTP_STATUS_SERVER", ErrorCode::Server, path));
    // An empty optional, not an error, stands for 404; turning it into a "missing" error is left
    // to each lookup.
    if (it->second == "404") return std::optional<json::Value>();
    // Dereferenced unchecked, so each prepared answer other than 404 has to be valid JSON.
    return std::optional<json::Value>(*json::parse(it->second));
  }

 private:
  std::shared_ptr<Provider> p_;
};

// A new connection for each lookup, since the lookup consumes it; the Provider behind them is the
// same.
std::unique_ptr<ConversationConnection> connect(const std::shared_ptr<Provider>& p) {
  return std::make_unique<MemoryConnection>(p);
}

// Writes the values one after another with no separator, so an empty list becomes an empty string.
std::string texts(const std::vector<json::Value>& values) {
  std::string out;
  for (const auto& v : values) out += json::to_string(v);
  return out;
}

TEST(ConversationLookups, RepliesPassAsTheProviderSentThem) {
  auto p = std::make_shared<Provider>();
  p->answers = {
      {"/v1/models", R"({"models":[{"id":"m1","label":"빠른"},{"id":"m2","extra":true}],"more":1})"},
      {"/v1/profiles", R"({"profiles":[{"id":"default"}]})"},
      {"/v1/threads/t 1/items", R"({"items":[{"id":"i1"}],"cursor":"c9","next_before":"c0"})"},
  };
  auto models = conversation_models_lookup(connect(p), "work");
  ASSERT_TRUE(models) << models.error().message;
  // The field more beside the list is dropped, but unknown fields inside an entry, such as extra,
  // are kept.
  EXPECT_EQ(texts(*models), R"({"id":"m1","label":"빠른"}{"id":"m2","extra":true})");
  auto profiles = conversation_profiles_lookup(connect(p));
  ASSERT_TRUE(profiles);
  EXPECT_EQ(texts(*profiles), R"({"id":"default"})");
  auto items = conversation_items_lookup(connect(p), "t 1");
  ASSERT_TRUE(items);
  EXPECT_EQ(texts(items->items), R"({"id":"i1"})");
  EXPECT_EQ(items->cursor, "c9");
  EXPECT_EQ(items->next_before, "c0");
  EXPECT_EQ(p->asked, (std::vector<std::string>{"GET /v1/models profile=work", "GET /v1/profiles",
                                                "GET /v1/threads/t 1/items limit=200"}));

  // Without a thread nothing is asked for the items.
  p->asked.clear();
  // No thread yet is a normal state: the reply is the default one and the provider is not
  // contacted.
  auto none = conversation_items_lookup(connect(p), std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, ThreadItemsReply{});
  EXPECT_TRUE(p->asked.empty());
}

// Each case runs all three lookups against the same provider. An empty cursor is a valid reply,
// while items without a cursor field are not, just as a misspelt list name or an array in place of
// the object.
TEST(ConversationLookups, EmptyListsMissingRepliesAndFailures) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> answers;
    bool refuse_paths;
    const char* models;    // the list as text, or the error id
    const char* profiles;
    const char* items;
  } cases[] = {
      {"empty lists", {{"/v1/models", R"({"models":[]})"}, {"/v1/profiles", R"({"profiles":[]})"},
                       {"/v1/threads/t/items", R"({"items":[],"cursor":""})"}}, false, "", "", ""},
      {"404", {{"/v1/models", "404"}, {"/v1/profiles", "404"}, {"/v1/threads/t/items", "404"}}, false,
       "CONV_CONVERSATION_MODELS_MISSING", "CONV_CONVERSATION_PROFILES_MISSING", "CONV_CONVERSATION_HISTORY_NOT_FOUND"},
      {"not a reply", {{"/v1/models", R"({"model":[]})"}, {"/v1/profiles", R"([])"},
                       {"/v1/threads/t/items", R"({"items":[]})"}}, false,
       "CONV_HTTP_RESPONSE_INVALID", "CONV_HTTP_RESPONSE_INVALID", "CONV_HTTP_RESPONSE_INVALID"},
      {"server failure", {}, false, "CONV_HTTP_STATUS_SERVER", "CONV_HTTP_STATUS_SERVER", "CONV_HTTP_STATUS_SERVER"},
      {"path refused", {}, true, "CONV_HTTP_PATH_INVALID", "CONV_HTTP_PATH_INVALID", "CONV_HTTP_PATH_INVALID"},
  };
  auto outcome = [](const auto& r) -> std::string {
    if (!r) return r.error().id.value_or("");
    // Chosen at compile time because only the items reply has a member items; the other lookups
    // return the list itself.
    if constexpr (std::is_same_v<std::decay_t<decltype(*r)>, ThreadItemsReply>) return texts(r->items);
    else return texts(*r);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = std::make_shared<Provider>();
    p->answers = c.answers;
    p->refuse_paths = c.refuse_paths;
    EXPECT_EQ(outcome(conversation_models_lookup(connect(p), "p")), c.models);
    EXPECT_EQ(outcome(conversation_profiles_lookup(connect(p))), c.profiles);
    EXPECT_EQ(outcome(conversation_items_lookup(connect(p), "t")), c.items);
  }
  auto p = std::make_shared<Provider>();
  // Here the list has the right name but is a number, which must be refused like a missing one.
  p->answers = {{"/v1/threads/t/items", "404"}, {"/v1/models", R"({"models":7})"}};
  auto history = conversation_items_lookup(connect(p), "t");
  ASSERT_FALSE(history);
  EXPECT_EQ(history.error().details, std::vector<std::string>{"thread: t"});
  auto invalid = conversation_models_lookup(connect(p), "p");
  ASSERT_FALSE(invalid);
  // Searching backwards from position 0 can match only at the start, so this checks the beginning
  // of the message, which contains the connection's name.
  EXPECT_EQ(invalid.error().message.rfind("대화 제공자 agent의 응답을 읽을 수 없습니다.", 0), 0u) << invalid.error().message;
}

}  // namespace
}  // namespace qv::runtime
