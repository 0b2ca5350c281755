// The storage records: read from buffered device events, from reply texts (required members, what
// null means where, the array forms, unknown and repeated keys) and written as the server answers.

#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "contract/storage/storage_records.h"
#include "platform/json/writer.h"

namespace qv::storage {
namespace {

// "ok " and the record written back, or the read error's text.
template <class T>
std::string from_buffered(std::string_view text) {
  // Goes through the buffered form instead of reading the record straight from the text, which is
  // why the errors expected from this helper end without a position.
  auto content = codec::content_from_text(text);
  // No expected text starts with this prefix, so a mistyped fixture shows up as a mismatch instead
  // of passing for a read error.
  if (!content) return "bad fixture: " + content.error().text();
  auto r = codec::from_content<T>(std::move(*content));
  // Writing the record back brings array input, reordered keys and skipped extras to one object
  // form in declared order, so a single string comparison covers them all.
  return r ? "ok " + codec::to_text(*r) : r.error().text();
}

// The rows hold finished strings rather than inputs because each may read a different record type,
// which one loop over inputs could not do. Optional members may be left out of an object but still
// count in the array form: an item needs five elements, so `["e","k","md",null]` fails with length
// 4 even though its revision slot is filled. If several required members are missing, the first
// declared is named, as `{"kind":"md"}` shows with `entry_id`.
TEST(StorageRecordsFromContent, ItemsSnapshotsChangesAndValues) {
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
  // The reads already ran while the table was being built; this loop only compares, and a mismatch
  // prints the two strings without the input.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// Pins which absent members are written as null and which are left out. An empty conflict body
// keeps `current_revision` as null but has no `error` key, and a read reply without a choice has
// no `choice` key while its revision is still null. The records are filled by position, so adding
// or reordering members in the header changes what these initialisers mean.
TEST(StorageReplies, AbsentRevisionsAndContentWrittenAsNull) {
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
      {codec::to_text(AppValueRead{"b", false, std::nullopt, std::nullopt, std::nullopt}),
       R"({"bucket_id":"b","exists":false,"kind":null,"content":null,"revision":null})"},
      {codec::to_text(CollectionListReply{"b1", {}}), R"({"bucket_id":"b1","items":[]})"},
      {codec::to_text(CollectionListReply{"b1", {CollectionItem{"a.md", "r1", "t", 0}}}),
       R"({"bucket_id":"b1","items":[{"doc":"a.md","revision":"r1","updated_at":"t","byte_size":0}]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// Reading straight from text adds the position to the message: `null` is refused at column 4 and
// `[]` at column 2, in both cases the last character of the input. The reset reply may hold a null
// revision, yet an empty array is still too short for it.
TEST(StorageReplies, WrongShapeNamesTheReplyFromText) {
  auto write = codec::from_text<StorageWriteReply>("null");
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().text(), "invalid type: null, expected struct StorageWriteReply at line 1 column 4");
  auto reset = codec::from_text<StorageResetReply>("[]");
  ASSERT_FALSE(reset);
  EXPECT_EQ(reset.error().text(), "invalid length 0, expected struct StorageResetReply with 1 element at line 1 column 2");
}

// One input for `check` with its expected outcome. Since an empty `error` stands for success, a
// row that should fail has to give at least the beginning of its message.
struct Row {
  std::string input;
  std::string error;  // "" when the text reads; otherwise the start of the reader's message
};

// Reads each row as `T` directly from text. The function returns void because ASSERT_FALSE leaves
// by a plain return: a row that reads when it should fail ends this table, while the calling test
// goes on to its next `check`. Success rows prove only that the text is accepted, not which values
// came out.
template <class T>
void check(const std::vector<Row>& rows) {
  for (const auto& r : rows) {
    auto read = codec::from_text<T>(r.input);
    if (r.error.empty()) {
      EXPECT_TRUE(read) << r.input << " -> " << (read ? "" : read.error().message);
    } else {
      // Must come before the next line, which asks for the error and so needs a read that failed.
      ASSERT_FALSE(read) << r.input;
      // Only as many characters as the row gives are compared, so "invalid type: integer `7`" also
      // matches a message that goes on to say what was expected. A message shorter than the row's
      // text is kept whole and then differs.
      EXPECT_EQ(read.error().message.substr(0, r.error.size()), r.error) << r.input;
    }
  }
}

// Runs one table per reply record, covering which members may be absent, which may be null, and
// how the object and array forms differ.
TEST(StorageReplyRecords, RequiredFieldsNullsAndForms) {
  // Only `bucket_id` and `exists` are required; the other three may be missing or null. Kind names
  // are case-sensitive, so `JSON` is unknown. A repeated key is refused even when its second value
  // is null.
  check<AppValueRead>({
      {R"({"bucket_id":"b","exists":false})", ""},
      {R"({"bucket_id":"b","exists":true,"kind":null,"content":null,"revision":null})", ""},
      {R"({"exists":true})", "missing field `bucket_id`"},
      {R"({"bucket_id":"b","exists":false,"revision":7})", "invalid type: integer `7`"},
      {R"({"bucket_id":"b","exists":"yes"})", "invalid type: string \"yes\""},
      {R"({"bucket_id":"b","exists":false,"kind":"JSON"})", "unknown variant `JSON`"},
      {R"({"bucket_id":"b","exists":true,"kind":{"md":null},"content":"t","revision":null,"note":[1]})", ""},
      {R"({"bucket_id":"b","exists":true,"revision":"r","revision":null})", "duplicate field `revision`"},
  });
  // `content` may be null but not missing. In the array form the last element, `choice`, may be
  // left out: four elements read, three do not, and the message still speaks of five. Repeating
  // `choice` is an error although its first value is null.
  check<StorageReadReply>({
      {R"({"kind":"json","content":null,"exists":false})", ""},
      {R"({"kind":{"md":null},"content":"# a","revision":"r","exists":true,"choice":"c","more":[1]})", ""},
      {R"(["md","text",null,false])", ""},
      {R"(["md","text",null,false,"c"])", ""},
      {R"(["md","text",null])", "invalid length 3, expected struct StorageReadReply with 5 elements"},
      {R"({"kind":"json","exists":false})", "missing field `content`"},
      {R"({"kind":null,"content":1,"exists":false})", "expected value"},
      {R"({"kind":"json","content":1,"exists":false,"revision":7})", "invalid type: integer `7`"},
      {R"({"kind":"json","content":1,"exists":false,"choice":null,"choice":"a"})", "duplicate field `choice`"},
      {R"({"kind":"md","content":"t","revision":null,"exists":true})", ""},
      {R"({"kind":"md","content":"t","exists":1})", "invalid type: integer `1`, expected a boolean"},
  });
  // The revision may be absent from an object but needs its place in the array, so
  // `["k","json",null]` reads and `["k","json"]` does not.
  check<AppValueMeta>({
      {R"(["k","json",null])", ""},
      {R"({"key":"k","kind":"md","revision":null})", ""},
      {R"(["k","json"])", "invalid length 2, expected struct AppValueMeta with 3 elements"},
      {R"({"key":"k","kind":null})", "expected value"},
  });
  // `byte_size` takes the whole u64 range up to 18446744073709551615 but no sign, fraction or
  // exponent: `1e3` is refused as the floating point 1000.0 although its value is whole. Unlike an
  // app value's revision, a document's may not be null.
  check<CollectionItem>({
      {R"({"doc":"a.md","revision":"r","updated_at":"t","byte_size":18446744073709551615})", ""},
      {R"({"doc":"a.md","revision":null,"updated_at":"t","byte_size":1})", "invalid type: null"},
      {R"({"doc":"a.md","revision":"r","updated_at":"t","byte_size":-1})", "invalid value: integer `-1`"},
      {R"({"doc":"a.md","revision":"r","updated_at":"t","byte_size":2.5})", "invalid type: floating point `2.5`"},
      {R"({"doc":"a.md","revision":"r","updated_at":"t","byte_size":1e3})", "invalid type: floating point `1000.0`"},
      {R"({"doc":"a.md","revision":7,"updated_at":"t","byte_size":1})", "invalid type: integer `7`"},
  });
  // One incomplete item fails the whole listing. The second item here lacks three members, and the
  // message names the first of them in declared order.
  check<CollectionListReply>({
      {R"({"bucket_id":"b","items":[]})", ""},
      {R"({"bucket_id":"b"})", "missing field `items`"},
      {R"({"bucket_id":"b","items":[{"doc":"a","revision":"r","updated_at":"t","byte_size":1},{"doc":"b"}]})",
       "missing field `revision`"},
  });
  // The same kind of extra key that the other replies skip is an error here, and the message lists
  // the one key that is allowed.
  check<CollectionMoveReply>({
      {R"({"revision":"r"})", ""},
      {R"({"revision":null})", "invalid type: null"},
      {R"({"revision":"r","note":1})", "unknown field `note`, expected `revision`"},
      {R"({"revision":7})", "invalid type: integer `7`"},
  });
  // Unknown keys are skipped inside the items as well, so the extra `x` does no harm, while a
  // wrong type in an item still fails the listing.
  check<StorageListReply>({
      {R"({"bucket_id":"b","items":[{"entry_id":"e","key":"k","kind":"json","revision":null,"exists":false,"x":1}]})",
       ""},
      {R"({"bucket_id":"b","items":[{"entry_id":"e","key":"k","kind":"json","exists":false,"revision":7}]})",
       "invalid type: integer `7`"},
      {R"(["b"])", "invalid length 1, expected struct StorageListReply with 2 elements"},
      {R"({"items":[]})", "missing field `bucket_id`"},
  });
  // An item's kind is not optional, so null is refused here, whereas `AppValueRead` accepts a null
  // kind as none.
  check<StorageItemMeta>({
      {R"({"entry_id":"e","key":"k","kind":null,"exists":true})", "expected value"},
  });
  // A listing of app values: items in order; one element that does not read fails the whole listing.
  check<AppValueList>({
      {R"({"bucket_id":"b","items":[["k1","json",null],{"key":"k2","kind":"md","revision":"r","size":3}],"more":{}})", ""},
      {R"({"bucket_id":"b","items":[]})", ""},
      {R"({"bucket_id":"b"})", "missing field `items`"},
      {R"({"bucket_id":"b","items":[["k1","json",null],{"key":"k2","kind":"JSON"}]})", "unknown variant `JSON`"},
      {R"(["b"])", "invalid length 1, expected struct AppValueList with 2 elements"},
  });
}

// Checks the values themselves, which the tables above do not. The text contains non-ASCII
// characters, so it also shows that they pass through reading and writing unchanged.
TEST(StorageReplyRecords, AStoredReadKeepsItsValueAndWritesBackAsRead) {
  auto read = codec::from_text<StorageReadReply>(R"({"kind":"md","content":"# 제목","revision":"r1","exists":true})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->kind, def::StorageKind::Md);
  EXPECT_EQ(read->content, json::Value("# 제목"));
  EXPECT_EQ(read->revision, std::optional<std::string>("r1"));
  EXPECT_FALSE(read->choice);
  json::Value written;
  // This takes the other writing path, into a JSON value that is then printed. The result equals
  // the input exactly because the input already has its keys in declared order and the absent
  // `choice` adds none.
  codec::to_value(*read, written);
  EXPECT_EQ(json::to_string(written), R"({"kind":"md","content":"# 제목","revision":"r1","exists":true})");
  // A null content under an optional member becomes none even with `exists` true, so a reader
  // cannot tell it from a missing key and has to consult `exists`. In `StorageReadReply` the
  // content is a plain value and can itself hold null.
  auto meta = codec::from_text<AppValueRead>(R"({"bucket_id":"b","exists":true,"kind":"json","content":null})");
  ASSERT_TRUE(meta);
  EXPECT_FALSE(meta->content) << "null content reads as none";
}

}  // namespace
}  // namespace qv::storage
