// The definition root: named and positional forms, the parse of a definition text, and the
// round trip of realistic definitions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/definition/app_definition.h"
#include "contract/definition/definition_parse.h"
#include "contract/definition/tests/read_helpers.h"
#include "platform/json/reader.h"

namespace qv::def {
namespace {

using testing::from_value;

// The field names in the order the unknown-field message lists them. The same order gives the 26
// slots of the positional form, from `id` at index 0 to `ui` at index 25, so a change to the
// fields touches this text and the indexes in the PositionalForm test.
constexpr const char* kKeys =
    "`id`, `name`, `description`, `icon`, `badge`, `window_size`, `single_window`, `requires`, `assets`, "
    "`permissions`, `state`, `state_migrate`, `opens`, `file_drop`, `sources`, `streams`, `storage`, `agent`, "
    "`worker`, `client`, `shortcuts`, `messages`, `locale`, `settings`, `window_title`, `ui`";

// A small valid block for tests that need some `ui` but do not look at it.
const std::string kUi = R"({"type":"text","value":"hi"})";

// A valid definition with only the required fields. `extra` is pasted after `ui`, so it must begin
// with a comma. A key repeated there replaces the earlier value, which lets a case override
// `requires` or `ui`. Block set 40 is high enough for the version rules tested below.
std::string minimal(const std::string& extra = "") {
  return R"({"id":"a","name":"A","requires":{"blocks":40},"ui":)" + kUi + extra + "}";
}

// Reads a fixture whole. Without QV_SOURCE_DIR the path is relative to the working directory. A
// file that cannot be opened gives an empty string and no error, so callers must notice that
// themselves. Binary mode keeps the bytes as they are on disk.
std::string read_file(const std::string& name) {
  const char* root = std::getenv("QV_SOURCE_DIR");
  std::string dir = root ? std::string(root) + "/contract/definition/tests/fixtures" : "tests/fixtures";
  std::ifstream in(dir + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The reader's message, or "ok".
std::string read_root(const std::string& text) {
  // Goes straight to the typed read, so the message comes without the text that
  // parse_app_definition puts around it, and the checks of that function do not run. The JSON must
  // be well formed, because the parse result is unwrapped without a test.
  auto r = deserialize_app_definition(json::parse(text).value());
  return r ? "ok" : r.error();
}

TEST(AppDefinitionRoot, NamedFormPresenceAndStrictness) {
  struct Case {
    std::string json;
    std::string expected;
  };
  // An unknown field wins over a missing one: `{"name":"A","version":1}` lacks `id`, yet `version`
  // is reported. A wrong type also comes first, as `{"id":5}` shows. Null stands for absence only
  // in some fields: `shortcuts`, `badge` and `locale` take it, while `single_window`, `assets` and
  // `sources` must be left out instead. Nested records have a positional form too, so
  // `"locale":["lang"]` reads. Field names are case-sensitive.
  const std::vector<Case> cases = {
      {"{}", "missing field `id`"},
      {R"({"id":"a","name":"A","ui":)" + kUi + "}", "missing field `requires`"},
      {R"({"id":"a","name":"A","requires":{"blocks":1}})", "missing field `ui`"},
      {minimal(R"(,"version":1)"), "unknown field `version`, expected one of " + std::string(kKeys)},
      {R"({"name":"A","version":1})", "unknown field `version`, expected one of " + std::string(kKeys)},
      {minimal(R"(,"Name":"x")"), "unknown field `Name`, expected one of " + std::string(kKeys)},
      {minimal(R"(,"single_window":null)"), "invalid type: null, expected a boolean"},
      {minimal(R"(,"assets":null)"), "invalid type: null, expected a sequence"},
      {minimal(R"(,"shortcuts":null)"), "ok"},
      {minimal(R"(,"state":[])"), "invalid type: sequence, expected a map"},
      {minimal(R"(,"state_migrate":{"a":1})"), "invalid type: integer `1`, expected a string"},
      {R"({"id":5})", "invalid type: integer `5`, expected a string"},
      {minimal(R"(,"sources":null)"), "invalid type: null, expected a map"},
      {minimal(R"(,"streams":[])"), "invalid type: sequence, expected a map"},
      {minimal(R"(,"messages":{"ko":{"a":1}})"), "invalid type: integer `1`, expected a string"},
      {minimal(R"(,"messages":{"ko":[]})"), "invalid type: sequence, expected a map"},
      {minimal(R"(,"badge":"3")"), "data did not match any variant of untagged enum AppBadge"},
      {minimal(R"(,"badge":null,"icon":null,"locale":null,"settings":null,"agent":null)"), "ok"},
      {minimal(R"(,"locale":["lang"])"), "ok"},
      {minimal(R"(,"locale":{"state":5})"), "invalid type: integer `5`, expected a string"},
      {minimal(R"(,"file_drop":{"accept":[]})"), "missing field `client`"},
      // The parsed value keeps one entry per key, at its first place with its last value.
      {minimal(R"(,"requires":null)"), "invalid type: null, expected struct Requires"},
      {R"({"id":"a","name":"A","requires":null,"ui":)" + kUi + "}", "invalid type: null, expected struct Requires"},
      {R"({"id":"a","name":"A","requires":{"blocks":1},"ui":null})", "invalid type: null, expected internally tagged enum RawBlock"},
      {"null", "invalid type: null, expected struct AppDefinition"},
      {R"("x")", R"(invalid type: string "x", expected struct AppDefinition)"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_root(c.json), c.expected) << c.json;
}

TEST(AppDefinitionRoot, MapsAreOrderedByKey) {
  // Both maps are written out of order, `b` before `a` and `ko` before `en`, so a container that
  // kept the order of the text would fail the checks below.
  DefinitionResult r = parse_app_definition(minimal(
      R"(,"sources":{"b":{"kind":"file","permission":"p","path":"x"},"a":{"kind":"file","permission":"p","path":"y"}},)"
      R"("messages":{"ko":{"z":"1","a":"2"},"en":{}})"));
  ASSERT_TRUE(r) << r.error().message;
  std::vector<std::string> keys;
  // Collects the keys in the order of iteration, which is what the test is about; a lookup by key
  // would not show it.
  for (const auto& [k, v] : r->sources) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(r->messages->begin()->first, "en");
}

TEST(AppDefinitionRoot, PositionalForm) {
  // Starts with null in all 26 slots and then fills those that refuse null. The slots left null
  // are optional, and a null there must mean the same as leaving the field out by name.
  std::vector<std::string> nulls(26, "null");
  nulls[0] = R"("a")";
  nulls[1] = R"("A")";
  // The indexes follow the field order in kKeys: 6 is `single_window`, 7 `requires`, 8 and 9 the
  // lists `assets` and `permissions`, 10 and 11 `state` and `state_migrate`, 14 and 15 `sources`
  // and `streams`, and 25 `ui`.
  nulls[6] = "false";
  nulls[7] = R"({"blocks":40})";
  nulls[8] = nulls[9] = "[]";
  nulls[10] = nulls[11] = nulls[14] = nulls[15] = "{}";
  nulls[25] = kUi;
  // Joins parts that are already JSON text; nothing is quoted or escaped here.
  auto array = [](const std::vector<std::string>& parts) {
    std::string s = "[";
    for (std::size_t i = 0; i < parts.size(); ++i) s += (i ? "," : "") + parts[i];
    return s + "]";
  };
  auto positional = deserialize_app_definition(json::parse(array(nulls)).value());
  ASSERT_TRUE(positional) << positional.error();
  auto named = deserialize_app_definition(json::parse(minimal()).value());
  ASSERT_TRUE(named) << named.error();
  // Comparing whole definitions shows that the explicit false, empty and null slots equal the
  // defaults of the named form.
  EXPECT_EQ(*positional, *named);

  // The first `n` slots only; `n` must not exceed 26, since the range is taken without a check.
  auto prefix = [&](std::size_t n) { return array(std::vector<std::string>(nulls.begin(), nulls.begin() + n)); };
  EXPECT_EQ(read_root("[]"), "invalid length 0, expected struct AppDefinition with 26 elements");
  EXPECT_EQ(read_root(prefix(1)), "invalid length 1, expected struct AppDefinition with 26 elements");
  // The length reported is not the number of elements given but the index of the first required
  // slot that is absent. With 2, 5 or 7 elements, slots 2 to 6 fall back to their defaults and the
  // read stops at `requires`, index 7.
  for (std::size_t n : {2, 5, 7}) {
    EXPECT_EQ(read_root(prefix(n)), "invalid length 7, expected struct AppDefinition with 26 elements") << n;
  }
  // Once `requires` is there, the next slot without a default is `ui`, so 8, 20 and 25 elements
  // all report 25.
  for (std::size_t n : {8, 20, 25}) {
    EXPECT_EQ(read_root(prefix(n)), "invalid length 25, expected struct AppDefinition with 26 elements") << n;
  }
  // Surplus elements are noticed only after the known slots have been read. The 27-element array
  // therefore reports its length while all slots are good, but the same array with null in slot 6
  // reports that slot instead.
  std::vector<std::string> longer = nulls;
  longer.push_back("1");
  EXPECT_EQ(read_root(array(longer)), "invalid length 27, expected fewer elements in array");
  longer[6] = "null";
  EXPECT_EQ(read_root(array(longer)), "invalid type: null, expected a boolean");
  // An absent list has a default, but a null in its slot is a type error, as in the named form.
  std::vector<std::string> bad_assets = nulls;
  bad_assets[8] = "null";
  EXPECT_EQ(read_root(array(bad_assets)), "invalid type: null, expected a sequence");
}

TEST(ParseAppDefinition, SyntaxAndFormatErrors) {
  // An empty text is a syntax error at column 0, because no character was read. The code is shared
  // by the failures in this test, so callers tell syntax from format by the id.
  DefinitionResult r = parse_app_definition("");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().id, "APP_DEFINITION_JSON_INVALID");
  EXPECT_EQ(r.error().code, ErrorCode::InvalidAppDefinition);
  EXPECT_EQ(r.error().message,
            "앱 정의 JSON의 문법이 틀렸습니다. 문법을 고친 뒤 다시 시도하세요. 원인: EOF while parsing a value at line 1 column 0");

  // A complete value followed by another one is refused. Column 4 is the second opening brace,
  // counted from 1.
  r = parse_app_definition("{} {}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().id, "APP_DEFINITION_JSON_INVALID");
  EXPECT_EQ(r.error().message,
            "앱 정의 JSON의 문법이 틀렸습니다. 문법을 고친 뒤 다시 시도하세요. 원인: trailing characters at line 1 column 4");

  // The brackets are balanced, so only the nesting depth of 128 can be the reason for the refusal.
  // It is reported as a syntax error, before any typed read.
  r = parse_app_definition(std::string(128, '[') + std::string(128, ']'));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().id, "APP_DEFINITION_JSON_INVALID");

  // Valid JSON of the wrong type passes the syntax step and fails in the typed read, which has its
  // own id and its own advice in the message.
  r = parse_app_definition("5");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().id, "APP_DEFINITION_FORMAT_INVALID");
  EXPECT_EQ(r.error().message,
            "앱 정의의 필드나 값이 형식에 맞지 않습니다. 원인에 나온 필드를 고친 뒤 다시 시도하세요. 원인: "
            "invalid type: integer `5`, expected struct AppDefinition");
  EXPECT_TRUE(r.error().details.empty());

  // The later `ui` replaces the valid one from minimal(), so the unknown block type is what gets
  // read.
  r = parse_app_definition(minimal(R"(,"ui":{"type":"nope"})"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().id, "APP_DEFINITION_FORMAT_INVALID");
}

// One block under a declared block set version. `block` becomes the whole `ui`, so paths in
// `message` start at `/ui`. When `id` is null, `message` is not looked at.
struct RuleCase {
  std::uint32_t blocks;
  std::string block;
  const char* id;  // nullptr: passes
  std::string message;
};

// Like minimal(), but with a free version and `ui`. The block is pasted in as JSON text.
std::string with_blocks(std::uint32_t blocks, const std::string& ui) {
  return R"({"id":"a","name":"A","requires":{"blocks":)" + std::to_string(blocks) + R"(},"ui":)" + ui + "}";
}

// An input block with its two bindings in place. `fields` is appended, so it must begin with a
// comma or be empty.
std::string input(const std::string& fields) {
  return R"({"type":"input","value":{"state":"v"},"on_change":{"set_state":"v"})" + fields + "}";
}

TEST(InputRules, FirstBrokenRuleInWalkOrder) {
  // Cases with two faults fix the order of the rules. Version comes first: a bad date under 34
  // reports the version, and `spin` on text reports the version under 30 but the kind under 31.
  // Under 35, `multiline` is reported before the bad bound, and `min` goes before `max`. A bound
  // given as a state reference is not judged, so the literal `max` beside it is reported. In
  // `/ui/end/1/max` the index counts from 0, while the option position in a message counts from 1.
  // A step of `15.0` is refused although it equals 15.
  const std::vector<RuleCase> cases = {
      {40, input(R"(,"kind":"date","min":"2024-02-29")"), nullptr, ""},
      {40, input(R"(,"kind":"date","min":"2023-02-29")"), "APP_INPUT_DATE_BOUND_INVALID",
       R"(/ui/min의 날짜 "2023-02-29"를 읽을 수 없습니다. 실재 날짜를 YYYY-MM-DD로 고치세요.)"},
      {40, input(R"(,"kind":"date","min":20240229)"), "APP_INPUT_DATE_BOUND_INVALID",
       "/ui/min의 날짜 20240229를 읽을 수 없습니다. 실재 날짜를 YYYY-MM-DD로 고치세요."},
      {34, input(R"(,"kind":"date","min":"bad")"), "APP_INPUT_DATE_TIME_VERSION_LOW",
       "/ui의 날짜와 시간 입력은 블록 세트 35판부터입니다. requires.blocks를 35 이상으로 고치세요."},
      {35, input(R"(,"kind":"date","min":"bad","multiline":true)"), "APP_INPUT_DATE_MULTILINE_INVALID",
       "/ui의 날짜 입력은 한 줄이어야 합니다. multiline과 여러 줄 rows를 빼세요."},
      {40, input(R"(,"kind":"date","min":"2024-13-01","max":"bad")"), "APP_INPUT_DATE_BOUND_INVALID",
       R"(/ui/min의 날짜 "2024-13-01"를 읽을 수 없습니다. 실재 날짜를 YYYY-MM-DD로 고치세요.)"},
      {40, input(R"(,"kind":"date","min":{"state":"m"},"max":"bad")"), "APP_INPUT_DATE_BOUND_INVALID",
       R"(/ui/max의 날짜 "bad"를 읽을 수 없습니다. 실재 날짜를 YYYY-MM-DD로 고치세요.)"},
      {40, input(R"(,"kind":"date","rows":1)"), nullptr, ""},
      {40, input(R"(,"kind":"date","rows":2)"), "APP_INPUT_DATE_MULTILINE_INVALID",
       "/ui의 날짜 입력은 한 줄이어야 합니다. multiline과 여러 줄 rows를 빼세요."},
      {40, input(R"(,"kind":"date","step":{"state":"s"})"), "APP_INPUT_DATE_STEP_UNSUPPORTED",
       "/ui의 날짜 입력은 step을 쓰지 않습니다. step을 빼세요."},
      {40, input(R"(,"kind":"time","max":"24:00")"), "APP_INPUT_TIME_BOUND_INVALID",
       R"(/ui/max의 시각 "24:00"를 읽을 수 없습니다. 00:00부터 23:59 사이 HH:mm으로 고치세요.)"},
      {40, input(R"(,"kind":"time","max":"23:59","step":15)"), nullptr, ""},
      {40, input(R"(,"kind":"time","step":0)"), "APP_INPUT_TIME_STEP_INVALID",
       "/ui/step은 분 단위 양의 정수여야 합니다. step을 고치거나 빼서 30분 간격을 쓰세요."},
      {40, input(R"(,"kind":"time","step":15.0)"), "APP_INPUT_TIME_STEP_INVALID",
       "/ui/step은 분 단위 양의 정수여야 합니다. step을 고치거나 빼서 30분 간격을 쓰세요."},
      {40, input(R"(,"kind":"time","step":"15")"), "APP_INPUT_TIME_STEP_INVALID",
       "/ui/step은 분 단위 양의 정수여야 합니다. step을 고치거나 빼서 30분 간격을 쓰세요."},
      {31, input(R"(,"kind":"text","spin":false)"), "APP_INPUT_SPIN_KIND_INVALID",
       "/ui의 spin은 숫자 입력에서만 쓸 수 있습니다. kind를 number로 바꾸거나 spin을 빼세요."},
      {30, input(R"(,"kind":"text","spin":false)"), "APP_INPUT_SPIN_VERSION_LOW",
       "/ui의 input.spin은 블록 세트 31판부터입니다. requires.blocks를 31 이상으로 고치세요."},
      {33, input(R"(,"kind":"number","options":["a"])"), "APP_INPUT_OPTIONS_KIND_INVALID",
       "/ui의 options는 text와 search 입력에서만 쓸 수 있습니다. kind를 고치거나 options를 빼세요."},
      {33, input(R"(,"options_only":false)"), "APP_INPUT_OPTIONS_ONLY_WITHOUT_OPTIONS",
       "/ui에 options_only가 있지만 options가 없습니다. 선택지 바인딩을 더하거나 options_only를 빼세요."},
      {32, input(R"(,"options_only":false)"), "APP_INPUT_OPTIONS_VERSION_LOW",
       "/ui의 입력 선택지는 블록 세트 33판부터입니다. requires.blocks를 33 이상으로 고치세요."},
      {33, input(R"(,"kind":"search","options":["a",{"value":"b"}])"), "APP_INPUT_OPTIONS_KEY_MISSING",
       "/ui/options: 입력 선택지 2번째에 label 키가 없습니다. 앱 정의의 options 객체에 이 키를 문자열로 더하세요."},
      {33, input(R"(,"options":{"value":"a"})"), "APP_INPUT_OPTIONS_ARRAY_INVALID",
       R"(/ui/options: 입력 선택지 자료가 배열이 아닙니다. 받은 값: {"value":"a"}. 앱 정의의 options 자료를 배열로 고치세요.)"},
      {33, input(R"(,"options":["a"],"multiline":true)"), "APP_INPUT_OPTIONS_MULTILINE_INVALID",
       "/ui의 선택지 입력은 한 줄이어야 합니다. multiline을 끄고 rows를 1 이하로 고치세요."},
      {33, input(R"(,"options":{"state":"opts"})"), nullptr, ""},
      {32,
       R"({"type":"select","value":{"state":"v"},"on_change":{"set_state":"v"},"options":[{"label":"g","options":[{"value":"x","label":"X","description":"d"}]}]})",
       "APP_SELECT_DESCRIPTION_VERSION_LOW",
       "/ui의 선택지 description은 블록 세트 33판부터입니다. requires.blocks를 33 이상으로 고치세요."},
      {33,
       R"({"type":"select","value":{"state":"v"},"on_change":{"set_state":"v"},"options":[{"label":"g","options":[{"value":"x","label":"X","description":"d"}]}]})",
       nullptr, ""},
      {27, R"({"type":"button","label":"b","description":"d","on_click":{"client":"x"}})", "APP_BUTTON_DESCRIPTION_VERSION_LOW",
       "/ui의 button.description은 블록 세트 28판부터입니다. requires.blocks를 28 이상으로 고치세요."},
      {28, R"({"type":"button","label":"b","description":"d","on_click":{"client":"x"}})", nullptr, ""},
      {40,
       R"({"type":"toolbar","start":[{"type":"text","value":"x"}],"end":[{"type":"text","value":"y"},)" +
           input(R"(,"kind":"time","max":"7:30")") + "]}",
       "APP_INPUT_TIME_BOUND_INVALID",
       R"(/ui/end/1/max의 시각 "7:30"를 읽을 수 없습니다. 00:00부터 23:59 사이 HH:mm으로 고치세요.)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    DefinitionResult r = parse_app_definition(with_blocks(c.blocks, c.block));
    if (c.id == nullptr) {
      EXPECT_TRUE(r) << (r ? "" : r.error().message);
      // A passing case has no error to inspect, so the checks below must be skipped.
      continue;
    }
    // A fatal check, because error() below needs a failed result. It leaves the whole test, so the
    // cases after it do not run.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().id, c.id);
    EXPECT_EQ(r.error().code, ErrorCode::InvalidAppDefinition);
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_TRUE(r.error().details.empty());
  }
}

TEST(InputRules, TheUiTreeComesBeforeTheSettingsTree) {
  std::string bad_date = input(R"(,"kind":"date","min":"x")");
  std::string bad_time = input(R"(,"kind":"time","min":"x")");
  // The settings come first in this text and both trees hold a fault, so reporting the date shows
  // that the order of the walk is fixed and does not follow the text.
  DefinitionResult r = parse_app_definition(R"({"id":"a","name":"A","requires":{"blocks":40},"settings":{"ui":)" +
                                            bad_time + R"(},"ui":)" + bad_date + "}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().id, "APP_INPUT_DATE_BOUND_INVALID");
  // With a good `ui` the same settings fault is reached, and its path starts at `/settings/ui`.
  // Without this half, the first check would also pass if settings were never walked.
  r = parse_app_definition(R"({"id":"a","name":"A","requires":{"blocks":40},"settings":{"ui":)" + bad_time +
                           R"(},"ui":{"type":"text","value":"x"}})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, R"(/settings/ui/min의 시각 "x"를 읽을 수 없습니다. 00:00부터 23:59 사이 HH:mm으로 고치세요.)");
}

TEST(Fixtures, RealisticDefinitionsReadWriteAndReadAgain) {
  for (const char* name : {"notes.json", "dashboard.json", "counter.json", "counter_positional.json"}) {
    SCOPED_TRACE(name);
    DefinitionResult first = parse_app_definition(read_file(name));
    ASSERT_TRUE(first) << first.error().message;
    // The written text need not equal the fixture, which may use another layout or the positional
    // form. What must hold is that it reads back to an equal definition and that writing it again
    // gives the same bytes.
    std::string written = codec::to_text(*first);
    DefinitionResult second = parse_app_definition(written);
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(codec::to_text(*second), written);
  }
  // Both fixtures describe one app, so the two forms must give equal definitions on a realistic
  // text as well as on the small one above.
  DefinitionResult named = parse_app_definition(read_file("counter.json"));
  DefinitionResult positional = parse_app_definition(read_file("counter_positional.json"));
  ASSERT_TRUE(named && positional);
  EXPECT_EQ(*named, *positional);
}

}  // namespace
}  // namespace qv::def

namespace qv::def {
namespace {

// Mutated definitions (flipped bytes, cut texts, dropped spans) give a definition or one error,
// never a crash; what reads, writes and reads again the same.
TEST(ParseAppDefinition, MutatedTextsFailCleanly) {
  const std::string base = read_file("dashboard.json");
  // Stops on a fixture that could not be read. The mutations below take remainders by the text's
  // size, which would divide by zero on an empty text.
  ASSERT_FALSE(base.empty());
  // A fixed seed makes each run produce the same 600 texts, so a failure can be repeated.
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    // Unsigned arithmetic wraps at 32 bits by definition, which this generator relies on. The
    // shift drops the low 8 bits, as the low bits of such a generator repeat after short cycles.
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  // JSON punctuation and the starts of tokens, plus a zero byte and a byte that is not valid UTF-8
  // by itself. This is an array and not a string literal, so sizeof counts exactly the 14 entries
  // with no terminator.
  const char replacements[] = {'{', '}', '[', ']', '"', ':', ',', '0', 'n', '\\', ' ', 'x', '\0', '\x80'};
  int read_ok = 0;
  // The remainder by 3 picks the kind of damage, so each kind gets 200 of the 600 rounds, each
  // starting from the untouched text.
  for (int i = 0; i < 600; ++i) {
    std::string text = base;
    switch (i % 3) {
      case 0:
        text[next() % text.size()] = replacements[next() % sizeof replacements];
        break;
      case 1:
        // The new size is below the old one, so at least one byte goes, and the text may become
        // empty.
        text.resize(next() % text.size());
        break;
      default: {
        // The start lies inside the text, as erase requires. A span of 1 to 40 bytes that would
        // run past the end is cut off there.
        std::size_t at = next() % text.size();
        text.erase(at, 1 + next() % 40);
      }
    }
    DefinitionResult r = parse_app_definition(text);
    // Whatever the damage, the failure must carry the one code for an invalid definition; the id
    // may differ from case to case.
    if (!r) {
      EXPECT_EQ(r.error().code, ErrorCode::InvalidAppDefinition);
      continue;
    }
    // Some damage still leaves a valid definition, for example a changed character inside a label.
    // Such a text must survive being written and read again.
    ++read_ok;
    DefinitionResult again = parse_app_definition(codec::to_text(*r));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *r);
  }
  // At least one mutated text must be refused; if all were accepted, the error branch above would
  // never have been tested.
  EXPECT_LT(read_ok, 600);
}

}  // namespace
}  // namespace qv::def

namespace qv::def {
namespace {

// Reduces a parse to its id. An error that carries no id gives an empty string, which stays
// different from "ok".
std::string error_id(const std::string& text) {
  DefinitionResult r = parse_app_definition(text);
  return r ? "ok" : r.error().id.value_or("");
}

TEST(ParseAppDefinition, RemovedFeaturesAndStoreSourcesBeforeTheTypedRead) {
  // This text also lacks `id`, `name` and `ui` and has an unknown field. The removal is reported
  // instead, which shows that the check runs on the raw JSON before the typed read.
  EXPECT_EQ(error_id(R"({"requires":{"blocks":1,"modules":{"local_agent":null}},"bogus":1})"),
            "APP_DEFINITION_REMOVED_LOCAL_AGENT_MODULE");
  EXPECT_EQ(error_id(minimal(R"(,"permissions":[{"module":"local_agent"}])")),
            "APP_DEFINITION_REMOVED_LOCAL_AGENT_PERMISSION");
  // The removed fields sit in a child of a stack, so the check has to go down through `children`.
  const std::string nested_chat = R"({"type":"stack","direction":"column","children":[{"type":"chat","root":"/"}]})";
  EXPECT_EQ(error_id(R"({"id":"a","name":"A","requires":{"blocks":40},"ui":)" + nested_chat + "}"),
            "APP_DEFINITION_REMOVED_CHAT_LOCAL_FIELDS");
  // The walk does not report blocks placed under `items` or `value` of an object whose type is
  // `x`. The text then fails in the typed read with the general format id.
  EXPECT_EQ(error_id(R"({"id":"a","ui":{"type":"x","items":[{"type":"chat","root":"/"}],"value":{"type":"agent_session"}}})"),
            "APP_DEFINITION_FORMAT_INVALID");
  // An array as `ui` and an object without a type are no valid blocks, yet the walk goes through
  // both and finds the removed block inside.
  EXPECT_EQ(error_id(R"({"ui":[{"a":{"type":"agent_session"}}]})"), "APP_DEFINITION_REMOVED_AGENT_SESSION_BLOCK");

  // A store source for one app needs the key `id`. Its absence gets an error of its own, while an
  // explicit null below is accepted.
  DefinitionResult r = parse_app_definition(
      minimal(R"(,"sources":{"detail":{"kind":"store","store":"app","permission":"s","server":"x"}})"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().id, "APP_STORE_SOURCE_ID_MISSING");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test: the
  // message opens with the name of the source at fault.
  EXPECT_EQ(r.error().message.rfind("스토어 원천 detail", 0), 0u) << r.error().message;
  EXPECT_EQ(error_id(minimal(R"(,"sources":{"detail":{"kind":"store","store":"app","permission":"s","server":"x","id":null}})")),
            "ok");
}

// The walk for removed blocks is passed over for texts that cannot name them; written with escapes,
// in keys or values, they are still found, and the text-aware check answers as the full walk does.
TEST(ParseAppDefinition, RemovedBlocksFoundHoweverTheirNamesAreWritten) {
  // Leaves the `children` array and the objects around it open; the loop appends the blocks and
  // the closing brackets.
  const std::string head = R"({"id":"a","name":"A","requires":{"blocks":40},"ui":{"type":"stack","direction":"column","children":[)";
  struct Case {
    std::string block;
    std::string id;
  };
  const std::vector<Case> cases = {
      {R"({"type":"chat","root":"/"})", "APP_DEFINITION_REMOVED_CHAT_LOCAL_FIELDS"},
      {R"({"type":"\u0063hat","root":"/"})", "APP_DEFINITION_REMOVED_CHAT_LOCAL_FIELDS"},
      {R"({"type":"c\u0068\u0061t","agents":[]})", "APP_DEFINITION_REMOVED_CHAT_LOCAL_FIELDS"},
      {R"({"\u0074ype":"chat","selected":1})", "APP_DEFINITION_REMOVED_CHAT_LOCAL_FIELDS"},
      {R"({"type":"agent_session"})", "APP_DEFINITION_REMOVED_AGENT_SESSION_BLOCK"},
      {R"({"type":"agent\u005fsession"})", "APP_DEFINITION_REMOVED_AGENT_SESSION_BLOCK"},
      {R"({"type":"\u0061gent_session"})", "APP_DEFINITION_REMOVED_AGENT_SESSION_BLOCK"},
      {R"({"type":"text","value":{"type":"chat","root":"/"}})", "ok"},
      {R"({"type":"chatroom"})", "APP_DEFINITION_FORMAT_INVALID"},
      {R"({"type":"text","value":"\"chat\" \\u"})", "ok"},
      {R"({"type":"text","value":"agent_session chat"})", "ok"},
  };
  for (const Case& c : cases) {
    // after a first block, so that the name stands well inside the text
    const std::string text = head + R"({"type":"text","value":"first"},)" + c.block + "]}}";
    EXPECT_EQ(error_id(text), c.id) << text;
    auto root = json::parse(text);
    ASSERT_TRUE(root) << text;
    // The same parsed root is checked without and with its text. The text may only save work,
    // never change the answer, so both the outcome and the id must agree.
    auto full = check_removed_features(*root);
    auto with_text = check_removed_features(*root, text);
    ASSERT_EQ(bool(full), bool(with_text)) << text;
    if (!full) {
      EXPECT_EQ(full.error().id, with_text.error().id) << text;
    }
  }
}

// The text test finds each name and the escape at every place, the first and last bytes of the text
// included, among near misses that share the bytes it looks at first.
TEST(TextMayNameRemovedBlocks, FindsTheNamesAnywhereAndNothingElse) {
  // Near misses: a wrong letter, a long run of `a`, a space before the closing quote and a capital
  // letter. None of them holds a quoted name or the escape, so a match has to come from the word
  // put in.
  const std::string filler = R"("cant","aaaaaaaaaaaan","chat ","Chat",)";
  for (const std::string& word : std::vector<std::string>{R"("chat")", R"("agent_session")", R"(\u)"}) {
    // Start offsets 0 to 40 combined with four tail lengths put each word at many alignments, also
    // flush with the start and the end of the text, where a search that reads several bytes at a
    // time could miss it.
    for (std::size_t before = 0; before <= 40; ++before) {
      for (std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{33}}) {
        std::string text;
        while (text.size() < before) text += filler;
        // The filler is added in whole copies and then cut, so the word begins at exactly byte
        // `before`, even if that splits the filler in the middle.
        text.resize(before);
        text += word;
        std::string tail;
        while (tail.size() < after) tail += filler;
        text += tail.substr(0, after);
        EXPECT_TRUE(text_may_name_removed_blocks(text)) << text;
      }
    }
  }
  // Each text lacks one thing that a match needs: the opening or closing quote, the exact letters,
  // or the `u` after a backslash. The lone backslash is the last byte, so there is no next byte to
  // look at, and the empty text has none at all. The last one hides a name that is one letter
  // short between copies of the filler.
  for (const std::string& text :
       {std::string(), std::string(R"("chat)"), std::string(R"(chat")"), std::string(R"("cha"t")"),
        std::string(R"("agent-session")"), std::string(R"("agent_sessions")"), std::string(R"(\n\"\\)"),
        std::string(R"(\)"), filler + filler + filler + R"("agent_sessio")" + filler}) {
    EXPECT_FALSE(text_may_name_removed_blocks(text)) << text;
  }
}

}  // namespace
}  // namespace qv::def
