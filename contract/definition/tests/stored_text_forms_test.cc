// Definitions as the local server keeps them: JSON text read back in document order. The root and
// the window, settings, shortcut and storage entry declarations in their keyed and positional forms,
// with the failures only text can show (repeated keys, trailing elements, positions).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/definition/app_definition.h"
#include "contract/definition/declarations.h"

namespace qv::def {
namespace {

// Reads JSON text into a declaration type and compares one string: either the text written back or
// the failure text. read_text does the round trip and marks success with a leading "= ", so a
// single comparison covers both outcomes, and check runs it over a table of Case rows. The tests
// go from the 26-slot root to the smaller declarations, in keyed and positional form. Two points
// recur: which absent fields get a default, and where an explicit null is treated differently from
// a missing field.
struct Case {
  std::string text;
  std::string expected;  // "= <written back>" or the failure text without its position
};

// The "= " prefix keeps written-back text apart from a failure message. with_position takes the
// error's full text instead of its bare message, for the cases where line and column matter.
template <class T>
std::string read_text(const std::string& text, bool with_position = false) {
  T v{};
  auto r = codec::from_text(text, v);
  if (r) return "= " + codec::to_text(v);
  return with_position ? r.error().text() : r.error().message;
}

// EXPECT rather than ASSERT, so one failing row does not hide the rows after it; the input is
// streamed to show which row failed.
template <class T>
void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(read_text<T>(c.text), c.expected) << c.text;
}

// Joins ready-made JSON fragments, so a string element must bring its own quotes. An empty list
// gives [].
std::string array_of(const std::vector<std::string>& parts) {
  std::string s = "[";
  for (std::size_t i = 0; i < parts.size(); ++i) s += (i ? "," : "") + parts[i];
  return s + "]";
}

// Slots follow the field order listed in the unknown-field message below: 0 is `id`, 6
// `single_window`, 7 `requires`, 10 `state`, 25 `ui`. Adding or moving a field in the declaration
// shifts these indexes and the expected lengths.
TEST(StoredDefinitionText, PositionalRoot) {
  // null reads as absent in the slots left alone. Slots 6 and 10 refuse it, as the rows below
  // show, and so get false and {} instead.
  std::vector<std::string> parts(26, "null");
  parts[0] = R"("notes")";
  parts[1] = R"("Notes")";
  parts[6] = "false";
  parts[7] = R"({"blocks":40})";
  parts[8] = parts[9] = "[]";
  parts[10] = parts[11] = parts[14] = parts[15] = "{}";
  parts[25] = R"({"type":"chat"})";
  const std::string named = R"({"id":"notes","name":"Notes","requires":{"blocks":40},"ui":{"type":"chat"}})";
  EXPECT_EQ(read_text<AppDefinition>(array_of(parts)), read_text<AppDefinition>(named));
  // Without this check the comparison above would also pass if both forms failed with the same
  // text.
  EXPECT_EQ(read_text<AppDefinition>(named).rfind("= ", 0), 0u) << read_text<AppDefinition>(named);

  auto with = [&](std::size_t at, const std::string& v) {
    auto p = parts;
    p[at] = v;
    return array_of(p);
  };
  // Keeps the first n elements. The reported length is the index of the first required element
  // that is absent, not the number given: prefix(5) gets past the defaulted slots 5 and 6 and
  // fails at `requires`, 7, while prefix(10) gets as far as `ui`, 25.
  auto prefix = [&](std::size_t n) { return array_of({parts.begin(), parts.begin() + n}); };
  auto longer = parts;
  longer.push_back("1");
  check<AppDefinition>({
      {with(6, "null"), "invalid type: null, expected a boolean"},
      {with(10, "null"), "invalid type: null, expected a map"},
      {with(8, "{}"), "invalid type: map, expected a sequence"},
      {array_of(longer), "trailing characters"},
      {prefix(5), "invalid length 7, expected struct AppDefinition with 26 elements"},
      {prefix(10), "invalid length 25, expected struct AppDefinition with 26 elements"},
      {"[]", "invalid length 0, expected struct AppDefinition with 26 elements"},
      {R"("notes")", R"(invalid type: string "notes", expected struct AppDefinition)"},
      {R"({"id":"a","id":"a"})", "duplicate field `id`"},
      {R"({"Id":"a"})",
       "unknown field `Id`, expected one of `id`, `name`, `description`, `icon`, `badge`, `window_size`, "
       "`single_window`, `requires`, `assets`, `permissions`, `state`, `state_migrate`, `opens`, `file_drop`, "
       "`sources`, `streams`, `storage`, `agent`, `worker`, `client`, `shortcuts`, `messages`, `locale`, "
       "`settings`, `window_title`, `ui`"},
      {named + " x", "trailing characters"},
  });
  // A state map whose key repeats keeps the later value, in key order.
  EXPECT_EQ(read_text<AppDefinition>(R"({"id":"a","name":"A","requires":{"blocks":1},"ui":{"type":"chat"},)"
                                     R"("state":{"b":1,"a":{"z":1,"y":2},"b":3}})"),
            R"(= {"id":"a","name":"A","requires":{"blocks":1,"modules":{}},"permissions":[],"state":{"a":{"z":1,"y":2},"b":3},)"
            R"("ui":{"type":"chat"}})");
}

TEST(StoredDefinitionText, WindowSettingsTitleAndShortcuts) {
  // The reader checks the integer type, not whether a size makes sense: -20 and 0 pass, while
  // 2147483648, one above the i32 maximum, and 1024.0, whole but written as a float, are refused.
  check<WindowSize>({
      {"[1]", "invalid length 1, expected struct WindowSize with 2 elements"},
      {R"({"width":1})", "missing field `height`"},
      {R"({"width":-20,"height":0})", R"(= {"width":-20,"height":0})"},
      {R"({"width":1024.0,"height":1})", "invalid type: floating point `1024.0`, expected i32"},
      {R"({"width":2147483648,"height":1})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"width":1,"height":1,"depth":1})", "unknown field `depth`, expected `width` or `height`"},
      {R"({"width":1,"width":1,"height":1})", "duplicate field `width`"},
  });
  // `ui` is slot 0 and required. `available` may be absent or null, and both are left out when
  // written back.
  check<SettingsDecl>({
      {R"([{"type":"chat"}])", R"(= {"ui":{"type":"chat"}})"},
      {R"({"available":true})", "missing field `ui`"},
      {R"({"ui":{"type":"chat"},"available":null})", R"(= {"ui":{"type":"chat"}})"},
  });
  check<WindowTitleDecl>({
      {R"({"title":"t","meta":null})", R"(= {"title":"t"})"},
      {R"(["t"])", R"(= {"title":"t"})"},
      {R"({"meta":"m"})", "missing field `title`"},
  });
  // An absent `modifiers` becomes an empty list, but an explicit null is refused. The default also
  // explains the length 2 for ["KeyS"]: slot 1 is filled in and `action`, slot 2, is the first one
  // missing.
  check<Shortcut>({
      {R"({"code":"KeyS","action":[]})", R"(= {"code":"KeyS","modifiers":[],"action":[]})"},
      {R"({"code":"KeyS","modifiers":null,"action":[]})", "invalid type: null, expected a sequence"},
      {R"(["KeyS"])", "invalid length 2, expected struct Shortcut with 3 elements"},
      {R"({"code":"KeyS","modifiers":["Ctrl"],"action":[]})",
       "unknown variant `Ctrl`, expected one of `shift`, `alt`, `ctrl`, `meta`, `primary`"},
      // From text an enumeration that is neither a name nor a one-key object is "expected value".
      {R"({"code":"KeyS","modifiers":[2],"action":[]})", "expected value"},
      {R"({"code":"KeyS","modifiers":[{"ctrl":null},"shift"],"action":[]})",
       R"(= {"code":"KeyS","modifiers":["ctrl","shift"],"action":[]})"},
      {R"({"code":"KeyS","code":"KeyS","action":[]})", "duplicate field `code`"},
  });
  // Positions point at the last byte read: the repeated key's closing quote, the closing bracket.
  EXPECT_EQ(read_text<Shortcut>(R"({"code":"KeyS","code":"KeyS","action":[]})", true),
            "duplicate field `code` at line 1 column 21");
  // Newlines inside the array move the position: the closing bracket is the first byte of the
  // third line.
  EXPECT_EQ(read_text<WindowSize>("[\n1\n]", true), "invalid length 1, expected struct WindowSize with 2 elements at line 3 column 1");
}

TEST(StoredDefinitionText, StorageEntries) {
  // Left without its closing brace so that with() can append more fields; `six` is the same text
  // behind the success mark, open for the same reason.
  const std::string entry = R"({"id":"a","key":"k","kind":"json","default":null,"label":"L","presentation":"settings")";
  auto with = [&](const char* extra) { return entry + extra + "}"; };
  const std::string six = R"(= {"id":"a","key":"k","kind":"json","default":null,"label":"L","presentation":"settings")";
  // `default` must be present, though null is a valid value for it. `choices` keeps whatever JSON
  // it was given, even null, which is written back rather than dropped. In positional form
  // ["a","k"] fails at 3, since `collection` in slot 2 has a default and `kind` does not.
  check<StorageEntryDecl>({
      {with(""), six + "}"},
      {R"({"id":"a","key":"k","kind":"json","label":"L","presentation":"settings"})", "missing field `default`"},
      {R"(["a","k",false,"md",null])", "invalid length 5, expected struct StorageEntryDecl with 11 elements"},
      {R"(["a","k"])", "invalid length 3, expected struct StorageEntryDecl with 11 elements"},
      {R"(["a","k",false,"md",null,1,"L",null,"hidden"])",
       R"(= {"id":"a","key":"k","kind":"md","default":1,"label":"L","presentation":"hidden"})"},
      {R"({"id":"a","key":"k","kind":"JSON","default":1,"label":"L","presentation":"hidden"})",
       "unknown variant `JSON`, expected `json` or `md`"},
      {R"({"id":"a","key":"k","kind":"md","default":1,"label":"L","presentation":"visible"})",
       "unknown variant `visible`, expected `settings` or `hidden`"},
      {with(R"(,"choices":["x","y"])"), six + R"(,"choices":["x","y"]})"},
      {with(R"(,"choices":null)"), six + R"(,"choices":null})"},
      {with(R"(,"choices":"x")"), six + R"(,"choices":"x"})"},
      {with(R"(,"choices":{"state":"opts"})"), six + R"(,"choices":{"state":"opts"}})"},
      {with(R"(,"hint":1)"),
       "unknown field `hint`, expected one of `id`, `key`, `collection`, `kind`, `schema`, `default`, `label`, "
       "`description`, `presentation`, `choices`, `agent_context`"},
      {with(R"(,"label":"L")"), "duplicate field `label`"},
  });
  check<StorageDecl>({
      {R"({"entries":[],"x":1})", "unknown field `x`, expected `entries`"},
      {"[[]]", R"(= {"entries":[]})"},
  });
}

}  // namespace
}  // namespace qv::def
