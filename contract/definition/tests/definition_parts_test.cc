// Parts of a definition read on their own from a parsed value and from buffered content: action
// steps and their specifications, storage entries and table columns, media and file references,
// lists, and the names of plain enumerations (which text forms are one name, which are refused).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contract/definition/actions.h"
#include "contract/definition/block_enums.h"
#include "contract/definition/block_values.h"
#include "contract/definition/declarations.h"
#include "contract/definition/document_ref.h"
#include "contract/definition/enums.h"
#include "contract/definition/file_ref.h"
#include "contract/definition/input_format.h"
#include "contract/definition/items.h"
#include "contract/definition/media_ref.h"
#include "contract/definition/tests/read_helpers.h"

namespace qv::def {
namespace {

using testing::check_value_and_content;
using testing::from_content;
using testing::from_value;

// Both members own their text because callers join the pieces at run time; a pointer into such a
// temporary would dangle. A success is expected as "= " followed by the value written back, a
// failure as the bare message.
struct Built {
  std::string json;
  std::string expected;
};

// As check_value_and_content, for inputs built at run time.
template <class T>
void check_built(const std::vector<Built>& cases) {
  for (const auto& c : cases) {
    // The parsed-value reader and the buffered-content reader must both give the one expected
    // text. Where the two differ, a test has to call from_value or from_content itself, as the
    // ShellImportAction and ColumnWidth cases do.
    EXPECT_EQ(from_value<T>(c.json), c.expected) << "value: " << c.json;
    EXPECT_EQ(from_content<T>(c.json), c.expected) << "content: " << c.json;
  }
}

// An untagged choice reports this one text whichever variant came closest, so the reason inside is
// lost. Read the inner type alone to see the precise message.
constexpr const char* kActionsMismatch = "data did not match any variant of untagged enum Actions";

// The inner types are read alone first and the whole Actions slot last, because the slot accepts
// other shapes: a worker step is refused bare but taken as the element of a list.
TEST(ActionParts, StepsAndSpecificationsAloneAndInPlace) {
  // A list here is the positional form of set_state, so ["k"] sets k. A null in second place is a
  // given value and is written as "value":null, while a missing one writes nothing.
  check_value_and_content<Action>({
      {R"(["k"])", R"(= {"set_state":"k"})"},
      {R"(["k",null])", R"(= {"set_state":"k","value":null})"},
      {R"({"set_state":"k","value":null})", R"(= {"set_state":"k","value":null})"},
      {R"({"copy_text":{"item":"t"}})", R"(= {"copy_text":{"item":"t"}})"},
      {R"({"shell.import_app":[1]})", "data did not match any variant of untagged enum Action"},
  });
  // Null means different things for the two optional members: a null doc is dropped, a null value
  // is kept. By position doc comes second, so {"state":"file"} lands in doc and not in value.
  check_value_and_content<SetStorageSpec>({
      {R"({"entry":"selection"})", R"(= {"entry":"selection"})"},
      {R"({"entry":"selection","doc":null,"value":null})", R"(= {"entry":"selection","value":null})"},
      {R"(["selection",{"state":"file"}])", R"(= {"entry":"selection","doc":{"state":"file"}})"},
  });
  // Neither place may be left off the positional form, so a single element stops with length 1.
  check_value_and_content<StoreAllowServerSpec>({
      {R"(["store"])", "invalid length 1, expected struct StoreAllowServerSpec with 2 elements"},
  });
  // The spec has no fields, yet it must still be an object: {} is accepted, while null is refused
  // by type and "file" as an undeclared key.
  check_value_and_content<ShellImportAction>({
      {R"({"shell.import_app":{}})", R"(= {"shell.import_app":{}})"},
      {R"({"shell.import_app":{"file":"a"}})", "unknown field `file`, there are no fields"},
      {R"({"shell.import_app":null})", "invalid type: null, expected struct ShellImportSpec"},
      {"{}", "missing field `shell.import_app`"},
  });
  // Buffered content names the count of an over-long array form (a parsed value says "fewer elements").
  EXPECT_EQ(from_content<ShellImportAction>(R"({"shell.import_app":[1]})"),
            "invalid length 1, expected 0 elements in sequence");
  // app_id must be present, but null counts as present and is written back. The list form fills it
  // by position, so ["notes"] equals {"app_id":"notes"}.
  check_value_and_content<ShellOpenAction>({
      {R"({"shell.open":{"app_id":"notes"}})", R"(= {"shell.open":{"app_id":"notes"}})"},
      {R"({"shell.open":["notes"]})", R"(= {"shell.open":{"app_id":"notes"}})"},
      {R"({"shell.open":{}})", "missing field `app_id`"},
      {R"({"shell.open":{"app_id":null}})", R"(= {"shell.open":{"app_id":null}})"},
  });
  // Null args are the same as none, unlike the value of set_state. Objects inside args keep their
  // given key order: b stays before a.
  check_value_and_content<ClientAction>({
      {R"({"client":"save","args":null})", R"(= {"client":"save"})"},
      {R"({"client":"save","args":[1,{"b":true,"a":null}]})", R"(= {"client":"save","args":[1,{"b":true,"a":null}]})"},
  });
  // Three of the five places are required, so the list may stop after the path; with two values
  // the message gives length 2. A null body and an empty query are both left out when written.
  check_value_and_content<CallSpec>({
      {R"(["p","GET"])", "invalid length 2, expected struct CallSpec with 5 elements"},
      {R"(["p","GET","/x"])", R"(= {"permission":"p","method":"GET","path":"/x"})"},
      {R"({"permission":"p","method":"GET"})", "missing field `path`"},
      {R"({"permission":"p","method":"GET","path":"/x","body":null})",
       R"(= {"permission":"p","method":"GET","path":"/x"})"},
      {R"({"permission":"p","method":"DELETE","path":"/x","query":{}})",
       R"(= {"permission":"p","method":"DELETE","path":"/x"})"},
  });
  // A repeated query name keeps its later value; names come out in order.
  EXPECT_EQ(from_value<CallSpec>(R"({"permission":"p","method":"GET","path":"/x","query":{"b":"1","a":"2","b":"3"}})"),
            R"(= {"permission":"p","method":"GET","path":"/x","query":{"a":"2","b":"3"}})");
  EXPECT_EQ(from_content<CallSpec>(R"({"permission":"p","method":"GET","path":"/x","query":{"b":"1","a":"2","b":"3"}})"),
            R"(= {"permission":"p","method":"GET","path":"/x","query":{"a":"2","b":"3"}})");
  // The positional order is permission, server, id, release, so "s" becomes the server. With
  // nothing given, permission is the first absence reported.
  check_value_and_content<StoreInstallSpec>({
      {"{}", "missing field `permission`"},
      {R"(["store","s","app","1"])", R"(= {"permission":"store","server":"s","id":"app","release":"1"})"},
  });
  // The second place is the id here, whereas in StoreInstallSpec it is the server. A list written
  // for one type does not carry over to the other.
  check_value_and_content<StoreRemoveSpec>({
      {R"(["store","app"])", R"(= {"permission":"store","id":"app"})"},
  });
  // The suggested name may be a plain text or a state reference, and it is written back in the
  // form it was given.
  check_value_and_content<SaveFileSpec>({
      {R"({"suggested_name":"a.txt","mime":"text/plain","client":"save"})",
       R"(= {"suggested_name":"a.txt","mime":"text/plain","client":"save"})"},
      {R"({"suggested_name":{"state":"name"},"mime":"text/plain","client":"save"})",
       R"(= {"suggested_name":{"state":"name"},"mime":"text/plain","client":"save"})"},
  });
  // As a whole slot: copy_text stands alone or in a list; a step of a list never stands alone.
  check_value_and_content<Actions>({
      {R"({"copy_text":"x"})", R"(= {"copy_text":"x"})"},
      {R"([{"copy_text":"x"},{"refresh":[]}])", R"(= [{"copy_text":"x"},{"refresh":[]}])"},
      {R"({"worker":{"action":"sync"}})", kActionsMismatch},
      {R"([{"worker":{"action":"sync"}}])", R"(= [{"worker":{"action":"sync"}}])"},
      {R"([{"open_url":"https://example.org"},{"refresh":[]}])", kActionsMismatch},
      {R"(["save",{"x":1}])", R"(= {"client":"save","args":{"x":1}})"},
      {"[]", "= []"},
  });
}

TEST(StorageParts, EntriesColumnsAndSchemas) {
  // The six required members without the closing brace, so that a case can append an optional
  // member before closing the object itself.
  const std::string six = R"("id":"a","key":"k","kind":"json","default":null,"label":"L","presentation":"hidden")";
  // Also left open at the end. It serves for members written after presentation, such as choices;
  // a schema is written between kind and default, so the minLength case spells out its whole
  // result.
  const std::string written = R"(= {"id":"a","key":"k","kind":"json","default":null,"label":"L","presentation":"hidden")";
  // Several cases drop more than one required key to fix the order of reporting: with just label
  // and presentation given, id is named although key, kind and default are absent too. A null
  // default is a real value, and minLength takes the full u64 range up to 18446744073709551615.
  check_built<StorageEntryDecl>({
      {"{" + six + "}", written + "}"},
      {R"({"key":"k","kind":"json","default":null,"label":"L","presentation":"hidden"})", "missing field `id`"},
      {R"({"label":"L","presentation":"hidden"})", "missing field `id`"},
      {R"({"id":"a","default":null,"presentation":"hidden"})", "missing field `key`"},
      {R"({"id":"a","key":"k","default":null})", "missing field `kind`"},
      {R"({"id":"a","key":"k","kind":"md","label":"L"})", "missing field `default`"},
      {R"({"id":"a","key":"k","kind":"md","default":1,"presentation":"hidden"})", "missing field `label`"},
      {"{" + six + R"(,"collection":null})", "invalid type: null, expected a boolean"},
      {R"({"id":"a","key":"k","kind":"json","default":null,"label":"L","presentation":null})",
       "invalid type: null, expected string or map"},
      {R"({"id":"a","key":"k","kind":"json","default":null,"label":null,"presentation":"hidden"})",
       "invalid type: null, expected a string"},
      {"{" + six + R"(,"schema":null,"description":null,"agent_context":null})", written + "}"},
      {R"({"id":"a","key":"k","kind":{"md":null},"default":"","label":"L","presentation":"hidden"})",
       R"(= {"id":"a","key":"k","kind":"md","default":"","label":"L","presentation":"hidden"})"},
      {R"({"id":"a","key":"k","kind":"MD","default":"","label":"L","presentation":"hidden"})",
       "unknown variant `MD`, expected `json` or `md`"},
      {R"({"id":"a","key":"k","kind":"markdown","default":"","label":"L","presentation":"hidden"})",
       "unknown variant `markdown`, expected `json` or `md`"},
      {R"({"id":"a","key":"k","kind":{"md":null,"json":null},"default":"","label":"L","presentation":"hidden"})",
       "invalid value: map, expected map with a single key"},
      {"{" + six + R"(,"choices":["a","b"]})", written + R"(,"choices":["a","b"]})"},
      {"{" + six + R"(,"choices":{"expr":"$options"}})", written + R"(,"choices":{"expr":"$options"}})"},
      {"{" + six + R"(,"choices":"a"})", written + R"(,"choices":"a"})"},
      {"{" + six + R"(,"schema":{"type":"string","format":"date"}})",
       "unknown field `format`, expected one of `type`, `properties`, `required`, `additionalProperties`, `items`, "
       "`enum`, `uniqueItems`, `minLength`"},
      {"{" + six + R"(,"schema":{"type":"object","properties":[]}})", "invalid type: sequence, expected a map"},
      {"{" + six + R"(,"schema":{"type":"string","minLength":18446744073709551615}})",
       R"(= {"id":"a","key":"k","kind":"json","schema":{"type":"string","minLength":18446744073709551615},)"
       R"("default":null,"label":"L","presentation":"hidden"})"},
      {"{" + six + R"(,"schema":{"type":"string","minLength":2.0}})",
       "invalid type: floating point `2.0`, expected u64"},
      {"{" + six + R"(,"schema":{"type":"object","additionalProperties":"false"}})",
       "data did not match any variant of untagged enum AdditionalProperties"},
  });
  // Neither an empty object nor null stands for an empty list of entries.
  check_value_and_content<StorageDecl>({
      {R"({"entries":{}})", "invalid type: map, expected a sequence"},
      {R"({"entries":null})", "invalid type: null, expected a sequence"},
  });
  // An absent width or format is filled in and always written, but a null width is refused.
  // max_lines is a u8: 255 fits, 256 and -1 fail as values out of range, and 2.5 fails as the
  // wrong type.
  check_value_and_content<Column>({
      {R"({"field":"name","label":"Name"})", R"(= {"field":"name","label":"Name","width":"fill","format":"text"})"},
      {R"({"field":"n","label":"N","max_lines":255})",
       R"(= {"field":"n","label":"N","width":"fill","format":"text","max_lines":255})"},
      {R"({"field":"n","label":"N","max_lines":256})", "invalid value: integer `256`, expected u8"},
      {R"({"field":"n","label":"N","max_lines":-1})", "invalid value: integer `-1`, expected u8"},
      {R"({"field":"n","label":"N","max_lines":2.5})", "invalid type: floating point `2.5`, expected u8"},
      {R"({"field":"n","label":"N","width":null})", "invalid type: null, expected string or map"},
      {R"({"field":"n","label":"N","align":"left"})",
       "unknown field `align`, expected one of `field`, `label`, `width`, `format`, `max_lines`, `sort_field`"},
      {R"(["n","N"])", R"(= {"field":"n","label":"N","width":"fill","format":"text"})"},
      {R"(["n"])", "invalid length 1, expected struct Column with 6 elements"},
  });
}

TEST(ReferenceParts, MediaFilesAndLists) {
  // Read alone, this type names the undeclared key; behind an untagged choice the same fault would
  // show just the mismatch text, as in the DocumentRef cases.
  check_value_and_content<AppIconMediaRef>({
      {R"({"app_icon":"notes","app_version":2})", R"(= {"app_icon":"notes","app_version":2})"},
      {R"({"app_icon":"notes","app_version":2,"crop":{}})", "unknown field `crop`, expected `app_icon` or `app_version`"},
  });
  // The state form of doc is closed: one extra key, or a state that is not text, makes it match
  // neither variant, and the message does not say which was the cause.
  check_value_and_content<DocumentRef>({
      {R"({"entry":"notes","doc":{"state":"a","extra":1}})",
       "data did not match any variant of untagged enum StringOrStateRef"},
      {R"({"entry":"notes","doc":{"state":5}})", "data did not match any variant of untagged enum StringOrStateRef"},
  });
  // Keys are matched case by case, so "State" is not a state reference. That fault sits inside the
  // untagged path and reads as a mismatch, while the undeclared outer key is named.
  check_value_and_content<FileRef>({
      {R"({"permission":"p","path":{"State":"x"}})", "data did not match any variant of untagged enum PathValue"},
      {R"({"permission":"p","path":"a","mode":"r"})", "unknown field `mode`, expected `permission` or `path`"},
  });
  // A list of one text is the positional form of a state reference, not a list of addresses.
  check_value_and_content<UrlValue>({
      {R"(["url"])", R"(= {"state":"url"})"},
  });
  // Alone, this type declares set_state and nothing else. The same key next to a value is accepted
  // as an Action, so the two types must not be swapped.
  check_value_and_content<SetState>({
      {R"({"set_state":"x","value":1})", "unknown field `value`, expected `set_state`"},
  });
  // Lists: empty, repeated elements kept in order, the first failing element's own message.
  check_value_and_content<std::vector<std::string>>({
      {"[]", "= []"},
      {R"(["a","a"])", R"(= ["a","a"])"},
      {R"(["a",1,null])", "invalid type: integer `1`, expected a string"},
      {R"("a")", R"(invalid type: string "a", expected a sequence)"},
  });
  // Elements are read in order and the first failure ends the read: the second lacks its label, so
  // the undeclared x of the third is not reported.
  check_value_and_content<std::vector<Column>>({
      {R"([{"field":"a","label":"A"},{"field":"b"},{"x":1}])", "missing field `label`"},
  });
  // A whole number is accepted as a double and written with a fraction, so 2 comes back as 2.0.
  check_value_and_content<std::vector<double>>({
      {"[2,0.5]", "= [2.0,0.5]"},
  });
}

TEST(PlainNames, OneNameInEveryFormOthersRefused) {
  check_value_and_content<StorageKind>({
      {R"("md")", R"(= "md")"},
      {R"({"md":null})", R"(= "md")"},
      {R"({ "md" : null })", R"(= "md")"},
      {R"("\u006dd")", R"(= "md")"},
      {R"("MD")", "unknown variant `MD`, expected `json` or `md`"},
      {R"(" md")", "unknown variant ` md`, expected `json` or `md`"},
      {R"({"md":1})", "invalid type: integer `1`, expected unit"},
      {R"({"md":null,"json":null})", "invalid value: map, expected map with a single key"},
      {"{}", "invalid value: map, expected map with a single key"},
  });
  // An empty object as a name's value counts as unit only in buffered content.
  EXPECT_EQ(from_content<ColumnWidth>(R"({"wide":{}})"), R"(= "wide")");
  EXPECT_EQ(from_value<ColumnWidth>(R"({"wide":{}})"), "invalid type: map, expected unit");
  // With null the object form passes, so the refusal just above is about the {} payload and not
  // about the form.
  EXPECT_EQ(from_value<ColumnWidth>(R"({"wide":null})"), R"(= "wide")");
  // A number is neither of the two accepted shapes, so the message speaks of shape and lists no
  // names.
  check_value_and_content<ColumnWidth>({{"3", "invalid type: integer `3`, expected string or map"}});
  // The wording follows the number of names: a single one stands alone, two are joined by "or" as
  // for TextFormat, and three or more follow "one of" as for ChartHeight.
  check_value_and_content<ConversationProtocol>({
      {R"("conversation-v1")", R"(= "conversation-v1")"},
      {R"("conversation-v2")", "unknown variant `conversation-v2`, expected `conversation-v1`"},
  });
  check_value_and_content<WorkerRuntime>({{R"("python")", "unknown variant `python`, expected `python3`"}});
  // Capabilities are read as a plain list, not a set, so a repeated one stays.
  check_value_and_content<std::vector<ClientCapability>>({{R"(["share","share"])", R"(= ["share","share"])"}});
  // Short forms such as "ts" are not aliases. The refusal lists the fourteen names in a fixed
  // order, so adding or moving one changes both messages.
  check_value_and_content<CodeLanguage>({
      {R"("typescript")", R"(= "typescript")"},
      {R"("shell")", R"(= "shell")"},
      {R"("ts")", "unknown variant `ts`, expected one of `plain`, `json`, `yaml`, `toml`, `javascript`, `typescript`, "
                  "`python`, `rust`, `css`, `html`, `sql`, `shell`, `xml`, `markdown`"},
      {R"("Markdown")", "unknown variant `Markdown`, expected one of `plain`, `json`, `yaml`, `toml`, `javascript`, "
                        "`typescript`, `python`, `rust`, `css`, `html`, `sql`, `shell`, `xml`, `markdown`"},
  });
  // "time" is accepted here and refused by TextFormat just below: the two types share names but
  // are not interchangeable.
  check_value_and_content<DisplayTextFormat>({{R"("time")", R"(= "time")"}});
  check_value_and_content<TextFormat>({{R"("time")", "unknown variant `time`, expected `plain` or `markdown`"}});
  check_value_and_content<InputFormatKind>({{R"("integer")", "unknown variant `integer`, expected `decimal`"}});
  check_value_and_content<ChartHeight>({{R"("Medium")", "unknown variant `Medium`, expected one of `compact`, `medium`, `tall`"}});
}

}  // namespace
}  // namespace qv::def
