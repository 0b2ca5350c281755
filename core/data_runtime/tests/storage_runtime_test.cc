// The storage runtime of a window: entries loaded after attach and seen as $storage by sources and
// bindings, the gates that hold back or fail what reads an entry that is not loaded, loads that wait
// for start-up, the set_storage step with the held revision, server changes and their echo, and a
// load that ends after a newer write.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "core/data_runtime/data_runtime.h"
#include "core/data_runtime/tests/test_host.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/testing/eventually.h"
#include "platform/testing/resource_limits.h"

namespace qv::runtime {
namespace {

using storage::StorageReadReply;
using testing::LoopbackServer;
using testing::TestHost;

constexpr const char* kNotes = R"json({"id":"notes","name":"노트","requires":{"blocks":40},
  "permissions":[{"module":"http","id":"api","label":"노트 서버","base_url":"https://notes.example.test","paths":["/"],
                  "access":"read"}],
  "storage":{"entries":[
    {"id":"prefs","key":"prefs","collection":false,"kind":"json","label":"설정","presentation":"settings",
     "default":{"theme":"light"}},
    {"id":"draft","key":"draft","collection":false,"kind":"md","label":"초안","presentation":"settings","default":""},
    {"id":"docs","key":"docs","collection":true,"kind":"md","label":"문서","presentation":"settings","default":null}]},
  "sources":{"items":{"kind":"request","permission":"api","path":{"expr":"'/items/' & $storage.prefs.theme"}}},
  "ui":{"type":"stack","direction":"column","children":[
    {"type":"text","value":{"expr":"$storage.prefs.theme"}},
    {"type":"text","value":{"expr":"$count($data.items)"}},
    {"type":"text","value":{"expr":"$string($storage_meta.bucket_id)"}},
    {"type":"button","label":"dark","on_click":[{"set_storage":{"entry":"prefs","value":{"theme":"dark"}}}]},
    {"type":"button","label":"save","on_click":[{"set_storage":{"entry":"docs","doc":"a.md","value":"# a"}}]},
    {"type":"button","label":"copy","on_click":[{"set_state":"t","value":{"expr":"$storage.draft"}}]},
    {"type":"button","label":"clear","on_click":[{"set_storage":{"entry":"draft","value":"# 새 글"}}]}
  ]},
  "state":{"t":""}})json";

// Storage held in memory by the host; reads may be held back until the test lets them go.
class StorageHost : public TestHost {
 public:
  using TestHost::TestHost;

  bool storage_loads_wait() override { return wait.load(); }
  Result<StorageReadReply, CoreError> storage_read(std::string_view, std::string_view entry) override {
    std::unique_lock lock(mu);
    ++reads[std::string(entry)];
    cv.wait(lock, [&] { return !hold.count(std::string(entry)); });
    auto failure = failures.find(std::string(entry));
    if (failure != failures.end()) return Err(failure->second);
    auto it = stored.find(std::string(entry));
    if (it == stored.end()) {
      StorageReadReply r;
      r.exists = false;
      r.content = json::Value("");
      return r;
    }
    return it->second;
  }
  Result<std::optional<std::string>, CoreError> storage_bucket(std::string_view) override {
    return std::optional<std::string>("bucket-1");
  }
  Result<std::string, CoreError> storage_write(std::string_view, std::string_view entry,
                                               const std::optional<std::string>& doc, const json::Value& value,
                                               const std::optional<std::string>& expected) override {
    std::lock_guard lock(mu);
    writes.push_back(std::string(entry) + (doc ? "/" + *doc : "") + " @" + expected.value_or("-"));
    return std::string("r-new");
  }
  Result<std::string, CoreError> storage_write_latest(std::string_view window_id, std::string_view entry,
                                                      const std::optional<std::string>& doc,
                                                      const json::Value& value) override {
    return storage_write(window_id, entry, doc, value, std::string("latest"));
  }
  void release(const std::string& entry) {
    {
      std::lock_guard lock(mu);
      hold.erase(entry);
    }
    cv.notify_all();
  }
  int read_count(const std::string& entry) {
    std::lock_guard lock(mu);
    return reads[entry];
  }

