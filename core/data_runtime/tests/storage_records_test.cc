// The app-value and app-storage replies as the core reads them from the server's reply bodies:
// which fields are required, what null means where, the array forms, unknown and repeated keys.

#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "core/data_runtime/storage_records.h"
#include "platform/json/writer.h"

namespace qv::runtime {
namespace {

// One case for check. The error is a prefix, so a row pins the start of a message and leaves the
// rest of its wording free.
struct Row {
  std::string input;
  std::string error;  // "" when the text reads; otherwise the start of the reader's message
};

// T cannot be deduced from the rows, so each call names it. A row that should read but fails is
// reported and the loop goes on.
template <class T>
void check(const std::vector<Row>& rows) {
  for (const auto& r : rows) {
    auto read = codec::from_text<T>(r.input);
    if (r.error.empty()) {
      EXPECT_TRUE(read) << r.input << " -> " << (read ? "" : read.error().message);
    } else {
      // Stops this table, because error() below needs a failed read. Only check returns, so the
      // calls after it in the test still run.
      ASSERT_FALSE(read) << r.input;
      // substr clamps to the message length, so a message shorter than the prefix compares unequal
      // instead of throwing.
      EXPECT_EQ(read.error().message.substr(0, r.error.size()), r.error) << r.input;
    }
  }
}

TEST(StorageReplyRecords, RequiredFieldsNullsAndForms) {
  // Kind, content and revision may be absent or null, but a revision of the wrong type fails even
  // when exists is false. Kind names are case-sensitive.
  check<AppValueRead>({
      {R"({"bucket_id":"b","exists":false})", ""},
      {R"({"bucket_id":"b","exists":true,"kind":null,"content":null,"revision":null})", ""},
      {R"({"exists":true})", "missing field `bucket_id`"},
      {R"({"bucket_id":"b","exists":false,"revision":7})", "invalid type: integer `7`"},
      {R"({"bucket_id":"b","exists":"yes"})", "invalid type: string \"yes\""},
      {R"({"bucket_id":"b","exists":false,"kind":"JSON"})", "unknown variant `JSON`"},
  });
  // Content may be null but not absent, while kind refuses null. The array form may drop its last
  // element, choice, so four elements read and three fail, though the message asks for five. A
  // repeated key fails even when its first value was null.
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
  });
  // Unlike the trailing choice above, a trailing revision cannot be left out of the array form; it
  // has to be written as null.
  check<AppValueMeta>({
      {R"(["k","json",null])", ""},
      {R"({"key":"k","kind":"md","revision":null})", ""},
      {R"(["k","json"])", "invalid length 2, expected struct AppValueMeta with 3 elements"},
      {R"({"key":"k","kind":null})", "expected value"},
  });
  // The first byte_size is 2^64 - 1, the largest unsigned 64-bit value, so it must not pass
  // through a signed or floating-point number.
  check<CollectionItem>({
      {R"({"doc":"a.md","revision":"r","updated_at":"t","byte_size":18446744073709551615})", ""},
      {R"({"doc":"a.md","revision":null,"updated_at":"t","byte_size":1})", "invalid type: null"},
      {R"({"doc":"a.md","revision":"r","updated_at":"t","byte_size":-1})", "invalid value: integer `-1`"},
      {R"({"doc":"a.md","revision":"r","updated_at":"t","byte_size":2.5})", "invalid type: floating point `2.5`"},
  });
  // One incomplete item fails the whole reply, even after a good one.
  check<CollectionListReply>({
      {R"({"bucket_id":"b","items":[]})", ""},
      {R"({"bucket_id":"b"})", "missing field `items`"},
      {R"({"bucket_id":"b","items":[{"doc":"a","revision":"r","updated_at":"t","byte_size":1},{"doc":"b"}]})",
       "missing field `revision`"},
  });
  // Unknown keys are refused here, whereas StorageReadReply skips them.
  check<CollectionMoveReply>({
      {R"({"revision":"r"})", ""},
      {R"({"revision":null})", "invalid type: null"},
      {R"({"revision":"r","note":1})", "unknown field `note`, expected `revision`"},
  });
  check<StorageListReply>({
      {R"({"bucket_id":"b","items":[{"entry_id":"e","key":"k","kind":"json","revision":null,"exists":false,"x":1}]})",
       ""},
      {R"({"bucket_id":"b","items":[{"entry_id":"e","key":"k","kind":"json","exists":false,"revision":7}]})",
       "invalid type: integer `7`"},
  });
}

TEST(StorageReplyRecords, AStoredReadKeepsItsValueAndWritesBackAsRead) {
  auto read = codec::from_text<StorageReadReply>(R"({"kind":"md","content":"# 제목","revision":"r1","exists":true})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->kind, def::StorageKind::Md);
  EXPECT_EQ(read->content, json::Value("# 제목"));
  EXPECT_EQ(read->revision, std::optional<std::string>("r1"));
  EXPECT_FALSE(read->choice);
  json::Value written;
  codec::to_value(*read, written);
  // The empty choice is left out rather than written as null, and the keys keep this order.
  EXPECT_EQ(json::to_string(written), R"({"kind":"md","content":"# 제목","revision":"r1","exists":true})");
  // With exists true, the empty content comes from the null itself, not from a missing value.
  auto meta = codec::from_text<AppValueRead>(R"({"bucket_id":"b","exists":true,"kind":"json","content":null})");
  ASSERT_TRUE(meta);
  EXPECT_FALSE(meta->content) << "null content reads as none";
}

}  // namespace
}  // namespace qv::runtime
