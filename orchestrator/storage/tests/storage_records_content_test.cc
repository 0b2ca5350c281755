// The storage records as the core reads them from buffered device events, and the request bodies as
// the core writes them for the server's storage routes.

#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "orchestrator/storage/app_values.h"
#include "orchestrator/storage/collections.h"
#include "orchestrator/storage/records.h"

namespace qv::storage {
namespace {

// "ok " and the record written back, or the read error's text.
template <class T>
std::string from_buffered(std::string_view text) {
  // Text that is not JSON gives a "bad fixture" result, which no case expects, so a mistyped input
  // shows up as such and not as a record error.
  auto content = codec::content_from_text(text);
  if (!content) return "bad fixture: " + content.error().text();
  // The record is read from the already parsed tree, not from text, which is why the errors
  // expected below carry no line or column. The tree is moved in and must not be used afterwards.
  auto r = codec::from_content<T>(std::move(*content));
  return r ? "ok " + codec::to_text(*r) : r.error().text();
}

// In object form the keys may come in any order, unknown keys are ignored, a repeated field is
// refused, and the first missing field in written order is the one named: {"kind":"md"} reports
// entry_id although key and exists are missing too. In array form each field needs its element,
// even one that may be null, so a StorageItemMeta takes exactly five.
TEST(StorageRecordsFromContent, ItemsSnapshotsChangesAndValues) {
  // Too few and too many elements are worded differently: for StorageSnapshot, ["b"] gives
  // "expected struct StorageSnapshot with 2 elements", while ["b",[],3] gives "expected 2 elements
  // in sequence". An error inside a nested item comes out as it is, without the outer field's
  // name: a snapshot whose item lacks exists reports just that missing field.
  struct Case {
    std::string got;
    std::string want;
  } cases[] = {
      // Item: revision absent, null or text; its kind by name or as a single-key object.
      {from_buffered<StorageItemMeta>(R"({"entry_id":"e","key":"k","kind":"json","exists":false})"),
       R"(ok {"entry_id":"e","key":"k","kind":"json","revision":null,"exists":false})"},
      {from_buffered<StorageItemMeta>(R"({"exists":true,"revision":null,"kind":{"md":null},"key":"k","entry_id":"e"})"),
       R"(ok {"entry_id":"e","key":"k","kind":"md","revision":null,"exists":true})"},
      {from_buffered<StorageItemMeta>(R"({"entry_id":"e","key":"k","kind":{"json":{}},"revision":"r1","exists":true,"x":[1]})"),
       R"(ok {"entry_id":"e","key":"k","kind":"json","revision":"r1","exists":true})"},
      {from_buffered<StorageItemMeta>(R"(["e","k","md",null,true])"),
       R"(ok {"entry_id":"e","key":"k","kind":"md","revision":null,"exists":true})"},
      {from_buffered<StorageItemMeta>(R"({"entry_id":"e","key":"k","kind":"json","revision":3,"exists":true})"),
       "invalid type: integer `3`, expected a string"},
      {from_buffered<StorageItemMeta>(R"({"entry_id":"e","key":"k","kind":"json","exists":"true"})"),
       R"(invalid type: string "true", expected a boolean)"},
      {from_buffered<StorageItemMeta>(R"({"entry_id":"e","key":"k","kind":"txt","exists":true})"),
       "unknown variant `txt`, expected `json` or `md`"},
      {from_buffered<StorageItemMeta>(R"(["e","k","md",null])"),
       "invalid length 4, expected struct StorageItemMeta with 5 elements"},
      {from_buffered<StorageItemMeta>(R"(["e","k","md",null,true,1])"),
       "invalid length 6, expected 5 elements in sequence"},
      {from_buffered<StorageItemMeta>(R"({"entry_id":"e","entry_id":"f","key":"k","kind":"md","exists":true})"),
       "duplicate field `entry_id`"},
      {from_buffered<StorageItemMeta>(R"({"kind":"md"})"), "missing field `entry_id`"},
      {from_buffered<StorageItemMeta>("null"), "invalid type: null, expected struct StorageItemMeta"},
      // Snapshot: items in order, possibly empty; a sequence and nothing else.
      {from_buffered<StorageSnapshot>(R"({"bucket_id":"b","items":[]})"), R"(ok {"bucket_id":"b","items":[]})"},
      {from_buffered<StorageSnapshot>(R"(["b",[["e","k2","md","r",true],["e","k1","json",null,false]]])"),
       R"(ok {"bucket_id":"b","items":[{"entry_id":"e","key":"k2","kind":"md","revision":"r","exists":true},)"
       R"({"entry_id":"e","key":"k1","kind":"json","revision":null,"exists":false}]})"},
      {from_buffered<StorageSnapshot>("{}"), "missing field `bucket_id`"},
      {from_buffered<StorageSnapshot>(R"({"bucket_id":"b","items":null})"), "invalid type: null, expected a sequence"},
      {from_buffered<StorageSnapshot>(R"({"bucket_id":"b","items":[{"entry_id":"e","key":"k","kind":"md"}]})"),
       "missing field `exists`"},
      {from_buffered<StorageSnapshot>(R"(["b"])"), "invalid length 1, expected struct StorageSnapshot with 2 elements"},
      {from_buffered<StorageSnapshot>(R"(["b",[],3])"), "invalid length 3, expected 2 elements in sequence"},
      {from_buffered<StorageSnapshot>("true"), "invalid type: boolean `true`, expected struct StorageSnapshot"},
      // Change: the item as it now stands.
      {from_buffered<StorageChanged>(R"({"bucket_id":"b","item":{"entry_id":"e","key":"k","kind":"md"}})"),
       "missing field `exists`"},
      {from_buffered<StorageChanged>(R"({"item":["e","k","md","r",true],"bucket_id":"b"})"),
       R"(ok {"bucket_id":"b","item":{"entry_id":"e","key":"k","kind":"md","revision":"r","exists":true}})"},
      {from_buffered<StorageChanged>("null"), "invalid type: null, expected struct StorageChanged"},
      {from_buffered<StorageChanged>(R"(["b"])"), "invalid length 1, expected struct StorageChanged with 2 elements"},
      // App value: an extra key is skipped unread; the array form needs the revision's element.
      {from_buffered<AppValueMeta>(R"({"key":"k","kind":"json","revision":"r","value":{"big":[1,2]}})"),
       R"(ok {"key":"k","kind":"json","revision":"r"})"},
      {from_buffered<AppValueMeta>(R"({"key":"k","kind":"md"})"), R"(ok {"key":"k","kind":"md","revision":null})"},
      {from_buffered<AppValueMeta>(R"(["k","json"])"), "invalid length 2, expected struct AppValueMeta with 3 elements"},
      {from_buffered<AppValueMeta>(R"(["k","json",null,null])"), "invalid length 4, expected 3 elements in sequence"},
      {from_buffered<AppValueMeta>(R"({"key":"k","kind":"json","revision":7})"),
       "invalid type: integer `7`, expected a string"},
      {from_buffered<AppValueMeta>(R"({"revision":"r"})"), "missing field `key`"},
      {from_buffered<AppValueMeta>("[]"), "invalid length 0, expected struct AppValueMeta with 3 elements"},
  };
  // The loop goes on after a mismatch; no case number is printed, so the two strings have to
  // identify the case.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// The texts are compared byte for byte, so spacing, field order and the choice between null and
// absence all belong to the form. expected_revision is written as null when there is none, whereas
// workspace_id is left out.
TEST(StorageRequestBodies, WrittenCompactWithNullRevisionAndOptionalWorkspace) {
  // b stands before a to show that members keep their given order instead of being sorted, and the
  // quote inside the text shows that it is escaped when written.
  json::Value doc = json::Value::object({{"b", json::Value(1)}, {"a", json::Value("x\"y")}});
  // A default json::Value is JSON null, so it is written as "content":null and the key is never
  // dropped.
  struct Case {
    std::string got;
    std::string want;
  } cases[] = {
      {codec::to_text(AppValueWrite{StorageKind::Json, doc, std::nullopt, std::nullopt}),
       R"({"kind":"json","content":{"b":1,"a":"x\"y"},"expected_revision":null})"},
      {codec::to_text(AppValueWrite{StorageKind::Md, json::Value("# t"), "r1", "w1"}),
       R"({"kind":"md","content":"# t","expected_revision":"r1","workspace_id":"w1"})"},
      {codec::to_text(AppValueWrite{StorageKind::Json, json::Value(), std::nullopt, "w1"}),
       R"({"kind":"json","content":null,"expected_revision":null,"workspace_id":"w1"})"},
      {codec::to_text(StorageWriteRequest{json::Value(), std::nullopt}), R"({"content":null,"expected_revision":null})"},
      {codec::to_text(StorageWriteRequest{doc, "r2"}), R"({"content":{"b":1,"a":"x\"y"},"expected_revision":"r2"})"},
      {codec::to_text(StorageResetRequest{std::nullopt}), R"({"expected_revision":null})"},
      {codec::to_text(StorageResetRequest{"r3"}), R"({"expected_revision":"r3"})"},
      {codec::to_text(AppValueMoveRequest{"move", "a/b", "c", ""}),
       R"({"operation":"move","from_key":"a/b","to_key":"c","expected_revision":""})"},
      {codec::to_text(CollectionMove{"d1", "d2", "r4"}), R"({"from":"d1","to":"d2","expected_revision":"r4"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// Writer and reader must agree on what stands for no value. bare has neither revision nor
// workspace, so its text holds a null for the first and no key for the second, and both must read
// back as nullopt; full sets both.
TEST(StorageRequestBodies, WrittenBodiesReadBackUnchanged) {
  AppValueWrite bare{StorageKind::Md, json::Value("x"), std::nullopt, std::nullopt};
  AppValueWrite full{StorageKind::Json, json::Value(2), "r", "w"};
  for (const AppValueWrite& w : {bare, full}) {
    auto back = codec::from_text<AppValueWrite>(codec::to_text(w));
    // ASSERT leaves the test here, because the next line dereferences the result and needs a
    // record in it.
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, w);
  }
  // A default request has no revision and is written as {"expected_revision":null}; reading that
  // null must give nullopt again.
  auto reset = codec::from_text<StorageResetRequest>(codec::to_text(StorageResetRequest{}));
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->expected_revision, std::nullopt);
}

// Replies keep a key for an absent revision, kind or content and write null, so a reader finds the
// same keys each time. choice is the exception: the first StorageReadReply below has none and ends
// after exists, the second ends with "choice":"c".
TEST(StorageReplies, AbsentRevisionsAndContentWrittenAsNull) {
  // Since null is also a possible JSON content, a null content alone does not tell that a value is
  // missing; exists is written beside it for that.
  struct Case {
    std::string got;
    std::string want;
  } cases[] = {
      {codec::to_text(StorageItemMeta{"e", "k", StorageKind::Md, std::nullopt, false}),
       R"({"entry_id":"e","key":"k","kind":"md","revision":null,"exists":false})"},
      {codec::to_text(AppValueMeta{"k", StorageKind::Json, std::nullopt}), R"({"key":"k","kind":"json","revision":null})"},
      {codec::to_text(StorageResetReply{}), R"({"revision":null})"},
      {codec::to_text(StorageConflictBody{}), R"({"current_revision":null})"},
      {codec::to_text(StorageReadReply{StorageKind::Json, json::Value(), std::nullopt, false, std::nullopt}),
       R"({"kind":"json","content":null,"revision":null,"exists":false})"},
      {codec::to_text(StorageReadReply{StorageKind::Md, json::Value("t"), "r", true, "c"}),
       R"({"kind":"md","content":"t","revision":"r","exists":true,"choice":"c"})"},
      {codec::to_text(AppValueRead{"b", false, std::nullopt, json::Value(), std::nullopt}),
       R"({"bucket_id":"b","exists":false,"kind":null,"content":null,"revision":null})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// These replies are read straight from text, so the messages end with a position, unlike those of
// from_buffered. For null it is column 4, the last letter of the word.
TEST(StorageReplies, WrongShapeNamesTheReplyFromText) {
  auto write = codec::from_text<StorageWriteReply>("null");
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().text(), "invalid type: null, expected struct StorageWriteReply at line 1 column 4");
  // The only field may be null, yet the array form needs its element, so [] is refused here with
  // length 0. StorageResetRequest differs: it reads [] as a request without a revision.
  auto reset = codec::from_text<StorageResetReply>("[]");
  ASSERT_FALSE(reset);
  EXPECT_EQ(reset.error().text(), "invalid length 0, expected struct StorageResetReply with 1 element at line 1 column 2");
}

}  // namespace
}  // namespace qv::storage
