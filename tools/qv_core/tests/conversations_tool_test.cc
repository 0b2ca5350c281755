// A window's agent conversation through qv-core against the fake conversation provider: the overview,
// creating the thread (bound in app storage), sending with the answer streamed back, a dropped event
// stream resumed after the last event without repeats, switching the model, detaching and attaching,
// a send whose answer was lost finished after a restart, and the agent settings reconciled.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/conversations/testing/conversation_rig.h"
#include "platform/testing/dropping_proxy.h"
#include "platform/testing/eventually.h"
#include "platform/testing/resource_limits.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qv::json::Value;
using namespace qv::conv::testing;
using qv::test_support::TempDir;

constexpr const char* kToken = "tok-provider-1";

std::string request(std::string_view op, const std::string& window, const std::string& rest = "") {
  return std::string(R"({"op":")") + std::string(op) + R"(","window_id":")" + window + "\"" + rest + "}";
}

bool update_of(const Value& v, std::string_view kind) {
  return is_event(v, "conversation.update") && v.at("event").at("update").at("kind").as_string() == kind;
}

std::vector<Value> log_of(const FakeProvider& p, std::string_view method, std::string_view path_end) {
  std::vector<Value> out;
  Value state = p.state();
  for (const auto& e : state.at("log").items())
    if (e.at("method").as_string() == method && e.at("path").as_string().ends_with(path_end)) out.push_back(e);
  return out;
}

// A qv-core signed in to a fake provider, with an app window open and one new thread in it.
struct ThreadOnProvider {
  // With `through_proxy` qv-core reaches the provider through a proxy the test can cut.
  explicit ThreadOnProvider(bool through_proxy = false) {
    if (through_proxy && provider.port() > 0) proxy.emplace(static_cast<std::uint16_t>(provider.port()));
  }
  TempDir tmp;
  fs::path data = tmp.path / "data";
  FakeProvider provider{tmp.path, QV_FAKE_PROVIDER, kToken};
  std::optional<qv::test_support::DroppingProxy> proxy;
  bool signed_in = (write_login(data, kToken), true);
  Child core{qv::test_support::qv_core_command(data)};
  std::optional<std::string> window;
  std::string thread_id;

  // Opens the window and creates the thread (and, with `stream`, waits for the thread's event stream
  // to open); empty, or what went wrong.
  std::string open(bool stream) {
    if (provider.port() <= 0) return "the fake provider did not start";
    std::string failure;
    auto opened = set_up_window(core, data, proxy ? proxy->url() : provider.url(), failure);
    if (!opened) return failure;
    window = *opened;
    auto got = ask(core, request("conversation.get", *window), "conversation.get");
    if (!got || !got->contains("reply")) return "conversation.get: " + text_of(got);
    core.send(request("conversation.create", *window, R"(,"model":"m1")"));
    auto created = core.wait_for([](const Value& v) { return answers(v, "conversation.create"); });
    if (!created || !created->contains("reply")) return "conversation.create: " + text_of(created);
    thread_id = std::string(created->at("reply").at("thread").at("id").as_string());
    if (stream && !core.wait_for([](const Value& v) { return update_of(v, "snapshot"); })) return "the stream never opened";
    return "";
  }
};

std::size_t pending_files(const fs::path& data) {
  std::error_code ec;
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(data / "conversation-pending", ec)) n += e.path().extension() == ".json";
  return n;
}

