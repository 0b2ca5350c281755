// Comment requests through the core's dispatcher against a started local server: a comment's life
// (create, list, get, reply, read, resolve, image, sent, delete) with the app's counters kept in the
// shared state, a refusal without a connected link, the server's own errors passed on, and a server
// switch during a call.

#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "contract/core_request/core_request.h"
#include "contract/error/catalogue_gen.h"
#include "core/data_runtime/feature/app_comments.h"
#include "core/data_runtime/feature/core_feature.h"
#include "core/data_runtime/tests/core_harness.h"
#include "orchestrator/server/embedded.h"
#include "orchestrator/server/tests/fixture.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::runtime {
namespace {

// A 1×1 PNG picture.
constexpr const char* kPicture =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

std::string create(const std::string& id, bool image) {
  std::string out = R"({"op":"comment.create","app_id":"notes","request":{"id":")" + id +
                    R"(","anchor":{"schema_version":1,"kind":"block","pointer":"/ui"},"text":"고쳐 주세요",)"
                    R"("origin":{"kind":"builtin"},"created_app_version":1,"created_definition_digest":"sha256:x",)"
                    R"("created_shell_version":"1.0.0","source_window_id":"w1")";
  if (image) {
    out += R"(,"image":{"meta":{"width":1,"height":1,"byte_size":70,"capture_surface":"web_view",)"
           R"("target_rect":{"x":1,"y":2,"width":3,"height":4}},"image_base64":")" +
           std::string(kPicture) + R"("})";
  }
  return out + "}}";
}

struct Linked {
  orch::testing::TempDir dir;
  std::unique_ptr<orch::EmbeddedOrchestrator> server;
  std::unique_ptr<test_support::RuntimeCore> runtime;
  core::Core* core = nullptr;

  explicit Linked(const char* link_state = "connected") {
    auto started = orch::start_embedded_orchestrator(dir.db(), dir.token(), "pc");
    EXPECT_TRUE(started) << (started ? "" : started.error());
    server = std::move(*started);
    core::CoreState s;
    s.link = json::Value::object({{"state", json::Value(link_state)}});
    runtime = std::make_unique<test_support::RuntimeCore>(std::move(s));
    core = runtime->core.get();
    core::LinkFile link;
    link.server_url = server->url;
    link.device_id = server->device_id;
    link.token = server->token;
    core->set_current_link(link);
    runtime->attach();
  }
  ~Linked() {
    runtime->shut_down();
    server->stop();
  }
  Result<json::Value, CoreError> request(const std::string& text) { return runtime->request(text); }
  json::Value ok(const std::string& text) {
    auto r = request(text);
    EXPECT_TRUE(r) << text << " -> " << (r ? "" : r.error().id.value_or("") + " " + r.error().message);
    return r ? *r : json::Value();
  }
  // The counters the shared state holds for "notes".
  std::string counters() {
    return core->store().read([](const core::CoreState& s) -> std::string {
      if (!s.shared.app_comments) return "none";
      auto it = s.shared.app_comments->find("notes");
      return it == s.shared.app_comments->end() ? "none" : codec::to_text(it->second);
    });
  }
};

std::string counters_text(std::uint64_t revision, int open, int unsent, int unread) {
  return R"({"app_id":"notes","revision":)" + std::to_string(revision) + R"(,"open_count":)" + std::to_string(open) +
         R"(,"unsent_count":)" + std::to_string(unsent) + R"(,"unread_reply_count":)" + std::to_string(unread) + "}";
}

