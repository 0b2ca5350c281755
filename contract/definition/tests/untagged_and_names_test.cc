// The small untagged unions of definitions and the names their readers accept, from a parsed
// value and from buffered content (the way block members reach them), with the texts of the
// failures; and field names matched exactly, escapes in keys decoded first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/codec/nested_read.h"
#include "contract/definition/actions.h"
#include "contract/definition/binding.h"
#include "contract/definition/block.h"
#include "contract/definition/declarations.h"
#include "contract/definition/enums.h"
#include "contract/definition/file_ref.h"
#include "contract/definition/folder_ref.h"
#include "contract/definition/repeat_grid.h"
#include "contract/definition/tests/read_helpers.h"
#include "platform/json/reader.h"

namespace qv::def {
namespace {

using testing::check_value_and_content;
using testing::from_content;
using testing::from_text;
using testing::from_value;

// Checks which JSON shapes the small definition types accept and the exact text they fail with.
// Most rows go through check_value_and_content, so one expected string has to hold for a parsed
// value and for buffered content alike; the remaining checks use a single route where the form or
// the position matters. Untagged unions come first, then enumeration names, then field names
// matched exactly. The last test compares the precomputed refusal table of four unions with their
// descriptions.
TEST(UntaggedForms, CountsReferencesAndTexts) {
  const char* columns = "data did not match any variant of untagged enum RepeatColumns";
  // A count must be a non-negative integer that fits 32 bits: 4294967296 is 2^32, one too many,
  // and 3.0 is refused although whole. {"auto":null} is accepted and written back in the short
  // form "auto". The failure names the union, not the reason a variant refused, so {"auto":1}
  // reads the same as null.
  check_value_and_content<RepeatColumns>({
      {"3", "= 3"},
      {"0", "= 0"},
      {R"("auto")", R"(= "auto")"},
      {R"({"auto":null})", R"(= "auto")"},
      {"3.0", columns},
      {"-1", columns},
      {"4294967296", columns},
      {R"("3")", columns},
      {R"("AUTO")", columns},
      {R"({"auto":1})", columns},
      {R"({"auto":true})", columns},
      {"null", columns},
  });
  const char* badge = "data did not match any variant of untagged enum AppBadge";
  // 4294967295 is the largest 32-bit count and still passes; the next integer matches no variant.
  // The extra key beside `expr` makes the object form fail too, instead of being ignored.
  check_value_and_content<AppBadge>({
      {"0", "= 0"},
      {"4294967295", "= 4294967295"},
      {R"({"expr":"$count"})", R"(= {"expr":"$count"})"},
      {"4294967296", badge},
      {"-1", badge},
      {"2.0", badge},
      {"7.5", badge},
      {R"("7")", badge},
      {R"({"expr":"$count","x":1})", badge},
  });
  const char* doc = "data did not match any variant of untagged enum StringOrStateRef";
  // ["selected"] is the positional form of the one-field state reference and is written back
  // keyed. {"state":5} gives the union's general text; the same value read directly as a StateRef,
  // further down, names the wrong type.
  check_value_and_content<StringOrStateRef>({
      {R"("")", R"(= "")"},
      {R"({"state":"selected"})", R"(= {"state":"selected"})"},
      {R"(["selected"])", R"(= {"state":"selected"})"},
      {R"({"state":"selected","label":1})", doc},
      {R"({"state":5})", doc},
      {"5", doc},
  });
  check_value_and_content<UrlValue>({
      {R"({"state":"url"})", R"(= {"state":"url"})"},
      {R"(["url"])", R"(= {"state":"url"})"},
      {R"("https://example.org")", R"(= "https://example.org")"},
      {R"({"path":"url"})", "data did not match any variant of untagged enum UrlValue"},
  });
  check_value_and_content<PathValue>({
      {R"({"state":"p"})", R"(= {"state":"p"})"},
      {R"(["p"])", R"(= {"state":"p"})"},
      {R"("a.md")", R"(= "a.md")"},
      {R"({"state":"p","x":1})", "data did not match any variant of untagged enum PathValue"},
      {"null", "data did not match any variant of untagged enum PathValue"},
  });
  const char* fill = "data did not match any variant of untagged enum StackFill";
  // Either one index or a list of them, and an empty list is kept as []. One bad element refuses
  // the whole list, as "2" does in [1,"2"].
  check_value_and_content<StackFill>({
      {"2", "= 2"},
      {"[0,1,2]", "= [0,1,2]"},
      {"[]", "= []"},
      {R"([1,"2"])", fill},
      {"[1.5]", fill},
      {"-1", fill},
  });
}

TEST(UntaggedForms, EnumerationNamesAndTheirObjectForm) {
  // Besides the bare name, an object with exactly one key is accepted if its value is null;
  // {"fill":null} is written back as "fill". No keys and two keys give the same failure. Unlike
  // the unions above, an enumeration reports the precise cause.
  check_value_and_content<ColumnWidth>({
      {R"("wide")", R"(= "wide")"},
      {R"({"fill":null})", R"(= "fill")"},
      {R"({"fill":1})", "invalid type: integer `1`, expected unit"},
      {R"({"wide":true})", "invalid type: boolean `true`, expected unit"},
      {R"("Wide")", "unknown variant `Wide`, expected one of `narrow`, `medium`, `wide`, `fill`"},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"wide":null,"fill":null})", "invalid value: map, expected map with a single key"},
      {"5", "invalid type: integer `5`, expected string or map"},
      {"null", "invalid type: null, expected string or map"},
  });
  check_value_and_content<ButtonVariant>({
      {R"("row")", R"(= "row")"},
      {R"("link")", "unknown variant `link`, expected one of `default`, `primary`, `danger`, `ghost`, `chip`, `row`"},
  });
  // The wording of the failure depends on the number of names: one is given alone, two are joined
  // with "or", and longer lists start with "one of".
  check_value_and_content<RepeatAuto>({
      {R"("Auto")", "unknown variant `Auto`, expected `auto`"},
  });
  check_value_and_content<ShortcutModifier>({
      {R"("Shift")", "unknown variant `Shift`, expected one of `shift`, `alt`, `ctrl`, `meta`, `primary`"},
  });
  // A unit given as an object holding an empty object, or another value, inside buffered content.
  EXPECT_EQ(from_content<ColumnWidth>(R"({"wide":{}})"), R"(= "wide")");
  // The empty object above passes as a unit; a single entry inside it is enough to be refused.
  EXPECT_EQ(from_content<ColumnWidth>(R"({"wide":{"x":1}})"), "invalid type: map, expected unit");
  // An empty array is not accepted as a unit, although an empty object is.
  EXPECT_EQ(from_content<ColumnWidth>(R"({"wide":[]})"), "invalid type: sequence, expected unit");
  // From text the same names, with the position of the value.
  EXPECT_EQ(from_text<ShortcutModifier>(R"("Shift")"),
            "unknown variant `Shift`, expected one of `shift`, `alt`, `ctrl`, `meta`, `primary` at line 1 column 7");
  // The one-key object form works from text as well and is written back as the bare name.
  EXPECT_EQ(from_text<ShortcutModifier>(R"({"alt":null})"), R"(= "alt")");
}

TEST(UntaggedForms, FieldNamesMatchedExactly) {
  // Names that look plausible, such as `path` here or `root` and `value` below, are refused rather
  // than ignored, and the message lists what the type does accept.
  check_value_and_content<FolderRef>({
      {R"({"permission":"docs","path":"x"})", "unknown field `path`, expected `permission`"},
  });
  check_value_and_content<FileRef>({
      {R"({"permission":"docs","root":"x"})", "unknown field `root`, expected `permission` or `path`"},
      {R"({"permission":"docs","path":"x"})", R"(= {"permission":"docs","path":"x"})"},
  });
  check_value_and_content<StateRef>({
      {R"({"value":"x"})", "unknown field `value`, expected `state`"},
      {R"({"state":5})", "invalid type: integer `5`, expected a string"},
  });
  // The expected lists leave out `type`, which picks the block kind and is not one of that kind's
  // own fields. Matching is case-sensitive: `Items` is unknown even though `items` is present.
  // Enumeration failures inside a block come through unchanged, including the unit rule for
  // {"grid":1}.
  check_value_and_content<Block>({
      {R"({"type":"toolbar","start":[],"middle":[]})", "unknown field `middle`, expected `start` or `end`"},
      {R"({"type":"repeat","items":[],"key":"k","template":{"type":"chat"},"Items":[]})",
       "unknown field `Items`, expected one of `items`, `key`, `gap`, `layout`, `grid`, `virtual`, `follow_key`, "
       "`follow_pause_ms`, `template`"},
      {R"({"type":"sandbox","x":1})",
       "unknown field `x`, expected one of `asset`, `file`, `document`, `value`, `title`, `height`, `min_height`, "
       "`state_keys`, `storage_entries`"},
      {R"({"type":"select","value":1,"on_change":[],"options":[],"rows":3})",
       "unknown field `rows`, expected one of `value`, `on_change`, `options`, `label`, `label_position`, `style`, "
       "`placeholder`, `disabled`"},
      {R"({"type":"properties","fields":[],"layout":"columns"})", "unknown variant `columns`, expected `rows`"},
      {R"({"type":"table","rows":[],"columns":[],"selection":"column"})", "unknown variant `column`, expected `row` or `cell`"},
      {R"({"type":"code","language":"js"})",
       "unknown variant `js`, expected one of `plain`, `json`, `yaml`, `toml`, `javascript`, `typescript`, `python`, "
       "`rust`, `css`, `html`, `sql`, `shell`, `xml`, `markdown`"},
      {R"({"type":"repeat","items":[],"key":"k","template":{"type":"chat"},"layout":{"grid":1}})",
       "invalid type: integer `1`, expected unit"},
      {R"({"type":"repeat","items":[],"key":"k","template":{"type":"chat"},"layout":{"grid":[]}})",
       "invalid type: sequence, expected unit"},
      {R"({"type":"repeat","items":[],"key":"k","template":{"type":"chat"},"layout":"Grid"})",
       "unknown variant `Grid`, expected one of `row`, `column`, `grid`"},
  });
  // A key written with an escape is matched once the escape is decoded; a kind that names no kind
  // fails on the kind whether "type" comes first or last.
  EXPECT_EQ(from_text<Block>(R"({"type":"list","\u0069tems":[]})").rfind("= {\"type\":\"list\",\"items\":[]", 0), 0u);
  // `zzz` would fail as an unknown field on a real kind, but the kind is judged first. The text is
  // kept so that the reversed order can be compared with it in full.
  const std::string bogus_first = from_content<Block>(R"({"type":"bogus","zzz":1})");
  EXPECT_EQ(bogus_first.rfind("unknown variant `bogus`", 0), 0u) << bogus_first;
  EXPECT_EQ(from_content<Block>(R"({"zzz":1,"type":"bogus"})"), bogus_first);
  // Column 31 is the closing quote of the second "type". The repeated key fails as soon as it is
  // read, even though both values are the same.
  EXPECT_EQ(from_text<Block>(R"({"type":"text","value":1,"type":"text"})"), "duplicate field `type` at line 1 column 31");
}

// The untagged readers pass over a variant bound to refuse a value from a table made once per
// union; it must say what the descriptions themselves say, for every variant and shape of value.
TEST(UntaggedForms, RefusalTableAgreesWithTheDescriptions) {
  // The typed null pointers serve to select the qv_describe overload for a type; no object of that
  // type is needed.
  const std::vector<const codec::TypeDesc*> unions = {
      &qv_describe(static_cast<const Actions*>(nullptr)), &qv_describe(static_cast<const Action*>(nullptr)),
      &qv_describe(static_cast<const Binding*>(nullptr)), &qv_describe(static_cast<const StringOrStateRef*>(nullptr))};
  // Covers the bare JSON shapes, objects with known and unknown keys, and arrays whose first
  // element varies in the same way, since a positional form can only be refused early by looking
  // inside the array.
  const char* values[] = {
      "null", "3", R"("set_state")", "{}", "[]", R"({"set_state":"a"})", R"({"client":"x","args":1})",
      R"({"pick_files":{}})", R"({"open_url":"u"})", R"({"state":"s"})", R"({"zzz":1})", R"(["a"])", "[1]", "[{}]",
      "[[]]", R"([["a"]])", "[[1]]", "[null]", R"([{"set_state":"a"}])", R"([{"accept":[]}])",
      R"([{"suggested_name":"n"}])", R"([{"entry":"e"}])", R"([{"permission":"p"}])", R"([{"zzz":1}])",
      R"([{"call":{}}])", R"([{"action":"a"}])"};
  for (const codec::TypeDesc* d : unions) {
    for (const char* text : values) {
      const json::Value v = json::parse(text).value();
      // Both calls must use the same i: the table is addressed by variant index, the description
      // by the variant at that index.
      for (std::size_t i = 0; i < d->variants.size(); ++i) {
        // Equality matters in both directions. If the table refused a variant that its description
        // admits, the reader would skip a form that could have matched.
        EXPECT_EQ(codec::untagged_variant_refuses(*d, i, v), codec::variant_refuses(d->variants[i], v))
            << d->name << " variant " << d->variants[i].name << " of " << text;
      }
    }
  }
}

}  // namespace
}  // namespace qv::def