TEST(QvCoreConversations, AWindowsConversationEndToEnd) {
  TempDir tmp;
  const fs::path data = tmp.path / "data";
  FakeProvider provider(tmp.path, QV_FAKE_PROVIDER, kToken);
  ASSERT_GT(provider.port(), 0) << "the fake provider did not start";
  write_login(data, kToken);
  std::string window, failure;
  {
    Child core(qv::test_support::qv_core_command(data));
    auto opened = set_up_window(core, data, provider.url(), failure);
    ASSERT_TRUE(opened) << failure;
    window = *opened;

    // No thread yet: the provider's models and profiles, the start choice, nothing to stream.
    auto got = ask(core, request("conversation.get", window), "conversation.get");
    ASSERT_TRUE(got && got->contains("reply")) << text_of(got);
    const Value& overview = got->at("reply");
    EXPECT_TRUE(overview.at("thread").is_null());
    EXPECT_EQ(overview.at("cursor").as_string(), "");
    EXPECT_EQ(overview.at("models").items().size(), 3u);
    EXPECT_EQ(overview.at("profiles").items().size(), 2u);
    // selected_model m3 is not available: the first available one of the model order.
    EXPECT_EQ(overview.at("start").at("profile").as_string(), "default");
    EXPECT_EQ(overview.at("start").at("model").as_string(), "m1");
    EXPECT_TRUE(overview.at("own").is_null());
    EXPECT_FALSE(overview.contains("attached"));

    // Creating binds the workspace's thread; its title comes from the stored prefs and the workspace.
    const std::size_t before_create = core.mark();
    core.send(request("conversation.create", window, R"(,"model":"m1")"));
    auto created = core.wait_for([](const Value& v) { return answers(v, "conversation.create"); });
    ASSERT_TRUE(created && created->contains("reply")) << text_of(created);
    const Value& thread = created->at("reply").at("thread");
    const std::string thread_id(thread.at("id").as_string());
    EXPECT_EQ(thread.at("external").at("namespace").as_string(), "chat");
    EXPECT_TRUE(thread.at("title").as_string().starts_with("기본 ")) << thread.at("title").as_string();
    auto snapshot = core.find_from(before_create, [](const Value& v) { return update_of(v, "snapshot"); });
    ASSERT_TRUE(snapshot) << "no snapshot from the thread's event stream";
    EXPECT_EQ(snapshot->at("event").at("thread_id").as_string(), thread_id);

    // Sending: the reply once the provider accepted it, the answer through the stream.
    // (The stream's events may come before the reply.)
    const std::size_t before_send = core.mark();
    core.send(request("conversation.send", window, R"(,"request_id":"r1","text":"  안녕  ","attachments":[])"));
    auto sent = core.wait_for([](const Value& v) { return answers(v, "conversation.send"); });
    ASSERT_TRUE(sent && sent->contains("reply")) << text_of(sent);
    auto answer = core.find_from(before_send, [](const Value& v) {
      return update_of(v, "item") && v.at("event").at("update").at("item").at("kind").as_string() == "assistant";
    });
    ASSERT_TRUE(answer) << "the answer did not come through the stream: " << qv::json::to_string(provider.state());
    EXPECT_EQ(answer->at("event").at("update").at("item").at("text").as_string(), "답: 안녕");
    EXPECT_EQ(pending_files(data), 0u);

    // The stream drops after its next event; the core reconnects from the last event it got.
    const std::size_t connections_before = provider.state().at("stream_connections").as_uint();
    provider.control("config", Value::object({{"drop_after", Value(1)}}));
    provider.control("say", Value::object({{"thread", Value(thread_id)}, {"text", Value("하나")}}));
    auto one = core.wait_for([](const Value& v) {
      return update_of(v, "item") && v.at("event").at("update").at("item").at("text").as_string() == "하나";
    });
    ASSERT_TRUE(one);
    provider.control("say", Value::object({{"thread", Value(thread_id)}, {"text", Value("둘")}}));
    auto two = core.wait_for([](const Value& v) {
      return update_of(v, "item") && v.at("event").at("update").at("item").at("text").as_string() == "둘";
    });
    ASSERT_TRUE(two) << "the event after the drop never came";
    EXPECT_GT(provider.state().at("stream_connections").as_uint(), connections_before);
    auto resumed = log_of(provider, "GET", "/events");
    ASSERT_FALSE(resumed.empty());
    EXPECT_EQ(resumed.back().at("last_event_id").as_string(), thread_id + "-4") << "resume point";
    // Every item reached the page once.
    std::map<std::string, int> seen;
    for (const auto& v : core.all([](const Value& v) { return update_of(v, "item"); }))
      ++seen[std::string(v.at("event").at("update").at("item").at("id").as_string())];
    for (const auto& [id, n] : seen) EXPECT_EQ(n, 1) << id;

    // Switching to another model of the same group patches the thread.
    core.send(request("conversation.switch", window, R"(,"model":"m2")"));
    auto switched = core.wait_for([](const Value& v) { return answers(v, "conversation.switch"); });
    ASSERT_TRUE(switched && switched->contains("reply")) << text_of(switched);
    EXPECT_EQ(switched->at("reply").at("thread").at("model").at("id").as_string(), "m2");
    EXPECT_TRUE(switched->at("reply").at("notices").items().empty());
    // Another profile starts a new execution, with the provider's notices.
    core.send(request("conversation.switch", window, R"(,"profile":"deep")"));
    auto executed = core.wait_for([](const Value& v) { return answers(v, "conversation.switch"); });
    ASSERT_TRUE(executed && executed->contains("reply")) << text_of(executed);
    EXPECT_EQ(executed->at("reply").at("notices").items().size(), 1u);

    // Detaching removes the binding; the provider still keeps the thread under the workspace's key.
    core.send(request("conversation.detach", window));
    auto detached = core.wait_for([](const Value& v) { return answers(v, "conversation.detach"); });
    ASSERT_TRUE(detached && detached->contains("reply")) << text_of(detached);
    core.send(request("conversation.get", window));
    auto after = core.wait_for([](const Value& v) { return answers(v, "conversation.get"); });
    ASSERT_TRUE(after && after->contains("reply")) << text_of(after);
    EXPECT_TRUE(after->at("reply").at("thread").is_null());
    EXPECT_EQ(after->at("reply").at("own").at("id").as_string(), thread_id);
    // Attaching the workspace's own thread binds it by key again: not an attached binding.
    core.send(request("conversation.attach", window, R"(,"thread_id":")" + thread_id + "\""));
    auto attached = core.wait_for([](const Value& v) { return answers(v, "conversation.attach"); });
    ASSERT_TRUE(attached && attached->contains("reply")) << text_of(attached);
    core.send(request("conversation.get", window));
    auto bound = core.wait_for([](const Value& v) { return answers(v, "conversation.get"); });
    ASSERT_TRUE(bound && bound->contains("reply")) << text_of(bound);
    EXPECT_EQ(bound->at("reply").at("thread").at("id").as_string(), thread_id);
    EXPECT_FALSE(bound->at("reply").contains("attached"));
    // Attaching while bound is refused before the provider is asked.
    core.send(request("conversation.attach", window, R"(,"thread_id":"t9")"));
    auto refused = core.wait_for([](const Value& v) { return answers(v, "conversation.attach"); });
    ASSERT_TRUE(refused && refused->contains("error")) << text_of(refused);
    EXPECT_EQ(refused->at("error").at("id").as_string(), "CONV_ATTACH_ALREADY_BOUND");

    // The settings were applied to the bound thread and remembered.
    core.send(request("conversation.apply_retry", window));
    ASSERT_TRUE(core.wait_for([](const Value& v) { return answers(v, "conversation.apply_retry"); }));
    // (A pass may have applied them before: the same status is not raised twice.)
    auto applied = core.find_from(0, [](const Value& v) {
      return is_event(v, "conversation.apply_status") && v.at("event").at("status").as_string() == "applied";
    });
    ASSERT_TRUE(applied) << "the settings were never applied";
    EXPECT_TRUE(fs::exists(data / "conversation-applied.json"));
    Value patched = provider.state().at("threads").at(thread_id);
    EXPECT_EQ(patched.at("instructions").as_string(), "짧게 답하세요");
    EXPECT_EQ(patched.at("model_order").items().size(), 2u);
    // A change of the stored prefs that the title reads is applied again.
    core.send(request("storage.write", window, R"(,"entry":"prefs","content":{"title":"새 제목"})"));
    ASSERT_TRUE(core.wait_for([](const Value& v) { return answers(v, "storage.write"); }));
    bool retitled = false;
    for (int i = 0; i < 100 && !retitled; ++i) {
      retitled = provider.state().at("threads").at(thread_id).at("title").as_string().starts_with("새 제목");
      if (!retitled) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(retitled) << "the new title never reached the provider";

    // A window shared with the agent goes with the next message as new, and once that message was
    // accepted, with the one after it as unchanged.
    auto send_and_context = [&](const std::string& id, const std::string& text) -> std::string {
      core.send(request("conversation.send", window, R"(,"request_id":")" + id + R"(","text":")" + text + R"(","attachments":[])"));
      auto r = core.wait_for([](const Value& v) { return answers(v, "conversation.send"); });
      EXPECT_TRUE(r && r->contains("reply")) << text_of(r);
      const Value posts = provider.state().at("posts");
      if (posts.items().empty()) return "";
      const Value* context = posts.items().back().find("context");
      return context && context->is_string() ? std::string(context->as_string()) : "";
    };
    EXPECT_EQ(send_and_context("r1b", "공유 전").find("같이 봄"), std::string::npos);
    core.send(request("share.set", window, R"(,"on":true)"));
    ASSERT_TRUE(core.wait_for([](const Value& v) { return answers(v, "share.set"); }));
    core.send(request("share.view", window,
                      R"(,"view":{"text":"메모 한 줄\n","visual":false,"bounds":{"x":0,"y":0,"width":10,"height":10}})"));
    auto viewed = core.wait_for([](const Value& v) { return answers(v, "share.view"); });
    ASSERT_TRUE(viewed && viewed->contains("reply")) << text_of(viewed);
    const std::string first_context = send_and_context("r1c", "봐 주세요");
    EXPECT_NE(first_context.find("새로 같이 봄"), std::string::npos) << first_context;
    EXPECT_NE(first_context.find("메모 한 줄"), std::string::npos) << first_context;
    const std::string second_context = send_and_context("r1d", "또");
    EXPECT_NE(second_context.find("그대로"), std::string::npos) << second_context;

    // A send whose post reached the provider but whose answer was lost: the core stops meanwhile.
    provider.control("config", Value::object({{"post_mode", Value("store_then_503")}}));
    core.send(request("conversation.send", window, R"(,"request_id":"r2","text":"두번째","attachments":[])"));
    bool posted = false;
    for (int i = 0; i < 100 && !posted; ++i) {
      posted = provider.state().at("messages").at(thread_id).contains("r2");
      if (!posted) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(posted);
    core.kill_now();
  }
  ASSERT_EQ(pending_files(data), 1u) << "the unfinished send was not kept";
  provider.control("config", Value::object({{"post_mode", Value("accept")}}));
  {
    Child core(qv::test_support::qv_core_command(data));
    // After the restart the send is looked up by its request id and finished.
    bool done = false;
    for (int i = 0; i < 300 && !done; ++i) {
      done = pending_files(data) == 0;
      if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(done) << "the pending send was not finished after the restart";
    EXPECT_FALSE(log_of(provider, "GET", "/messages/r2").empty()) << "no receipt lookup";
    const int status = core.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  // The message was taken once.
  Value items = provider.state().at("items");
  int copies = 0;
  for (const auto& m : items.members())
    for (const auto& item : m.value.items()) copies += item.at("text").as_string() == "두번째";
  EXPECT_EQ(copies, 1);
}

// A thread's event stream that the provider refuses: 403 ends it with the permission error, a 401
// that no renewed login mends with the login error; both reach the page, and the stream is not retried.
// The overview's reads go side by side and a send goes on a thread of its own: with no thread to spare
// the overview still comes, the send answers its error (its draft kept), and the core goes on.
TEST(QvCoreConversations, ReadsAndSendsWithNoThreadToSpare) {
  ThreadOnProvider rig;
  const std::string failure = rig.open(false);
  ASSERT_EQ(failure, "");
  {
    auto limit = qv::test_support::ThreadLimit::set(rig.core.pid(), 0);
    if (!limit) GTEST_SKIP() << limit.error();
    auto got = ask(rig.core, request("conversation.get", *rig.window), "conversation.get");
    ASSERT_TRUE(got && got->contains("reply")) << text_of(got);
    EXPECT_EQ(got->at("reply").at("thread").at("id").as_string(), rig.thread_id);
    auto sent = ask(rig.core, request("conversation.send", *rig.window, R"(,"request_id":"r1","text":"안녕","attachments":[])"),
                    "conversation.send");
    ASSERT_TRUE(sent && sent->contains("error")) << text_of(sent);
    EXPECT_EQ(sent->at("error").at("id").as_string(), "CONV_SEND_REPLY_LOST");
  }
  auto got = ask(rig.core, request("conversation.get", *rig.window), "conversation.get");
  EXPECT_TRUE(got && got->contains("reply")) << text_of(got);
  EXPECT_EQ(rig.core.finish(), 0);
}

// With none to four descriptors to spare the overview and a send each answer: the overview with its
// reply or the failed request, the send with its reply or the failed write of its pending file (and then
// nothing reached the provider). Once the descriptors are given back the core goes on.
TEST(QvCoreConversations, ReadsAndSendsWithFewDescriptorsToSpare) {
  if (qv::test_support::kSanitizedBuild) GTEST_SKIP() << "runs out of descriptors in the plain build only";
  ThreadOnProvider rig;
  const std::string failure = rig.open(false);
  ASSERT_EQ(failure, "");
  auto outcome = [](const std::optional<Value>& v) -> std::string {
    if (!v) return "no answer";
    if (v->contains("reply")) return "reply";
    if (!v->contains("error")) return "neither";
    std::string said(v->at("error").at("id").as_string());
    for (const auto& d : v->at("error").at("details").items()) said += " | " + std::string(d.as_string());
    return said;
  };
  bool refused_once = false;
  for (int spare = 0; spare <= 4; ++spare) {
    SCOPED_TRACE("spare descriptors: " + std::to_string(spare));
    const std::string id = "d" + std::to_string(spare);
    std::string got, sent;
    {
      auto limit = qv::test_support::DescriptorLimit::set(rig.core.pid(), spare);
      ASSERT_TRUE(limit) << limit.error();
      got = outcome(ask(rig.core, request("conversation.get", *rig.window), "conversation.get"));
      sent = outcome(ask(rig.core,
                         request("conversation.send", *rig.window,
                                 R"(,"request_id":")" + id + R"(","text":"안녕","attachments":[])"),
                         "conversation.send"));
    }
    // A read or send may also meet the limit at the storage request it makes on the way to the server.
    const auto storage_failed = [](const std::string& said) {
      return said.starts_with("STORAGE_SERVER_REQUEST_SEND_FAILED | ") &&
             said.find("Too many open files") != std::string::npos;
    };
    EXPECT_TRUE(got == "reply" || got.starts_with("CONV_HTTP_REQUEST_FAILED | ") || storage_failed(got)) << got;
    EXPECT_TRUE(sent == "reply" || storage_failed(sent) ||
                (sent.starts_with("DESK_LOCAL_STATE_TEMP_WRITE_FAILED | ") &&
                 sent.find("Too many open files") != std::string::npos))
        << sent;
    refused_once = refused_once || got != "reply" || sent != "reply";
    const bool posted = rig.provider.state().at("messages").at(rig.thread_id).contains(id);
    EXPECT_EQ(posted, sent == "reply") << sent;
    auto again = ask(rig.core, request("conversation.get", *rig.window), "conversation.get");
    ASSERT_TRUE(again && again->contains("reply")) << text_of(again);
  }
  EXPECT_TRUE(refused_once) << "no descriptor at all is never enough";
  EXPECT_EQ(pending_files(rig.data), 0u);
  EXPECT_EQ(rig.core.finish(), 0);
}

TEST(QvCoreConversations, AStreamTheProviderRefusesEndsWithItsError) {
  struct Case {
    int status;
    const char* error;
  } cases[] = {{403, "CONV_STREAM_PERMISSION_DENIED"}, {401, "CONV_STREAM_LOGIN_REQUIRED"}};
  for (const Case& c : cases) {
    ThreadOnProvider t;
    const std::string failure = t.open(true);
    ASSERT_TRUE(failure.empty()) << failure;
    FakeProvider& provider = t.provider;
    Child& core = t.core;
    const std::string& thread_id = t.thread_id;

    // The open stream ends after its next event; the provider refuses the reconnection.
    const std::string events_path = "GET /agent/threads/" + thread_id + "/events";
    provider.control("config", Value::object({{"drop_after", Value(1)},
                                              {"overrides", Value::object({{events_path, Value::array({Value::array(
                                                                               {Value(c.status), Value("{}")})})}})}}));
    const std::size_t connections = provider.state().at("stream_connections").as_uint();
    const std::size_t mark = core.mark();
    provider.control("say", Value::object({{"thread", Value(thread_id)}, {"text", Value("하나")}}));
    auto refused = core.find_from(mark, [](const Value& v) { return is_event(v, "conversation.error"); });
    if (!refused) refused = core.wait_for([](const Value& v) { return is_event(v, "conversation.error"); });
    ASSERT_TRUE(refused) << "no error reached the page for " << c.status;
    EXPECT_EQ(refused->at("event").at("thread_id").as_string(), thread_id);
    EXPECT_EQ(refused->at("event").at("error").at("id").as_string(), c.error) << c.status;
    // No connection was made after the refusal.
    EXPECT_EQ(provider.state().at("stream_connections").as_uint(), connections) << c.status;
  }
}

// Sends the provider refuses or never took: the request answers with the refusal, the file stays, a
// second send under the same request id is refused, and the next look at the conversation brings the
// draft back to the page (failed, or not sent).
TEST(QvCoreConversations, RefusedAndUntakenSendsComeBackAsDrafts) {
  ThreadOnProvider t;
  const std::string failure = t.open(false);
  ASSERT_TRUE(failure.empty()) << failure;
  FakeProvider& provider = t.provider;
  Child& core = t.core;
  const fs::path& data = t.data;
  const auto& window = t.window;
  const std::string& thread_id = t.thread_id;
  const std::string messages = "/agent/threads/" + thread_id + "/messages";

  struct Case {
    std::string request_id;
    std::vector<std::pair<std::string, Value>> answers;  // "METHOD path" -> [[status, body]]
    const char* error;
    const char* cause;  // a text the message holds, or none
    bool failed;        // the draft is a refused one
  };
  auto one = [](int status, std::string body) { return Value::array({Value::array({Value(status), Value(body)})}); };
  const Case cases[] = {
      {"f1",
       {{"POST " + messages, one(200, R"({"request_id":"f1","status":"failed","error":{"code":"attachment_limit","message":" "}})")}},
       "CONV_SEND_PROVIDER_ATTACHMENT_LIMIT", "제공자가 추가 설명을 보내지 않았습니다", true},
      {"f2", {{"POST " + messages, one(200, R"({"request_id":"f2","status":"failed"})")}},
       "CONV_SEND_PROVIDER_ERROR_MISSING", nullptr, true},
      {"f3", {{"POST " + messages, one(404, "{}")}, {"GET " + messages + "/f3", one(404, "{}")}},
       "CONV_SEND_RECEIPT_NOT_ACCEPTED", nullptr, false},
  };
  for (const auto& c : cases) {
    Value overrides = Value::object();
    for (const auto& [key, list] : c.answers) overrides.append_member(key, list);
    provider.control("config", Value::object({{"overrides", overrides}}));
    const std::string send = R"(,"request_id":")" + c.request_id + R"(","text":"보냄 )" + c.request_id + R"(","attachments":[])";
    auto refused = ask(core, request("conversation.send", *window, send), "conversation.send");
    ASSERT_TRUE(refused && refused->contains("error")) << c.request_id << ": " << text_of(refused);
    const Value& e = refused->at("error");
    EXPECT_EQ(e.at("id").as_string(), c.error) << c.request_id;
    if (c.cause) EXPECT_NE(e.at("message").as_string().find(c.cause), std::string::npos) << text_of(refused);
    if (c.failed) {
      auto again = ask(core, request("conversation.send", *window, send), "conversation.send");
      ASSERT_TRUE(again && again->contains("error")) << text_of(again);
      EXPECT_EQ(again->at("error").at("id").as_string(), "CONV_SEND_PREVIOUS_REQUEST_FAILED") << c.request_id;
    }
  }
  EXPECT_EQ(pending_files(data), std::size(cases));
  const std::size_t mark = core.mark();
  auto got = ask(core, request("conversation.get", *window), "conversation.get");
  ASSERT_TRUE(got && got->contains("reply")) << text_of(got);
  for (const auto& c : cases) {
    const std::string id = c.request_id;
    auto draft = core.find_from(mark, [&](const Value& v) {
      return is_event(v, "conversation.draft") && v.at("event").at("request_id").as_string() == id;
    });
    ASSERT_TRUE(draft) << "no draft for " << id;
    EXPECT_EQ(draft->at("event").at("text").as_string(), "보냄 " + id);
    EXPECT_EQ(draft->at("event").at("failed").as_bool(), c.failed) << id;
  }
}

// An attachment of the window's thread: its name from the provider's Content-Disposition (the UTF-8
// form first, when it reads as UTF-8), its type from Content-Type, its bytes in Base64; a refusal is the
// provider's error.
TEST(QvCoreConversations, AttachmentsAreNamedAndTypedByTheProvidersHeaders) {
  ThreadOnProvider t;
  const std::string failure = t.open(false);
  ASSERT_TRUE(failure.empty()) << failure;
  FakeProvider& provider = t.provider;
  Child& core = t.core;
  const auto& window = t.window;
  const std::string& thread_id = t.thread_id;

  struct Case {
    int status;
    Value headers;
    const char* name;  // or the error id when the status is not 200
    const char* mime;
  };
  auto headers = [](std::initializer_list<std::pair<const char*, const char*>> list) {
    Value h = Value::object();
    for (const auto& [k, v] : list) h.append_member(k, Value(v));
    return h;
  };
  const Case cases[] = {
      {200,
       headers({{"Content-Type", "image/png"},
                {"Content-Disposition", R"(attachment; filename="a.png"; filename*=UTF-8''%EC%82%AC%EC%A7%84.png)"}}),
       "사진.png", "image/png"},
      {200, headers({{"Content-Disposition", R"(attachment; filename*=UTF-8''%FF.txt;  filename=""b.txt"")"}}), "b.txt",
       "application/octet-stream"},
      {200, headers({{"Content-Type", "text/plain"}, {"Content-Disposition", "inline"}}), "첨부", "text/plain"},
      {404, headers({{"Content-Type", "application/json"}}), "CONV_HTTP_STATUS_NOT_FOUND", nullptr},
  };
  const std::string path = "GET /agent/threads/" + thread_id + "/items/i1/attachments/a1";
  for (const auto& c : cases) {
    const std::string body = c.status == 200 ? "abc" : R"({"error":{"code":"not_found","message":"없음"}})";
    provider.control("config", Value::object({{"overrides", Value::object({{path, Value::array({Value::array(
                                                                              {Value(c.status), Value(body), c.headers})})}})}}));
    auto r = ask(core, request("conversation.attachment", *window, R"(,"item_id":"i1","attachment_id":"a1")"),
                 "conversation.attachment");
    ASSERT_TRUE(r) << c.name;
    if (c.status != 200) {
      ASSERT_TRUE(r->contains("error")) << text_of(r);
      EXPECT_EQ(r->at("error").at("id").as_string(), c.name);
      continue;
    }
    ASSERT_TRUE(r->contains("reply")) << text_of(r);
    EXPECT_EQ(r->at("reply").at("name").as_string(), c.name) << text_of(r);
    EXPECT_EQ(r->at("reply").at("mime").as_string(), c.mime) << text_of(r);
    EXPECT_EQ(r->at("reply").at("data_base64").as_string(), "YWJj");
  }
}

// What a stream resumes from: the id of the last event it read, also of one it did not pass on, none
// after an empty id, and the last valid event's id when the data after it is not an event. Each answer
// below is one connection; the next connection shows what the core kept.
TEST(QvCoreConversations, AStreamResumesAfterTheLastEventItRead) {
  ThreadOnProvider t;
  const std::string failure = t.open(true);
  ASSERT_TRUE(failure.empty()) << failure;
  FakeProvider& provider = t.provider;
  Child& core = t.core;
  const std::string& thread_id = t.thread_id;

  const std::string item = R"({"kind":"item","item":{"id":"x1","kind":"assistant","text":"둘","at":"2026-01-01T00:00:00Z"}})";
  const std::string text = R"({"kind":"text","stream_id":"s","text":"셋"})";
  struct Case {
    std::string body;
    Value resumes_from;  // the Last-Event-ID of the connection after it (null: none sent)
  } cases[] = {
      {"data: " + item + "\r\n\r\nid: 42\ndata: " + item + "\n\n", Value("42")},  // the repeated item is not passed on
      {"id:\ndata: " + text + "\n\n", Value()},                                     // an empty id clears the cursor
      {"id: 7\ndata: " + text + "\n\nid: 8\ndata:\n\n", Value("7")},                // data that is not an event
      {": a comment\nretry: 1\nid: 9\n\n", Value("7")},                            // an event without data
  };
  Value answers_list = Value::array();
  for (const auto& c : cases) answers_list.push_back(Value::array({Value(200), Value(c.body)}));
  const std::string events_path = "GET /agent/threads/" + thread_id + "/events";
  const std::size_t before = log_of(provider, "GET", "/events").size();
  const std::size_t mark = core.mark();
  // The open stream ends after its next event; the next connections get the answers above, in order.
  provider.control("config", Value::object({{"drop_after", Value(1)},
                                            {"overrides", Value::object({{events_path, answers_list}})}}));
  provider.control("say", Value::object({{"thread", Value(thread_id)}, {"text", Value("하나")}}));
  const std::size_t wanted = before + std::size(cases) + 1;
  ASSERT_TRUE(qv::test_support::eventually([&] { return log_of(provider, "GET", "/events").size() >= wanted; },
                                           std::chrono::seconds(60), std::chrono::milliseconds(100)))
      << "the stream did not come back after each answer: " << qv::json::to_string(provider.state());
  const auto log = log_of(provider, "GET", "/events");
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(log[before + 1 + i].at("last_event_id"), cases[i].resumes_from) << "after answer " << i;
  // The item came once; the text updates came through.
  ASSERT_TRUE(core.find_from(mark, [](const Value& v) { return update_of(v, "text"); }, std::chrono::seconds(10)));
  const auto items = core.all([](const Value& v) {
    return update_of(v, "item") && v.at("event").at("update").at("item").at("id").as_string() == "x1";
  });
  EXPECT_EQ(items.size(), 1u);
}

// Ids and cursors that cannot be sent back as a header value (a control character in them) do not cut
// the stream off from the provider: such an event id leaves the last good cursor, such a snapshot cursor
// is not sent, and each answer below is followed by another connection.
TEST(QvCoreConversations, AStreamGoesOnAfterIdsThatCannotBeSentBack) {
  ThreadOnProvider t;
  const std::string failure = t.open(true);
  ASSERT_TRUE(failure.empty()) << failure;
  FakeProvider& provider = t.provider;
  const std::string& thread_id = t.thread_id;

  const std::string text = R"({"kind":"text","stream_id":"s","text":"셋"})";
  const std::string snapshot = R"({"kind":"snapshot","snapshot":{"cursor":"c\u007fd","busy":false,"items":[]}})";
  struct Case {
    std::string body;
    Value resumes_from;  // the Last-Event-ID of the connection after it (null: none sent)
  } cases[] = {
      {"id: 5\ndata: " + text + "\n\n", Value("5")},
      {std::string("id: a\x01") + "b\ndata: " + text + "\n\n", Value("5")},  // a control character
      {"id: a\rb\ndata: " + text + "\n\n", Value("5")},                // a carriage return inside the line
      {"id: 6\ndata: " + snapshot + "\n\n", Value()},                    // the snapshot's cursor replaces 6
      {"id: 7\ndata: " + text + "\n\n", Value("7")},
  };
  Value answers_list = Value::array();
  for (const auto& c : cases) answers_list.push_back(Value::array({Value(200), Value(c.body)}));
  const std::string events_path = "GET /agent/threads/" + thread_id + "/events";
  const std::size_t before = log_of(provider, "GET", "/events").size();
  provider.control("config", Value::object({{"drop_after", Value(1)},
                                            {"overrides", Value::object({{events_path, answers_list}})}}));
  provider.control("say", Value::object({{"thread", Value(thread_id)}, {"text", Value("하나")}}));
  const std::size_t wanted = before + std::size(cases) + 1;
  ASSERT_TRUE(qv::test_support::eventually([&] { return log_of(provider, "GET", "/events").size() >= wanted; },
                                           std::chrono::seconds(60), std::chrono::milliseconds(100)))
      << "the stream did not come back after each answer: " << qv::json::to_string(provider.state());
  const auto log = log_of(provider, "GET", "/events");
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(log[before + 1 + i].at("last_event_id"), cases[i].resumes_from) << "after answer " << i;
}

// The link to the provider drops while the window's thread streams and a message is sent, and comes
// back: the send answers (accepted, or its error with the draft kept) instead of hanging, the thread
// stays the window's, the stream resumes with what was said meanwhile once, and the message reaches
// the provider once.
TEST(QvCoreConversations, ALinkThatDropsAndReturnsKeepsTheThreadAndSendsOnce) {
  ThreadOnProvider t(true);
  ASSERT_TRUE(t.proxy && t.proxy->port() > 0) << "the proxy did not start";
  const std::string failure = t.open(true);
  ASSERT_TRUE(failure.empty()) << failure;
  FakeProvider& provider = t.provider;
  Child& core = t.core;
  const auto& window = t.window;
  const std::string& thread_id = t.thread_id;
  qv::test_support::DroppingProxy& proxy = *t.proxy;

  const std::size_t mark = core.mark();
  proxy.cut();
  provider.control("say", Value::object({{"thread", Value(thread_id)}, {"text", Value("끊긴 동안")}}));
  const std::string send = R"(,"request_id":"d1","text":"끊긴 채 보냄","attachments":[])";
  auto down = ask(core, request("conversation.send", *window, send), "conversation.send");
  ASSERT_TRUE(down) << "the send did not answer while the link was down";
  ASSERT_TRUE(qv::test_support::eventually([&] { return proxy.refused() > 0; }, std::chrono::seconds(30),
                                           std::chrono::milliseconds(100)));
  proxy.restore();

  // What was said meanwhile arrives, as an item or in the snapshot the stream starts over with.
  auto said = core.find_from(mark, [](const Value& v) {
    if (update_of(v, "item")) return v.at("event").at("update").at("item").at("text").as_string() == "끊긴 동안";
    if (!update_of(v, "snapshot")) return false;
    for (const Value& item : v.at("event").at("update").at("snapshot").at("items").items())
      if (item.at("text").as_string() == "끊긴 동안") return true;
    return false;
  }, std::chrono::seconds(90));
  ASSERT_TRUE(said) << "the stream did not come back: " << qv::json::to_string(provider.state());
  if (down->contains("error")) {
    // Not sent: the message is sent again as the same request.
    auto again = ask(core, request("conversation.send", *window, send), "conversation.send");
    ASSERT_TRUE(again && again->contains("reply")) << text_of(down) << " then " << text_of(again);
  }
  auto got = ask(core, request("conversation.get", *window), "conversation.get");
  ASSERT_TRUE(got && got->contains("reply")) << text_of(got);
  EXPECT_EQ(got->at("reply").at("thread").at("id").as_string(), thread_id);
  ASSERT_TRUE(qv::test_support::eventually([&] { return pending_files(t.data) == 0; }, std::chrono::seconds(60),
                                           std::chrono::milliseconds(100)));
  EXPECT_EQ(log_of(provider, "POST", "/messages").size(), 1u) << text_of(down) << qv::json::to_string(provider.state());

  // A send whose answer is lost on its way back reached the provider: it is not posted again, and what
  // it answers is the provider's receipt or its error with the draft kept, not a hang.
  proxy.lose_next_reply("POST ");
  core.send(request("conversation.send", *window, R"(,"request_id":"d2","text":"답이 사라짐","attachments":[])"));
  auto lost = core.wait_for([](const Value& v) { return answers(v, "conversation.send"); });
  ASSERT_TRUE(lost) << "the send whose answer was lost did not answer";
  EXPECT_EQ(proxy.lost(), 1);
  EXPECT_TRUE(qv::test_support::eventually([&] { return pending_files(t.data) == 0; }, std::chrono::seconds(60),
                                           std::chrono::milliseconds(100)))
      << text_of(lost);
  EXPECT_EQ(log_of(provider, "POST", "/messages").size(), 2u) << text_of(lost) << qv::json::to_string(provider.state());
}

// qv-core ends at once although a thread's event stream still waits for the head of the provider's
// answer (which would take the stream's 90 s read wait otherwise).
TEST(QvCoreConversations, ExitDoesNotWaitForAStreamsHead) {
  ThreadOnProvider t;
  const std::string failure = t.open(true);
  ASSERT_TRUE(failure.empty()) << failure;
  FakeProvider& provider = t.provider;
  Child& core = t.core;
  const std::string& thread_id = t.thread_id;
  // The stream ends after its next event and asks again; the provider takes that request and holds it.
  provider.control("config", Value::object({{"drop_after", Value(1)}, {"hold_events", Value(true)}}));
  provider.control("say", Value::object({{"thread", Value(thread_id)}, {"text", Value("하나")}}));
  ASSERT_TRUE(qv::test_support::eventually([&] { return log_of(provider, "GET", "/events").size() >= 2; },
                                           std::chrono::seconds(30), std::chrono::milliseconds(100)))
      << "the stream did not ask again";
  const int status = core.finish();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "qv-core did not end by itself: " << status;
  provider.control("config", Value::object({{"hold_events", Value(false)}}));
}

// The agent's values read the app list as "$apps" when the app may use the store, and only then.
TEST(QvCoreConversations, AgentValuesReadTheAppListWhenTheAppMayUseTheStore) {
  auto with_listed_namespace = [](bool store) {
    std::string d = chat_definition();
    auto replace = [&d](const std::string& from, const std::string& to) {
      const auto at = d.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      d.replace(at, from.size(), to);
    };
    replace(R"("namespace":"chat")", R"("namespace":{"expr":"$apps[id='chat'].name & '-ns'"})");
    if (store) {
      replace(R"("connection":2})", R"("connection":2,"store":1})");
      replace(R"("label":"AI"}])", R"("label":"AI"},{"module":"store","id":"s","label":"가게"}])");
    }
    return d;
  };
  struct Case {
    bool store;
    const char* thread_namespace;
  } cases[] = {{true, "대화-ns"}, {false, "-ns"}};
  for (const Case& c : cases) {
    TempDir tmp;
    const fs::path data = tmp.path / "data";
    FakeProvider provider(tmp.path, QV_FAKE_PROVIDER, kToken);
    ASSERT_GT(provider.port(), 0) << "the fake provider did not start";
    write_login(data, kToken);
    Child core(qv::test_support::qv_core_command(data));
    std::string failure;
    auto window = set_up_window(core, data, provider.url(), failure, with_listed_namespace(c.store));
    ASSERT_TRUE(window) << failure;
    auto got = ask(core, request("conversation.get", *window), "conversation.get");
    ASSERT_TRUE(got && got->contains("reply")) << text_of(got);
    core.send(request("conversation.create", *window, R"(,"model":"m1")"));
    auto created = core.wait_for([](const Value& v) { return answers(v, "conversation.create"); });
    ASSERT_TRUE(created && created->contains("reply")) << text_of(created);
    EXPECT_EQ(created->at("reply").at("thread").at("external").at("namespace").as_string(), c.thread_namespace);
  }
}

}  // namespace

// A provider whose thread list hands back a cursor it gave before would be paged for ever: the pass
// ends with the list's error once a cursor comes again, the app is left unapplied, and a later pass
// goes through again.
TEST(QvCoreConversations, AThreadListWhoseCursorComesBackEndsThePass) {
  ThreadOnProvider rig;
  const std::string failure = rig.open(false);
  ASSERT_EQ(failure, "");
  auto status_is = [](std::string_view status) {
    return [status](const Value& v) {
      return is_event(v, "conversation.apply_status") && v.at("event").at("status").as_string() == status;
    };
  };
  // Pages a, b, then a again (a provider that would go on so); the next list is the provider's own.
  Value pages = Value::array();
  for (const char* next : {"a", "b", "a"}) {
    Value page = Value::array();
    page.push_back(Value(200));
    page.push_back(Value(std::string(R"({"refs":[],"next_cursor":")") + next + "\"}"));
    pages.push_back(std::move(page));
  }
  Value overrides = Value::object();
  overrides.append_member("GET /agent/threads", std::move(pages));
  // (A pass the set-up started may still be listing: it may be the one that meets the pages.)
  const std::size_t listed_before = log_of(rig.provider, "GET", "/agent/threads").size();
  rig.provider.control("config", Value::object({{"overrides", std::move(overrides)}}));
  rig.core.send(request("conversation.apply_retry", *rig.window));
  EXPECT_TRUE(rig.core.wait_for(status_is("unapplied"))) << "the pass never ended";
  // The pass after it lists the threads again from the start, and applies.
  rig.core.send(request("conversation.apply_retry", *rig.window));
  EXPECT_TRUE(rig.core.wait_for(status_is("applied")));
  // The pages were asked for in a row from the start, and the next list began again from the start.
  std::vector<std::string> cursors;
  const auto listed = log_of(rig.provider, "GET", "/agent/threads");
  for (std::size_t i = listed_before; i < listed.size(); ++i) {
    const Value& q = listed[i].at("query");
    cursors.push_back(q.contains("cursor") ? std::string(q.at("cursor").as_string()) : "-");
  }
  const auto first_a = std::find(cursors.begin(), cursors.end(), "a");
  ASSERT_NE(first_a, cursors.end());
  ASSERT_NE(first_a, cursors.begin());
  const std::vector<std::string> around(first_a - 1, first_a + std::min<std::ptrdiff_t>(3, cursors.end() - first_a));
  EXPECT_EQ(around, (std::vector<std::string>{"-", "a", "b", "-"}));
}