  std::atomic<bool> wait{false};
  std::mutex mu;
  std::condition_variable cv;
  std::map<std::string, StorageReadReply> stored;
  std::map<std::string, CoreError> failures;
  std::set<std::string> hold;
  std::map<std::string, int> reads;
  std::vector<std::string> writes;
};

StorageReadReply stored_json(const char* text, const char* revision) {
  StorageReadReply r;
  r.content = *json::parse(text);
  r.revision = std::string(revision);
  r.exists = true;
  return r;
}

// The server's change of an entry that now exists at `revision`.
storage::StorageChange changed(const char* entry, const char* revision) {
  return storage::StorageChanged{"b", {entry, entry, storage::StorageKind::Json, std::string(revision), true}};
}

struct Fixture {
  LoopbackServer server;
  StorageHost host{server.url()};
  std::unique_ptr<DataRuntime> runtime;

  Fixture() {
    host.add_app(kNotes);
    server.on("/items/dark", R"([1,2,3])");
    server.on("/items/light", R"([1])");
    DataRuntimeOptions options;
    options.ticker = false;
    runtime = std::make_unique<DataRuntime>(host, options);
    host.on_commit = [this] { runtime->state_changed(); };
    data::JsonMap state;
    state["t"] = json::Value("");
    host.open_window("w1", "notes", 1, state);
  }
  void attach() {
    ASSERT_TRUE(runtime->attach("w1", {}));
    runtime->wait_idle();
  }
  std::string value(const std::string& pointer) {
    auto r = runtime->read("w1");
    return json::to_string(data_view_json(r->view).at("values").at(pointer));
  }
  std::string source(const std::string& id) {
    auto r = runtime->read("w1");
    return json::to_string(data_view_json(r->view).at("sources").at(id));
  }
};

// The entries a window holds are the names its expressions read, less the collections (which hold
// documents, not one value), whatever the order and repetition of the reads.
TEST(WindowStorageTest, TheEntriesAWindowHoldsLeaveOutCollections) {
  auto entry = [](const char* id, bool collection) {
    return std::string(R"({"id":")") + id + R"(","key":")" + id + R"(","collection":)" +
           (collection ? "true" : "false") + R"(,"kind":"md","label":"L","presentation":"settings","default":""})";
  };
  struct Case {
    const char* name;
    std::string storage;  // the "storage" member, or empty for none
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"a collection", R"("storage":{"entries":[)" + entry("notes", true) + "]},", {"prefs"}},
      {"a single value", R"("storage":{"entries":[)" + entry("notes", false) + "]},", {"notes", "prefs"}},
      {"no storage section", "", {"notes", "prefs"}},
      {"an empty entry list", R"("storage":{"entries":[]},)", {"notes", "prefs"}},
      {"another entry is the collection",
       R"("storage":{"entries":[)" + entry("prefs", true) + "," + entry("notes", false) + "]},", {"notes"}},
  };
  for (const auto& c : cases) {
    const std::string text = R"({"id":"n","name":"N","requires":{"blocks":40},)" + c.storage +
                             R"("ui":{"type":"stack","direction":"column","children":[)"
                             R"({"type":"text","value":{"expr":"$storage.notes & $storage.prefs"}},)"
                             R"({"type":"text","value":{"expr":"$storage.notes"}}]}})";
    auto definition = codec::from_text<def::AppDefinition>(text);
    ASSERT_TRUE(definition) << c.name << ": " << definition.error().message;
    auto facts = make_definition_facts(std::make_shared<const def::AppDefinition>(std::move(*definition)));
    std::vector<std::string> held(facts->storage_entries.begin(), facts->storage_entries.end());
    EXPECT_EQ(held, c.expected) << c.name;
  }
}