TEST(AppCommentRequests, ACommentsLifeKeepsTheAppsCountersCurrent) {
  Linked t;
  json::Value made = t.ok(create("c/1", true));
  EXPECT_EQ(json::to_string(made.at("thread").at("id")), R"("c/1")");
  const std::string meta = json::to_string(made.at("meta"));
  EXPECT_EQ(t.counters(), meta);
  t.ok(create("c2", false));

  json::Value listed = t.ok(R"({"op":"comment.list","app_id":"notes"})");
  EXPECT_EQ(listed.at("items").size(), 2u);
  EXPECT_FALSE(listed.contains("next_cursor"));
  EXPECT_EQ(json::to_string(t.ok(R"({"op":"comment.get","app_id":"notes","id":"c/1"})").at("thread").at("text")),
            R"("고쳐 주세요")");

  // The picture comes back with the metadata the thread holds; a comment without one has none.
  json::Value image = t.ok(R"({"op":"comment.image","app_id":"notes","id":"c/1"})");
  EXPECT_EQ(json::to_string(image.at("image").at("image_base64")), "\"" + std::string(kPicture) + "\"");
  EXPECT_EQ(json::to_string(image.at("image").at("meta").at("capture_surface")), R"("web_view")");
  auto no_image = t.request(R"({"op":"comment.image","app_id":"notes","id":"c2"})");
  ASSERT_FALSE(no_image);
  EXPECT_EQ(no_image.error().id.value_or(""), "COMMENT_IMAGE_NOT_FOUND");

  json::Value replied = t.ok(R"({"op":"comment.reply","app_id":"notes","id":"c/1","request":{"id":"r1","text":"네"}})");
  EXPECT_EQ(json::to_string(replied.at("reply").at("text")), R"("네")");
  t.ok(R"({"op":"comment.mark_read","app_id":"notes","id":"c/1"})");
  t.ok(R"({"op":"comment.mark_sent","app_id":"notes","ids":["c/1","c2"]})");
  json::Value resolved = t.ok(R"({"op":"comment.resolve","app_id":"notes","id":"c/1","request":{"resolved":true}})");
  EXPECT_EQ(t.counters(), json::to_string(resolved.at("meta")));
  json::Value deleted = t.ok(R"({"op":"comment.delete","app_id":"notes","id":"c2"})");
  EXPECT_EQ(t.counters(), json::to_string(deleted.at("meta")));
  EXPECT_EQ(deleted.at("meta").at("open_count").as_uint(), 0u);

  // The server's own error reaches the page unchanged.
  auto missing = t.request(R"({"op":"comment.get","app_id":"notes","id":"nope"})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ErrorCode::NotFound);
}

TEST(AppCommentRequests, CountersAreKeptOnlyWhenNewerAndOnlyForTheSameServer) {
  Linked t;
  const std::uint64_t generation = t.core->link_generation();
  struct Step {
    std::uint64_t revision;
    int open;
    std::string held;  // the counters held afterwards
  } steps[] = {
      {5, 2, counters_text(5, 2, 0, 0)},
      {4, 9, counters_text(5, 2, 0, 0)},  // older: kept as they were, still a success
      {5, 9, counters_text(5, 2, 0, 0)},  // as old: kept
      {6, 1, counters_text(6, 1, 0, 0)},
  };
  for (const auto& s : steps) {
    auto applied = commit_comment_change(*t.core, generation, AppCommentAppMeta{"notes", s.revision, 
                                         static_cast<std::uint64_t>(s.open), 0, 0});
    ASSERT_TRUE(applied);
    EXPECT_TRUE(*applied);
    EXPECT_EQ(t.counters(), s.held) << s.revision;
  }
  // After a server switch the answer of the old server is not applied.
  t.core->next_link_generation();
  auto stale = commit_comment_change(*t.core, generation, AppCommentAppMeta{"notes", 9, 0, 0, 0});
  ASSERT_TRUE(stale);
  EXPECT_FALSE(*stale);
  EXPECT_EQ(t.counters(), counters_text(6, 1, 0, 0));
}

TEST(AppCommentRequests, FailuresOfTheServerRoad) {
  {
    Linked offline("offline");
    auto r = offline.request(R"({"op":"comment.list","app_id":"notes"})");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().id.value_or(""), "COMMENT_CLIENT_NOT_CONNECTED");
  }
  {
    // A refused token: the server's own error comes back unchanged, and no revocation is recorded.
    Linked t;
    auto link = *t.core->current_link();
    link.token = "not-a-device-token";
    t.core->set_current_link(link);
    auto r = t.request(R"({"op":"comment.list","app_id":"notes"})");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().id.value_or(""), "SERVER_HTTP_DEVICE_AUTH_REJECTED");
    EXPECT_FALSE(t.core->current_link()->revoked);
  }
  // Failures of the road as the page sees them; a text holding the token shows "[가림]" in its place.
  core::LinkFile link;
  link.token = "secret-token";
  using V = core::RegistryError::Variant;
  using K = core::FailureKind;
  struct Case {
    V variant;
    K kind;
    const char* id;
    std::vector<std::string> details;
  } cases[] = {
      {V::Unauthorized, K::Request, "COMMENT_CLIENT_RESPONSE_STATUS_FAILED", {}},
      {V::NotFound, K::Request, "COMMENT_CLIENT_RESPONSE_STATUS_FAILED", {}},
      {V::Failure, K::Request, "COMMENT_CLIENT_REQUEST_SEND_FAILED", {"no answer from http://h/?t=[가림]"}},
      {V::Failure, K::Status, "COMMENT_CLIENT_RESPONSE_STATUS_FAILED", {"no answer from http://h/?t=[가림]"}},
      {V::Failure, K::Read, "COMMENT_CLIENT_RESPONSE_READ_FAILED", {"no answer from http://h/?t=[가림]"}},
      // The server's own record passes unchanged, whatever the failure's text.
      {V::Server, K::Read, "COMMENT_GET_NOT_FOUND", {"comment_id=c9"}},
  };
  for (const auto& c : cases) {
    core::RegistryError e;
    e.variant = c.variant;
    e.kind = c.kind;
    e.message = "no answer from http://h/?t=secret-token";
    e.server = err_comment_get_not_found("c9");
    e.server.details = {"comment_id=c9"};
    CoreError mapped = app_comment_client_error(link, e);
    EXPECT_EQ(mapped.id.value_or(""), c.id);
    EXPECT_EQ(mapped.details, c.details) << c.id;
  }
}

}  // namespace
}  // namespace qv::runtime
