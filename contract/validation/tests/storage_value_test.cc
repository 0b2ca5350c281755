// Stored values against their declared schema, the errors of a write, and content revisions.
#include <gtest/gtest.h>

#include <string>

#include "contract/codec/codec.h"
#include "contract/validation/json_equality.h"
#include "contract/validation/storage_value.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::validation {
namespace {

// Checks stored values on three levels: fit to a declared schema, the error record of a refused
// write, and the content revision. Schemas, entries and values are written as JSON text and read
// through the three small helpers, so a table row shows what is tested. The tables pin the exact
// user-facing wording, which makes a changed message a test failure. Revisions are compared with
// fixed hashes, so a change to the canonical form shows up here too.
def::StorageValueSchema schema(std::string_view text) {
  def::StorageValueSchema s;
  auto read = codec::from_text(text, s);
  EXPECT_TRUE(read) << read.error().rendered();
  return s;
}

// Reads an entry as schema() reads a schema: a failed read is recorded with EXPECT, and the entry
// is still returned, so the calling test runs on and may report follow-up failures.
def::StorageEntryDecl entry(std::string_view text) {
  def::StorageEntryDecl e;
  auto read = codec::from_text(text, e);
  EXPECT_TRUE(read) << read.error().rendered();
  return e;
}

// Takes the parse result without a check, so the text given must be valid JSON.
json::Value value(std::string_view text) { return json::parse(text).value(); }

// Fourteen entries of mixed types, with the integer 1 in last place. "number" is among the types
// so that 1.0 gets past the type check and is refused by the enum itself, and additionalProperties
// admits integers and arrays so that the object entry can be reached.
constexpr const char* kLongEnum =
    R"({"type":["object","integer","number","string"],"additionalProperties":{"type":["integer","array"]},"enum":["a","b","c","d","e","f","g","h","i","j",2,0.0,{"a":1,"b":[1]},1]})";

// Type and field checks come before the enum: 3 against a string enum gives the type message, and
// an object equal to an enum entry still fails on its undeclared field b.
TEST(StorageValue, SchemaReasons) {
  struct Case {
    std::string schema;
    std::string value;
    std::string reason;  // "" for a value that fits
  };
  // The way a number is written decides its kind: 3.0 and 1e2 are no integers, and [1,1.0] has no
  // duplicate, yet 0.0 and -0.0 count as equal. Objects are equal whatever their member order,
  // while arrays are compared in order. An object schema without additionalProperties refuses
  // undeclared fields. The reason carries the path to the fault with indexes from zero: in
  // [{"n":[null]},{"n":[null,0]}] the 0 is at /1/n/1.
  const std::vector<Case> cases = {
      {R"({"type":["integer","null"]})", "1.5", "값 전체는 정수 또는 비어 있음 형식이어야 합니다."},
      {R"({"type":["integer","null"]})", "3", ""},
      {R"({"type":["integer","null"]})", "null", ""},
      {R"({"type":"number"})", "3", ""},
      {R"({"type":"number"})", "3.5", ""},
      {R"({"type":"integer"})", "3.0", "값 전체는 정수 형식이어야 합니다."},
      {R"({"type":"integer"})", "1e2", "값 전체는 정수 형식이어야 합니다."},
      {R"({"type":"integer"})", "-4", ""},
      {R"({"type":"boolean"})", "0", "값 전체는 참거짓 형식이어야 합니다."},
      {R"({"type":"object"})", "{}", ""},
      {R"({"type":"object"})", R"({"a":1})", "값 전체에 선언되지 않은 필드가 있습니다: a."},
      {R"({"type":"object","additionalProperties":false})", R"({"a":1})",
       "값 전체에 선언되지 않은 필드가 있습니다: a."},
      {R"({"type":"object","additionalProperties":{"type":"integer"}})", R"({"a":1,"b":"x"})",
       "값 전체/b는 정수 형식이어야 합니다."},
      {R"({"type":"object","properties":{"a":{"type":"string","minLength":2}},"required":["a"]})", "{}",
       "값 전체에 필수 필드가 없습니다: a."},
      {R"({"type":"object","properties":{"a":{"type":"string","minLength":2}},"required":["a"]})", R"({"a":"x"})",
       "값 전체/a의 글이 2자보다 짧습니다."},
      {R"({"type":"object","properties":{"a":{"type":"string","minLength":2}},"required":["a"]})",
       R"({"a":"xy","b":1})", "값 전체에 선언되지 않은 필드가 있습니다: b."},
      {R"({"type":"string","minLength":2})", "\"\xEA\xB0\x80\xEA\xB0\x80\"", ""},
      {R"({"type":["number","string"],"minLength":2})", "5", ""},
      {R"({"type":"array","items":{"type":"string"}})", R"(["a",1])", "값 전체/1는 글 형식이어야 합니다."},
      {R"({"type":"array","items":{"type":"object","properties":{"n":{"type":"array","items":{"type":"null"}}}}})",
       R"([{"n":[null]},{"n":[null,0]}])", "값 전체/1/n/1는 비어 있음 형식이어야 합니다."},
      {R"({"type":"array","uniqueItems":true})", "[1,2,1]", "값 전체에 중복 항목이 있습니다."},
      {R"({"type":"array","uniqueItems":true})", "[1,1.0]", ""},
      {R"({"type":"array","uniqueItems":true})", R"([{"a":1,"b":2},{"b":2,"a":1}])", "값 전체에 중복 항목이 있습니다."},
      {R"({"type":"array","uniqueItems":true})", R"([[1,2],[2,1]])", ""},
      {R"({"type":"array","uniqueItems":true})", "[0.0,-0.0]", "값 전체에 중복 항목이 있습니다."},
      {R"({"type":"array","uniqueItems":false})", "[1,1]", ""},
      {R"({"type":["string","integer"],"enum":["a",1]})", "1", ""},
      {R"({"type":["string","number"],"enum":["a",1]})", "1.0", "값 전체의 값이 허용 목록에 없습니다."},
      {R"({"type":"object","enum":[{"a":1,"b":[1]}]})", R"({"b":[1],"a":1})", "값 전체에 선언되지 않은 필드가 있습니다: b."},
      {R"({"type":"string","enum":["a"]})", "3", "값 전체는 글 형식이어야 합니다."},
      // Long lists are looked up by hash: the same equality must hold.
      {kLongEnum, R"({"b":[1],"a":1})", ""},
      {kLongEnum, "1", ""},
      {kLongEnum, "1.0", "값 전체의 값이 허용 목록에 없습니다."},
      {kLongEnum, "-0.0", ""},
      {kLongEnum, R"("x")", "값 전체의 값이 허용 목록에 없습니다."},
      {R"({"type":"array","items":)" + std::string(kLongEnum) + "}", R"(["j",2,"k"])", "값 전체/2의 값이 허용 목록에 없습니다."},
  };
  for (const Case& c : cases) {
    auto fits = check_storage_value(schema(c.schema), value(c.value));
    // A value that fits is turned into the empty string, so both outcomes compare with the one
    // reason column.
    EXPECT_EQ(fits ? std::string() : fits.error(), c.reason) << c.schema << " " << c.value;
  }
  // The third argument replaces the default start of the path in the message, for a caller that
  // checks part of a larger value.
  auto labelled = check_storage_value(schema(R"({"type":"string"})"), value("1"), "값 전체/x");
  ASSERT_FALSE(labelled);
  EXPECT_EQ(labelled.error(), "값 전체/x는 글 형식이어야 합니다.");
}

// The size and schema-missing messages name the entry by its key even when it has a label; the
// mismatch message prefers the label and gives the key in its details.
TEST(StorageValue, WriteErrors) {
  const std::string md_entry =
      R"({"id":"n","key":"notes/{workspace_id}","kind":"md","default":"","label":"노트","presentation":"hidden"})";
  // The label is two spaces, which counts as blank, so the mismatch message falls back to the key
  // "count".
  const std::string json_entry =
      R"({"id":"c","key":"count","kind":"json","schema":{"type":"integer"},"default":0,"label":"  ","presentation":"hidden"})";
  // A json entry without a schema can still be read as a declaration; it is the write that is
  // refused.
  const std::string bare_entry = R"({"id":"c","key":"count","kind":"json","default":0,"label":"L","presentation":"hidden"})";
  // The schema sets no length limit, so only the size limit can refuse a long string.
  const std::string big_entry =
      R"({"id":"b","key":"big","kind":"json","schema":{"type":"string"},"default":"","label":"큰 값","presentation":"hidden"})";

  struct Case {
    std::string entry;
    json::Value value;
    std::string id, message;
    std::vector<std::string> details;
  };
  // Both kinds share the limit of 1048576 bytes but measure differently. Markdown counts the bare
  // text, so 1048576 letters pass and 1048577 fail. JSON counts the written form: 1048574 letters
  // and two quotes make exactly 1048576, and one letter more is refused.
  const std::vector<Case> cases = {
      {md_entry, json::Value(std::string(1048576, 'a')), "", "", {}},
      {md_entry, json::Value(std::string(1048577, 'a')), "STORAGE_WRITE_MD_TOO_LARGE",
       "저장 항목 notes/{workspace_id}의 마크다운 글이 허용 크기 1MB보다 큽니다. 내용을 줄인 뒤 다시 저장하세요.", {}},
      {md_entry, json::Value(5), "STORAGE_WRITE_MD_NOT_STRING",
       "저장 항목 notes/{workspace_id}의 마크다운 값이 글이 아닙니다. 글로 바꾼 뒤 다시 저장하세요.", {}},
      {json_entry, json::Value("x"), "STORAGE_WRITE_SCHEMA_MISMATCH",
       "저장 항목 count: 값이 앱 선언과 맞지 않습니다. 값을 고쳐 다시 저장하세요. 원인: 값 전체는 정수 형식이어야 합니다.",
       {"저장 항목 키: count"}},
      {bare_entry, json::Value(1), "STORAGE_WRITE_SCHEMA_MISSING",
       "저장 항목에 JSON 형식 선언이 없습니다: count. 앱 정의에 schema를 추가한 뒤 다시 저장하세요.", {}},
      // 1,048,576 bytes of text with its two quotes is two bytes over.
      {big_entry, json::Value(std::string(1048574, 'a')), "", "", {}},
      {big_entry, json::Value(std::string(1048575, 'a')), "STORAGE_WRITE_JSON_TOO_LARGE",
       "저장 항목 big의 JSON 값이 허용 크기 1MB보다 큽니다. 값을 줄인 뒤 다시 저장하세요.", {}},
  };
  for (const Case& c : cases) {
    auto r = validate_storage_value(entry(c.entry), c.value);
    // An empty id marks a write that must succeed; the row is then finished, as there is no error
    // to compare.
    if (c.id.empty()) {
      EXPECT_TRUE(r.ok()) << c.entry << " " << (r.ok() ? "" : r.error().message);
      continue;
    }
    // ASSERT rather than EXPECT, because the lines below read the error, which exists only for a
    // refused write.
    ASSERT_FALSE(r.ok()) << c.entry;
    EXPECT_EQ(r.error().id.value_or(""), c.id);
    // The refusals share one code, so a caller has to tell them apart by id.
    EXPECT_EQ(r.error().code, ErrorCode::InvalidRequest);
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_EQ(r.error().details, c.details);
  }
  // The label names the entry when it is not blank.
  auto labelled = validate_storage_value(entry(big_entry), json::Value(1));
  ASSERT_FALSE(labelled.ok());
  EXPECT_EQ(labelled.error().message,
            "저장 항목 큰 값: 값이 앱 선언과 맞지 않습니다. 값을 고쳐 다시 저장하세요. 원인: 값 전체는 글 형식이어야 합니다.");
}

TEST(StorageValue, CanonicalFormAndRevision) {
  // Members are sorted at each depth, also inside arrays, and the empty key comes first.
  EXPECT_EQ(json::to_string(canonical_json_value(value(R"({"b":1,"a":[{"d":1,"c":2}],"":0})"))),
            R"({"":0,"a":[{"c":2,"d":1}],"b":1})");
  auto a = storage_value_revision(false, value(R"({"b":1,"a":2})"));
  auto b = storage_value_revision(false, value(R"({"a":2,"b":1})"));
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  // Two values that differ only in member order must share a revision, or rewriting the same
  // content would look like a change.
  EXPECT_EQ(*a, *b);
  // The SHA-256 of the compact text {"a":2,"b":1}, as sha256sum gives it.
  EXPECT_EQ(*a, "d3626ac30a87e6f7a6428233b3c68299976865fa5508e4267c5415c76af7a772");
  // An md text is hashed as its bytes, not as its quoted JSON form.
  auto md = storage_value_revision(true, json::Value("abc"));
  ASSERT_TRUE(md.ok());
  EXPECT_EQ(*md, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // With the md flag set, a value that is not text is an error and is not hashed in its JSON form.
  auto not_text = storage_value_revision(true, json::Value(1));
  ASSERT_FALSE(not_text.ok());
  EXPECT_EQ(not_text.error(), "md revision에는 문자열이 필요합니다");
}

}  // namespace
}  // namespace qv::validation
