/*
 * Exercises collection documents by direct calls, without HTTP. The first test is one long
 * sequence over a single bucket: the revision of the first document is reused in the conflict,
 * move and reset steps, so each step relies on the state left by those before it. The second test
 * collects refusals that stop a call before it changes or returns a document.
 */
#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "orchestrator/storage/collections.h"
#include "orchestrator/storage/storage_decl.h"
#include "orchestrator/storage/tests/storage_fixture.h"

namespace qv::storage {
namespace {

using testing::StorageFixture;

class Collections : public StorageFixture {
 protected:
  std::string bucket() { return storage_bucket_id(account, "notes"); }
};

TEST_F(Collections, WriteListReadMoveReset) {
  auto empty = list_collection_documents(*state, at(), "docs");
  ASSERT_TRUE(empty.ok()) << empty.error().message;
  EXPECT_EQ(codec::to_text(*empty), R"({"bucket_id":")" + bucket() + R"(","items":[]})");

  auto a = write_collection_document(*state, at(), "docs", "a/b", json::Value("한"), std::nullopt);
  ASSERT_TRUE(a.ok()) << a.error().message;
  // The stored key is the entry's prefix plus the document name, so a slash in the name simply
  // continues the key.
  EXPECT_EQ(std::get<StorageChanged>(a->change).item.key, "docs/a/b");
  // Rows outside the range, of another kind, or with an empty segment are not listed.
  for (const char* key : {"docs0", "docsX/1", "docs//e"}) {
    // `0` follows `/` in ASCII, so `docs0` sorts just past the keys starting with `docs/`;
    // `docsX/1` shares the letters but not the slash; `docs//e` has an empty segment. They are
    // stored as markdown like the collection, so only the key can keep them out.
    test_support::put_storage_value(*state, account, "notes", key, R"("x")", std::nullopt, StorageKind::Md);
  }
  // This key is in range, so only the kind keeps it out of the list. Reading it by name must
  // report the mismatch and not a missing document.
  test_support::put_storage_value(*state, account, "notes", "docs/j", R"({"a":1})");
  auto listed = list_collection_documents(*state, at(), "docs");
  ASSERT_EQ(listed->items.size(), 1u);
  EXPECT_EQ(listed->items[0].doc, "a/b");
  // The size counts UTF-8 bytes of the text without the JSON quotes: this one character takes
  // three.
  EXPECT_EQ(listed->items[0].byte_size, 3u);
  EXPECT_EQ(read_collection_document(*state, at(), "docs", "j").error().id, "STORAGE_DOCUMENT_READ_KIND_MISMATCH");
  EXPECT_EQ(read_collection_document(*state, at(), "docs", "none").error().id, "STORAGE_DOCUMENT_READ_NOT_FOUND");

  auto read = read_collection_document(*state, at(), "docs", "a/b");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->revision, a->revision);

  // Conflicts name the current revision, or null.
  auto again = write_collection_document(*state, at(), "docs", "a/b", json::Value("x"), std::nullopt);
  EXPECT_EQ(again.error(), err_storage_document_write_conflict("a/b", a->revision));
  auto fresh = write_collection_document(*state, at(), "docs", "new", json::Value("x"), "r");
  EXPECT_EQ(fresh.error().details, std::vector<std::string>{"current_revision=null"});
  // Writing the same text keeps the revision, which is why a->revision stays usable in the steps
  // below.
  auto same = write_collection_document(*state, at(), "docs", "a/b", json::Value("한"), a->revision);
  EXPECT_EQ(same->revision, a->revision);

  // Moves: stale revision, own name, another existing name, then a good one.
  ASSERT_TRUE(write_collection_document(*state, at(), "docs", "c", json::Value("c"), std::nullopt).ok());
  // `z` is free, so the stale revision is the only ground for refusing.
  EXPECT_EQ(move_collection_document(*state, at(), "docs", {"a/b", "z", "stale"}).error().details,
            std::vector<std::string>{"current_revision=" + a->revision});
  // Moving a document onto its own name counts as an existing target, even with the right
  // revision.
  EXPECT_EQ(move_collection_document(*state, at(), "docs", {"a/b", "a/b", a->revision}).error().id,
            "STORAGE_DOCUMENT_TARGET_EXISTS");
  // The revision is right here; the document `c` written just above is what blocks the move.
  EXPECT_EQ(move_collection_document(*state, at(), "docs", {"a/b", "c", a->revision}).error().id,
            "STORAGE_DOCUMENT_TARGET_EXISTS");
  EXPECT_EQ(move_collection_document(*state, at(), "docs", {"gone", "q", "r"}).error().id,
            "STORAGE_DOCUMENT_MOVE_SOURCE_NOT_FOUND");
  auto moved = move_collection_document(*state, at(), "docs", {"a/b", "d/e", a->revision});
  ASSERT_TRUE(moved.ok()) << moved.error().message;
  // A move changes the key and not the revision, so the reset below can still use the old one.
  EXPECT_EQ(moved->revision, a->revision);
  EXPECT_EQ(moved->from_key, "docs/a/b");
  EXPECT_EQ(moved->to_key, "docs/d/e");
  EXPECT_EQ(read_collection_document(*state, at(), "docs", "d/e")->revision, a->revision);

  // Reset: a missing document without a revision succeeds; a stored one needs its revision.
  EXPECT_TRUE(reset_collection_document(*state, at(), "docs", "missing", std::nullopt).ok());
  EXPECT_EQ(reset_collection_document(*state, at(), "docs", "d/e", std::nullopt).error().id,
            "STORAGE_DOCUMENT_RESET_CONFLICT");
  auto reset = reset_collection_document(*state, at(), "docs", "d/e", a->revision);
  ASSERT_TRUE(reset.ok());
  EXPECT_FALSE(std::get<StorageChanged>(*reset).item.exists);
  EXPECT_EQ(read_collection_document(*state, at(), "docs", "d/e").error().id, "STORAGE_DOCUMENT_READ_NOT_FOUND");
}

TEST_F(Collections, OpeningRefusals) {
  struct Case {
    const char* name;
    // The calls run while the array is being filled, and the loop only compares. An empty optional
    // is unequal to any string, so an error without an id fails its row.
    std::optional<std::string> id;
    std::string want;
  } cases[] = {
      {"app", list_collection_documents(*state, {account, "nope", std::nullopt}, "docs").error().id,
       "STORAGE_DOCUMENT_LIST_APP_NOT_FOUND"},
      {"fixed entry", write_collection_document(*state, at(), "prefs", "x", json::Value("x"), std::nullopt).error().id,
       "STORAGE_COLLECTION_WRITE_REQUIRED"},
      {"undeclared", read_collection_document(*state, at(), "zz", "x").error().id, "STORAGE_ENTRY_NOT_DECLARED"},
      {"name", write_collection_document(*state, at(), "docs", "a:b", json::Value("x"), std::nullopt).error().id,
       "STORAGE_DOCUMENT_NAME_INVALID"},
      {"kind", write_collection_document(*state, at(), "docs", "n", json::Value(5), std::nullopt).error().id,
       "STORAGE_WRITE_MD_NOT_STRING"},
      {"workspace", list_collection_documents(*state, at("w9"), "docs").error().id, "STORAGE_WORKSPACE_NOT_OWNED"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.id, c.want) << c.name;
}

}  // namespace
}  // namespace qv::storage
