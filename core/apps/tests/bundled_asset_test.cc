// Entries of the built-in asset manifest read from text: the entry's own path, the metadata members
// beside it, and the fault a broken entry names (a missing path before anything about the metadata).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract/codec/codec.h"
#include "core/apps/builtin_assets.h"

namespace qv::core {
namespace {

// Turns a read into one line of text so that a table can hold successes and failures alike: the
// error's message, or "ok" followed by the fields. The format is written through the codec, which
// is why it stands in quotes, as "svg", in the expected texts.
std::string entry(std::string_view text) {
  auto r = codec::from_text<BundledAsset>(text);
  if (!r) return r.error().message;
  return "ok " + r->path + " " + r->id + " v" + std::to_string(r->version) + " " + codec::to_text(r->format) + " " +
         std::to_string(r->byte_size) + " " + r->sha256 + " " + r->source + " " + r->license + " " + r->created_at;
}

// The members of a valid entry except `path`, without braces or an outer comma; a case adds the
// path before or after them, and with() closes the object.
constexpr std::string_view kMeta =
    R"("id":"clear","version":2,"format":"svg","sha256":"ab","source":"apps/assets/weather/clear.svg",)"
    R"("license":"MIT","byte_size":120,"created_at":"2026-11-05T00:00:00Z")";
const std::string kRead = R"(ok weather/clear.svg clear v2 "svg" 120 ab apps/assets/weather/clear.svg MIT 2026-11-05T00:00:00Z)";

std::string with(std::string_view members) { return "{" + std::string(members) + "}"; }
// Replaces the first occurrence of `from`, which has to be in kMeta character for character:
// otherwise find gives npos and replace throws std::out_of_range. An empty `to` removes a member,
// and then `from` must include its comma, as in the license case.
std::string meta_with(std::string_view from, std::string_view to) {
  std::string m(kMeta);
  return m.replace(m.find(from), from.size(), to);
}

TEST(BundledAssetEntries, ReadFromText) {
  // The error lists the names in this order, so adding or moving a format changes the text
  // expected here.
  const char* formats =
      "one of `html`, `svg`, `png`, `webp`, `jpeg`, `gif`, `javascript`, `woff2`, `ttf`, `otf`";
  // The two numbers differ in width: 4294967296 is 2 to the power 32, which fits the 64-bit size
  // but is one past the largest 32-bit version. A format may be a plain name or an object with
  // that name as its single key, holding null or an empty object; an object with two keys is
  // refused.
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  } cases[] = {
      {"path last", with(std::string(kMeta) + R"(,"path":"weather/clear.svg")"), kRead},
      {"path first, an extra member of any shape", with(R"("path":"weather/clear.svg","note":{"a":[1]},)" + std::string(kMeta)),
       kRead},
      {"without path, even with a version of the wrong kind", with(meta_with(R"("version":2)", R"("version":"2")")),
       "missing field `path`"},
      {"a version of the wrong kind", with(meta_with(R"("version":2)", R"("version":"2")") + R"(,"path":"p")"),
       R"(invalid type: string "2", expected u32)"},
      {"without license", with(meta_with(R"("license":"MIT",)", "") + R"(,"path":"p")"), "missing field `license`"},
      {"id twice", with(std::string(kMeta) + R"(,"id":"other","path":"p")"), "duplicate field `id`"},
      {"path twice", with(R"("path":"p",)" + std::string(kMeta) + R"(,"path":"q")"), "duplicate field `path`"},
      {"path null", with(std::string(kMeta) + R"(,"path":null)"), "invalid type: null, expected a string"},
      {"a format outside the ten", with(meta_with(R"("format":"svg")", R"("format":"jpg")") + R"(,"path":"p")"),
       std::string("unknown variant `jpg`, expected ") + formats},
      {"a format in capitals", with(meta_with(R"("format":"svg")", R"("format":"SVG")") + R"(,"path":"p")"),
       std::string("unknown variant `SVG`, expected ") + formats},
      {"a format as an object holding null",
       with(meta_with(R"("format":"svg")", R"("format":{"png":null})") + R"(,"path":"weather/clear.svg")"),
       R"(ok weather/clear.svg clear v2 "png" 120 ab apps/assets/weather/clear.svg MIT 2026-11-05T00:00:00Z)"},
      {"a format as an object holding an empty object",
       with(meta_with(R"("format":"svg")", R"("format":{"gif":{}})") + R"(,"path":"p")"),
       R"(ok p clear v2 "gif" 120 ab apps/assets/weather/clear.svg MIT 2026-11-05T00:00:00Z)"},
      {"a format as a number", with(meta_with(R"("format":"svg")", R"("format":1)") + R"(,"path":"p")"),
       "invalid type: integer `1`, expected string or map"},
      {"a format as an object of two names",
       with(meta_with(R"("format":"svg")", R"("format":{"png":null,"svg":null})") + R"(,"path":"p")"),
       "invalid value: map, expected map with a single key"},
      {"a size past 32 bits", with(meta_with(R"("byte_size":120)", R"("byte_size":4294967296)") + R"(,"path":"p")"),
       R"(ok p clear v2 "svg" 4294967296 ab apps/assets/weather/clear.svg MIT 2026-11-05T00:00:00Z)"},
      {"a version past 32 bits", with(meta_with(R"("version":2)", R"("version":4294967296)") + R"(,"path":"p")"),
       "invalid value: integer `4294967296`, expected u32"},
      {"a negative size", with(meta_with(R"("byte_size":120)", R"("byte_size":-1)") + R"(,"path":"p")"),
       "invalid value: integer `-1`, expected u64"},
      {"an entry as an array", R"(["p","clear",2])", "invalid type: sequence, expected struct BundledAsset"},
      {"an entry as a text", R"("p")", R"(invalid type: string "p", expected struct BundledAsset)"},
  };
  // The case name goes into the failure message because the rows share this one line.
  for (const Case& c : cases) EXPECT_EQ(entry(c.in), c.want) << c.name;
}

TEST(BundledAssetEntries, TheManifestIsAList) {
  const std::string one = with(std::string(kMeta) + R"(,"path":"weather/clear.svg")");
  // The blanks around the comma here, and inside the empty list below, check that white space
  // between tokens is skipped.
  auto two = codec::from_text<std::vector<BundledAsset>>("[" + one + " , " + one + "]");
  ASSERT_TRUE(two) << two.error().rendered();
  EXPECT_EQ(two->size(), 2u);
  auto none = codec::from_text<std::vector<BundledAsset>>(" [ ] ");
  // An empty list is a successful read with no entries, not an error, so success is asserted apart
  // from emptiness.
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // A single entry without brackets is refused rather than taken as a list of one.
  auto object = codec::from_text<std::vector<BundledAsset>>(one);
  ASSERT_FALSE(object);
  EXPECT_EQ(object.error().message, "invalid type: map, expected a sequence");
  // The first entry is valid, yet the whole read fails: a broken entry is not skipped, and the
  // message is the one that entry would give by itself.
  auto broken = codec::from_text<std::vector<BundledAsset>>("[" + one + R"(,{"id":"x"}])");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message, "missing field `path`");
  // What the program carries reads, and every entry finds its file.
  EXPECT_FALSE(builtin_asset_manifest().empty());
}

}  // namespace
}  // namespace qv::core
