// Declarations and small records given as arrays of their fields: which lengths read, what a missing
// trailing element or a null element gives, and the texts of the failures. Each case is read from a
// parsed value and from buffered content, which must agree.
#include <gtest/gtest.h>

#include "contract/definition/actions.h"
#include "contract/definition/app_definition.h"
#include "contract/definition/binding.h"
#include "contract/definition/declarations.h"
#include "contract/definition/tests/read_helpers.h"

namespace qv::def {
namespace {

using testing::check_value_and_content;

// Runs record types through tables of input and outcome and compares the whole text, so a changed
// default, field order or wording fails here. An outcome starting with "= " is the record written
// back as an object with named keys; the others are failure messages. `testing` in this namespace
// is qv::def::testing, which holds the helpers, not GoogleTest's own namespace. One table serves
// both sources, so inputs on which they differ are checked by separate from_value and from_content
// calls.
TEST(PositionalForms, WindowSettingsTitleAndShortcut) {
  check_value_and_content<WindowSize>({
      {"[800,600]", R"(= {"width":800,"height":600})"},
      {"[-1,600]", R"(= {"width":-1,"height":600})"},
      {"[2147483648,600]", "invalid value: integer `2147483648`, expected i32"},
      {"[800.5,600]", "invalid type: floating point `800.5`, expected i32"},
      {"[800]", "invalid length 1, expected struct WindowSize with 2 elements"},
      {R"({"width":1,"height":2,"depth":3})", "unknown field `depth`, expected `width` or `height`"},
      {"{}", "missing field `width`"},
      {R"({"height":600})", "missing field `width`"},
      {R"({"Width":1,"height":2})", "unknown field `Width`, expected `width` or `height`"},
      {"[-2147483648,0]", R"(= {"width":-2147483648,"height":0})"},
      {"[800.0,600]", "invalid type: floating point `800.0`, expected i32"},
      {R"({"width":true,"height":1,"depth":1})", "invalid type: boolean `true`, expected i32"},
  });
  // A parsed value keeps the last of two equal keys; buffered content keeps both and refuses the second.
  EXPECT_EQ(testing::from_value<WindowSize>(R"({"width":1,"width":2,"height":3})"), R"(= {"width":2,"height":3})");
  EXPECT_EQ(testing::from_content<WindowSize>(R"({"width":1,"width":2,"height":3})"), "duplicate field `width`");
  // The reported length is not the array's length. The three elements fill indices 0 to 2, fields
  // 3 to 6 may be missing and are passed over, and index 7 is the first required field without an
  // element, hence 7.
  check_value_and_content<AppDefinition>({
      {R"(["a","A","d"])", "invalid length 7, expected struct AppDefinition with 26 elements"},
  });
  // A trailing null for `available` reads like a missing element, and neither is written back. The
  // text block comes back with `format` and `style` filled in, so block defaults are written out
  // here.
  check_value_and_content<SettingsDecl>({
      {R"([{"type":"text","value":"x"}])", R"(= {"ui":{"type":"text","value":"x","format":"plain","style":"body"}})"},
      {R"([{"type":"text","value":"x"},null])", R"(= {"ui":{"type":"text","value":"x","format":"plain","style":"body"}})"},
      {R"([{"type":"text","value":"x"},true])",
       R"(= {"ui":{"type":"text","value":"x","format":"plain","style":"body"},"available":true})"},
      {"[]", "invalid length 0, expected struct SettingsDecl with 2 elements"},
  });
  // `title` is required yet may be null: `[null]` supplies it and null is written back, while `[]`
  // fails at index 0. `meta` is optional and is left out when absent.
  check_value_and_content<WindowTitleDecl>({
      {"[null]", R"(= {"title":null})"},
      {R"(["a"])", R"(= {"title":"a"})"},
      {R"(["a","b"])", R"(= {"title":"a","meta":"b"})"},
      {"[]", "invalid length 0, expected struct WindowTitleDecl with 2 elements"},
  });
  // `modifiers` takes an empty list but not null, since null is not read as a missing list. A
  // modifier may also be given as an object with a null value: {"ctrl":null} reads as `ctrl` and
  // is written back as the plain string.
  check_value_and_content<Shortcut>({
      {R"(["KeyS",[],[{"refresh":["s"]}]])", R"(= {"code":"KeyS","modifiers":[],"action":[{"refresh":["s"]}]})"},
      {R"(["KeyS",null,[{"refresh":["s"]}]])", "invalid type: null, expected a sequence"},
      {R"(["KeyS",["hyper"],[{"refresh":["s"]}]])",
       "unknown variant `hyper`, expected one of `shift`, `alt`, `ctrl`, `meta`, `primary`"},
      {R"(["KeyS",[{"ctrl":null}],[{"refresh":["s"]}]])",
       R"(= {"code":"KeyS","modifiers":["ctrl"],"action":[{"refresh":["s"]}]})"},
      {R"(["KeyS",[]])", "invalid length 2, expected struct Shortcut with 3 elements"},
  });
}

TEST(PositionalForms, StorageDeclarations) {
  check_value_and_content<StorageDecl>({
      {"[[]]", R"(= {"entries":[]})"},
      {"[]", "invalid length 0, expected struct StorageDecl with 1 element"},
  });
  // Nine elements with the closing bracket left off, so that each case below can end the array
  // there or append the tenth and eleventh elements first.
  const std::string nine = R"(["e","k",false,"json",null,{"a":1},"L",null,"settings")";
  // The c_str() pointers refer to temporary strings that live until the end of this whole call;
  // moving the table into a named variable would leave them dangling. A null tenth element is
  // written as "choices":null, while a missing one is left out, so the two must stay distinct.
  // `["e","k"]` reports length 3 because the boolean at index 2 may be missing and `kind` at index
  // 3 may not. That boolean still refuses an explicit null.
  check_value_and_content<StorageEntryDecl>({
      {(nine + "]").c_str(),
       R"(= {"id":"e","key":"k","kind":"json","default":{"a":1},"label":"L","presentation":"settings"})"},
      {(nine + ",null]").c_str(),
       R"(= {"id":"e","key":"k","kind":"json","default":{"a":1},"label":"L","presentation":"settings","choices":null})"},
      {(nine + R"(,["a","b"],true])").c_str(),
       R"(= {"id":"e","key":"k","kind":"json","default":{"a":1},"label":"L","presentation":"settings",)"
       R"("choices":["a","b"],"agent_context":true})"},
      {R"(["e","k",false,"json",null,null,"L",null,"settings"])",
       R"(= {"id":"e","key":"k","kind":"json","default":null,"label":"L","presentation":"settings"})"},
      {R"(["e","k",false,"yaml",null,null,"L",null,"settings"])", "unknown variant `yaml`, expected `json` or `md`"},
      {R"(["e","k",null,"json",null,null,"L",null,"settings"])", "invalid type: null, expected a boolean"},
      {R"(["e","k",false,null,null,null,"L",null,"settings"])", "invalid type: null, expected string or map"},
      {R"(["e","k",false,"json",null,null])", "invalid length 6, expected struct StorageEntryDecl with 11 elements"},
      {R"(["e","k",false,"json",null,null,"L",null])",
       "invalid length 8, expected struct StorageEntryDecl with 11 elements"},
      {R"(["e","k"])", "invalid length 3, expected struct StorageEntryDecl with 11 elements"},
  });
  // Positions follow the field list in the last case: `additionalProperties` is index 3,
  // `uniqueItems` 6 and `minLength` 7, with null skipping the optional fields between. Index 3
  // takes a boolean or a nested schema, and the schema may itself be positional, so ["number"]
  // becomes {"type":"number"} while the bare string "number" matches neither form. `minLength`
  // spans the full u64 range: 18446744073709551615 is 2^64-1 and reads, -1 does not.
  check_value_and_content<StorageValueSchema>({
      {R"(["string"])", R"(= {"type":"string"})"},
      {R"([["string","null"]])", R"(= {"type":["string","null"]})"},
      {R"(["text"])", "data did not match any variant of untagged enum StorageSchemaType"},
      {"[null]", "data did not match any variant of untagged enum StorageSchemaType"},
      {"[]", "invalid length 0, expected struct StorageValueSchema with 8 elements"},
      {R"(["object",null,null,false])", R"(= {"type":"object","additionalProperties":false})"},
      {R"(["object",null,null,{"type":"number"}])", R"(= {"type":"object","additionalProperties":{"type":"number"}})"},
      {R"(["object",null,null,["number"]])", R"(= {"type":"object","additionalProperties":{"type":"number"}})"},
      {R"(["object",null,null,"number"])", "data did not match any variant of untagged enum AdditionalProperties"},
      {R"(["string",null,null,null,null,null,null,-1])", "invalid value: integer `-1`, expected u64"},
      {R"(["string",null,null,null,null,null,null,18446744073709551615])",
       R"(= {"type":"string","minLength":18446744073709551615})"},
      {R"(["array",null,null,null,null,null,"true"])", "invalid type: string \"true\", expected a boolean"},
      {R"({"type":"string","format":"date"})",
       "unknown field `format`, expected one of `type`, `properties`, `required`, `additionalProperties`, `items`, "
       "`enum`, `uniqueItems`, `minLength`"},
  });
}

TEST(PositionalForms, ReferencesAndSpecifications) {
  // With a single field the messages change shape: "1 element" in the singular, and the expected
  // key named alone without "one of".
  check_value_and_content<ItemRef>({
      {R"(["id"])", R"(= {"item":"id"})"},
      {"[]", "invalid length 0, expected struct ItemRef with 1 element"},
      {"[3]", "invalid type: integer `3`, expected a string"},
      {R"({"item":"a","at":1})", "unknown field `at`, expected `item`"},
  });
  // The array form carries no key, so the type being read decides the meaning: ["id"] becomes
  // `parent_item` here and `item` for ItemRef.
  check_value_and_content<ParentItemRef>({{R"(["id"])", R"(= {"parent_item":"id"})"},
                                          {"[]", "invalid length 0, expected struct ParentItemRef with 1 element"}});
  check_value_and_content<ClientRef>({{R"(["c"])", R"(= {"client":"c"})"},
                                      {"[]", "invalid length 0, expected struct ClientRef with 1 element"}});
  check_value_and_content<ExprRef>({{R"(["$x"])", R"(= {"expr":"$x"})"},
                                    {"[]", "invalid length 0, expected struct ExprRef with 1 element"}});
  // The message is either plain text or a reference object. When neither form fits, the failure
  // names the enum MessageKey and not the type that was found.
  check_value_and_content<MessageRef>({
      {R"([{"item":"i"}])", R"(= {"message":{"item":"i"}})"},
      {R"(["hello"])", R"(= {"message":"hello"})"},
      {"[true]", "data did not match any variant of untagged enum MessageKey"},
  });
  // A missing `extensions` becomes an empty list that is written back, but an explicit null is
  // refused.
  check_value_and_content<FileAccept>({
      {R"(["text/plain"])", R"(= {"mime":"text/plain","extensions":[]})"},
      {R"(["text/plain",null])", "invalid type: null, expected a sequence"},
      {"[]", "invalid length 0, expected struct FileAccept with 2 elements"},
  });
  check_value_and_content<PickFilesSpec>({
      {R"([[],true,"c"])", R"(= {"accept":[],"multiple":true,"client":"c"})"},
      {R"([[],"true","c"])", "invalid type: string \"true\", expected a boolean"},
      {"[[]]", "invalid length 2, expected struct PickFilesSpec with 3 elements"},
      {R"([null,true,"c"])", "invalid type: null, expected a sequence"},
      {R"([[["image/*",["png"]]],false,"c"])",
       R"(= {"accept":[{"mime":"image/*","extensions":["png"]}],"multiple":false,"client":"c"})"},
  });
  // `suggested_name` keeps whatever form it was given: a state reference stays an object and the
  // number 5 stays a number, not a string.
  check_value_and_content<SaveFileSpec>({
      {R"([{"state":"name"},"text/plain","c"])", R"(= {"suggested_name":{"state":"name"},"mime":"text/plain","client":"c"})"},
      {R"([5,"text/plain","c"])", R"(= {"suggested_name":5,"mime":"text/plain","client":"c"})"},
      {R"([5,"text/plain"])", "invalid length 2, expected struct SaveFileSpec with 3 elements"},
  });
  // `query` may be missing, and is then not written, but null does not stand for missing. Its
  // values must be strings, so 1 is refused and not converted to "1".
  check_value_and_content<StreamDecl>({
      {R"(["net","/events"])", R"(= {"permission":"net","path":"/events"})"},
      {R"(["net","/events",{"a":"1"}])", R"(= {"permission":"net","path":"/events","query":{"a":"1"}})"},
      {R"(["net","/events",{"a":1}])", "invalid type: integer `1`, expected a string"},
      {R"(["net","/events",null])", "invalid type: null, expected a map"},
  });
  check_value_and_content<AppIconRef>({
      {R"(["icon"])", "invalid length 1, expected struct AppIconRef with 2 elements"},
      {R"({"asset":"icon","version":1,"format":"svg"})", "unknown field `format`, expected `asset` or `version`"},
  });
}

TEST(PositionalForms, ClientAndWorkerDeclarations) {
  // Both fields may be missing, so even `[]` reads, and `token_secret` is written back although no
  // element gave it. Null counts as absent for the first field but is refused for `token_secret`.
  check_value_and_content<WorkerWebhookDecl>({
      {"[]", R"(= {"token_secret":""})"},
      {R"([null,"t"])", R"(= {"token_secret":"t"})"},
      {R"(["on",null])", "invalid type: null, expected a string"},
  });
  // Only `runtime` and `entry` are required; the collections after them start empty and appear in
  // the written form. The full case has 14 elements: null is accepted for the last five, which are
  // then left out, but refused at index 2, where a map is expected. `entry` reads the same from
  // ["m",1] as from its object form.
  check_value_and_content<ClientDecl>({
      {R"(["javascript",{"id":"m","version":1}])",
       R"(= {"runtime":"javascript","entry":{"id":"m","version":1},"inputs":{},"outputs":{},"actions":[],)"
       R"("commands":{},"state_keys":[],"storage_entries":[]})"},
      {R"(["javascript",["m",1]])",
       R"(= {"runtime":"javascript","entry":{"id":"m","version":1},"inputs":{},"outputs":{},"actions":[],)"
       R"("commands":{},"state_keys":[],"storage_entries":[]})"},
      {R"(["javascript"])", "invalid length 1, expected struct ClientDecl with 14 elements"},
      {R"(["javascript",["m",1],null])", "invalid type: null, expected a map"},
      {R"(["javascript",["m",1],{},{},[],[],{},[],[],null,null,null,null,null])",
       R"(= {"runtime":"javascript","entry":{"id":"m","version":1},"inputs":{},"outputs":{},"actions":[],)"
       R"("commands":{},"state_keys":[],"storage_entries":[]})"},
      {R"(["python3",["m",1]])", "unknown variant `python3`, expected `javascript`"},
      {R"([{"javascript":null},["m",1]])",
       R"(= {"runtime":"javascript","entry":{"id":"m","version":1},"inputs":{},"outputs":{},"actions":[],)"
       R"("commands":{},"state_keys":[],"storage_entries":[]})"},
  });
  // Null is accepted at index 2, as the third case shows, so the failure of the longer array comes
  // from a later element that must be a list. 4294967296 is 2^32, one more than a u32 can hold.
  check_value_and_content<WorkerDecl>({
      {R"(["python3","x"])", R"(= {"runtime":"python3","code":"x"})"},
      {R"(["python3","x",null,null,null,null])", "invalid type: null, expected a sequence"},
      {R"(["python3","x",null])", R"(= {"runtime":"python3","code":"x"})"},
      {R"(["python3","x",4294967296])", "invalid value: integer `4294967296`, expected u32"},
  });
  // `scope` may be missing but not null; only a given scope is written back.
  check_value_and_content<DeviceStorage>({
      {R"([["p/"]])", R"(= {"prefixes":["p/"]})"},
      {R"([["p/"],"window"])", R"(= {"prefixes":["p/"],"scope":"window"})"},
      {R"([["p/"],null])", "invalid type: null, expected string or map"},
  });
  // Null is a real default value here and is written back, so `[null]` and `[]` must not be
  // treated alike.
  check_value_and_content<ClientOutput>({
      {"[null]", R"(= {"default":null})"},
      {"[]", "invalid length 0, expected struct ClientOutput with 1 element"},
  });
  check_value_and_content<WorkerSecretDecl>({{R"(["k"])", R"(= {"id":"k"})"}});
  check_value_and_content<AssetDep>({
      {R"(["a"])", "invalid length 1, expected struct AssetDep with 2 elements"},
      {R"(["a",2])", R"(= {"id":"a","version":2})"},
  });
}


// An array longer than the record: a parsed value says "fewer elements in array", buffered content
// counts the elements it expected.
TEST(PositionalForms, OverLongArrays) {
  using testing::from_content;
  using testing::from_value;
  // These checks cannot use check_value_and_content, which wants one outcome for both sources. The
  // length in both messages is the real element count, unlike in the messages for short arrays.
  EXPECT_EQ(from_value<WindowSize>("[800,600,1]"), "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(from_content<WindowSize>("[800,600,1]"), "invalid length 3, expected 2 elements in sequence");
  EXPECT_EQ(from_value<ItemRef>(R"(["a","b"])"), "invalid length 2, expected fewer elements in array");
  EXPECT_EQ(from_content<ItemRef>(R"(["a","b"])"), "invalid length 2, expected 1 element in sequence");
  EXPECT_EQ(from_value<AppIconRef>(R"(["icon",1,2])"), "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(from_content<AppIconRef>(R"(["icon",1,2])"), "invalid length 3, expected 2 elements in sequence");
  // Fields that may all be missing do not loosen the upper bound: the third element is still
  // refused.
  EXPECT_EQ(from_value<WorkerWebhookDecl>(R"(["on","t","x"])"), "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(from_content<WorkerWebhookDecl>(R"(["on","t","x"])"), "invalid length 3, expected 2 elements in sequence");
  // The 14-element array accepted earlier plus one more null. A surplus null is counted like any
  // other element and not ignored.
  EXPECT_EQ(from_value<ClientDecl>(R"(["javascript",["m",1],{},{},[],[],{},[],[],null,null,null,null,null,null])"), "invalid length 15, expected fewer elements in array");
  EXPECT_EQ(from_content<ClientDecl>(R"(["javascript",["m",1],{},{},[],[],{},[],[],null,null,null,null,null,null])"), "invalid length 15, expected 14 elements in sequence");
}

}  // namespace
}  // namespace qv::def
