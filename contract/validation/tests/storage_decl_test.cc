// Checks of a whole storage section, and of replacing one section by another with values stored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/validation/storage_decl_change.h"
#include "contract/validation/storage_decl_check.h"
#include "contract/validation/storage_keys.h"
#include "platform/json/reader.h"

namespace qv::validation {
namespace {

// Checks the problem lines for storage declarations, from a single value schema up to a change of
// section with stored values. The helpers build entries as JSON text, and decl() wraps them in a
// section and reads it without validating, so faulty declarations can reach the checks. A failed
// read is recorded but does not stop the test, which goes on with what was filled in.
// Whole-section and change checks return lists whose order matters, while the schema check returns
// a single problem or none.
def::StorageDecl decl(const std::string& entries) {
  def::StorageDecl d;
  auto read = codec::from_text(R"({"entries":[)" + entries + "]}", d);
  EXPECT_TRUE(read) << read.error().rendered();
  return d;
}

// A json entry with presentation hidden; `extra` adds or replaces members at the end.
std::string json_entry(const std::string& id, const std::string& key, const std::string& schema,
                       const std::string& rest = R"("default":"","label":"L","presentation":"hidden")") {
  // The schema is pasted in as JSON, while id and key get their quotes here. A caller that passes
  // rest loses the default text as a whole, so it must give default, label and presentation again,
  // or the entry does not read.
  return R"({"id":")" + id + R"(","key":")" + key + R"(","kind":"json","schema":)" + schema + "," + rest + "}";
}

// The rest text follows the presentation member directly, so it must be empty or start with a
// comma. It can only add members; entries that need another default or presentation are written
// out in full by the cases.
std::string md_entry(const std::string& id, const std::string& key, const std::string& rest = "") {
  return R"({"id":")" + id + R"(","key":")" + key + R"(","kind":"md","default":"","label":"L","presentation":"hidden")" +
         rest + "}";
}

// The plainest schema that accepts the empty default json_entry() supplies.
const std::string kString = R"({"type":"string"})";

// `n` characters of three bytes each.
std::string hangul(std::size_t n) {
  std::string out;
  // Each round adds one character but three bytes, so 120 characters take 360 bytes. That such a
  // description passes and 121 characters do not shows the limit counts characters.
  for (std::size_t i = 0; i < n; ++i) out += "가";
  return out;
}

// One section and the exact lines expected for it. The entries text is the comma-joined inside of
// the array, without brackets, so an empty string stands for a section with no entries.
struct Case {
  const char* name;
  std::string entries;
  std::vector<std::string> problems;
};

TEST(StorageDeclCheck, EntryProblemsInOrder) {
  // All 33 characters are allowed ones, so this id is refused for its length, with the same text
  // as an id that holds a wrong character.
  const std::string id33(33, 'a');
  // Lines come entry by entry with the index counted from 0, and a repeated id or key is reported
  // at the later entry. One entry can give several lines: the md entry with a schema, default 5
  // and agent_context gives three, in that order. A faulty or absent schema leaves the json
  // default unchecked, so default 5 adds no line there. Overlap lines name no index and follow the
  // order of the pairs.
  const std::vector<Case> cases = {
      {"empty", "", {}},
      {"repeated id and key", md_entry("notes", "notes") + "," + md_entry("notes", "notes"),
       {"/storage/entries/1/id가 겹칩니다: notes", "/storage/entries/1/key가 겹칩니다: notes"}},
      {"identifiers",
       md_entry(id33, "a") + "," + md_entry("1a", "b") + "," + md_entry("_a", "c") + "," + md_entry("a-b", "d") + "," +
           md_entry("a_1", "e"),
       {"/storage/entries/0/id는 소문자로 시작하고 소문자, 숫자, _만 써야 합니다: " + id33,
        "/storage/entries/1/id는 소문자로 시작하고 소문자, 숫자, _만 써야 합니다: 1a",
        "/storage/entries/2/id는 소문자로 시작하고 소문자, 숫자, _만 써야 합니다: _a",
        "/storage/entries/3/id는 소문자로 시작하고 소문자, 숫자, _만 써야 합니다: a-b"}},
      {"key, label, description",
       R"({"id":"a","key":"A/b","kind":"md","default":"","label":" ","description":"x\ny","presentation":"hidden"})",
       {"/storage/entries/0/key가 올바르지 않습니다: A/b", "/storage/entries/0/label이 비어 있습니다",
        "/storage/entries/0/description은 공백이 아닌 한 줄 120자 이하여야 합니다"}},
      {"description length in characters, not bytes",
       md_entry("a", "a", R"(,"description":")" + hangul(120) + "\"") + "," +
           md_entry("b", "b", R"(,"description":")" + hangul(121) + "\""),
       {"/storage/entries/1/description은 공백이 아닌 한 줄 120자 이하여야 합니다"}},
      {"json default against its schema",
       json_entry("a", "a", kString, R"("default":5,"label":"L","presentation":"hidden")"),
       {"저장 항목 L: 값이 앱 선언과 맞지 않습니다. 값을 고쳐 다시 저장하세요. 원인: 값 전체는 글 형식이어야 합니다."}},
      {"md default and schema",
       R"({"id":"a","key":"k","kind":"md","schema":{"type":"string"},"default":5,"label":"L","presentation":"hidden","agent_context":true})",
       {"/storage/entries/0/schema는 md 항목에 둘 수 없습니다",
        "/storage/entries/0/default: 저장 항목 k의 마크다운 값이 글이 아닙니다. 글로 바꾼 뒤 다시 저장하세요.",
        "/storage/entries/0/agent_context는 json 항목에서만 쓸 수 있습니다"}},
      {"json without schema", R"({"id":"a","key":"k","kind":"json","default":5,"label":"L","presentation":"hidden"})",
       {"/storage/entries/0/schema는 json 항목에 필요합니다"}},
      {"a schema problem hides the default's",
       json_entry("a", "k", R"({"type":"string","items":{"type":"string"}})",
                  R"("default":5,"label":"L","presentation":"hidden")"),
       {"/storage/entries/0/schema의 array 키워드는 type에 array가 있어야 합니다"}},
      {"settings shape",
       json_entry("a", "a", R"({"type":"object","properties":{"a":{"type":"string"}}})",
                  R"("default":{},"label":"L","presentation":"settings")") +
           "," +
           json_entry("b", "b", R"({"type":"object","properties":{"a":{"type":"string"}}})",
                      R"("default":{},"label":"L","presentation":"hidden")") +
           "," +
           json_entry("c", "c", R"({"type":["null","integer"]})",
                      R"("default":null,"label":"L","presentation":"settings")"),
       {"/storage/entries/0/schema는 설정 화면에서 지원하지 않는 모양입니다. 이 항목은 presentation을 hidden으로 선언해야 "
        "합니다"}},
      {"choices",
       json_entry("a", "a", R"({"type":["string","null"]})",
                  R"("default":null,"label":"L","presentation":"settings","choices":["a",{"value":"b","label":"B"}])") +
           "," +
           json_entry("b", "b", kString, R"("default":"","label":"L","presentation":"settings","choices":[1])") +
           "," + json_entry("c", "c", kString, R"("default":"","label":"L","presentation":"settings","choices":"a")") +
           "," +
           json_entry("d", "d", R"({"type":["number","null"]})",
                      R"("default":null,"label":"L","presentation":"settings","choices":{"state":"x"})") +
           "," + json_entry("e", "e", kString, R"("default":"","label":"L","presentation":"hidden","choices":5)"),
       {"/storage/entries/1/choices 리터럴은 문자열 또는 value/label 객체로 된 선택지여야 합니다",
        "/storage/entries/3/choices는 설정 JSON의 string, nullable string, 또는 string 배열 항목에서만 쓸 수 있습니다",
        "/storage/entries/4/choices는 설정 JSON의 string, nullable string, 또는 string 배열 항목에서만 쓸 수 있습니다",
        "/storage/entries/4/choices 리터럴은 문자열 또는 value/label 객체로 된 선택지여야 합니다"}},
      {"collections",
       md_entry("a", "a", R"(,"collection":true)") + "," +
           R"({"id":"b","key":"b","collection":true,"kind":"md","default":null,"label":"L","presentation":"hidden"})" +
           "," + md_entry("c", "c", R"(,"collection":true,"agent_context":false)") + "," +
           R"({"id":"d","key":"d","collection":true,"kind":"md","default":"","label":"L","presentation":"settings"})",
       {"/storage/entries/1/default: 저장 항목 b의 마크다운 값이 글이 아닙니다. 글로 바꾼 뒤 다시 저장하세요.",
        "/storage/entries/1: collection은 kind=md, presentation=hidden, default=빈 문자열이어야 하며 schema, choices, "
        "agent_context를 둘 수 없습니다",
        "/storage/entries/2: collection은 kind=md, presentation=hidden, default=빈 문자열이어야 하며 schema, choices, "
        "agent_context를 둘 수 없습니다",
        "/storage/entries/3: collection은 kind=md, presentation=hidden, default=빈 문자열이어야 하며 schema, choices, "
        "agent_context를 둘 수 없습니다"}},
      {"overlaps after every entry",
       md_entry("a", "notes", R"(,"collection":true)") + "," + md_entry("b", "notes/today") + "," +
           md_entry("c", "x", R"(,"collection":true)") + "," + md_entry("d", "x/y", R"(,"collection":true)") + "," +
           md_entry("e", "fixed") + "," + md_entry("f", "fixed/archive", R"(,"collection":true)") + "," +
           md_entry("g", "w/{workspace_id}") + "," + md_entry("h", "{workspace_id}", R"(,"collection":true)"),
       {"/storage/entries: 저장 키와 문서 모음 prefix가 겹칩니다: notes / notes/today",
        "/storage/entries: 저장 키와 문서 모음 prefix가 겹칩니다: notes / {workspace_id}",
        "/storage/entries: 저장 키와 문서 모음 prefix가 겹칩니다: notes/today / {workspace_id}",
        "/storage/entries: 저장 키와 문서 모음 prefix가 겹칩니다: x / x/y",
        "/storage/entries: 저장 키와 문서 모음 prefix가 겹칩니다: x / {workspace_id}",
        "/storage/entries: 저장 키와 문서 모음 prefix가 겹칩니다: x/y / {workspace_id}",
        "/storage/entries: 저장 키와 문서 모음 prefix가 겹칩니다: fixed / {workspace_id}",
        "/storage/entries: 저장 키와 문서 모음 prefix가 겹칩니다: fixed/archive / {workspace_id}",
        "/storage/entries: 저장 키와 문서 모음 prefix가 겹칩니다: w/{workspace_id} / {workspace_id}"}},
  };
  for (const Case& c : cases) {
    // Compares whole lists, so an extra line, a missing one or a changed order fails the case
    // named in the output.
    EXPECT_EQ(validate_storage_decl(decl(c.entries)), c.problems) << c.name;
  }
}