TEST(WindowStorageTest, LoadedEntriesReachSourcesBindingsAndTheMetadata) {
  Fixture f;
  f.host.stored["prefs"] = stored_json(R"({"theme":"dark"})", "r1");
  f.attach();
  EXPECT_EQ(f.value("/ui/children/0/value"), R"({"status":"ready","value":"dark"})");
  EXPECT_EQ(f.value("/ui/children/1/value"), R"({"status":"ready","value":3.0})") << "the request read $storage";
  EXPECT_EQ(f.value("/ui/children/2/value"), R"({"status":"ready","value":"bucket-1"})");
  EXPECT_EQ(f.server.hits("/items/light"), 0);
  // Entries are those the expressions read and the set_storage targets that are not collections.
  EXPECT_EQ(f.host.read_count("prefs"), 1);
  EXPECT_EQ(f.host.read_count("draft"), 1);
  EXPECT_EQ(f.host.read_count("docs"), 0);

  // A changed update with the held revision is the echo of what the window holds: nothing is read.
  f.runtime->apply_storage_update("w1", changed("prefs", "r1"));
  f.runtime->apply_storage_update("w1", storage::StorageMoved{"b", "prefs", "a", "b", "r1"});
  f.runtime->wait_idle();
  EXPECT_EQ(f.host.read_count("prefs"), 1);
  // Another revision reloads exactly that entry.
  f.host.stored["prefs"] = stored_json(R"({"theme":"light"})", "r2");
  f.runtime->apply_storage_update("w1", changed("prefs", "r2"));
  f.runtime->wait_idle();
  EXPECT_EQ(f.host.read_count("prefs"), 2);
  EXPECT_EQ(f.host.read_count("draft"), 1);
  EXPECT_EQ(f.value("/ui/children/1/value"), R"({"status":"ready","value":1.0})");
}

TEST(WindowStorageTest, AFailedEntryFailsWhatReadsItAndAPendingOneHoldsItBack) {
  Fixture f;
  f.host.failures.emplace("prefs", err_storage_server_not_found());
  f.host.hold.insert("draft");
  ASSERT_TRUE(f.runtime->attach("w1", {}));
  auto failed = f.host.wait_update("w1", [](const json::Value& v) {
    const json::Value* s = testing::member(v, {"values", "/ui/children/0/value", "status"});
    return s != nullptr && *s == json::Value("failed");
  });
  ASSERT_TRUE(failed);
  const CoreError expected = err_storage_server_not_found();
  EXPECT_EQ(f.value("/ui/children/0/value"), R"({"status":"failed","message":")" + expected.message +
                                                 R"(","id":"STORAGE_SERVER_NOT_FOUND","retry":[]})");
  EXPECT_EQ(f.source("items"), R"({"state":"failed","message":")" + expected.message +
                                   R"(","has_value":false,"id":"STORAGE_SERVER_NOT_FOUND"})");
  EXPECT_EQ(f.server.hits("/items/light") + f.server.hits("/items/dark"), 0);

  // A step that reads the entry still loading waits; a write over the failed entry gets its failure.
  auto copy = f.runtime->act("w1", "/ui/children/5/on_click", json::Value(), std::nullopt, std::nullopt);
  ASSERT_FALSE(copy);
  EXPECT_EQ(copy.error().id, "STORAGE_RUNTIME_NOT_READY");
  auto dark = f.runtime->act("w1", "/ui/children/3/on_click", json::Value(), std::nullopt, std::nullopt);
  ASSERT_FALSE(dark);
  EXPECT_EQ(dark.error().id, "STORAGE_SERVER_NOT_FOUND");
  EXPECT_EQ(dark.error().code, ErrorCode::Server);
  EXPECT_TRUE(f.host.writes.empty());

  f.host.release("draft");
  f.runtime->wait_idle();
  EXPECT_TRUE(f.runtime->act("w1", "/ui/children/5/on_click", json::Value(), std::nullopt, std::nullopt));
}

TEST(WindowStorageTest, LoadsWaitForStartUpThenGo) {
  Fixture f;
  f.host.stored["prefs"] = stored_json(R"({"theme":"dark"})", "r1");
  f.host.wait = true;
  f.attach();
  EXPECT_EQ(f.host.read_count("prefs"), 0);
  EXPECT_EQ(f.value("/ui/children/0/value"), R"({"status":"loading"})");
  EXPECT_EQ(f.source("items"), R"({"state":"loading","has_value":false})");
  f.host.wait = false;
  f.runtime->state_changed();
  f.runtime->wait_idle();
  EXPECT_EQ(f.host.read_count("prefs"), 1);
  EXPECT_EQ(f.value("/ui/children/1/value"), R"({"status":"ready","value":3.0})");
}

