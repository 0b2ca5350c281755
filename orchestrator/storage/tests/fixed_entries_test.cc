/*
 * Exercises the storage entries that hold a single value, by direct calls on the fixture's state.
 * The round trip passes the revision from one call to the next, so its order matters, while the
 * refusal table starts from an empty store and checks that it stays empty. Further tests cover how
 * markdown is stored, how listings depend on the workspace, which events a change sends, and how
 * errors turn into HTTP statuses.
 */
#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "orchestrator/storage/broadcast.h"
#include "orchestrator/storage/storage_decl.h"
#include "orchestrator/storage/tests/storage_fixture.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::storage {
namespace {

using testing::StorageFixture;

class FixedEntries : public StorageFixture {};

TEST_F(FixedEntries, WriteReadResetRoundTrip) {
  // Nothing stored: the default, no revision.
  auto empty = read_storage_item(*state, at(), "prefs");
  ASSERT_TRUE(empty.ok()) << empty.error().message;
  EXPECT_EQ(codec::to_text(*empty), R"({"kind":"json","content":{"theme":"light"},"revision":null,"exists":false})");

  auto first = write_storage_item(*state, at(), "prefs", obj(R"({"b":1,"a":2})"), std::nullopt);
  ASSERT_TRUE(first.ok()) << first.error().message;
  const std::string rev = first->reply.revision;
  // A SHA-256 digest in hex: 32 bytes give 64 characters.
  EXPECT_EQ(rev.size(), 64u);
  EXPECT_EQ(first->account_id, account);
  EXPECT_EQ(std::get<StorageChanged>(first->change).item, (StorageItemMeta{"prefs", "prefs", StorageKind::Json, rev, true}));

  // Writing again without the revision is a conflict naming the stored one.
  auto again = write_storage_item(*state, at(), "prefs", obj(R"({"a":2})"), std::nullopt);
  ASSERT_FALSE(again.ok());
  // The whole error is compared, so the stored revision it names is checked as well.
  EXPECT_EQ(again.error(), err_storage_item_write_conflict("prefs", rev));
  EXPECT_EQ(storage_error_status(again.error()).status, 409);

  // The same members in another order: the same revision, the new order kept in the content.
  auto reordered = write_storage_item(*state, at(), "prefs", obj(R"({"a":2,"b":1})"), rev);
  ASSERT_TRUE(reordered.ok());
  // The revision doesn't depend on member order, so it can't be a hash of the stored text as it
  // stands; the next read shows that the text did change.
  EXPECT_EQ(reordered->reply.revision, rev);
  auto read = read_storage_item(*state, at(), "prefs");
  EXPECT_EQ(json::to_string(read->content), R"({"a":2,"b":1})");
  EXPECT_EQ(read->revision, rev);
  EXPECT_TRUE(read->exists);

  // Reset: without the revision a conflict, with it the default comes back.
  EXPECT_EQ(reset_storage_item(*state, at(), "prefs", std::nullopt).error().id, "STORAGE_ITEM_RESET_CONFLICT");
  auto reset = reset_storage_item(*state, at(), "prefs", rev);
  ASSERT_TRUE(reset.ok());
  // The change sent on after a reset describes an entry that no longer exists, which is how a
  // receiver can tell it from a write.
  EXPECT_EQ(std::get<StorageChanged>(reset->change).item.exists, false);
  EXPECT_EQ(read_storage_item(*state, at(), "prefs")->exists, false);
  // Resetting what holds nothing succeeds; writing with a revision to nothing conflicts with null.
  EXPECT_TRUE(reset_storage_item(*state, at(), "prefs", std::nullopt).ok());
  auto to_nothing = write_storage_item(*state, at(), "prefs", obj("{}"), "abc");
  EXPECT_EQ(to_nothing.error().details, std::vector<std::string>{"current_revision=null"});
  // The same conflict has two forms: the storage body adds an `error` member, and the app value
  // body below has only the revision.
  EXPECT_EQ(storage_error_status(to_nothing.error()).body.rfind(R"({"current_revision":null,"error":{)", 0), 0u);
  EXPECT_EQ(app_value_error_status(to_nothing.error()).body, R"({"current_revision":null})");
  // The bucket row stays after its last item went.
  auto db = orch::lock_database(*state);
  EXPECT_EQ(orch::testing::count(**db, "SELECT count(*) FROM app_storage_buckets"), 1);
}

TEST_F(FixedEntries, MarkdownIsStoredAsAStringLiteral) {
  auto w = write_storage_item(*state, at(), "readme", json::Value("say \"hi\""), std::nullopt);
  ASSERT_TRUE(w.ok()) << w.error().message;
  // The revision is taken over the plain text, 8 characters here, while the column holds the
  // quoted and escaped form of 12.
  EXPECT_EQ(w->reply.revision, orch::sha256_hex(std::string_view("say \"hi\"")));
  auto db = orch::lock_database(*state);
  EXPECT_EQ(*sql::query_row(**db, "SELECT content FROM app_storage_items WHERE key='readme'", {}, sql::read_text0),
            R"("say \"hi\"")");
}

TEST_F(FixedEntries, RefusalsWriteNothing) {
  // The store starts empty and no row passes a revision, so a conflict can't be the reason for a
  // refusal.
  struct Case {
    const char* name;
    StorageAddress at;
    const char* entry;
    // JSON text of any type: obj() also turns `5` and `[1]` into values, which the markdown and
    // schema rows need.
    const char* value;
    const char* id;
  } cases[] = {
      {"unknown app", {account, "nope", std::nullopt}, "prefs", "{}", "STORAGE_WRITE_APP_NOT_FOUND"},
      {"undeclared entry", at(), "zzz", "{}", "STORAGE_ENTRY_NOT_DECLARED"},
      {"collection", at(), "docs", "\"x\"", "STORAGE_WRITE_COLLECTION_NEEDS_DOC"},
      {"no workspace", at(), "ws", "{}", "STORAGE_WORKSPACE_REQUIRED"},
      {"bad workspace id", at("W1"), "ws", "{}", "STORAGE_WORKSPACE_KEY_INVALID"},
      {"foreign workspace", at("w9"), "ws", "{}", "STORAGE_WORKSPACE_NOT_OWNED"},
      {"md needs text", at(), "readme", "5", "STORAGE_WRITE_MD_NOT_STRING"},
      {"schema", at(), "prefs", "[1]", "STORAGE_WRITE_SCHEMA_MISMATCH"},
  };
  for (const Case& c : cases) {
    auto r = write_storage_item(*state, c.at, c.entry, obj(c.value), std::nullopt);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().id, c.id) << c.name << ": " << r.error().message;
  }
  auto db = orch::lock_database(*state);
  EXPECT_EQ(orch::testing::count(**db, "SELECT count(*) FROM app_storage_items"), 0);
  // Not even the bucket row may remain, so a refused write must leave no trace of having prepared
  // one.
  EXPECT_EQ(orch::testing::count(**db, "SELECT count(*) FROM app_storage_buckets"), 0);
}

