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

// Takes JSON text through parsing, reading into T and writing back out, and folds success and
// failure into one string that a table can hold. T cannot be deduced from the argument, so each
// case names it, and read_value<StoreRelease> is then an ordinary function pointer.
template <class T>
std::string read_value(const std::string& text) {
  auto parsed = json::parse(text);
  // A prefix of its own keeps a typing mistake in the test's JSON from passing for a refusal by
  // the record reader, which begins with "error: ".
  if (!parsed) return "bad fixture: " + parsed.error().text();
  auto r = codec::from_value<T>(*parsed);
  if (!r) return "error: " + r.error().message;
  // Writing the record out shows what was really kept: unknown members are gone, optional members
  // that were absent appear as null, and the order is the record's and not the input's.
  return codec::to_text(*r);
}

// One row of the table. Holding the function instead of a type lets rows for different records
// stand in the same vector.
struct Case {
  std::string (*run)(const std::string&);
  std::string in;
  // Either the record written back as JSON or the full error text, so the wording of the errors is
  // fixed by these tests as well.
  std::string out;
};

// Records read from an object or, except for Manifest, from an array in member order. An array
// must have the exact length: RawItem takes 10 elements, and 9 and 11 fail with different texts.
// Optional members have to be given as null there, since position is all that names them. Manifest
// refuses the array form even when its elements would fit.
TEST(StoreRecords, ReleasesAndManifestFiles) {
  // Values are checked as members are read and missing members afterwards, so {"release":-1}
  // reports the bad integer and not the absent published_at. The u32 limit is exact: 4294967295
  // reads and 4294967296 does not, and 18446744073709551615 survives as a u64 without rounding. A
  // number with a decimal point is refused even when whole, as 2.0 shows. Null is fine for an
  // optional icon but not for badges, where an empty list is needed. Format names match by exact
  // spelling, so "SVG" and "jpg" fail, while {"svg":null} means the same as "svg". Format 2 reads
  // here, because judging the version is left to the caller.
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
      // Positional forms and lenient objects.
      {read_value<RawItem>,
       R"({"id":"a","name":"A","summary":"s","category":"c","publisher":"p","release":1,"badges":[],"requires":{"blocks":1},"updated_at":"u","x":[1]})",
       R"({"id":"a","name":"A","summary":"s","category":"c","publisher":"p","release":1,"icon":null,"badges":[],"requires":{"blocks":1,"modules":{}},"updated_at":"u"})"},
      {read_value<RawItem>,
       R"({"id":"a","name":"A","summary":"s","category":"c","publisher":"p","release":1,"badges":[],"updated_at":"u"})",
       "error: missing field `requires`"},
      {read_value<RawItem>, R"(["a","A","s","c","p",1,null,[],{"blocks":1}])",
       "error: invalid length 9, expected struct RawItem with 10 elements"},
      {read_value<RawItem>, R"(["a","A","s","c","p",1,null,[],{"blocks":1},"u"])",
       R"({"id":"a","name":"A","summary":"s","category":"c","publisher":"p","release":1,"icon":null,"badges":[],"requires":{"blocks":1,"modules":{}},"updated_at":"u"})"},
      {read_value<RawItem>, R"(["a","A","s","c","p",1,null,[],{"blocks":1},"u",0])",
       "error: invalid length 11, expected fewer elements in array"},
      {read_value<RawIndex>, R"({"format":1,"generated_at":"g","items":[["a","A","s","c","p",1,null,[],{"blocks":1},"u"],["a"]]})",
       "error: invalid length 1, expected struct RawItem with 10 elements"},
      {read_value<StoreRelease>, "[]", "error: invalid length 0, expected struct StoreRelease with 3 elements"},
      {read_value<StoreRelease>, R"(["1","p","m"])", R"(error: invalid type: string "1", expected u32)"},
      {read_value<ManifestFile>, R"(["h",1])", "error: invalid length 2, expected struct ManifestFile with 5 elements"},
      {read_value<ManifestFile>, R"(["h",1,null,null,null])",
       R"({"sha256":"h","bytes":1,"format":null,"source":null,"license":null})"},
      {read_value<ManifestFile>, R"({"sha256":"h","bytes":18446744073709551615})",
       R"({"sha256":"h","bytes":18446744073709551615,"format":null,"source":null,"license":null})"},
      {read_value<ManifestFile>, R"({"sha256":"h","bytes":1.5})", "error: invalid type: floating point `1.5`, expected u64"},
      {read_value<ManifestFile>, R"({"sha256":"h","bytes":1,"format":1})",
       "error: invalid type: integer `1`, expected string or map"},
      {read_value<Manifest>, R"([1,"a",1,"n","s","d","c","p","t",null,[],{"blocks":1},[],[],[]])",
       "error: invalid type: sequence, expected a map"},
      {read_value<Manifest>,
       R"({"format":1,"store_app_id":"a","release":1,"name":"n","summary":"s","description":"d","category":"c","publisher":"p","published_at":"t","screenshots":[],"requires":{"blocks":1},"permissions":[],"badges":[]})",
       "error: missing field `files`"},
      {read_value<RawDetail>,
       R"({"format":2,"id":"a","name":"n","summary":"s","description":"d","category":"c","publisher":"p","release":1,"screenshots":[],"releases":[]})",
       R"({"format":2,"id":"a","name":"n","summary":"s","description":"d","category":"c","publisher":"p","release":1,"icon":null,"screenshots":[],"releases":[]})"},
      {read_value<RawDetail>, R"({"format":4294967296})", "error: invalid value: integer `4294967296`, expected u32"},
      {read_value<RawDetail>, R"([1,"a","n","s","d","c","p",1,null,[],[]])",
       R"({"format":1,"id":"a","name":"n","summary":"s","description":"d","category":"c","publisher":"p","release":1,"icon":null,"screenshots":[],"releases":[]})"},
      {read_value<RawDetail>, R"([1,"a","n","s","d","c","p",1])", "error: invalid length 8, expected struct RawDetail with 11 elements"},
      {read_value<RawDetail>, R"([1,"a","n","s","d","c","p",2.0,null,[],[]])",
       "error: invalid type: floating point `2.0`, expected u32"},
  };
  // EXPECT_EQ does not stop the loop, so one run shows all rows that differ. The input is printed
  // with a failure because the rows share this one line and could not be told apart by its number.
  for (const Case& c : cases) EXPECT_EQ(c.run(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace qv::store
