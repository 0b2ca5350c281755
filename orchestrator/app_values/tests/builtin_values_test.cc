/*
 * Calls the built-in app value operations directly on the orchestrator state, without HTTP. The
 * fixture registers one definition that mixes fixed entries and collections, with and without a
 * workspace in their keys, and then subscribes to the state's events. Tests that compare events
 * call `sent()` first to drop those of their own setup. Rows that the write path would refuse are
 * made with SQL or the storage helper. Further tests cover how names resolve to entries, and how
 * tool calls are turned into keys and documents.
 */
#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "orchestrator/apps/records/builtin_runtimes.h"
#include "orchestrator/app_values/builtin_values.h"
#include "orchestrator/app_values/builtin_entries.h"
#include "orchestrator/storage/tests/storage_fixture.h"
#include "orchestrator/app_values/tool_addressing.h"
#include "platform/json/writer.h"

namespace qv::storage {
namespace {

using testing::StorageFixture;

// Takes the shared fixture's entry and swaps its presentation for "hidden". If that text were not
// found, `find` would give npos and `replace` would throw std::out_of_range, so a change in the
// shared helper shows at once. `default_value` is JSON text, which is why an empty markdown
// default is passed with its quotes.
std::string storage_entry(const std::string& id, const std::string& key, const std::string& kind, bool collection = false,
                          const std::string& default_value = "null") {
  std::string entry = testing::storage_entry(id, key, kind, collection, default_value);
  const std::string settings = R"("presentation":"settings")";
  return entry.replace(entry.find(settings), settings.size(), R"("presentation":"hidden")");
}

// "weather" registers a json entry "prefs", a workspace-bound json entry "city", a markdown entry
// "draft", a markdown collection "notes" and a workspace-bound markdown collection "pins".
class AppValues : public StorageFixture {
 protected:
  void SetUp() override {
    // Must run first: the registration below uses the `state` that the base fixture provides.
    StorageFixture::SetUp();
    auto storage = codec::from_text<def::StorageDecl>(
        "{\"entries\":[" + storage_entry("prefs", "prefs", "json", false, "{}") + "," +
        storage_entry("city", "city/{workspace_id}", "json", false, "{}") + "," + storage_entry("draft", "draft", "md", false, "\"\"") + "," +
        storage_entry("notes", "notes", "md", true, "\"\"") + "," + storage_entry("pins", "pins/{workspace_id}", "md", true, "\"\"") +
        "]}");
    ASSERT_TRUE(storage.ok()) << storage.error().rendered();
    auto registered = apps::register_builtin_runtime_specs(*state, {apps::BuiltinRuntimeSpec{"weather", 1, *storage, {}}});
    ASSERT_TRUE(registered.ok()) << registered.error().message << " " << (registered.error().details.empty() ? "" : registered.error().details[0]);
    // Subscribed after the registration, so that `sent()` starts with what the test itself causes.
    events = state->events.subscribe();
  }
  // The events sent since the last call, as "<event> <compact payload without the event name>".
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    // Empties the queue, so each call also sets the starting point for the next. The event is
    // copied because members are erased from it, and `name` is taken out before its member goes.
    // `app_id` is dropped and therefore not checked by any test here.
    while (auto e = events->try_receive()) {
      json::Value v = e->event;
      std::string name(v.find("event")->as_string());
      v.erase("event");
      v.erase("app_id");
      out.push_back(name + " " + json::to_string(v));
    }
    return out;
  }
  std::string bucket() const { return storage_bucket_id(account, "weather"); }
  std::shared_ptr<orch::EventHub<orch::DeviceEventEnvelope>::Receiver> events;
};

TEST_F(AppValues, ListTheWholeBucketOfABuiltinApp) {
  auto empty = list_app_values(*state, account, "weather");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(codec::to_text(*empty), R"({"bucket_id":")" + bucket() + R"(","items":[]})");
  // Stored first but expected last: the listing is ordered by key, not by time of writing. Neither
  // key has to be declared, since these rows bypass `write_app_value`, and the item stored for
  // "w1" is listed although no workspace is given.
  const std::string r2 = test_support::put_storage_value(*state, account, "weather", "z/doc", R"("x")", std::nullopt,
                                                        StorageKind::Md);
  const std::string r1 = test_support::put_storage_value(*state, account, "weather", "city", "1", "w1");
  auto listed = list_app_values(*state, account, "weather");
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(codec::to_text(listed->items), R"([{"key":"city","kind":"json","revision":")" + r1 + R"("},)"
                                           R"({"key":"z/doc","kind":"md","revision":")" + r2 + R"("}])");
  // One row with an unknown kind fails the whole listing; it is not skipped.
  sql_run("UPDATE app_storage_items SET kind='yaml' WHERE key='city'");
  auto bad = list_app_values(*state, account, "weather");
  EXPECT_EQ(bad.error().id, "STORAGE_VALUES_KIND_UNKNOWN");
  EXPECT_EQ(list_app_values(*state, account, "notes").error().id, "STORAGE_APP_VALUE_APP_NOT_BUILTIN");
  EXPECT_TRUE(check_app_value_target("weather", "a/b.md").ok());
  // The refused forms are an empty key, an empty segment, a key of 2049 characters and a ".."
  // segment.
  for (std::string key : {std::string(), std::string("a//b"), std::string(2049, 'k'), std::string("a/../b")}) {
    EXPECT_EQ(check_app_value_target("weather", key).error().id, "STORAGE_APP_VALUE_KEY_INVALID") << key;
  }
}

TEST_F(AppValues, BuiltinEntriesResolveByIdKeyOrTemplate) {
  struct Case {
    std::string name;
    std::optional<std::string> workspace;
    std::string entry_or_error, key;
  } cases[] = {
      {"city", "w1", "city", "city/w1"},
      {"city/{workspace_id}", "w1", "city", "city/w1"},
      {"city/w1", "w1", "city", "city/w1"},
      {"city", std::nullopt, "STORAGE_WORKSPACE_REQUIRED", ""},
      {"city/w2", "w1", "APP_BUILTIN_STORAGE_KEY_MISMATCH", ""},
      {"notes", std::nullopt, "notes", "notes"},  // a collection's id gives its path
      {"nothing", std::nullopt, "APP_BUILTIN_STORAGE_ENTRY_NOT_DECLARED", ""},
  };
  // `entry_or_error` holds the entry's id on success and the error's id on failure. With "w1", the
  // id "city", the template "city/{workspace_id}" and the key "city/w1" all end at "city/w1".
  // Without a workspace the template cannot be filled, and "city/w2" contradicts the one given.
  for (const Case& c : cases) {
    auto r = resolve_builtin_storage_entry(*state, "weather", c.name, c.workspace);
    EXPECT_EQ(r ? r->entry.id : r.error().id, c.entry_or_error) << c.name;
    if (r) EXPECT_EQ(r->key, c.key) << c.name;
  }
  auto doc = resolve_builtin_collection_entry(*state, "weather", "notes/a/b.md", std::nullopt);
  ASSERT_TRUE(doc.ok());
  // The key is split after the collection's path, so the document keeps its own slashes:
  // "notes/a/b.md" gives "notes" and "a/b.md".
  EXPECT_EQ(doc->entry.id + " " + doc->collection + " " + doc->document, "notes notes a/b.md");
  // "notes" and "notes/" name the collection but no document in it, which is refused the same way
  // as an undeclared key.
  for (const char* key : {"notes", "notes/", "pins/w1/x"}) {  // no workspace: the bound collection is passed over
    EXPECT_EQ(resolve_builtin_collection_entry(*state, "weather", key, std::nullopt).error().id,
              "APP_BUILTIN_COLLECTION_NOT_DECLARED")
        << key;
  }
  // The same key resolves once the workspace fills the template: "pins/{workspace_id}" becomes
  // "pins/w1", which leaves "x".
  EXPECT_EQ(resolve_builtin_collection_entry(*state, "weather", "pins/w1/x", "w1")->document, "x");
  EXPECT_EQ(resolve_builtin_storage_entry(*state, "agent", "a", std::nullopt).error().id, "APP_BUILTIN_SPEC_NOT_FOUND");
  EXPECT_EQ(resolve_builtin_collection_entry(*state, "agent", "a/b", std::nullopt).error().id,
            "APP_BUILTIN_SPEC_NOT_FOUND");
}

TEST_F(AppValues, ReadsDocumentsOfDeclaredCollectionsAndPlainItemsElsewhere) {
  auto missing = read_app_value(*state, account, "weather", "loose/key", std::nullopt);
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(codec::to_text(*missing),
            R"({"bucket_id":")" + bucket() + R"(","exists":false,"kind":null,"content":null,"revision":null})");
  ASSERT_TRUE(write_app_value(*state, account, "weather", "notes/a.md", StorageKind::Md, json::Value("hi"), {}, {}).ok());
  // Drops the events of the write, so that the last check of this test can show that reads
  // announce nothing.
  sent();
  auto doc = read_app_value(*state, account, "weather", "notes/a.md", std::nullopt);
  ASSERT_TRUE(doc.ok());
  EXPECT_TRUE(doc->exists);
  EXPECT_EQ(doc->content, json::Value("hi"));
  EXPECT_EQ(read_app_value(*state, account, "weather", "notes/b.md", std::nullopt)->exists, false);
  // A stored document whose kind differs from the declaration fails; an undeclared key reads as it is.
  sql_run("UPDATE app_storage_items SET kind='json', content='1' WHERE key='notes/a.md'");
  EXPECT_EQ(read_app_value(*state, account, "weather", "notes/a.md", std::nullopt).error().id,
            "STORAGE_DOCUMENT_READ_KIND_MISMATCH");
  test_support::put_storage_value(*state, account, "weather", "loose/key", "[1]");
  auto loose = read_app_value(*state, account, "weather", "loose/key", std::nullopt);
  EXPECT_EQ(loose->content, *json::parse("[1]"));
  // The key matches the collection for "w9", so the error comes from the ownership of the
  // workspace, not from the declaration.
  EXPECT_EQ(read_app_value(*state, account, "weather", "pins/w9/x", "w9").error().id, "STORAGE_WORKSPACE_NOT_OWNED");
  // Without a registered spec every key reads as a plain item.
  EXPECT_FALSE(read_app_value(*state, account, "agent", "notes/a.md", std::nullopt)->exists);
  EXPECT_TRUE(sent().empty());
}

TEST_F(AppValues, WriteChecksContentKeyKindAndWorkspace) {
  // A markdown text of exactly the limit is accepted and one character more is refused. JSON is
  // measured in its written form: limit - 1 characters plus two quotes make limit + 1.
  const std::string mib(kAppValueLimit, 'm');
  struct Case {
    std::string key;
    StorageKind kind;
    json::Value content;
    std::optional<std::string> workspace;
    std::string error;  // empty: accepted
  } cases[] = {
      {"draft", StorageKind::Md, json::Value(mib), {}, ""},
      {"draft", StorageKind::Md, json::Value(mib + "m"), {}, "STORAGE_APP_VALUE_MD_TOO_LARGE"},
      {"draft", StorageKind::Md, json::Value(std::uint64_t{3}), {}, "STORAGE_APP_VALUE_MD_NOT_STRING"},
      {"prefs", StorageKind::Json, json::Value(std::string(kAppValueLimit - 1, 'j')), {}, "STORAGE_APP_VALUE_JSON_TOO_LARGE"},
      {"prefs", StorageKind::Md, json::Value("x"), {}, "STORAGE_APP_VALUE_KIND_MISMATCH"},
      {"prefs", StorageKind::Json, json::Value("not an object"), {}, "STORAGE_WRITE_SCHEMA_MISMATCH"},
      {"nothing", StorageKind::Json, json::Value::object(), {}, "APP_BUILTIN_STORAGE_ENTRY_NOT_DECLARED"},
      {"city", StorageKind::Json, json::Value::object(), "w1", "STORAGE_APP_VALUE_KEY_INVALID"},  // an id, not a key
      {"prefs", StorageKind::Json, json::Value::object(), "w1", "STORAGE_APP_VALUE_WORKSPACE_MISMATCH"},
      {"city/w1", StorageKind::Json, json::Value::object(), "w1", ""},
      {"notes/x.md", StorageKind::Json, json::Value::object(), {}, "STORAGE_APP_VALUE_KIND_MISMATCH"},
      {"notes", StorageKind::Json, json::Value::object(), {}, "STORAGE_APP_VALUE_KIND_MISMATCH"},
      {"x", StorageKind::Json, json::Value::object(), {}, "APP_BUILTIN_STORAGE_ENTRY_NOT_DECLARED"},
  };
  // The cases share one database and run in order. The second "draft" write meets a stored value
  // without giving a revision, yet fails on its size, so content is checked before revisions are
  // compared. The oversized "prefs" string is no object either, but its size is reported before
  // the schema. An entry without a workspace in its key refuses a given one instead of ignoring
  // it.
  for (const Case& c : cases) {
    auto r = write_app_value(*state, account, "weather", c.key, c.kind, c.content, {}, c.workspace);
    EXPECT_EQ(r ? std::string() : r.error().id, c.error) << c.key << " " << c.error;
  }
  EXPECT_EQ(write_app_value(*state, account, "notes", "prefs", StorageKind::Json, json::Value::object(), {}, {})
                .error()
                .id,
            "STORAGE_APP_VALUE_APP_NOT_BUILTIN");
}

TEST_F(AppValues, WritesAndResetsOfFixedEntriesAreComparedAndAnnounced) {
  std::vector<std::string> watched;
  // Records each call as "app/entry/workspace", with "-" for no workspace. The list is compared
  // once, at the end of the test.
  WatchRunStarter watch = [&](const std::string&, const std::string& app, const std::string& entry,
                              const std::optional<std::string>& ws) { watched.push_back(app + "/" + entry + "/" + ws.value_or("-")); };
  // An expected revision for an entry that has no value is a conflict, and the detail says null.
  auto conflict = write_app_value(*state, account, "weather", "prefs", StorageKind::Json, *json::parse(R"({"a":1})"),
                                  std::string("r0"), {}, watch);
  EXPECT_EQ(conflict.error().id, "STORAGE_APP_VALUE_WRITE_CONFLICT");
  EXPECT_EQ(conflict.error().details, std::vector<std::string>{"current_revision=null"});
  auto r1 = write_app_value(*state, account, "weather", "prefs", StorageKind::Json, *json::parse(R"({"a":1})"), {}, {},
                            watch);
  ASSERT_TRUE(r1.ok()) << r1.error().message;
  // The order matters: "app_value.changed" comes before "storage.changed", both with the new
  // revision. Only the second carries the entry's id and whether a value exists.
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        R"(app_value.changed {"bucket_id":")" + bucket() + R"(","item":{"key":"prefs","kind":"json","revision":")" + *r1 + R"("}})",
                        R"(storage.changed {"changed":{"bucket_id":")" + bucket() + R"(","item":{"entry_id":"prefs","key":"prefs","kind":"json","revision":")" + *r1 + R"(","exists":true}}})"}));
  auto stale = write_app_value(*state, account, "weather", "prefs", StorageKind::Json, json::Value::object(), std::string("old"),
                               {}, watch);
  EXPECT_EQ(stale.error().details, std::vector<std::string>{"current_revision=" + *r1});
  // Leaving out the expected revision means that nothing may be stored yet; it does not force an
  // overwrite.
  EXPECT_EQ(write_app_value(*state, account, "weather", "prefs", StorageKind::Json, json::Value::object(), {}, {}, watch)
                .error()
                .id,
            "STORAGE_APP_VALUE_WRITE_CONFLICT");
  // Reset: an empty entry without a revision succeeds and sends only "storage.changed".
  ASSERT_TRUE(delete_app_value(*state, account, "weather", "draft", {}, {}, watch).ok());
  // Also shows that the two refused writes above sent nothing, since their events would still be
  // queued here.
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        R"(storage.changed {"changed":{"bucket_id":")" + bucket() + R"(","item":{"entry_id":"draft","key":"draft","kind":"md","revision":null,"exists":false}}})"}));
  // A reset compares too: naming a revision for an empty entry is a conflict, while the call above
  // without one succeeded.
  auto reset_conflict = delete_app_value(*state, account, "weather", "draft", std::string("r"), {}, watch);
  EXPECT_EQ(reset_conflict.error().id, "STORAGE_APP_VALUE_RESET_CONFLICT");
  EXPECT_EQ(reset_conflict.error().details, std::vector<std::string>{"current_revision=null"});
  // Here a value really goes away, so both events are sent, the first with a null revision.
  ASSERT_TRUE(delete_app_value(*state, account, "weather", "prefs", *r1, {}, watch).ok());
  auto after = sent();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], R"(app_value.changed {"bucket_id":")" + bucket() + R"(","item":{"key":"prefs","kind":"json","revision":null}})");
  EXPECT_EQ(read_app_value(*state, account, "weather", "prefs", std::nullopt)->exists, false);
  // A document's write and reset report a change of its collection, as fixed entries report theirs;
  // failures report nothing.
  auto doc = write_app_value(*state, account, "weather", "notes/n.md", StorageKind::Md, json::Value("t"), {}, {}, watch);
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(sent().size(), 2u);  // what a document change sends for a built-in app
  // Documents have a conflict id of their own, different from the one for fixed entries. The
  // refused reset leaves the document in place, so the next call can still remove it with `*doc`.
  EXPECT_EQ(delete_app_value(*state, account, "weather", "notes/n.md", std::string("stale"), {}, watch).error().id,
            "STORAGE_DOCUMENT_RESET_CONFLICT");
  ASSERT_TRUE(delete_app_value(*state, account, "weather", "notes/n.md", *doc, {}, watch).ok());
  // In order: the write of "prefs", the reset of the empty "draft", the reset of "prefs", then the
  // document's write and reset. The reset that removed nothing is reported as well. A document
  // appears under its collection's entry, "notes", not under its own key.
  EXPECT_EQ(watched, (std::vector<std::string>{"weather/prefs/-", "weather/draft/-", "weather/prefs/-", "weather/notes/-",
                                               "weather/notes/-"}));
}