TEST_F(FixedEntries, ListingAndWorkspaceScope) {
  ASSERT_TRUE(write_storage_item(*state, at("w1"), "ws", obj(R"({"x":1})"), std::nullopt).ok());
  // The `ws` entry has a stored value by now, yet a listing without a workspace leaves it out,
  // since its key can't be formed.
  auto without = list_storage_items(*state, at());
  ASSERT_TRUE(without.ok());
  EXPECT_EQ(codec::to_text(*without),
            R"({"bucket_id":")" + storage_bucket_id(account, "notes") +
                R"(","items":[{"entry_id":"prefs","key":"prefs","kind":"json","revision":null,"exists":false},)"
                R"({"entry_id":"readme","key":"readme","kind":"md","revision":null,"exists":false}]})");
  auto with = list_storage_items(*state, at("w1"));
  ASSERT_EQ(with->items.size(), 3u);
  // The key ends in the id of the workspace asked for, so each workspace has its own row.
  EXPECT_EQ(with->items[2].key, "ws/w1");
  EXPECT_TRUE(with->items[2].exists);
  EXPECT_EQ(list_storage_items(*state, {account, "nope", std::nullopt}).error().id, "STORAGE_APP_NOT_FOUND");
  auto db = orch::lock_database(*state);
  // The workspace is also kept in a column of its own, not only inside the key.
  EXPECT_EQ(*sql::query_row(**db, "SELECT workspace_id FROM app_storage_items WHERE key='ws/w1'", {}, sql::read_text0),
            "w1");
}

TEST_F(FixedEntries, ChangesAreBroadcastToTheAccount) {
  // Subscribed before the write, so an event sent by the write itself would be seen too.
  auto rx = state->events.subscribe();
  auto w = write_storage_item(*state, at(), "prefs", obj("{}"), std::nullopt);
  broadcast_storage_change(*state, "notes", w->account_id, w->change);
  auto ev = rx->try_receive();
  ASSERT_TRUE(ev.has_value());
  EXPECT_EQ(ev->account_id, account);
  EXPECT_EQ(ev->event["event"].as_string(), "storage.changed");
  // A single event in the queue shows that write_storage_item sends none; the caller has to
  // broadcast the change it returns.
  EXPECT_FALSE(rx->try_receive().has_value());
  // A built-in app's change is announced as an app value first.
  broadcast_storage_change(*state, "weather", account, w->change);
  // One call puts two events in the queue, and their order is part of the check.
  EXPECT_EQ(rx->try_receive()->event["event"].as_string(), "app_value.changed");
  EXPECT_EQ(rx->try_receive()->event["event"].as_string(), "storage.changed");
  broadcast_storage_moved(*state, "notes", account, w->change, "a", "b");
  // The two receives above emptied the queue, so this shows that the move of `notes` sent nothing.
  EXPECT_FALSE(rx->try_receive().has_value());
}

TEST(ConflictRevision, FromTheFirstDetail) {
  struct Case {
    std::vector<std::string> details;
    // The text `null` and a missing detail both give no revision, while nothing after the `=`
    // gives an empty string. Only the first detail counts, so a match in second place is ignored.
    std::optional<std::string> want;
  } cases[] = {
      {{"current_revision=abc"}, "abc"}, {{"current_revision=null"}, std::nullopt}, {{"current_revision="}, ""},
      {{}, std::nullopt},                {{"other", "current_revision=x"}, std::nullopt},
  };
  for (const Case& c : cases) {
    CoreError e = core_error_new("X", ErrorCode::Conflict, "m");
    e.details = c.details;
    EXPECT_EQ(conflict_current_revision(e), c.want);
  }
  // Unauthorized has no status of its own in this mapping and comes out as 500, unlike NotFound
  // below.
  EXPECT_EQ(storage_error_status(core_error_new("X", ErrorCode::Unauthorized, "m")).status, 500);
  EXPECT_EQ(storage_error_status(core_error_new("X", ErrorCode::NotFound, "m")).status, 404);
}

}  // namespace
}  // namespace qv::storage