// The overlap lines against every pair tested one by one with storage_prefixes_overlap, on keys
// built from a few segments, placeholders included (also several in one key).
TEST(StorageDeclCheck, OverlapsAgreeWithPairwiseTests) {
  // Two plain segments and the placeholder, in keys of one to three segments, give 3 + 9 + 18 = 30
  // keys. Some hold the placeholder more than once, which valid_storage_key_template refuses, yet
  // their overlaps must still be reported.
  const std::vector<std::string> parts = {"a", "b", "{workspace_id}"};
  std::vector<std::string> keys;
  for (const std::string& x : parts) {
    keys.push_back(x);
    for (const std::string& y : parts) {
      keys.push_back(x + "/" + y);
      for (const std::string& z : {std::string("a"), std::string("{workspace_id}")}) keys.push_back(x + "/" + y + "/" + z);
    }
  }
  def::StorageDecl d;
  // Sixty entries use each of the 30 keys twice, so equal keys are compared too.
  for (std::size_t i = 0; i < keys.size() * 2; ++i) {
    def::StorageEntryDecl e;
    e.id = "e" + std::to_string(i);
    // Since 7 and 30 share no factor, the step visits every key before it repeats, in a mixed
    // order. Entry 1 takes keys[7], which is a/{workspace_id}, and entry 31 takes it again.
    e.key = keys[(i * 7) % keys.size()];
    // Kind, default and presentation are those a collection must have, so the same values serve
    // entries with and without the flag.
    e.kind = def::StorageKind::Md;
    e.default_ = json::Value("");
    e.label = "L";
    e.presentation = def::StoragePresentation::Hidden;
    // Two entries in three are collections, which leaves pairs with two collections, with one and
    // with none. A pair with none must give no overlap line.
    e.collection = (i % 3) != 1;
    d.entries.push_back(std::move(e));
  }
  std::vector<std::string> expected;
  for (std::size_t a = 0; a < d.entries.size(); ++a) {
    // Starting at a + 1 takes each pair once and never an entry with itself. The loops also fix
    // the expected order: by the earlier entry, then by the later one.
    for (std::size_t b = a + 1; b < d.entries.size(); ++b) {
      const auto& ea = d.entries[a];
      const auto& eb = d.entries[b];
      // The overlap test has a direction: its first argument is the prefix, so the collection's
      // key goes first. Two collections are tried both ways, but one hit is enough and the pair
      // still gives one line.
      if ((ea.collection && storage_prefixes_overlap(ea.key, eb.key)) ||
          (eb.collection && storage_prefixes_overlap(eb.key, ea.key))) {
        // The keys are named in declaration order, whichever of the two is the collection.
        expected.push_back("/storage/entries: 저장 키와 문서 모음 prefix가 겹칩니다: " + ea.key + " / " + eb.key);
      }
    }
  }
  // Guards against a comparison that proves little: if the pairwise test found next to nothing,
  // two short or empty lists could agree.
  ASSERT_GT(expected.size(), 100u);
  std::vector<std::string> got;
  for (std::string& line : validate_storage_decl(d)) {
    // Repeated keys and keys with several placeholders bring lines of their own. Those start with
    // /storage/entries/ and an index, so the colon and space in this prefix keep just the overlap
    // lines.
    if (line.rfind("/storage/entries: ", 0) == 0) got.push_back(std::move(line));
  }
  EXPECT_EQ(got, expected);
}

