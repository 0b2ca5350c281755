// The guide and the share contexts of a window's client code, through the dispatcher as the page sends
// them: capabilities, a repeated request id, a changed attachment figure, commits, and closed windows.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "core/connections/client_services.h"
#include "core/connections/connections_feature.h"
#include "core/data_runtime/tests/core_harness.h"
#include "platform/digest/sha256.h"
#include "platform/testing/eventually.h"

namespace qv::connections {
namespace {

using runtime::test_support::app_version;
using runtime::test_support::app_window;
using runtime::test_support::run_request;

// Declares both capabilities, so a refusal in a window of this app has another cause than a
// missing capability.
constexpr const char* kBoth = R"json({"id":"both","name":"둘","requires":{"blocks":36},
  "client":{"runtime":"javascript","entry":{"id":"main","version":1},"capabilities":["instructions","context_capture"]},
  "ui":{"type":"text","value":"x"}})json";
// Lacks `context_capture`, so its window may read the guide but is refused a share context.
constexpr const char* kGuideOnly = R"json({"id":"guide","name":"지침","requires":{"blocks":36},
  "client":{"runtime":"javascript","entry":{"id":"main","version":1},"capabilities":["instructions"]},
  "ui":{"type":"text","value":"x"}})json";

// Counts the calls, which lets a test tell a reply taken from a stored entry from one that was
// captured anew: the replies may look alike, but the count does not move.
class CountingSource : public ShareContextSource {
 public:
  std::atomic<int> captures{0}, commits{0};
  Captures capture_views(const std::string& workspace, const std::string& key, std::uint64_t count,
                         std::uint64_t) override {
    ++captures;
    Captures c;
    // One image for fewer than three attachments, none from three on. The data is just the first
    // four bytes of a PNG file, so nothing here may depend on a picture that can be decoded.
    if (count < 3) c.images.push_back(ContextImage{"창.png", "image/png", "\x89PNG"});
    c.baseline = json::Value(key);
    return c;
  }
  std::optional<Text> build_context(const std::string& workspace, const std::string& key) override {
    // The workspace goes into the text so that a test can see which one was found: window "w1" is
    // on desktop "d1", which belongs to "ws1", and the text ends in "ws1".
    return Text{"공유된 창: " + workspace, json::Value(key)};
  }
  void commit_text_baseline(const std::string&, const json::Value&) override { ++commits; }
};

// The source is shared with the feature, so the tests can still read its counters after the
// options have been moved away. The destructor shuts the core down before any member is destroyed.
struct Fixture {
  std::unique_ptr<core::Core> core;
  std::shared_ptr<CountingSource> source = std::make_shared<CountingSource>();
  std::shared_ptr<ConnectionsFeature> feature;
  Fixture() {
    core::CoreState s;
    s.shared.app_versions.push_back(app_version("both", kBoth));
    s.shared.app_versions.push_back(app_version("guide", kGuideOnly));
    layout::Desktop d;
    d.id = "d1";
    d.workspace_id = "ws1";
    s.shared.desktops.push_back(d);
    s.shared.windows.push_back(app_window("w1", "both", {}, "d1"));
    s.shared.windows.push_back(app_window("w2", "guide", {}, "d1"));
    // "w3" has the same app and desktop as "w1", so the window id is all that separates their
    // contexts.
    s.shared.windows.push_back(app_window("w3", "both", {}, "d1"));
    core = std::make_unique<core::Core>(std::move(s), std::make_unique<runtime::test_support::NullWriter>());
    ConnectionsOptions o;
    // The line ending at the end would reveal any trimming or conversion: both the text and its
    // hash are compared with these exact bytes.
    o.guide = "앱 만들기 안내\r\n";
    o.share_source = source;
    feature = attach_connections(*core, std::move(o));
  }
  ~Fixture() { core->shut_down(); }
  // The byte figure is fixed at 10, so between two calls with the same window, request and channel
  // the attachments differ by `count` alone. The arguments are pasted into the JSON unescaped and
  // must not contain quotes or backslashes.
  Result<json::Value, CoreError> prepare(const char* window, const char* request, const char* channel, int count) {
    return run_request(*core, std::string(R"({"op":"context.prepare","window_id":")") + window + R"(","request_id":")" +
                                  request + R"(","channel":")" + channel + R"(","attachments":{"count":)" +
                                  std::to_string(count) + R"(,"bytes":10}})");
  }
  Result<json::Value, CoreError> commit(const char* window, const std::string& ticket) {
    return run_request(*core, std::string(R"({"op":"context.commit","window_id":")") + window + R"(","ticket":")" +
                                  ticket + "\"}");
  }
};

// An error without an id becomes "?", which matches no expected id, so such an error cannot pass
// for the right one.
std::string id_of(const Result<json::Value, CoreError>& r) { return r ? "ok" : r.error().id.value_or("?"); }