TEST(WindowStorageTest, SetStorageWritesWithTheHeldRevisionAndALateLoadIsDropped) {
  Fixture f;
  f.host.stored["prefs"] = stored_json(R"({"theme":"light"})", "r1");
  f.attach();
  ASSERT_TRUE(f.runtime->act("w1", "/ui/children/3/on_click", json::Value(), std::nullopt, std::nullopt));
  ASSERT_TRUE(f.runtime->act("w1", "/ui/children/4/on_click", json::Value(), std::nullopt, std::nullopt));
  EXPECT_EQ(f.host.writes, (std::vector<std::string>{"prefs @r1", "docs/a.md @latest"}));
  f.runtime->wait_idle();
  EXPECT_EQ(f.value("/ui/children/0/value"), R"({"status":"ready","value":"dark"})") << "the write is held at once";
  EXPECT_EQ(f.value("/ui/children/1/value"), R"({"status":"ready","value":3.0})");
  EXPECT_EQ(f.host.read_count("prefs"), 1);

  // A load that is still out when a newer write lands leaves the written value in place.
  f.host.hold.insert("prefs");
  f.runtime->apply_storage_update("w1", changed("prefs", "r9"));
  f.runtime->apply_storage_write("w1", "prefs", *json::parse(R"({"theme":"dark"})"), "r10");
  f.host.release("prefs");
  f.runtime->wait_idle();
  EXPECT_EQ(f.host.read_count("prefs"), 2);
  EXPECT_EQ(f.value("/ui/children/0/value"), R"({"status":"ready","value":"dark"})");
}

// Sources that read several entries: a failed entry wins over a pending one whatever the order of the
// references, and of two failed entries the one referenced first gives the message and id.
constexpr const char* kShelf = R"json({"id":"shelf","name":"책장","requires":{"blocks":40},
  "permissions":[{"module":"http","id":"api","label":"책장 서버","base_url":"https://shelf.example.test","paths":["/"],
                  "access":"read"}],
  "storage":{"entries":[
    {"id":"a","key":"a","collection":false,"kind":"md","label":"A","presentation":"settings","default":""},
    {"id":"b","key":"b","collection":false,"kind":"md","label":"B","presentation":"settings","default":""},
    {"id":"c","key":"c","collection":false,"kind":"md","label":"C","presentation":"settings","default":""}]},
  "sources":{
    "ab":{"kind":"request","permission":"api","path":{"expr":"'/x/' & $storage.a & $storage.b"}},
    "ba":{"kind":"request","permission":"api","path":{"expr":"'/x/' & $storage.b & $storage.a"}},
    "ac":{"kind":"request","permission":"api","path":{"expr":"'/x/' & $storage.a & $storage.c"}},
    "ca":{"kind":"request","permission":"api","path":{"expr":"'/x/' & $storage.c & $storage.a"}}},
  "ui":{"type":"stack","direction":"column","children":[
    {"type":"text","value":{"expr":"$string($data.ab)"}},
    {"type":"text","value":{"expr":"$string($data.ba)"}},
    {"type":"text","value":{"expr":"$string($data.ac)"}},
    {"type":"text","value":{"expr":"$string($data.ca)"}},
    {"type":"button","label":"b","on_click":[{"set_state":"t","value":{"expr":"$storage.b & $storage.a"}}]}]},
  "state":{"t":""}})json";