TEST(StorageDeclCheck, SchemaProblems) {
  // Each schema has one expected problem, an empty string for none, or the word parse for text
  // that must not read. Where several things are wrong, only one is reported: a repeated type wins
  // over items without array. In the case with title and a, title is written first, yet the
  // expected problem is the one in a. Nested schemas extend the path, as in
  // P/schema/properties/a/schema. An empty required list needs no properties, but a filled one
  // does.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"type":[]})", "P/schema/type 배열은 하나 이상이어야 합니다"},
      {R"({"type":["string","string"],"minLength":1,"items":{"type":"string"}})", "P/schema/type에 겹치는 형식이 있습니다"},
      {R"({"type":"string","additionalProperties":false})", "P/schema의 object 키워드는 type에 object가 있어야 합니다"},
      {R"({"type":"object","uniqueItems":false})", "P/schema의 array 키워드는 type에 array가 있어야 합니다"},
      {R"({"type":"number","minLength":1})", "P/schema/minLength는 type에 string이 있어야 합니다"},
      {R"({"type":"number","enum":[]})", "P/schema/enum은 하나 이상의 값을 가져야 합니다"},
      {R"({"type":"object","properties":{"title":{"type":"number","minLength":1},"a":{"type":[]}}})",
       "P/schema/properties/a/schema/type 배열은 하나 이상이어야 합니다"},
      {R"({"type":"object","properties":{"title":{"type":"number","minLength":1}}})",
       "P/schema/properties/title/schema/minLength는 type에 string이 있어야 합니다"},
      {R"({"type":"object","properties":{"a":{"type":"string"}},"required":["a","a"]})", "P/schema/required 값이 겹칩니다"},
      {R"({"type":"object","required":["a"]})", "P/schema/required에는 properties가 필요합니다"},
      {R"({"type":"object","properties":{},"required":["a"]})",
       "P/schema/required가 선언되지 않은 property를 가리킵니다: a"},
      {R"({"type":"object","required":[]})", ""},
      {R"({"type":"object","additionalProperties":true})",
       "P/schema/additionalProperties는 false 또는 값 스키마여야 합니다"},
      {R"({"type":"object","additionalProperties":{"type":"array","uniqueItems":true,"items":{"type":"x1"}}})", "parse"},
      {R"({"type":"object","additionalProperties":{"type":"array","items":{"type":"string","enum":[]}}})",
       "P/schema/additionalProperties/schema/items/schema/enum은 하나 이상의 값을 가져야 합니다"},
      {R"({"type":["object","array","null"],"properties":{"a":{"type":"null"}},"items":{"type":"null"},"uniqueItems":true})", ""},
  };
  for (const auto& [text, problem] : cases) {
    def::StorageValueSchema s;
    auto read = codec::from_text(text, s);
    // Text the reader refuses gives no schema to check, so the case ends here.
    if (problem == "parse") {
      EXPECT_FALSE(read) << text;
      continue;
    }
    // Stops the whole test, since a schema that did not read would make the check below
    // meaningless.
    ASSERT_TRUE(read) << read.error().rendered();
    auto checked = check_storage_schema(s, "P");
    // Success is turned into an empty string, so passing and failing schemas share one comparison.
    EXPECT_EQ(checked ? std::string() : checked.error(), problem) << text;
  }
}

