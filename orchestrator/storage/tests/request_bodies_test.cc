/*
 * Pins how the bodies of storage requests are read from JSON text, in object and in array form,
 * and which error text a bad body gives. Each case goes through outcome, which reads a body and
 * writes it back, so one string shows both what was accepted and what absent fields became. A
 * second test covers the key order of a registry app's JSON.
 */
#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "orchestrator/db/registry_records.h"
#include "orchestrator/storage/collections.h"
#include "orchestrator/storage/records.h"

namespace qv::storage {
namespace {

template <class T>
std::string outcome(std::string_view text) {
  // On success an absent expected_revision comes back as null; on failure the error text ends with
  // its position.
  auto r = codec::from_text<T>(text);
  return r ? "ok " + codec::to_text(*r) : r.error().text();
}

// An array lists the fields in their written order and may stop before trailing optional ones:
// ["x"] is enough for StorageWriteRequest, while [] lacks content. CollectionMove needs all three,
// so two elements fail. A content of null counts as given; only a missing key is an error.
TEST(RequestBodies, ReadFromObjectsAndArrays) {
  // Columns count from 1 and name the last character read: in {"kind":"MD", the closing quote of
  // MD is column 12.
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
  // EXPECT lets the loop go on after a mismatch, so one run shows each differing case.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(RegistryAppForm, OriginFirstOnlyWhenInstalled) {
  orch::RegistryApp app;
  app.app = {"notes", "Notes", 2, "c", "u", std::nullopt, std::nullopt};
  app.version.app_id = "notes";
  app.version.version = 2;
  app.version.created_at = "v";
  std::string text = codec::to_text(app);
  // Only the text up to the opening of definition is fixed, since rfind from 0 tests a prefix.
  EXPECT_EQ(text.rfind(R"({"app":{"id":"notes","name":"Notes","current_version":2,"created_at":"c","updated_at":"u"},)"
                       R"("version":{"app_id":"notes","version":2,"definition":{)",
                       0),
            0u)
      << text;
  app.app.origin = decl::StoreOrigin{"https://s", "x", 3, "d"};
  app.app.installed_version = 2;
  EXPECT_EQ(codec::to_text(app.app).rfind(R"({"origin":{"store_url":"https://s","store_app_id":"x","release":3,)"
                                          R"("digest":"d"},"installed_version":2,"id":"notes")",
                                          0),
            0u);
}

}  // namespace
}  // namespace qv::storage