TEST(WindowStorageTest, AFailedEntryWinsOverAPendingOneAndTheFirstFailureIsShown) {
  LoopbackServer server;
  StorageHost host{server.url()};
  host.add_app(kShelf);
  host.failures.emplace("a", err_storage_server_not_found());
  host.failures.emplace("c", err_storage_server_unauthorized());
  host.hold.insert("b");
  DataRuntimeOptions options;
  options.ticker = false;
  DataRuntime runtime(host, options);
  host.open_window("w1", "shelf", 1, {});
  ASSERT_TRUE(runtime.attach("w1", {}));
  auto source = [&](const char* id) {
    auto r = runtime.read("w1");
    const json::Value view = data_view_json(r->view);  // held: `s` points into it
    const json::Value& s = view.at("sources").at(id);
    const json::Value* error = s.find("id");
    return error ? json::to_string(*error) + " " + json::to_string(s.at("message")) : json::to_string(s);
  };
  // The loads of "a" and "c" end in either order while "b" stays out (its load holds a thread, so the
  // runtime is never idle here): the view is read until both failures have reached it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (source("ca").find("STORAGE_SERVER_UNAUTHORIZED") == std::string::npos ||
         source("ab").find("STORAGE_SERVER_NOT_FOUND") == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << source("ca") << " " << source("ab");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const CoreError a = err_storage_server_not_found(), c = err_storage_server_unauthorized();
  const std::string a_failure = R"("STORAGE_SERVER_NOT_FOUND" ")" + a.message + "\"";
  EXPECT_EQ(source("ab"), a_failure);
  EXPECT_EQ(source("ba"), a_failure) << "the pending entry named first does not hide the failure";
  EXPECT_EQ(source("ac"), a_failure);
  EXPECT_EQ(source("ca"), R"("STORAGE_SERVER_UNAUTHORIZED" ")" + c.message + "\"");
  // An action step reading the pending entry before the failed one also gets the failure.
  auto step = runtime.act("w1", "/ui/children/4/on_click", json::Value(), std::nullopt, std::nullopt);
  ASSERT_FALSE(step);
  EXPECT_EQ(step.error().id, "STORAGE_SERVER_NOT_FOUND");
  EXPECT_EQ(server.hits("/x/"), 0);
  host.release("b");
  runtime.wait_idle();
}

// A source whose request reads other sources that have no value shows the most severe of their states
// (login required over failed over loading), the first one among equals.
constexpr const char* kDesk = R"json({"id":"desk","name":"책상","requires":{"blocks":36},
  "permissions":[{"module":"connection","id":"a","connection":"crm","access":"read","label":"a"},
                 {"module":"connection","id":"b","connection":"mail","access":"read","label":"b"},
                 {"module":"connection","id":"c","connection":"files","access":"read","label":"c"},
                 {"module":"connection","id":"h","connection":"slow","access":"read","label":"h"},
                 {"module":"connection","id":"d","connection":"docs","access":"read","label":"d"}],
  "sources":{"deals":{"kind":"request","permission":"a","path":"/deals"},
             "inbox":{"kind":"request","permission":"b","path":"/inbox"},
             "other":{"kind":"request","permission":"c","path":"/other"},
             "held":{"kind":"request","permission":"h","path":"/held"},
             "lf":{"kind":"request","permission":"d","path":{"expr":"'/lf/' & $string($data.held.n) & $string($data.inbox.n)"}},
             "fl":{"kind":"request","permission":"d","path":{"expr":"'/fl/' & $string($data.inbox.n) & $string($data.deals.n)"}},
             "ff":{"kind":"request","permission":"d","path":{"expr":"'/ff/' & $string($data.inbox.n) & $string($data.other.n)"}},
             "ff2":{"kind":"request","permission":"d","path":{"expr":"'/ff2/' & $string($data.other.n) & $string($data.inbox.n)"}}},
  "ui":{"type":"stack","direction":"column","children":[
    {"type":"text","value":{"expr":"$string($data.deals)"}},
    {"type":"text","value":{"expr":"$string($data.inbox)"}},
    {"type":"text","value":{"expr":"$string($data.other)"}},
    {"type":"text","value":{"expr":"$string($data.held)"}},
    {"type":"text","value":{"expr":"$string($data.lf)"}},
    {"type":"text","value":{"expr":"$string($data.fl)"}},
    {"type":"text","value":{"expr":"$string($data.ff)"}},
    {"type":"text","value":{"expr":"$string($data.ff2)"}}]}})json";