TEST_F(AppValues, MovesStayInsideOneCollection) {
  auto written = write_app_value(*state, account, "weather", "notes/a.md", StorageKind::Md, json::Value("a"), {}, {});
  ASSERT_TRUE(written.ok());
  ASSERT_TRUE(write_app_value(*state, account, "weather", "pins/w1/p", StorageKind::Md, json::Value("p"), {}, "w1").ok());
  // Drops the events of both writes, so that the comparison below sees only those of the moves.
  sent();
  auto move = [&](std::string op, std::string from, std::string to, std::string rev, std::optional<std::string> ws = {}) {
    return move_app_value(*state, account, "weather", AppValueMoveRequest{op, from, to, rev}, ws);
  };
  EXPECT_EQ(move("rename", "notes/a.md", "notes/b.md", *written).error().id, "STORAGE_MOVE_OPERATION_INVALID");
  // Both keys lie in declared collections once "w1" is given, so it is the change of collection
  // that is refused. In the next case "draft" is a fixed entry and belongs to no collection.
  EXPECT_EQ(move("move", "notes/a.md", "pins/w1/b", *written, "w1").error().id, "STORAGE_MOVE_COLLECTION_MISMATCH");
  EXPECT_EQ(move("move", "notes/a.md", "draft", *written).error().id, "APP_BUILTIN_COLLECTION_NOT_DECLARED");
  EXPECT_EQ(move("move", "notes/a.md", "notes/b.md", "stale").error().id, "STORAGE_DOCUMENT_MOVE_CONFLICT");
  // The earlier refusals left the document and its revision untouched, so the first revision still
  // fits. The target may lie deeper in the same collection.
  auto moved = move("move", "notes/a.md", "notes/sub/b.md", *written);
  ASSERT_TRUE(moved.ok()) << moved.error().message;
  // A move keeps the revision, so a caller can go on using the one it holds.
  EXPECT_EQ(*moved, *written);
  // A successful move sends this single event with both keys and no "storage.changed"; the refused
  // moves sent none.
  EXPECT_EQ(sent(), std::vector<std::string>{R"(app_value.moved {"bucket_id":")" + bucket() +
                                             R"(","from_key":"notes/a.md","to_key":"notes/sub/b.md","revision":")" +
                                             *written + R"("})"});
  EXPECT_EQ(read_app_value(*state, account, "weather", "notes/sub/b.md", std::nullopt)->content, json::Value("a"));
}

