// The request bodies of the storage routes: written compact with a null revision where none is
// given, and read back by the server from objects and arrays with the exact failure texts.

#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "contract/storage/storage_requests.h"

namespace qv::storage {
namespace {

// Like the reader tests for replies, but a refused body gives the error's full text, which ends in
// the line and column where reading stopped.
template <class T>
std::string outcome(std::string_view text) {
  auto r = codec::from_text<T>(text);
  return r ? "ok " + codec::to_text(*r) : r.error().text();
}

// The columns show when each fault is noticed. In `{"expected_revision":"r"}` the missing content
// is reported at column 25, the closing brace, since only the end of the object proves it absent.
// The unknown key in `{"revision":"r"}` is reported at column 11, the end of the key, before its
// value is read. A null content counts as given, and only an absent one is a fault. Arrays may
// stop early where the remaining fields are optional, so `["x"]` is a full write request, while a
// CollectionMove needs all three values.
TEST(RequestBodies, ReadFromObjectsAndArrays) {
  // `got` is filled while the table is built, so every body has been read before the loop starts
  // comparing.
  struct Case {
    std::string got;
    std::string want;
  } cases[] = {
      {outcome<StorageWriteRequest>(R"({"content":null})"), R"(ok {"content":null,"expected_revision":null})"},
      {outcome<StorageWriteRequest>(R"([{"b":1,"a":2},"r1"])"), R"(ok {"content":{"b":1,"a":2},"expected_revision":"r1"})"},
      {outcome<StorageWriteRequest>(R"({"content":1,"expected_revision":null})"), R"(ok {"content":1,"expected_revision":null})"},
      {outcome<StorageWriteRequest>("[]"), "invalid length 0, expected struct StorageWriteRequest with 2 elements at line 1 column 2"},
      {outcome<StorageWriteRequest>(R"({"expected_revision":"r"})"), "missing field `content` at line 1 column 25"},
      {outcome<StorageWriteRequest>(R"({"content":1,"expected_revision":5})"),
       "invalid type: integer `5`, expected a string at line 1 column 34"},
      {outcome<StorageResetRequest>("{}"), R"(ok {"expected_revision":null})"},
      {outcome<StorageWriteRequest>(R"(["x"])"), R"(ok {"content":"x","expected_revision":null})"},
      {outcome<AppValueWrite>(R"(["md","x"])"), R"(ok {"kind":"md","content":"x","expected_revision":null})"},
      {outcome<StorageResetRequest>("[]"), R"(ok {"expected_revision":null})"},
      {outcome<StorageResetRequest>(R"(["r"])"), R"(ok {"expected_revision":"r"})"},
      {outcome<CollectionMove>(R"(["a","b"])"), "invalid length 2, expected struct CollectionMove with 3 elements at line 1 column 9"},
      {outcome<AppValueWrite>(R"({"kind":"MD","content":"x"})"),
       "unknown variant `MD`, expected `json` or `md` at line 1 column 12"},
      {outcome<AppValueMoveRequest>(R"({"operation":"copy","from_key":"a","to_key":"b","expected_revision":"r"})"),
       R"(ok {"operation":"copy","from_key":"a","to_key":"b","expected_revision":"r"})"},
      {outcome<StorageResetRequest>(R"({"revision":"r"})"),
       "unknown field `revision`, expected `expected_revision` at line 1 column 11"},
      {outcome<StorageResetRequest>("5"), "invalid type: integer `5`, expected struct StorageResetRequest at line 1 column 1"},
  };
  // Rows carry no name. A failure is recognised by the two texts printed, and the remaining rows
  // still run.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// The two optional parts are written differently when none is given: expected_revision stays in
// the body as null, while workspace_id is left out. An empty revision is still a value, so the
// move request writes `""` and not null.
TEST(StorageRequestBodies, WrittenCompactWithNullRevisionAndOptionalWorkspace) {
  // Key b is put before a, and the text holds a quote, so the rows fail if the writer sorts keys
  // or does not escape: the result must be `{"b":1,"a":"x\"y"}`.
  json::Value doc = json::Value::object({{"b", json::Value(1)}, {"a", json::Value("x\"y")}});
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

// Writes records and reads them back, so the writer and the reader must agree on how an absent
// value looks.
TEST(StorageRequestBodies, WrittenBodiesReadBackUnchanged) {
  // `bare` covers both forms of none: its revision travels as null and its workspace as a missing
  // key, and both must come back as nullopt. `full` has every field set.
  AppValueWrite bare{StorageKind::Md, json::Value("x"), std::nullopt, std::nullopt};
  AppValueWrite full{StorageKind::Json, json::Value(2), "r", "w"};
  for (const AppValueWrite& w : {bare, full}) {
    auto back = codec::from_text<AppValueWrite>(codec::to_text(w));
    // Ends the test on a refused body, because the next line dereferences `back`.
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, w);
  }
  // A default-made reset request has no revision, so it travels as `{"expected_revision":null}`.
  auto reset = codec::from_text<StorageResetRequest>(codec::to_text(StorageResetRequest{}));
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->expected_revision, std::nullopt);
}

}  // namespace
}  // namespace qv::storage