TEST(WindowStorageTest, ASourceShowsTheMostSevereStateOfItsInputsWithoutAValue) {
  // "a" needs a login, "b" and "c" fail with errors of their own, "h" answers once released.
  struct DeskHost : TestHost {
    ConnectionAnswer connection_request(std::string_view, std::string_view permission, std::string_view,
                                        const std::map<std::string, std::string>&, bool) override {
      if (permission == "a") return ConnectionLoginNeeded{"a"};
      if (permission == "b") return core_error_new("INBOX_DOWN", ErrorCode::Server, "받은 편지함이 멈췄습니다");
      if (permission == "c") return core_error_new("FILES_DOWN", ErrorCode::Server, "파일 서버가 멈췄습니다");
      if (permission == "h") {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return released; });
      }
      return ConnectionResponse{200, {}, std::string(R"({"n":1})")};
    }
    void release() {
      {
        std::lock_guard lock(mu);
        released = true;
      }
      cv.notify_all();
    }
    std::mutex mu;
    std::condition_variable cv;
    bool released = false;
  };
  DeskHost host;
  host.add_app(kDesk);
  host.open_window("w1", "desk");
  DataRuntimeOptions options;
  options.ticker = false;
  DataRuntime runtime(host, options);
  ASSERT_TRUE(runtime.attach("w1", {}));
  auto status = [&](const char* id) {
    auto r = runtime.read("w1");
    return json::to_string(data_view_json(r->view).at("sources").at(id));
  };
  const std::string inbox = R"({"state":"failed","message":"받은 편지함이 멈췄습니다","has_value":false,"id":"INBOX_DOWN"})";
  const std::string files = R"({"state":"failed","message":"파일 서버가 멈췄습니다","has_value":false,"id":"FILES_DOWN"})";
  const std::string login = R"({"state":"login_required","permission":"a"})";
  // The three refused inputs end in any order while "held" stays out (its load holds a thread, so the
  // runtime is never idle here): the view is read until all of them have reached their readers.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (status("fl") != login || status("ff") != inbox || status("ff2") != files || status("lf") != inbox) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline)
        << status("lf") << "\n" << status("fl") << "\n" << status("ff") << "\n" << status("ff2");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(status("held"), R"({"state":"loading","has_value":false})");
  host.release();
  runtime.wait_idle();
  // With "held" answered, "lf" still waits for the failed input.
  EXPECT_EQ(status("lf"), inbox);
}

// A window whose expressions read no entry and no metadata holds no storage records and loads nothing.
TEST(WindowStorageTest, AWindowThatReadsNoStorageLoadsNone) {
  constexpr const char* kQuiet = R"json({"id":"quiet","name":"조용","requires":{"blocks":40},
    "storage":{"entries":[{"id":"prefs","key":"prefs","collection":false,"kind":"md","label":"설정",
      "presentation":"settings","default":""}]},
    "ui":{"type":"text","value":{"expr":"$string(1 + 1)"}}})json";
  struct CountingHost : StorageHost {
    using StorageHost::StorageHost;
    Result<std::optional<std::string>, CoreError> storage_bucket(std::string_view window_id) override {
      ++buckets;
      return StorageHost::storage_bucket(window_id);
    }
    std::atomic<int> buckets{0};
  };
  LoopbackServer server;
  CountingHost host{server.url()};
  host.add_app(kQuiet);
  DataRuntimeOptions options;
  options.ticker = false;
  DataRuntime runtime(host, options);
  host.open_window("w1", "quiet", 1, {});
  ASSERT_TRUE(runtime.attach("w1", {}));
  runtime.wait_idle();
  EXPECT_EQ(host.read_count("prefs"), 0);
  EXPECT_EQ(host.buckets.load(), 0);
  auto r = runtime.read("w1");
  EXPECT_EQ(json::to_string(data_view_json(r->view).at("values").at("/ui/value")), R"({"status":"ready","value":"2"})");
}

