// Declaration sections read from a parsed JSON value (the way the definition root hands them
// over): presence, defaults, positional forms, strictness and written forms.
#include <gtest/gtest.h>

#include <vector>

#include "contract/definition/declarations.h"
#include "contract/definition/tests/read_helpers.h"

namespace qv::def {
namespace {

using testing::from_content;
using testing::from_text;
using testing::from_value;

// Feeds small JSON inputs to the declaration readers and compares one string per input: the
// written form after "= " when the read succeeds, or the exact failure text. Most tables go
// through a parsed value; the later tests put the same input through text and buffered content
// too, where duplicates, positions and over-long arrays are reported differently. Because whole
// strings are compared, a change to field order, a default, an expected-field list or the wording
// of a message breaks a row. The rows also separate absent from null, which the records treat
// differently field by field.
struct Case {
  const char* json;
  const char* expected;  // "= <written>" or the failure text
};

// Runs each row through the parsed-value reader. A mismatch is recorded and the loop goes on, with
// the input JSON printed to identify the row, so one run shows every broken row of a table.
template <class T>
void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(from_value<T>(c.json), c.expected) << c.json;
}

TEST(WindowSizeAndRequires, NumbersAndPositionalForms) {
  // Integers must fit i32 and be written without a fraction: 2147483648 is one past the maximum,
  // and 800.0 is refused although it is whole. Negative sizes are accepted at this stage, as -5
  // shows. A short array and a long one fail with different texts.
  check<WindowSize>({
      {R"({"width":800,"height":600})", R"(= {"width":800,"height":600})"},
      {"[800,600]", R"(= {"width":800,"height":600})"},
      {R"({"width":800})", "missing field `height`"},
      {"[800]", "invalid length 1, expected struct WindowSize with 2 elements"},
      {"[800,600,1]", "invalid length 3, expected fewer elements in array"},
      {"[-5,0]", R"(= {"width":-5,"height":0})"},
      {"[2147483648,1]", "invalid value: integer `2147483648`, expected i32"},
      {"[800.0,1]", "invalid type: floating point `800.0`, expected i32"},
      {R"({"width":1,"height":2,"depth":3})", "unknown field `depth`, expected `width` or `height`"},
      {"5", "invalid type: integer `5`, expected struct WindowSize"},
  });
  // Absent modules become an empty map that is always written, so [26] gives the same result as
  // the object with blocks alone. An explicit null is not the same as absent and fails. Both
  // blocks and the module versions are u32, so 4294967296, one past the maximum, and -1 are out of
  // range.
  check<Requires>({
      {R"({"blocks":26})", R"(= {"blocks":26,"modules":{}})"},
      {"[26]", R"(= {"blocks":26,"modules":{}})"},
      {"[]", "invalid length 0, expected struct Requires with 2 elements"},
      {R"({"blocks":1,"modules":null})", "invalid type: null, expected a map"},
      {R"({"blocks":1,"modules":{"store":2,"assets":1}})", R"(= {"blocks":1,"modules":{"assets":1,"store":2}})"},
      {R"({"blocks":1,"modules":{"x":-1}})", "invalid value: integer `-1`, expected u32"},
      {R"({"blocks":4294967296})", "invalid value: integer `4294967296`, expected u32"},
  });
}

TEST(WindowDeclarations, OpensTitleAndShortcuts) {
  // set_state may be absent, which is why three positional elements are enough, but it may not be
  // null. Null inside it is an ordinary value and survives, as z shows.
  check<OpensDecl>({
      {R"({"extensions":["md"],"permission":"docs","state":"current_file","set_state":{"source":1,"z":null}})",
       R"(= {"extensions":["md"],"permission":"docs","state":"current_file","set_state":{"source":1,"z":null}})"},
      {R"([["md"],"docs","f"])", R"(= {"extensions":["md"],"permission":"docs","state":"f"})"},
      {R"({"extensions":"md","permission":"p","state":"s"})", R"(invalid type: string "md", expected a sequence)"},
      {R"({"extensions":[],"permission":null,"state":"s"})", "invalid type: null, expected a string"},
      {R"({"extension":[]})", "unknown field `extension`, expected one of `extensions`, `permission`, `state`, `set_state`"},
      {R"({"extensions":[]})", "missing field `permission`"},
      {R"({"extensions":[],"permission":"p","state":"s","set_state":null})", "invalid type: null, expected a map"},
  });
  // The two members treat null differently. A null title counts as present and is written back as
  // null, while a null meta is dropped as if it had not been given. Only a title that is really
  // absent gives the missing field error.
  check<WindowTitleDecl>({
      {R"({"title":"t"})", R"(= {"title":"t"})"},
      {R"({"title":null,"meta":null})", R"(= {"title":null})"},
      {R"({"meta":"m"})", "missing field `title`"},
      {"[]", "invalid length 0, expected struct WindowTitleDecl with 2 elements"},
      {R"(["t"])", R"(= {"title":"t"})"},
      {R"({"title":"t","metas":1})", "unknown field `metas`, expected `title` or `meta`"},
      {R"("x")", R"(invalid type: string "x", expected struct WindowTitleDecl)"},
      {"null", "invalid type: null, expected struct WindowTitleDecl"},
  });
  // Modifiers keep their order and repeats, and names are case-sensitive. A modifier may also be
  // an object with one key whose value is null, and is then written as a plain string. The length
  // in a short-array error is the index of the first required element not reached, not the array's
  // size: ["KeyS"] reports 2 because modifiers at index 1 has a default and action at index 2 does
  // not.
  check<Shortcut>({
      {R"({"code":"KeyS","action":{"client":"save"}})", R"(= {"code":"KeyS","modifiers":[],"action":{"client":"save"}})"},
      {R"({"code":"KeyS","modifiers":null,"action":[]})", "invalid type: null, expected a sequence"},
      {R"({"code":"KeyS","modifiers":["ctrl","ctrl",{"primary":null}],"action":[]})",
       R"(= {"code":"KeyS","modifiers":["ctrl","ctrl","primary"],"action":[]})"},
      {R"({"code":"KeyS","modifiers":["Ctrl"],"action":[]})",
       "unknown variant `Ctrl`, expected one of `shift`, `alt`, `ctrl`, `meta`, `primary`"},
      {R"({"code":"KeyS","modifiers":[{"ctrl":1}],"action":[]})", "invalid type: integer `1`, expected unit"},
      {R"({"code":"KeyS","modifiers":[{}],"action":[]})", "invalid value: map, expected map with a single key"},
      {R"({"code":"KeyS","modifiers":[1],"action":[]})", "invalid type: integer `1`, expected string or map"},
      {R"({"code":"KeyS","modifiers":[]})", "missing field `action`"},
      {R"(["KeyS",[],[]])", R"(= {"code":"KeyS","modifiers":[],"action":[]})"},
      {R"(["KeyS",[]])", "invalid length 2, expected struct Shortcut with 3 elements"},
      {R"(["KeyS"])", "invalid length 2, expected struct Shortcut with 3 elements"},
      {R"({"code":"KeyS","action":{"bogus":1}})", "data did not match any variant of untagged enum Actions"},
  });
}

TEST(AgentSection, RequiredFieldsTemplatesAndPositionalForm) {
  const char* full =
      R"({"protocol":"conversation-v1","permission":"llm","base_path":"/v1","namespace":"ns","profile":"p",)"
      R"("collection":"c","model_order":["a"],"selected_model":"a","title_template":"{workspace.name}",)"
      R"("initial_instruction_template":"i","instructions_template":"s","thread_entry":"thread"})";
  const char* written =
      R"(= {"protocol":"conversation-v1","permission":"llm","base_path":"/v1","namespace":"ns","profile":"p",)"
      R"("collection":"c","model_order":["a"],"selected_model":"a","title_template":"{workspace.name}",)"
      R"("initial_instruction_template":"i","instructions_template":"s","thread_entry":"thread"})";
  EXPECT_EQ(from_value<AgentProvider>(full), written);
  // The positional form follows declaration order, so the optional attached_instructions_template
  // needs a null at index 11 to let thread_entry sit at index 12. That null is dropped on writing,
  // which makes the result equal to the one from the object.
  EXPECT_EQ(from_value<AgentProvider>(
                R"(["conversation-v1","llm","/v1","ns","p","c",["a"],"a","{workspace.name}","i","s",null,"thread"])"),
            written);
  // A bad value or unknown key is reported as it is met, before required fields are checked: a
  // null base_path wins over the missing protocol. Eleven elements report length 12, since index
  // 11 is optional and index 12 is the first required one not reached. In the same row the string
  // "m" passes for model_order, so the shape of that member is not checked by this read.
  check<AgentProvider>({
      {R"({"protocol":"conversation"})",
       "unknown variant `conversation`, expected `conversation-v1`"},
      {R"({"protocol":1})", "invalid type: integer `1`, expected string or map"},
      {R"({"base_path":null})", "invalid type: null, expected a string"},
      {R"({"model":1})",
       "unknown field `model`, expected one of `protocol`, `permission`, `base_path`, `namespace`, `profile`, "
       "`collection`, `model_order`, `selected_model`, `title_template`, `initial_instruction_template`, "
       "`instructions_template`, `attached_instructions_template`, `thread_entry`"},
      {R"({"permission":"p"})", "missing field `protocol`"},
      {"[]", "invalid length 0, expected struct AgentProvider with 13 elements"},
      {R"(["conversation-v1","p","/","n","p","c","m","s","t","i","s"])",
       "invalid length 12, expected struct AgentProvider with 13 elements"},
      {R"(["conversation-v1","p","/","n","p","c","m","s","t","i","s",null,"e",1])",
       "invalid length 14, expected fewer elements in array"},
  });
}

TEST(StorageSection, EntriesSchemasAndChoices) {
  const char* entry = R"({"id":"a","key":"k","kind":"json","default":null,"label":"L","presentation":"settings")";
  // Appends extra members to the shared entry, which is left without its closing brace. The extra
  // text must therefore start with a comma, or be empty.
  auto with = [&](const char* extra) { return std::string(entry) + extra + "}"; };
  EXPECT_EQ(from_value<StorageEntryDecl>(with("")),
            R"(= {"id":"a","key":"k","kind":"json","default":null,"label":"L","presentation":"settings"})");
  // A null for choices is kept and written, so it differs from leaving choices out, as in the
  // check above.
  EXPECT_EQ(from_value<StorageEntryDecl>(with(R"(,"choices":null)")),
            R"(= {"id":"a","key":"k","kind":"json","default":null,"label":"L","presentation":"settings","choices":null})");
  // Elements of the list are not checked by this read: the 5 passes, although it is neither a text
  // nor a choice object.
  EXPECT_EQ(from_value<StorageEntryDecl>(with(R"(,"choices":["x",{"value":"v","label":"l"},5])")),
            R"(= {"id":"a","key":"k","kind":"json","default":null,"label":"L","presentation":"settings","choices":["x",{"value":"v","label":"l"},5]})");
  EXPECT_EQ(from_value<StorageEntryDecl>(with(R"(,"choices":{"state":"opts"})")),
            R"(= {"id":"a","key":"k","kind":"json","default":null,"label":"L","presentation":"settings","choices":{"state":"opts"}})");
  // collection has a default for when it is absent, but null is not a way to ask for it.
  EXPECT_EQ(from_value<StorageEntryDecl>(with(R"(,"collection":null)")), "invalid type: null, expected a boolean");
  // For schema, null means absent and nothing is written, the opposite of choices. An empty object
  // is a schema that was given, so it fails in the next check for want of its type.
  EXPECT_EQ(from_value<StorageEntryDecl>(with(R"(,"schema":null)")),
            R"(= {"id":"a","key":"k","kind":"json","default":null,"label":"L","presentation":"settings"})");
  EXPECT_EQ(from_value<StorageEntryDecl>(with(R"(,"schema":{})")), "missing field `type`");
  EXPECT_EQ(from_value<StorageEntryDecl>(with(R"(,"value":1)")),
            "unknown field `value`, expected one of `id`, `key`, `collection`, `kind`, `schema`, `default`, `label`, "
            "`description`, `presentation`, `choices`, `agent_context`");
  // With several required fields absent, the first in declaration order is named: key here,
  // although default, label and presentation are absent too. ["a","k"] reports length 3 because
  // collection at index 2 has a default and kind at index 3 does not. The null choices at index 9
  // is written back, while the array that stops after presentation writes no choices at all.
  check<StorageEntryDecl>({
      {R"({"id":"a","kind":"md"})", "missing field `key`"},
      {R"({"id":"a","key":"k","kind":"md","label":"L","presentation":"hidden"})", "missing field `default`"},
      {R"({"id":"a","key":"k","kind":{"json":{}},"default":1,"label":"L","presentation":"hidden"})",
       "invalid type: map, expected unit"},
      {R"(["a","k"])", "invalid length 3, expected struct StorageEntryDecl with 11 elements"},
      {R"(["a","k",false,"md",null,"",null,"L",null,null,null])", R"(invalid type: null, expected a string)"},
      {R"(["a","k",false,"md",null,"","L",null,"hidden",null,null])",
       R"(= {"id":"a","key":"k","kind":"md","default":"","label":"L","presentation":"hidden","choices":null})"},
      {R"(["a","k",false,"md",null,"","L",null,"hidden"])",
       R"(= {"id":"a","key":"k","kind":"md","default":"","label":"L","presentation":"hidden"})"},
      {R"(["a","k",false,"md",null,"","L",null,"hidden",null,null,1])", "invalid length 12, expected fewer elements in array"},
  });
  // entries has no default, so an empty object and an empty array both fail. The positional form
  // needs the list inside the outer array, hence the double brackets for an empty one.
  check<StorageDecl>({
      {R"({"entries":[]})", R"(= {"entries":[]})"},
      {"[[]]", R"(= {"entries":[]})"},
      {"{}", "missing field `entries`"},
      {"[]", "invalid length 0, expected struct StorageDecl with 1 element"},
      {R"({"entries":null})", "invalid type: null, expected a sequence"},
  });
  // Optional members take null as absent, but type does not. Where a member is a union, its
  // failure text replaces the inner one: the unknown x inside additionalProperties is reported
  // only as no variant matching. Members are written in declaration order, so enum comes before
  // uniqueItems whatever the input order. An empty list of types is accepted, and minLength must
  // be a non-negative integer without a fraction.
  check<StorageValueSchema>({
      {R"({"type":"string","minLength":null,"enum":null})", R"(= {"type":"string"})"},
      {R"({"type":["string","null"]})", R"(= {"type":["string","null"]})"},
      {R"({"type":[]})", R"(= {"type":[]})"},
      {R"({"type":null})", "data did not match any variant of untagged enum StorageSchemaType"},
      {R"({"type":"text"})", "data did not match any variant of untagged enum StorageSchemaType"},
      {R"({"type":"object","additionalProperties":false})", R"(= {"type":"object","additionalProperties":false})"},
      {R"({"type":"object","additionalProperties":{"type":"string"}})",
       R"(= {"type":"object","additionalProperties":{"type":"string"}})"},
      {R"({"type":"object","additionalProperties":0})", "data did not match any variant of untagged enum AdditionalProperties"},
      {R"({"type":"object","additionalProperties":{"type":"string","x":1}})",
       "data did not match any variant of untagged enum AdditionalProperties"},
      {R"({"type":"object","properties":{"b":{"type":"string"},"a":{"type":"number"}},"required":["a"]})",
       R"(= {"type":"object","properties":{"a":{"type":"number"},"b":{"type":"string"}},"required":["a"]})"},
      {R"({"type":"array","items":{"type":"integer"},"uniqueItems":true,"enum":[[1],[2]]})",
       R"(= {"type":"array","items":{"type":"integer"},"enum":[[1],[2]],"uniqueItems":true})"},
      {R"({"type":"string","minLength":3})", R"(= {"type":"string","minLength":3})"},
      {R"({"type":"string","minLength":1.0})", "invalid type: floating point `1.0`, expected u64"},
      {R"({"type":"string","minLength":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"type":"string","uniqueItems":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"type":"string","Type":"x"})",
       "unknown field `Type`, expected one of `type`, `properties`, `required`, `additionalProperties`, `items`, "
       "`enum`, `uniqueItems`, `minLength`"},
      {R"(["string"])", R"(= {"type":"string"})"},
      {R"(["object",null,["a"]])", R"(= {"type":"object","required":["a"]})"},
      {"[]", "invalid length 0, expected struct StorageValueSchema with 8 elements"},
      {R"(["string",null,null,null,null,null,null,null,null])", "invalid length 9, expected fewer elements in array"},
      {"5", "invalid type: integer `5`, expected struct StorageValueSchema"},
  });
  // Inside an additionalProperties schema (buffered content) an over-long array has the sequence text.
  EXPECT_EQ(from_content<StorageValueSchema>(R"(["string",null,null,null,null,null,null,null,null])"),
            "invalid length 9, expected 8 elements in sequence");
}

TEST(StorageSection, LiteralChoicesAreTextsOrChoiceObjects) {
  // An array is read as the positional form of the choice object, not as a list of choices, so
  // ["v","l"] gives a value and a label. Three elements are too many for that record, and since an
  // array is not a text either, no variant is left.
  check<StorageChoice>({
      {R"("a")", R"(= "a")"},
      {R"({"value":"v"})", R"(= {"value":"v"})"},
      {R"(["v"])", R"(= {"value":"v"})"},
      {R"({"value":"v","label":null})", R"(= {"value":"v"})"},
      {R"(["v","l"])", R"(= {"value":"v","label":"l"})"},
      {R"(["a","b","c"])", "data did not match any variant of untagged enum StorageChoice"},
      {R"({"label":"l"})", "data did not match any variant of untagged enum StorageChoice"},
      {R"({"value":"v","x":1})", "data did not match any variant of untagged enum StorageChoice"},
  });
  // The record's own texts, as the union sees them on its buffered copy.
  EXPECT_EQ(from_content<StorageChoiceObject>(R"(["a","b","c"])"), "invalid length 3, expected 2 elements in sequence");
  // Read on its own, the record names the missing field, a detail that the union's single message
  // above hides.
  EXPECT_EQ(from_content<StorageChoiceObject>(R"({"label":"l"})"), "missing field `value`");
}

TEST(WorkerSection, DefaultsAndNestedRecords) {
  // Only runtime and code are required, and code may be empty. A null schedule counts as absent,
  // but a null calls fails because lists take their default only when left out. The four lists are
  // not written when empty, so the full nine-element array comes back as just the two required
  // members.
  check<WorkerDecl>({
      {R"({"runtime":"python3","code":""})",
       R"(= {"runtime":"python3","code":""})"},
      {R"({"runtime":"python3"})", "missing field `code`"},
      {"{}", "missing field `runtime`"},
      {R"({"runtime":"python","code":""})", "unknown variant `python`, expected `python3`"},
      {R"({"runtime":null,"code":""})", "invalid type: null, expected string or map"},
      {R"({"runtime":"python3","code":"","calls":null})", "invalid type: null, expected a sequence"},
      {R"({"runtime":"python3","code":"","timeout_secs":60,"schedule":null})",
       R"(= {"runtime":"python3","code":"","timeout_secs":60})"},
      {R"({"runtime":"python3","code":"","timeout_secs":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"runtime":"python3","code":"","env":{}})",
       "unknown field `env`, expected one of `runtime`, `code`, `timeout_secs`, `schedule`, `webhook`, `calls`, "
       "`watch_entries`, `actions`, `secrets`"},
      {R"(["python3","",null,null,null,[],[],[],[]])",
       R"(= {"runtime":"python3","code":""})"},
      {R"(["python3","",null,null,null,[],[],[],[],1])", "invalid length 10, expected fewer elements in array"},
  });
  // [60] reports length 2: jitter_secs at index 1 may be left out, so enabled_entry at index 2 is
  // the first required element not reached. Field names are case-sensitive, which makes
  // Interval_secs an unknown field and not a repeat.
  check<WorkerScheduleDecl>({
      {R"({"interval_secs":60})", "missing field `enabled_entry`"},
      {R"({"interval_secs":60,"enabled_entry":"on"})", R"(= {"interval_secs":60,"enabled_entry":"on"})"},
      {"[60]", "invalid length 2, expected struct WorkerScheduleDecl with 3 elements"},
      {R"({"interval_secs":1,"enabled_entry":"e","Interval_secs":1})",
       "unknown field `Interval_secs`, expected one of `interval_secs`, `jitter_secs`, `enabled_entry`"},
  });
  // Nothing here is required, so the empty object and even the empty array are accepted.
  // token_secret falls back to an empty string and is written that way, while an absent
  // enabled_entry is not written.
  check<WorkerWebhookDecl>({
      {"{}", R"(= {"token_secret":""})"},
      {"[]", R"(= {"token_secret":""})"},
      {R"({"token_secret":null})", "invalid type: null, expected a string"},
      {R"({"id":"x"})", "unknown field `id`, expected `enabled_entry` or `token_secret`"},
  });
  check<WorkerSecretDecl>({
      {R"({"id":"k","description":null})", R"(= {"id":"k"})"},
      {R"({"id":"k","value":"v"})", "unknown field `value`, expected `id` or `description`"},
      {"[]", "invalid length 0, expected struct WorkerSecretDecl with 2 elements"},
  });
}

TEST(ClientSection, MapsListsAndDeviceStorage) {
  // The six empty maps and lists here are written even though the input never names them. The
  // optional lists, such as channels and http_permissions, appear only when given.
  const char* minimal = R"(= {"runtime":"javascript","entry":{"id":"main-js","version":3},"inputs":{},"outputs":{},"actions":[],"commands":{},"state_keys":[],"storage_entries":[]})";
  // For the permission list, empty and absent stay distinct: an empty http_permissions is written
  // back as an empty list. Null is refused for channels, so leaving the member out is the way to
  // omit it. Inputs accept a bare 5 as well as an object, and come back in key order. Each output
  // is a record of its own, so progress may be given as [0], meaning a default of 0.
  check<ClientDecl>({
      {R"({"runtime":"javascript","entry":{"id":"main-js","version":3}})", minimal},
      {R"(["javascript",{"id":"main-js","version":3}])", minimal},
      {R"(["javascript"])", "invalid length 1, expected struct ClientDecl with 14 elements"},
      {"[]", "invalid length 0, expected struct ClientDecl with 14 elements"},
      {"{}", "missing field `runtime`"},
      {R"({"runtime":"script"})", "unknown variant `script`, expected `javascript`"},
      {R"({"runtime":"javascript","entry":["m",1],"inputs":{"b":{"state":"x"},"a":5}})",
       R"(= {"runtime":"javascript","entry":{"id":"m","version":1},"inputs":{"a":5,"b":{"state":"x"}},"outputs":{},"actions":[],"commands":{},"state_keys":[],"storage_entries":[]})"},
      {R"({"runtime":"javascript","entry":["m",1],"inputs":[]})", "invalid type: sequence, expected a map"},
      {R"({"runtime":"javascript","entry":["m",1],"outputs":{"progress":{}}})", "missing field `default`"},
      {R"({"runtime":"javascript","entry":["m",1],"outputs":{"progress":{"default":0,"label":"x"}}})",
       "unknown field `label`, expected `default`"},
      {R"({"runtime":"javascript","entry":["m",1],"outputs":{"progress":[0]},"channels":["c"],"http_permissions":[]})",
       R"(= {"runtime":"javascript","entry":{"id":"m","version":1},"inputs":{},"outputs":{"progress":{"default":0}},"channels":["c"],"actions":[],"commands":{},"state_keys":[],"storage_entries":[],"http_permissions":[]})"},
      {R"({"runtime":"javascript","entry":["m",1],"channels":null})", "invalid type: null, expected a sequence"},
      {R"({"runtime":"javascript","entry":["m",1],"capabilities":["Share"]})",
       "unknown variant `Share`, expected one of `share`, `keep_awake`, `instructions`, `context_capture`, `receive_message`"},
      {R"({"runtime":"javascript","entry":["m",1],"commands":{"go":{"bogus":1}}})",
       "data did not match any variant of untagged enum Actions"},
      {R"({"runtime":"javascript","entry":["m",1],"Entry":1})",
       "unknown field `Entry`, expected one of `runtime`, `entry`, `inputs`, `outputs`, `channels`, `actions`, "
       "`commands`, `state_keys`, `storage_entries`, `http_permissions`, `process_permissions`, "
       "`realtime_permissions`, `device_storage`, `capabilities`"},
  });
  // The app scope is the default and is dropped on writing even when given, while window is kept.
  // In the positional form the first element must itself be a list, so ["a/"] fails on the string
  // and [["a/"]] succeeds.
  check<DeviceStorage>({
      {R"({"prefixes":["recordings/"]})", R"(= {"prefixes":["recordings/"]})"},
      {R"({"prefixes":["a/"],"scope":"window"})", R"(= {"prefixes":["a/"],"scope":"window"})"},
      {R"({"prefixes":["a/"],"scope":"app"})", R"(= {"prefixes":["a/"]})"},
      {R"({"scope":"app"})", "missing field `prefixes`"},
      {R"(["a/"])", R"(invalid type: string "a/", expected a sequence)"},
      {R"([["a/"]])", R"(= {"prefixes":["a/"]})"},
      {R"({"prefixes":[],"scope":"device"})", "unknown variant `device`, expected `app` or `window`"},
  });
}

TEST(AssetsIconAndStreams, SmallRecords) {
  // The version is a u32 with no conversion from other kinds: 4294967295 is the largest accepted,
  // while 3.0 and the string "3" are both refused.
  check<AssetDep>({
      {R"({"id":"main-js","version":3})", R"(= {"id":"main-js","version":3})"},
      {R"(["main-js",3])", R"(= {"id":"main-js","version":3})"},
      {R"({"id":"main-js"})", "missing field `version`"},
      {R"({"version":3})", "missing field `id`"},
      {R"(["main-js"])", "invalid length 1, expected struct AssetDep with 2 elements"},
      {R"(["main-js",3,4])", "invalid length 3, expected fewer elements in array"},
      {R"(["a",4294967295])", R"(= {"id":"a","version":4294967295})"},
      {R"(["a",3.0])", "invalid type: floating point `3.0`, expected u32"},
      {R"(["a","3"])", R"(invalid type: string "3", expected u32)"},
  });
  check<AppIconRef>({
      {R"({"asset":"icon","version":1,"format":"svg"})", "unknown field `format`, expected `asset` or `version`"},
      {R"("icon")", R"(invalid type: string "icon", expected struct AppIconRef)"},
  });
  // Query values must already be strings, so a limit of 10 fails instead of being turned into
  // text. The query may be absent but not null, and its keys are written in order.
  check<StreamDecl>({
      {R"({"permission":"feed","path":"/events"})", R"(= {"permission":"feed","path":"/events"})"},
      {R"(["feed","/events"])", R"(= {"permission":"feed","path":"/events"})"},
      {R"(["feed"])", "invalid length 1, expected struct StreamDecl with 3 elements"},
      {R"({"permission":"f","path":"/","query":{"since":"0","kind":"all"}})",
       R"(= {"permission":"f","path":"/","query":{"kind":"all","since":"0"}})"},
      {R"({"permission":"f","path":"/","query":{"limit":10}})", "invalid type: integer `10`, expected a string"},
      {R"({"permission":"f","path":"/","query":null})", "invalid type: null, expected a map"},
      {R"({"method":"GET"})", "unknown field `method`, expected one of `permission`, `path`, `query`"},
      {"{}", "missing field `permission`"},
  });
  // An absent items becomes an empty string and is still written.
  check<PageDecl>({{R"({"param":"cursor","next":"next"})", R"(= {"param":"cursor","next":"next","items":""})"}});
  // A coalesce_secs of 0 is written because it was given; the second row leaves it out and gets
  // none back. An empty list of events is kept too.
  check<WatchDecl>({
      {R"({"stream":"s","on":[],"coalesce_secs":0})", R"(= {"stream":"s","on":[],"coalesce_secs":0})"},
      {R"({"stream":"s","on":[{"event":"message","where":{"id":{"state":"x"}}}]})",
       R"(= {"stream":"s","on":[{"event":"message","where":{"id":{"state":"x"}}}]})"},
  });
  // A badge is a count or an expression record. The count must be an unquoted, non-negative
  // number, so "3" and -1 match neither form. The record also has a positional form, and an extra
  // member such as color rules it out.
  check<AppBadge>({
      {"3", "= 3"},
      {R"({"expr":"x"})", R"(= {"expr":"x"})"},
      {R"(["x"])", R"(= {"expr":"x"})"},
      {R"("3")", "data did not match any variant of untagged enum AppBadge"},
      {R"({"expr":"x","color":"red"})", "data did not match any variant of untagged enum AppBadge"},
      {"-1", "data did not match any variant of untagged enum AppBadge"},
  });
}

// The same input through the three sources: a parsed value holds each key once, text reports
// duplicates and positions, buffered content inside blocks has its own over-long-array text.
TEST(Declarations, SourcesSideBySide) {
  // One input with the result expected from each of the three sources.
  struct Row {
    const char* json;
    const char* value;
    const char* text;
    const char* content;
  };
  // In the first row the parsed value has already reduced the repeated id to its last value, b, so
  // only the other two sources can object. Text positions point at the last character consumed:
  // column 14 is the closing quote of the second id key, and column 25 that of x. For the long
  // array, text stops at column 8, on the third element, without counting the array's length.
  const Row rows[] = {
      {R"({"id":"a","id":"b","version":1})", R"(= {"id":"b","version":1})",
       "duplicate field `id` at line 1 column 14", "duplicate field `id`"},
      {R"(["a",1,2])", "invalid length 3, expected fewer elements in array", "trailing characters at line 1 column 8",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"id":"a","version":1,"x":2})", "unknown field `x`, expected `id` or `version`",
       "unknown field `x`, expected `id` or `version` at line 1 column 25", "unknown field `x`, expected `id` or `version`"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(from_value<AssetDep>(r.json), r.value) << r.json;
    EXPECT_EQ(from_text<AssetDep>(r.json), r.text) << r.json;
    EXPECT_EQ(from_content<AssetDep>(r.json), r.content) << r.json;
  }
  // An enumeration given a value of the wrong kind: from text the reader reports "expected value".
  const char* runtime = R"({"runtime":5,"code":""})";
  EXPECT_EQ(from_value<WorkerDecl>(runtime), "invalid type: integer `5`, expected string or map");
  // Column 12 is the 5 itself, right after the colon.
  EXPECT_EQ(from_text<WorkerDecl>(runtime), "expected value at line 1 column 12");
  EXPECT_EQ(from_content<WorkerDecl>(runtime), "invalid type: integer `5`, expected string or map");
  // A slot is read from a JSON value even when its record came from text: a repeated key keeps its
  // last value there, while an action's record sees the repetition.
  EXPECT_EQ(from_text<WindowTitleDecl>(R"({"title":"t","meta":{"state":"a","state":"b"}})"),
            R"(= {"title":"t","meta":{"state":"b"}})");
  // Only the leading "=" is compared, which shows that the read succeeded without fixing the
  // written action. Parsing to a value has already merged the repeated set_state, so the action's
  // record never sees it.
  EXPECT_EQ(from_value<Shortcut>(R"({"code":"K","action":{"set_state":"a","set_state":"b"}})").substr(0, 1), "=");
  // Column 54 is the brace that closes the action object, not the second set_state key, which ends
  // at column 49. The union takes in the whole object before trying its variants, so its failure
  // is placed at the end.
  EXPECT_EQ(from_text<Shortcut>(R"({"code":"K","action":{"set_state":"a","set_state":"b"}})"),
            "data did not match any variant of untagged enum Actions at line 1 column 54");
}

TEST(Declarations, TextSourceReportsDuplicatesAndPositions) {
  EXPECT_EQ(from_text<AssetDep>(R"({"id":"a","id":"b","version":1})"), "duplicate field `id` at line 1 column 14");
  // The newline starts a new line and the column count restarts with it. After the leading space,
  // the number takes columns 12 and 13, and the position is that of its last digit.
  EXPECT_EQ(from_text<AssetDep>("{\"id\":\"a\",\n \"version\":-1}"),
            "invalid value: integer `-1`, expected u32 at line 2 column 13");
}

}  // namespace
}  // namespace qv::def