TEST_F(AppValues, CollectionListingFindsTheDeclaredPath) {
  ASSERT_TRUE(write_app_value(*state, account, "weather", "pins/w1/p", StorageKind::Md, json::Value("p"), {}, "w1").ok());
  // The collection is named by its concrete path, "pins/w1", and the workspace is needed to match
  // that with the declared template. Without it the path counts as undeclared, as the check
  // further down shows.
  auto listed = list_builtin_collection_documents(*state, account, "weather", "pins/w1", "w1");
  ASSERT_TRUE(listed.ok()) << listed.error().message;
  ASSERT_EQ(listed->items.size(), 1u);
  EXPECT_EQ(listed->items[0].doc, "p");
  EXPECT_EQ(list_builtin_collection_documents(*state, account, "weather", "pins/w1", std::nullopt).error().id,
            "APP_BUILTIN_COLLECTION_NOT_DECLARED");
  // With "w9" the path does match the template, so this fails on ownership instead.
  EXPECT_EQ(list_builtin_collection_documents(*state, account, "weather", "pins/w9", "w9").error().id,
            "STORAGE_WORKSPACE_NOT_OWNED");
  EXPECT_EQ(list_builtin_collection_documents(*state, account, "agent", "x", std::nullopt).error().id,
            "APP_BUILTIN_SPEC_NOT_FOUND");
}

