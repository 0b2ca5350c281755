// The checks that turn an agent's evaluated values into the texts a conversation needs: a text that
// must be there, one that must also hold more than white space (Unicode white space, kept as given
// when it passes), and the optional collection; and the storage replies read inside a conversation.
#include <gtest/gtest.h>

#include "core/conversations/context.h"
#include "core/state/core.h"
#include "core/state/state_store.h"
#include "platform/json/reader.h"

namespace qv::conv {
namespace {

std::map<std::string, json::Value> values_with(std::string_view name, std::optional<std::string_view> json_text) {
  std::map<std::string, json::Value> out;
  out["other"] = json::Value("x");
  if (json_text) out[std::string(name)] = *json::parse(*json_text);
  return out;
}

TEST(ConversationContextValues, TextsThatMustBeThere) {
  struct Case {
    std::optional<const char*> value;  // JSON text; none: the value is absent
    const char* text;                  // what required_context_text gives, or "" on failure
    const char* error;                 // nullptr: accepted
  } cases[] = {
      {"\"chat\"", "chat", nullptr},
      {"\" chat \"", " chat ", nullptr},  // kept as given
      {"7", "", "CONV_CONTEXT_VALUE_MISSING"},
      {"null", "", "CONV_CONTEXT_VALUE_MISSING"},
      {"[\"chat\"]", "", "CONV_CONTEXT_VALUE_MISSING"},
      {std::nullopt, "", "CONV_CONTEXT_VALUE_MISSING"},
      {"\"  \"", "", "CONV_CONTEXT_VALUE_EMPTY"},
      {"\"\"", "", "CONV_CONTEXT_VALUE_EMPTY"},
      {"\"\\t\\n\\u3000\\u00a0\"", "", "CONV_CONTEXT_VALUE_EMPTY"},  // white space beyond ASCII too
  };
  for (const Case& c : cases) {
    const auto values = values_with("namespace", c.value ? std::optional<std::string_view>(*c.value) : std::nullopt);
    const std::string what = c.value ? *c.value : "(absent)";
    auto r = required_context_text(values, "namespace");
    if (!c.error) {
      ASSERT_TRUE(r) << what << ": " << r.error().message;
      EXPECT_EQ(*r, c.text) << what;
      continue;
    }
    ASSERT_FALSE(r) << what;
    EXPECT_EQ(r.error().id, std::optional<std::string>(c.error)) << what;
    EXPECT_NE(r.error().message.find("namespace"), std::string::npos) << what << ": " << r.error().message;
    // A text that is only blank is still a text where no more is asked.
    const bool blank = std::string_view(c.error) == "CONV_CONTEXT_VALUE_EMPTY";
    EXPECT_EQ(static_cast<bool>(context_text_value(values, "namespace")), blank) << what;
  }
}

TEST(ConversationContextValues, TheOptionalCollection) {
  struct Case {
    std::optional<const char*> value;
    std::optional<std::string> collection;
    bool refused;
  } cases[] = {
      {std::nullopt, std::nullopt, false},
      {"null", std::nullopt, false},
      {"\"\"", std::nullopt, false},
      {"\"   \"", std::nullopt, false},
      {"\"archive\"", std::string("archive"), false},
      {"\" archive \"", std::string(" archive "), false},
      {"3", std::nullopt, true},
      {"{\"name\":\"archive\"}", std::nullopt, true},
  };
  for (const Case& c : cases) {
    const auto values = values_with("collection", c.value ? std::optional<std::string_view>(*c.value) : std::nullopt);
    const std::string what = c.value ? *c.value : "(absent)";
    auto r = optional_context_collection(values);
    if (c.refused) {
      ASSERT_FALSE(r) << what;
      EXPECT_EQ(r.error().id, std::optional<std::string>("CONV_CONTEXT_VALUE_MISSING")) << what;
      EXPECT_NE(r.error().message.find("collection"), std::string::npos) << r.error().message;
      continue;
    }
    ASSERT_TRUE(r) << what;
    EXPECT_EQ(*r, c.collection) << what;
  }
}

// The registry's storage replies read inside a conversation: one that does not read is the storage
// read failure, whose one detail is the reader's text as it gives it, without the member's path.
TEST(ConversationStorageReads, RepliesThatDoNotRead) {
  struct NoStateFiles : core::StateWriter {
    Result<void, CoreError> write(const core::CoreState&, core::ChangeMarks) override { return Ok(); }
  };
  struct OneAnswer : core::RegistryClient {
    Result<core::HttpReply, std::string> exchange(const core::HttpExchange&) override {
      core::HttpReply reply;
      reply.status = 200;
      reply.body = body;
      return reply;
    }
    std::string body;
  };
  const struct {
    bool list;           // the entry list, else one entry's read
    const char* body;
    const char* detail;  // "" when the reply reads
  } cases[] = {
      {false, R"({"kind":"json","content":{},"revision":"r1","exists":true})", ""},
      {false, R"({"kind":"json","content":{},"revision":7,"exists":true})",
       "invalid type: integer `7`, expected a string at line 1 column 40"},
      {false, R"({"kind":"json","content":{},"revision":"r1"})", "missing field `exists` at line 1 column 44"},
      {true, R"({"bucket_id":"b","items":[]})", ""},
      {true, R"({"bucket_id":"b","items":[{"entry_id":"thread"}]})", "missing field `key` at line 1 column 47"},
  };
  core::Core core(core::CoreState{}, std::make_unique<NoStateFiles>());
  ContextEnv env{core, {}};
  StorageAccess access;
  access.link.server_url = "http://127.0.0.1:9";
  access.link.token = "t";
  access.app_id = "notes";
  access.workspace_id = "w1";
  for (const auto& c : cases) {
    auto client = std::make_shared<OneAnswer>();
    client->body = c.body;
    core.set_registry(client);
    std::optional<CoreError> failed;
    if (c.list) {
      auto r = list_storage_items(env, access);
      if (!r) failed = r.error();
    } else {
      auto r = read_storage_item(env, access, "thread");
      if (!r) failed = r.error();
    }
    if (!*c.detail) {
      EXPECT_FALSE(failed) << c.body;
      continue;
    }
    ASSERT_TRUE(failed) << c.body;
    EXPECT_EQ(failed->id.value_or(""), "STORAGE_SERVER_REQUEST_READ_FAILED") << c.body;
    EXPECT_EQ(failed->details, std::vector<std::string>{c.detail}) << c.body;
  }
}

}  // namespace
}  // namespace qv::conv
