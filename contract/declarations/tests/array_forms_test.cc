// Store and asset records given as arrays, as agents' tool arguments may give them: the same record
// as the object form, every position required (optional values as null), the length texts, and the
// numbers and nested records held at a position.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/declarations/assets.h"
#include "contract/declarations/store.h"
#include "platform/json/reader.h"

namespace qv::decl {
namespace {

// "= <written back>" or the reader's message, from a parsed value.
template <class T>
std::string read(const std::string& json) {
  T v{};
  // The parse result is taken without a check, so each row must hold well-formed JSON; only the
  // step from value to record is under test.
  auto r = codec::from_value(json::parse(json).value(), v);
  // Writing back gives the object form whichever form was read, so one comparison covers every
  // member.
  return r ? "= " + codec::to_text(v) : r.error().message;
}

// The "= " prefix keeps a successful read from being mistaken for a failure message.
struct Case {
  std::string json;
  std::string expected;
};

// Compares whole strings, so a row must give the complete message. The input is printed to
// identify the failing row.
template <class T>
void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(read<T>(c.json), c.expected) << c.json;
}

TEST(ArrayForms, StoreRecords) {
  // Serves as the expected text here and again for the origin nested in InstalledAppValue below.
  const std::string origin = R"({"store_url":"https://s","store_app_id":"notes","release":3,"digest":"d"})";
  // 4294967295 is the largest u32, so one more is refused as a value, while 1.5 is refused as a
  // type. Too few elements names the record and its length; too many reports only the surplus.
  check<StoreOrigin>({
      {R"(["https://s","notes",3,"d"])", "= " + origin},
      {R"(["https://s","notes",4294967295,"d"])",
       R"(= {"store_url":"https://s","store_app_id":"notes","release":4294967295,"digest":"d"})"},
      {R"(["https://s","notes",4294967296,"d"])", "invalid value: integer `4294967296`, expected u32"},
      {R"(["https://s","notes",-1,"d"])", "invalid value: integer `-1`, expected u32"},
      {R"(["https://s","notes",1.5,"d"])", "invalid type: floating point `1.5`, expected u32"},
      {R"(["https://s","notes",3])", "invalid length 3, expected struct StoreOrigin with 4 elements"},
      {R"(["https://s","notes",3,"d",null])", "invalid length 5, expected fewer elements in array"},
      {R"("https://s")", R"(invalid type: string "https://s", expected struct StoreOrigin)"},
  });
  check<StoreLatest>({
      {"[2,true]", R"(= {"release":2,"compatible":true})"},
      {"[2]", "invalid length 1, expected struct StoreLatest with 2 elements"},
  });
  // Holds the first four positions (id, builtin, name, version) and leaves the array open. Rows
  // append the other five and the bracket: four more make length 8 and fail, six make 10 and fail.
  const std::string head = R"(["notes",false,"Notes",2,)";
  // Nested records may be arrays too: the second row gives origin, latest and icon that way, and
  // all three come back as objects. A wrong type inside origin is reported against StoreOrigin,
  // not the outer record.
  check<InstalledAppValue>({
      {head + R"(null,null,null,false,null])",
       R"(= {"id":"notes","builtin":false,"name":"Notes","version":2,"origin":null,"latest":null,)"
       R"("installed_version":null,"modified":false,"icon":null})"},
      {head + R"(["https://s","notes",3,"d"],[4,false],2,true,["notes",2]])",
       R"(= {"id":"notes","builtin":false,"name":"Notes","version":2,"origin":)" + origin +
           R"(,"latest":{"release":4,"compatible":false},"installed_version":2,"modified":true,)"
           R"("icon":{"app_icon":"notes","app_version":2}})"},
      // The optional last field still needs its element.
      {head + R"(null,null,null,false])", "invalid length 8, expected struct InstalledAppValue with 9 elements"},
      {head + R"("https://s",null,null,false,null])", R"(invalid type: string "https://s", expected struct StoreOrigin)"},
      {head + R"(null,null,null,false,null,1])", "invalid length 10, expected fewer elements in array"},
  });
}

TEST(ArrayForms, AssetUploads) {
  // The format may be a name or an object such as {"png":null}, and both are written back as the
  // bare name. The hash "ab" and the data "x" pass through as they are, so reading does not check
  // that they are a real digest or Base64.
  check<AssetUpload>({
      {R"(["icon",1,"svg","ab","agent","MIT","PHN2Zy8+"])",
       R"(= {"id":"icon","version":1,"format":"svg","sha256":"ab","source":"agent","license":"MIT","data_base64":"PHN2Zy8+"})"},
      {R"(["icon",1,{"png":null},"ab","agent","MIT","x"])",
       R"(= {"id":"icon","version":1,"format":"png","sha256":"ab","source":"agent","license":"MIT","data_base64":"x"})"},
      {R"(["icon",1,"svg","ab","agent","MIT"])", "invalid length 6, expected struct AssetUpload with 7 elements"},
      {R"(["icon",1,"bmp","ab","agent","MIT","x"])",
       "unknown variant `bmp`, expected one of `html`, `svg`, `png`, `webp`, `jpeg`, `gif`, `javascript`, `woff2`, "
       "`ttf`, `otf`"},
      {R"(["icon",1,null,"ab","agent","MIT","x"])", "invalid type: null, expected string or map"},
  });
}

}  // namespace
}  // namespace qv::decl