// The revision a set_storage step expects: none for an entry that was loaded but never stored, the
// stored revision otherwise.
TEST(WindowStorageTest, TheHeldRevisionOfAnEntryNeverStoredIsNone) {
  Fixture f;
  f.host.stored["prefs"] = stored_json(R"({"theme":"light"})", "r1");
  f.attach();
  ASSERT_TRUE(f.runtime->act("w1", "/ui/children/6/on_click", json::Value(), std::nullopt, std::nullopt));
  ASSERT_TRUE(f.runtime->act("w1", "/ui/children/3/on_click", json::Value(), std::nullopt, std::nullopt));
  EXPECT_EQ(f.host.writes, (std::vector<std::string>{"draft @-", "prefs @r1"}));
}

// Storage reads that a linked server stalls hold no source load back: with more stalled reads than
// the load pool has threads, another window's request source still loads.
TEST(WindowStorageTest, StalledStorageReadsHoldNoSourceLoadBack) {
  constexpr const char* kFeed = R"json({"id":"feed","name":"피드","requires":{"blocks":36},
    "permissions":[{"module":"http","id":"api","label":"","base_url":"https://api.example.test","paths":["/"]}],
    "sources":{"list":{"kind":"request","permission":"api","path":"/list"}},
    "ui":{"type":"text","value":{"expr":"$string($data.list.n)"}}})json";
  LoopbackServer server;
  StorageHost host{server.url()};
  host.add_app(kNotes);
  host.add_app(kFeed);
  server.on("/list", R"({"n":7})");
  server.on("/items/light", R"([1])");
  host.hold = {"prefs", "draft"};
  DataRuntimeOptions options;
  options.ticker = false;
  options.load_threads = 2;
  DataRuntime runtime(host, options);
  for (const char* id : {"n1", "n2", "n3"}) {
    host.open_window(id, "notes", 1, data::JsonMap{{"t", json::Value("")}});
    ASSERT_TRUE(runtime.attach(id, {}));
  }
  EXPECT_TRUE(test_support::eventually([&] { return host.read_count("prefs") == 3 && host.read_count("draft") == 3; }))
      << "every storage read is under way at once";
  host.open_window("f", "feed", 1, {});
  auto feed = std::async(std::launch::async, [&] { return bool(runtime.attach("f", {})); });
  const bool loaded = test_support::eventually([&] {
    auto r = runtime.read("f");
    return r && json::to_string(data_view_json(r->view).at("values").at("/ui/value")) == R"({"status":"ready","value":"7"})";
  });
  host.release("prefs");
  host.release("draft");
  EXPECT_TRUE(feed.get());
  EXPECT_TRUE(loaded) << "the feed loaded while six storage reads stalled";
  runtime.wait_idle();
}

// With no thread to spare a storage load fails as storage does (what reads the entry shows the failure),
// and the window's next attach loads it once threads are given back.
TEST(WindowStorageTest, ALoadWithNoThreadToStartFailsAndTheNextAttachLoads) {
  if (test_support::kSanitizedBuild) GTEST_SKIP() << "the sanitizers take threads of their own";
  Fixture f;
  f.host.stored["prefs"] = stored_json(R"({"theme":"dark"})", "r1");
  {
    auto limit = test_support::ThreadLimit::set(::getpid(), 0);
    if (!limit) GTEST_SKIP() << limit.error();
    ASSERT_TRUE(f.runtime->attach("w1", {}));
  }
  f.runtime->wait_idle();
  EXPECT_EQ(f.host.read_count("prefs"), 0);
  auto failed = data_view_json(f.runtime->read("w1")->view).at("sources").at("items");
  EXPECT_EQ(failed.at("state").as_string(), "failed");
  EXPECT_EQ(failed.at("id").as_string(), "STORAGE_RUNTIME_FAILED");
  f.runtime->detach("w1");
  f.attach();
  EXPECT_EQ(f.host.read_count("prefs"), 1);
  EXPECT_EQ(f.value("/ui/children/0/value"), R"({"status":"ready","value":"dark"})");
}

