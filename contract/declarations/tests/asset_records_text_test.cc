// Asset records read from JSON text: both record forms, the order in which missing fields are
// named, widths of the numbers, the format's two forms, and what may follow a whole reply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/codec/tests/read_through.h"
#include "contract/declarations/assets.h"
#include "contract/definition/declarations.h"

namespace qv::decl {
namespace {

// The expected text may be just a beginning for successful reads too, because check() compares
// prefixes.
struct Case {
  std::string json;
  std::string expected;  // "= <written back>" or the start of the failure text
};

// Reads straight from JSON text, so syntax errors and trailing input count as well. The failure
// text ends with a line and column, which most rows leave off.
template <class T>
void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    auto r = codec::from_text<T>(c.json);
    const std::string got = r ? "= " + codec::to_text(*r) : r.error().text();
    // A short expectation leaves the rest unchecked, and an empty one would match anything. Rows
    // that care about a position spell it out.
    EXPECT_TRUE(got.starts_with(c.expected)) << c.json << "\n  got: " << got << "\n want: " << c.expected;
  }
}

// Members stand in the order the writer uses, so the same string serves as input and as expected
// output.
const std::string kMeta =
    R"({"id":"a","version":1,"format":"svg","sha256":"h","source":"s","license":"l","byte_size":3,"created_at":"t"})";

TEST(AssetRecordsText, Dependencies) {
  // The duplicate row stops before its second value: the repeated key is refused as soon as it is
  // read, at column 14, its closing quote. A third array element is "trailing characters" here,
  // whereas reading from a parsed value reports a length. 3.0 is refused although it is a whole
  // number.
  check<def::AssetDep>({
      {R"({"id":"a","version":2})", R"(= {"id":"a","version":2})"},
      {R"({"version":2,"id":"a"})", R"(= {"id":"a","version":2})"},
      {R"( ["a",2])", R"(= {"id":"a","version":2})"},
      {"{}", "missing field `id` at line 1 column 2"},
      {R"({"id":"a"})", "missing field `version`"},
      {R"({"id":"a","version":2,"format":"svg"})", "unknown field `format`, expected `id` or `version`"},
      {R"({"id":"a","id":)", "duplicate field `id` at line 1 column 14"},
      {"[]", "invalid length 0, expected struct AssetDep with 2 elements"},
      {R"(["a"])", "invalid length 1, expected struct AssetDep with 2 elements"},
      {R"(["a",2,3])", "trailing characters"},
      {R"(["a",2,])", "trailing comma"},
      {"null", "invalid type: null, expected struct AssetDep"},
      {R"("a")", "invalid type: string \"a\", expected struct AssetDep"},
      {"7", "invalid type: integer `7`, expected struct AssetDep"},
      {R"({"id":"a","version":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"id":"a","version":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"id":"a","version":3.0})", "invalid type: floating point `3.0`, expected u32"},
      {R"({"id":"a","version":4294967295})", R"(= {"id":"a","version":4294967295})"},
      {"  ", "EOF while parsing a value"},
  });
}