StoredStorageValue stored(std::string id, std::string key, std::string_view value,
                          def::StorageKind kind = def::StorageKind::Json) {
  // The value is JSON text and must parse, so markdown needs its own quotes inside the literal:
  // "t" with quotes is a text, while 1 is a number. The kind is json unless the caller says
  // otherwise.
  return StoredStorageValue{std::move(id), std::move(key), json::parse(value).value(), kind};
}

TEST(StorageDeclChange, DeclarationsThenStoredValues) {
  // Null does not fit every schema used below, such as plain integer. That adds no line, because
  // decl() only reads and the change cases expect nothing about defaults.
  const std::string hidden = R"("default":null,"label":"L","presentation":"hidden")";
  // The two sections are entry lists for decl(), and the stored values are judged against both of
  // them.
  struct ChangeCase {
    const char* name;
    std::string before, after;
    std::vector<StoredStorageValue> values;
    std::vector<std::string> problems;
  };
  // Declaration problems come in byte order of id: the old section lists z, b, a, but the lines
  // run a, b, z. Adding null to a type passes, while dropping it, or going from integer to number,
  // is refused even with nothing stored. In the last case the text xy has 2 characters against a
  // new minimum of 3. The removed entry gives one line per stored value, so gone appears twice.
  // The document under w1 passes, and the one under W1 does not match the key.
  const std::vector<ChangeCase> cases = {
      {"added and removed without values", json_entry("a", "a", kString), json_entry("b", "b", kString), {}, {}},
      {"key template", json_entry("s", "settings", kString), json_entry("s", "settings/{workspace_id}", kString), {},
       {"저장 항목의 key 틀을 바꿀 수 없습니다: s"}},
      {"widened type", json_entry("s", "s", kString), json_entry("s", "s", R"({"type":["string","null"]})", hidden), {},
       {}},
      {"narrowed type", json_entry("s", "s", R"({"type":["string","null"]})", hidden), json_entry("s", "s", kString),
       {}, {"저장 항목의 JSON type을 바꿀 수 없습니다: s"}},
      {"integer to number", json_entry("s", "s", R"({"type":"integer"})", hidden),
       json_entry("s", "s", R"({"type":"number"})", hidden), {}, {"저장 항목의 JSON type을 바꿀 수 없습니다: s"}},
      {"md to json, ids in byte order",
       md_entry("z", "z") + "," + md_entry("b", "b") + "," + R"({"id":"a","key":"a","kind":"json","default":1,"label":"L","presentation":"hidden"})",
       json_entry("z", "z", kString) + "," + md_entry("b", "b", R"(,"collection":true)") + "," + md_entry("a", "a"),
       {},
       {"저장 항목의 kind를 바꿀 수 없습니다: a", "저장 항목의 collection 여부를 바꿀 수 없습니다: b",
        "저장 항목의 kind를 바꿀 수 없습니다: z", "저장 항목의 JSON type을 바꿀 수 없습니다: z"}},
      {"stored values",
       json_entry("s", "s", R"({"type":"object","properties":{"a":{"type":"string"}}})", hidden) + "," +
           md_entry("gone", "gone") + "," + md_entry("n", "notes/{workspace_id}", R"(,"collection":true)"),
       json_entry("s", "s", R"({"type":"object","properties":{"a":{"type":"string","minLength":3}}})", hidden) + "," +
           md_entry("n", "notes/{workspace_id}", R"(,"collection":true)"),
       {stored("s", "s", R"({"a":"xy"})"), stored("gone", "gone", R"("t")", def::StorageKind::Md),
        stored("gone", "gone", R"("u")", def::StorageKind::Md), stored("unknown", "what", "1"),
        stored("n", "notes/w1/a.md", R"("doc")", def::StorageKind::Md),
        stored("n", "notes/W1/a.md", R"("doc")", def::StorageKind::Md), stored("n", "notes/w1", "1")},
       {"새 선언이 기존 저장값 s과 호환되지 않습니다: 저장 항목 L: 값이 앱 선언과 맞지 않습니다. 값을 고쳐 다시 저장하세요. "
        "원인: 값 전체/a의 글이 3자보다 짧습니다.",
        "저장값이 있는 항목을 제거할 수 없습니다: gone", "저장값이 있는 항목을 제거할 수 없습니다: gone",
        "저장값 unknown에 이전 선언이 없습니다", "저장값의 key가 새 선언과 맞지 않습니다: n",
        "저장값의 kind가 새 선언과 맞지 않습니다: n"}},
  };
  for (const ChangeCase& c : cases) {
    // Removing an entry gives a line only when a value is stored for it, so the values are part of
    // each case and not just the two sections.
    EXPECT_EQ(check_storage_decl_change(decl(c.before), decl(c.after), c.values), c.problems) << c.name;
  }
}

}  // namespace
}  // namespace qv::validation