// Start-up readiness reached while a window's loads are being put off is never missed: the reaction
// to it either finds the window waiting or the loads see the readiness. Here the reaction runs while
// the loads are being decided.
TEST(WindowStorageTest, ReadinessReachedWhileLoadsArePutOffStartsThem) {
  struct RacingHost : StorageHost {
    using StorageHost::StorageHost;
    bool storage_loads_wait() override {
      if (!first.exchange(false)) return wait.load();
      // The first decision: start-up is reached just now, and the reaction to it runs at once.
      wait = false;
      auto reaction = std::make_shared<std::promise<void>>();
      auto done = reaction->get_future();
      reactions.emplace_back([this, reaction] {
        runtime->state_changed();
        reaction->set_value();
      });
      // Time for the reaction to end when nothing holds it back.
      done.wait_for(std::chrono::milliseconds(500));
      return true;
    }
    std::atomic<bool> first{true};
    DataRuntime* runtime = nullptr;
    std::vector<std::thread> reactions;
  };
  LoopbackServer server;
  RacingHost host{server.url()};
  host.add_app(kNotes);
  server.on("/items/dark", R"([1,2,3])");
  host.stored["prefs"] = stored_json(R"({"theme":"dark"})", "r1");
  DataRuntimeOptions options;
  options.ticker = false;
  DataRuntime runtime(host, options);
  host.runtime = &runtime;
  host.open_window("w1", "notes", 1, data::JsonMap{{"t", json::Value("")}});
  ASSERT_TRUE(runtime.attach("w1", {}));
  for (auto& t : host.reactions) t.join();
  runtime.wait_idle();
  EXPECT_EQ(host.read_count("prefs"), 1) << "the loads started once start-up was reached";
  auto r = runtime.read("w1");
  EXPECT_EQ(json::to_string(data_view_json(r->view).at("values").at("/ui/children/0/value")),
            R"({"status":"ready","value":"dark"})");
}

// The store app's invites reach the store client when a step writes them, as when they load, and the
// window's loaded value can be asked for.
TEST(WindowStorageTest, WrittenStoreInvitesReachTheStoreClient) {
  constexpr const char* kStore = R"json({"id":"store","name":"스토어","requires":{"blocks":40},
    "storage":{"entries":[{"id":"invites","key":"invites","collection":false,"kind":"json","label":"초대",
      "presentation":"hidden","schema":{"type":"array"},"default":[]}]},
    "ui":{"type":"button","label":"add","on_click":[{"set_storage":{"entry":"invites","value":["https://s.example"]}}]}})json";
  struct InvitesHost : StorageHost {
    using StorageHost::StorageHost;
    void store_remember_invite(const json::Value& invites) override {
      std::lock_guard lock(mu);
      remembered.push_back(json::to_string(invites));
    }
    std::vector<std::string> remembered;
  };
  LoopbackServer server;
  InvitesHost host{server.url()};
  host.add_app(kStore);
  host.stored["invites"] = stored_json(R"(["https://old.example"])", "r1");
  DataRuntimeOptions options;
  options.ticker = false;
  DataRuntime runtime(host, options);
  host.open_window("w1", "store", 1, {});
  EXPECT_FALSE(runtime.loaded_storage_value("w1", "invites"));  // not attached yet
  ASSERT_TRUE(runtime.attach("w1", {}));
  runtime.wait_idle();
  auto loaded = runtime.loaded_storage_value("w1", "invites");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(json::to_string(*loaded), R"(["https://old.example"])");
  ASSERT_TRUE(runtime.act("w1", "/ui/on_click", json::Value(), std::nullopt, std::nullopt));
  runtime.wait_idle();
  loaded = runtime.loaded_storage_value("w1", "invites");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(json::to_string(*loaded), R"(["https://s.example"])");
  EXPECT_FALSE(runtime.loaded_storage_value("w1", "other"));
  std::lock_guard lock(host.mu);
  EXPECT_EQ(host.remembered, (std::vector<std::string>{R"(["https://old.example"])", R"(["https://s.example"])"}));
  EXPECT_EQ(host.writes, (std::vector<std::string>{"invites @r1"}));
}

}  // namespace
}  // namespace qv::runtime
