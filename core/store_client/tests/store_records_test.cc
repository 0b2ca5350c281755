// The store's published files read from parsed JSON: required and optional keys, integer ranges,
// and the asset format of a manifest file as a name of the asset formats.
#include "core/store_client/store_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract/codec/codec.h"
#include "platform/json/reader.h"

namespace qv::store {
namespace {

template <class T>
std::string read_value(const std::string& text) {
  auto parsed = json::parse(text);
  if (!parsed) return "bad fixture: " + parsed.error().text();
  auto r = codec::from_value<T>(*parsed);
  if (!r) return "error: " + r.error().message;
  return codec::to_text(*r);
}

struct Case {
  std::string (*run)(const std::string&);
  std::string in;
  std::string out;
};

TEST(StoreRecords, ReleasesAndManifestFiles) {
  const std::vector<Case> cases = {
      {read_value<StoreRelease>, R"({"release":3,"published_at":"p","manifest":"m","notes":[1,2]})",
       R"({"release":3,"published_at":"p","manifest":"m"})"},
      {read_value<StoreRelease>, R"({"published_at":"p","manifest":"m"})", "error: missing field `release`"},
      {read_value<StoreRelease>, R"({"release":1})", "error: missing field `published_at`"},
      {read_value<StoreRelease>, R"({"release":-1})", "error: invalid value: integer `-1`, expected u32"},
      {read_value<StoreRelease>, R"({"release":4294967296})", "error: invalid value: integer `4294967296`, expected u32"},
      {read_value<StoreRelease>, R"({"release":2.5})", "error: invalid type: floating point `2.5`, expected u32"},
      {read_value<StoreRelease>, R"({"release":true})", "error: invalid type: boolean `true`, expected u32"},
      {read_value<StoreRelease>, R"({"release":4294967295,"published_at":"p","manifest":"m"})",
       R"({"release":4294967295,"published_at":"p","manifest":"m"})"},
      {read_value<RawIndex>, R"({"format":2,"generated_at":"g","items":[]})", R"({"format":2,"generated_at":"g","items":[]})"},
      {read_value<RawIndex>, R"({"Format":1,"generated_at":"g","items":[]})", "error: missing field `format`"},
      {read_value<RawIndex>, R"({"format":1,"generated_at":"g","items":[7]})",
       "error: invalid type: integer `7`, expected struct RawItem"},
      {read_value<ManifestFile>, R"({"sha256":"h","bytes":0})", R"({"sha256":"h","bytes":0,"format":null,"source":null,"license":null})"},
      {read_value<ManifestFile>, R"({"sha256":"h","bytes":-5})", "error: invalid value: integer `-5`, expected u64"},
      {read_value<ManifestFile>, R"({"sha256":"h","bytes":1,"format":"svg"})",
       R"({"sha256":"h","bytes":1,"format":"svg","source":null,"license":null})"},
      {read_value<ManifestFile>, R"({"sha256":"h","bytes":1,"format":{"svg":null}})",
       R"({"sha256":"h","bytes":1,"format":"svg","source":null,"license":null})"},
      {read_value<ManifestFile>, R"({"sha256":"h","bytes":1,"format":null})",
       R"({"sha256":"h","bytes":1,"format":null,"source":null,"license":null})"},
      {read_value<ManifestFile>, R"({"sha256":"h","bytes":1,"format":"SVG"})",
       "error: unknown variant `SVG`, expected one of `html`, `svg`, `png`, `webp`, `jpeg`, `gif`, `javascript`, "
       "`woff2`, `ttf`, `otf`"},
      {read_value<ManifestFile>, R"({"sha256":"h","bytes":1,"format":"jpg"})",
       "error: unknown variant `jpg`, expected one of `html`, `svg`, `png`, `webp`, `jpeg`, `gif`, `javascript`, "
       "`woff2`, `ttf`, `otf`"},
      {read_value<RawItem>,
       R"({"id":"a","name":"A","summary":"s","category":"c","publisher":"p","release":1,"icon":5,"badges":[],"requires":{"blocks":1},"updated_at":"u"})",
       "error: invalid type: integer `5`, expected a string"},
      {read_value<RawItem>,
       R"({"id":"a","name":"A","summary":"s","category":"c","publisher":"p","release":1,"badges":null,"requires":{"blocks":1},"updated_at":"u"})",
       "error: invalid type: null, expected a sequence"},
      {read_value<RawItem>,
       R"({"id":"a","name":"A","summary":"s","category":"c","publisher":"p","release":1,"requires":{"blocks":1},"updated_at":"u"})",
       "error: missing field `badges`"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace qv::store