TEST(ClientServices, TheGuideForAppsThatAskForIt) {
  Fixture f;
  auto guide = run_request(*f.core, R"({"op":"host.instructions","window_id":"w2","kind":"app_authoring"})");
  ASSERT_TRUE(guide) << guide.error().message;
  EXPECT_EQ(guide->at("text").as_string(), "앱 만들기 안내\r\n");
  EXPECT_EQ(guide->at("hash").as_string(), digest::sha256_hex("앱 만들기 안내\r\n"));
  // The kind is compared with its case: the same word with capitals is unknown.
  EXPECT_EQ(id_of(run_request(*f.core, R"({"op":"host.instructions","window_id":"w2","kind":"App_Authoring"})")),
            "APP_INSTRUCTIONS_KIND_UNKNOWN");
  EXPECT_EQ(id_of(run_request(*f.core, R"({"op":"host.instructions","window_id":"w9","kind":"app_authoring"})")),
            "APP_INSTRUCTIONS_WINDOW_NOT_FOUND");
  // The guide's app did not ask for contexts.
  EXPECT_EQ(id_of(f.prepare("w2", "r1", "chat", 0)), "SHARE_CONTEXT_CAPABILITY_UNDECLARED");
  // This window's app does have the capability, so it is the empty request id that is refused.
  EXPECT_EQ(id_of(f.prepare("w1", "", "chat", 0)), "SHARE_CONTEXT_ID_EMPTY");
}

TEST(ClientServices, ARequestIdIsAnsweredFromItsEntryUntilCommitted) {
  Fixture f;
  auto first = f.prepare("w1", "r1", "chat", 1);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->at("text").as_string(), "공유된 창: ws1");
  ASSERT_EQ(first->at("images").items().size(), 1u);
  const std::string ticket(first->at("ticket").as_string());
  EXPECT_EQ(ticket.size(), 36u);
  auto again = f.prepare("w1", "r1", "chat", 1);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
  // The equal reply alone would not prove reuse, since the source gives the same content for the
  // same key. The count still being 1 does.
  EXPECT_EQ(f.source->captures.load(), 1);
  // The entry for "r1" was made with one attachment. The same id with two is an error, and neither
  // the old reply nor a new capture is given.
  EXPECT_EQ(id_of(f.prepare("w1", "r1", "chat", 2)), "SHARE_CONTEXT_REQUEST_CHANGED");
  // Another channel is another entry; another window's ticket is not this window's.
  auto other = f.prepare("w1", "r1", "notes", 1);
  ASSERT_TRUE(other);
  EXPECT_NE(other->at("ticket").as_string(), ticket);
  EXPECT_EQ(id_of(f.commit("w3", ticket)), "SHARE_CONTEXT_TICKET_NOT_FOUND");

  ASSERT_TRUE(f.commit("w1", ticket));
  ASSERT_TRUE(f.commit("w1", ticket));  // a second commit records nothing
  EXPECT_EQ(f.source->commits.load(), 1);
  // Before the commit, a count of 2 under "r1" was refused. Now it is accepted and gets the same
  // ticket with no text and no images, so a repeated request does not hand out a context that was
  // already committed.
  auto after = f.prepare("w1", "r1", "chat", 2);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->at("text").is_null());
  EXPECT_TRUE(after->at("images").items().empty());
  EXPECT_EQ(after->at("ticket").as_string(), ticket);

  // A new request id replaces the entry: the old ticket is gone.
  auto renewed = f.prepare("w1", "r2", "chat", 1);
  ASSERT_TRUE(renewed);
  // This ticket could be committed twice while its entry stood. Window "w1" keeps one entry for
  // the channel "chat", and "r2" has taken it over.
  EXPECT_EQ(id_of(f.commit("w1", ticket)), "SHARE_CONTEXT_TICKET_NOT_FOUND");
}

TEST(ClientServices, ClosedWindowsLoseTheirContexts) {
  Fixture f;
  ASSERT_TRUE(f.prepare("w1", "r1", "chat", 1));
  ASSERT_TRUE(f.prepare("w3", "r1", "chat", 1));
  // The commit has to return some value; the 1 has no meaning beyond success.
  auto closed = f.core->commit_state<int>(core::CommitMode::Tracked, [](core::CoreState& s) -> Result<int, CoreError> {
    std::erase_if(s.shared.windows, [](const auto& w) { return w.id == "w1"; });
    return 1;
  });
  ASSERT_TRUE(closed);
  // Polls, because the contexts of closed windows may be cleared after the commit has returned.
  // The one that remains belongs to "w3", which is still open.
  EXPECT_TRUE(qv::test_support::eventually([&] { return prepared_context_count(*f.feature) == 1u; }))
      << prepared_context_count(*f.feature);
}

TEST(ClientServices, LeavingTheServerDropsEveryContext) {
  Fixture f;
  ASSERT_TRUE(f.prepare("w1", "r1", "chat", 1));
  ASSERT_TRUE(f.prepare("w3", "r1", "chat", 1));
  for (const auto& step : f.core->device_event_hooks().leaving_server) step();
  // Checked without polling: the hooks have to have dropped the contexts by the time they return.
  // Both windows are still open, so this is not the clearing of closed windows.
  EXPECT_EQ(prepared_context_count(*f.feature), 0u);
  // A prepared ticket cannot be committed under the next server.
  auto again = f.prepare("w1", "r2", "chat", 1);
  ASSERT_TRUE(again);
  for (const auto& step : f.core->device_event_hooks().leaving_server) step();
  EXPECT_EQ(id_of(f.commit("w1", std::string(again->at("ticket").as_string()))), "SHARE_CONTEXT_TICKET_NOT_FOUND");
}

}  // namespace
}  // namespace qv::connections