TEST_F(AppValues, ToolsAddressBuiltinStorageByIdKeyOrDocument) {
  const orch::McpPrincipal with_ws{std::nullopt, "w1"};
  const orch::McpPrincipal plain{};
  using K = std::optional<std::string>;
  // No workspace is passed, so the principal's "w1" fills the template.
  EXPECT_EQ(tool_storage_key(*state, "weather", {}, K("city/{workspace_id}"), {}, with_ws),
            (ToolStorageKey{"city/w1", "w1"}));
  // "prefs" has no workspace in its key, so the "w1" passed along is dropped from the result. A
  // direct `write_app_value` refuses the same combination.
  EXPECT_EQ(tool_storage_key(*state, "weather", K("prefs"), {}, K("w1"), plain), (ToolStorageKey{"prefs", std::nullopt}));
  // Exactly one of entry id and key must be given: both together fail, and so does neither. The
  // third call fails because "notes" is not a built-in app.
  EXPECT_FALSE(tool_storage_key(*state, "weather", K("prefs"), K("draft"), {}, plain));
  EXPECT_FALSE(tool_storage_key(*state, "weather", {}, {}, {}, plain));
  EXPECT_FALSE(tool_storage_key(*state, "notes", K("prefs"), {}, {}, plain));
  auto doc = tool_storage_document(*state, "weather", "pins/w1/x", {}, with_ws);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->entry.id, "pins");
  EXPECT_EQ(doc->workspace_id, K("w1"));
  // As with keys, a workspace that the collection does not use is left out of the result.
  EXPECT_EQ(tool_storage_document(*state, "weather", "notes/x", K("w1"), plain)->workspace_id, std::nullopt);
  EXPECT_FALSE(tool_storage_document(*state, "weather", "pins/w1/x", {}, plain));
  // A device of another account, so that the two lookups below must differ: a principal without a
  // device gets the local account, one naming "dev-o" gets that device's account.
  device("dev-o", "tok", "2026-01-01T00:00:00Z", std::string("other"));
  EXPECT_EQ(*resolve_caller_account(*state, plain), account);
  EXPECT_EQ(*resolve_caller_account(*state, orch::McpPrincipal{std::string("dev-o"), {}}), "other");
}

}  // namespace
}  // namespace qv::storage