TEST(AssetRecordsText, MetadataUploadsAndReplies) {
  // Missing fields are named in declaration order, so the row without format and byte_size names
  // format. An unknown field is reported before missing ones, as the mime row shows. The "SVG" row
  // is cut off after the bad name and still reports the variant, because reading stops there.
  // 18446744073709551615 is the largest u64, and its row checks the output only as far as that
  // number.
  check<AssetMeta>({
      {kMeta, "= " + kMeta},
      {R"(["a",1,"svg","h","s","l",3,"t"])", "= " + kMeta},
      {"{}", "missing field `id`"},
      {R"({"id":"a","version":1,"format":"svg","sha256":"h","source":"s","license":"l","byte_size":3})",
       "missing field `created_at`"},
      {R"({"id":"a","version":1,"sha256":"h","source":"s","license":"l","created_at":"t"})", "missing field `format`"},
      {R"({"id":"a","version":1,"format":"svg","sha256":"h","source":"s","license":"l","byte_size":18446744073709551615,"created_at":"t"})",
       R"(= {"id":"a","version":1,"format":"svg","sha256":"h","source":"s","license":"l","byte_size":18446744073709551615,)"},
      {R"({"id":"a","version":1,"format":"svg","sha256":"h","source":"s","license":"l","byte_size":-1,"created_at":"t"})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"id":"a","version":1,"format":{"svg":null},"sha256":"h","source":"s","license":"l","byte_size":3,"created_at":"t"})",
       "= " + kMeta},
      {R"({"id":"a","version":1,"format":"SVG")", "unknown variant `SVG`, expected one of `html`, `svg`, `png`, `webp`, "
                                                  "`jpeg`, `gif`, `javascript`, `woff2`, `ttf`, `otf`"},
      {R"({"id":"a","version":1,"format":{"svg":1})", "invalid type: integer `1`, expected unit"},
      {R"({"id":"a","version":1,"format":{"svg":null,"png":null})", "expected value"},
      {R"(["a",1,"svg","h","s","l",3])", "invalid length 7, expected struct AssetMeta with 8 elements"},
      {R"({"id":"a","mime":"x"})", "unknown field `mime`, expected one of `id`, `version`, `format`, `sha256`, "
                                   "`source`, `license`, `byte_size`, `created_at`"},
  });
  // An upload carries data_base64 where the metadata has byte_size and created_at, so byte_size is
  // refused here although AssetMeta requires it.
  check<AssetUpload>({
      {R"(["a",1,"png","h","s","l","AAAA"])",
       R"(= {"id":"a","version":1,"format":"png","sha256":"h","source":"s","license":"l","data_base64":"AAAA"})"},
      {"{}", "missing field `id`"},
      {R"({"id":"a","byte_size":3})", "unknown field `byte_size`, expected one of `id`, `version`, `format`, `sha256`, "
                                      "`source`, `license`, `data_base64`"},
      {R"(["a",1,"png","h","s","l"])", "invalid length 6, expected struct AssetUpload with 7 elements"},
  });
  // Failure texts name the record AssetRecord, not the C++ type, since the name comes from the
  // description. The array form has one element, the metadata object. Whitespace may follow a
  // complete reply, but any other character fails the read.
  check<AssetUploadReply>({
      {R"({"meta":)" + kMeta + "}", R"(= {"meta":)" + kMeta + "}"},
      {"[" + kMeta + "]", R"(= {"meta":)" + kMeta + "}"},
      {"{}", "missing field `meta`"},
      {"[]", "invalid length 0, expected struct AssetRecord with 1 element"},
      {R"({"meta":)" + kMeta + R"(,"url":"u"})", "unknown field `url`, expected `meta`"},
      {"true", "invalid type: boolean `true`, expected struct AssetRecord"},
      {R"({"meta":)" + kMeta + "}  \n", R"(= {"meta":)"},
      {R"({"meta":)" + kMeta + "} x", "trailing characters"},
  });
}

// The format of an uploaded picture, as a request carries it: a name, or the object form whose value
// is null or (from buffered content) an empty object.
TEST(AssetRecordsText, FormatFromEverySource) {
  using codec::testing::From;
  // Pins the numeric code, since BuiltinAsset holds its format as a number; reordering the
  // enumerators would change what such numbers mean.
  EXPECT_EQ(static_cast<int>(AssetFormat::Png), 2);
  // The expectations are kept per source because the same JSON can end differently: {"png":{}} is
  // refused from a value or from text but accepted from buffered content. For 2, the value reader
  // reports a type, the text reader a syntax error, and the empty content column accepts any
  // outcome.
  struct Row {
    const char* json;
    const char* value;    // from a parsed value
    const char* text;     // from JSON text
    const char* content;  // from buffered content
  } rows[] = {
      {R"("png")", "= \"png\"", "= \"png\"", "= \"png\""},
      {R"({"png":null})", "= \"png\"", "= \"png\"", "= \"png\""},
      {R"({"png":{}})", "invalid type: map, expected unit", "invalid type: map, expected unit", "= \"png\""},
      {R"("PNG")", "unknown variant `PNG`", "unknown variant `PNG`", "unknown variant `PNG`"},
      {R"({"png":1})", "invalid type: integer `1`, expected unit", "invalid type: integer `1`, expected unit",
       "invalid type: integer `1`, expected unit"},
      {"2", "invalid type: integer `2`, expected string or map", "expected value", ""},
  };
  for (const Row& r : rows) {
    // Pairs each source with its own column, so every row is read three times.
    for (auto [from, want] : {std::pair{From::Value, r.value}, std::pair{From::Text, r.text},
                              std::pair{From::Content, r.content}}) {
      // Starts at zero for each read, so a Png result (code 2) must come from this read and not
      // from an earlier one.
      AssetFormat f{};
      auto got = codec::testing::read_through(from, r.json, f);
      const std::string text = got ? "= " + codec::to_text(f) : got.error().text();
      // Compares beginnings, so the text source may add its position. The source name in the
      // message tells which of the three reads failed.
      EXPECT_TRUE(text.starts_with(want)) << codec::testing::from_name(from) << ": " << r.json << " got " << text;
    }
  }
}

}  // namespace
}  // namespace qv::decl
