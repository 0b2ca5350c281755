// Definition parts read from held values (a parsed value and buffered content) and written back:
// record kinds met where a record is expected, value slots against literals, storage choices,
// enumerations and tags by name and by index, key order of maps, repeated keys, and the members
// an action, a source or a declaration writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/definition/actions.h"
#include "contract/definition/app_definition.h"
#include "contract/definition/binding.h"
#include "contract/definition/block.h"
#include "contract/definition/data_source.h"
#include "contract/definition/declarations.h"
#include "contract/definition/media_ref.h"
#include "contract/definition/permission.h"
#include "contract/definition/tests/read_helpers.h"
#include "platform/json/writer.h"

namespace qv::def {
namespace {

using testing::check_value_and_content;
using testing::from_content;
using testing::from_text;
using testing::from_value;

// Expected strings take two forms here and in the later tests: text starting with "= " is the
// record written back after a successful read, and anything else is the exact error message.
// Wording, quoting and the order of listed names all count, so rewording a message or reordering
// fields breaks these cases.
TEST(HeldValues, WhatIsMetWhereARecordIsExpected) {
  // A number or null in place of the record is refused by naming what was met, with integers and
  // floating point told apart. An undeclared member fails the read even when the declared ones are
  // all good.
  check_value_and_content<StorageDecl>({
      {"5", "invalid type: integer `5`, expected struct StorageDecl"},
      {"null", "invalid type: null, expected struct StorageDecl"},
      {"1.5", "invalid type: floating point `1.5`, expected struct StorageDecl"},
      {R"({"entries":[],"x":1})", "unknown field `x`, expected `entries`"},
  });
  // One element too many: a parsed value and buffered content word it apart.
  EXPECT_EQ(from_value<WorkerSecretDecl>(R"(["s","d",1])"), "invalid length 3, expected fewer elements in array");
  // The limit named is the field count: WorkerSecretDecl has two positional fields, so the third
  // element is the surplus one. Because the two routes word this differently, the case can't go
  // into a shared table.
  EXPECT_EQ(from_content<WorkerSecretDecl>(R"(["s","d",1])"), "invalid length 3, expected 2 elements in sequence");
  // The tag may stand anywhere in the object, even last, and is written back first. In array form
  // the tags come first and are taken off before fields are counted: ["store","app","p","s"]
  // leaves two elements for App's four, and the missing id gives "invalid length 2". With "i"
  // added the read succeeds, as refresh_secs may be absent. Each store kind has its own field
  // list, so servers fails under app and refresh_secs fails under indexes.
  check_value_and_content<SourceDecl>({
      {R"({"permission":"p","path":"/x"})", "missing field `kind`"},
      {R"("request")", R"(invalid type: string "request", expected internally tagged enum SourceDecl)"},
      {R"({"permission":"p","path":"/x","kind":"request"})",
       R"(= {"kind":"request","permission":"p","path":"/x","format":"json"})"},
      {R"({"kind":"Request"})", "unknown variant `Request`, expected one of `request`, `store`, `file`, `folder`"},
      {R"({"kind":"store","permission":"p","server":"s"})", "missing field `store`"},
      {R"({"kind":"store","store":"indexes","permission":"p","servers":["a"]})",
       R"(= {"kind":"store","store":"indexes","permission":"p","servers":["a"]})"},
      {R"({"kind":"store","store":"app","permission":"p","server":"s","id":"i","servers":[]})",
       "unknown field `servers`, expected one of `permission`, `server`, `id`, `refresh_secs`"},
      {R"({"kind":"store","store":"index","permission":"p","server":"s","refresh_secs":300})",
       R"(= {"kind":"store","store":"index","permission":"p","server":"s","refresh_secs":300})"},
      {R"({"kind":"store","store":"index","permission":"p","server":"s","refresh_secs":1.5})",
       "invalid type: floating point `1.5`, expected u32"},
      {R"({"kind":"store","store":"indexes","permission":"p","servers":[],"refresh_secs":1})",
       "unknown field `refresh_secs`, expected `permission` or `servers`"},
      {R"({"kind":"store","store":"indexes","permission":"p","servers":{"state":"list"}})",
       R"(= {"kind":"store","store":"indexes","permission":"p","servers":{"state":"list"}})"},
      {R"({"kind":"store","store":"index","permission":"p"})", "missing field `server`"},
      {R"({"kind":"store","store":"apps","permission":"p"})", "unknown variant `apps`, expected one of `index`, `app`, `indexes`"},
      {R"(["store","app","p","s","i"])", R"(= {"kind":"store","store":"app","permission":"p","server":"s","id":"i"})"},
      {R"(["store","app","p","s"])", "invalid length 2, expected struct variant StoreSource::App with 4 elements"},
      {R"({"kind":"folder","permission":"p","recursive":false})",
       R"(= {"kind":"folder","permission":"p","recursive":false})"},
  });
}

// Problems are reported in the order the members stand in the text: with title before id the
// unknown field is named, while with a bad id first its type error wins. Missing members are only
// noticed once the object has ended.
TEST(HeldValues, DefinitionRoot) {
  // The closing brace is left off so that members can be appended. Cases that drop or change id,
  // name, requires or ui have to spell out the whole object, since a second copy of a key would be
  // a different failure.
  const std::string head = R"({"id":"a","name":"A","requires":{"blocks":1},"ui":{"type":"chat"})";
  // Takes bare members without a leading comma or closing brace. It captures head by reference and
  // is only used inside this test.
  auto with = [&](const char* extra) { return head + "," + extra + "}"; };
  // What the smallest definition looks like when written: modules, permissions and state appear
  // even though the input never gave them, while absent optional members stay out. The null case
  // below must give this same text.
  const std::string minimal = R"(= {"id":"a","name":"A","requires":{"blocks":1,"modules":{}},"permissions":[],"state":{},"ui":{"type":"chat"}})";
  // Null counts as absent only for optional members such as description or locale. A member with a
  // plain type, such as single_window, state or requires, refuses null although two of those three
  // may be left out altogether.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{}", "missing field `id`"},
      {R"({"id":"a","name":"A","requires":{"blocks":1}})", "missing field `ui`"},
      {R"({"id":"a","name":"A","ui":{"type":"chat"}})", "missing field `requires`"},
      {R"({"title":1,"id":"a"})", "unknown field `title`, expected one of `id`, `name`, `description`, `icon`, `badge`, "
       "`window_size`, `single_window`, `requires`, `assets`, `permissions`, `state`, `state_migrate`, `opens`, "
       "`file_drop`, `sources`, `streams`, `storage`, `agent`, `worker`, `client`, `shortcuts`, `messages`, `locale`, "
       "`settings`, `window_title`, `ui`"},
      {R"({"id":1,"title":1})", "invalid type: integer `1`, expected a string"},
      {with(R"("description":null,"window_size":null,"shortcuts":null,"messages":null,"locale":null,"settings":null)"), minimal},
      {with(R"("single_window":null)"), "invalid type: null, expected a boolean"},
      {with(R"("single_window":1)"), "invalid type: integer `1`, expected a boolean"},
      {with(R"("state":null)"), "invalid type: null, expected a map"},
      {with(R"("assets":{})"), "invalid type: map, expected a sequence"},
      {R"({"id":"a","name":"A","ui":{"type":"chat"},"requires":null})", "invalid type: null, expected struct Requires"},
      {with(R"("state_migrate":{"a":1})"), "invalid type: integer `1`, expected a string"},
      {with(R"("messages":{"ko":1})"), "invalid type: integer `1`, expected a map"},
      {with(R"("state":{"b":null,"a":[1]})"),
       R"(= {"id":"a","name":"A","requires":{"blocks":1,"modules":{}},"permissions":[],"state":{"a":[1],"b":null},"ui":{"type":"chat"}})"},
  };
  // Each case goes through both routes with one expected text, so a message that differs between
  // them must be tested outside this table. The input is streamed into the failure output to show
  // which row broke.
  for (const auto& [json, expected] : cases) {
    EXPECT_EQ(from_value<AppDefinition>(json), expected) << json;
    EXPECT_EQ(from_content<AppDefinition>(json), expected) << json;
  }
  // A repeated key: the definition's own key fails at its second occurrence; inside the state map
  // the later value is kept.
  EXPECT_EQ(from_content<AppDefinition>(head + R"(,"state":{},"state":{}})"), "duplicate field `state`");
  // Only buffered content is used for repeated keys, because a parsed value has already folded
  // them into one before the record is read. Here k is 1 and then 2, and the map ends up with 2.
  EXPECT_EQ(from_content<AppDefinition>(head + R"(,"state":{"k":1,"k":2}})"),
            R"(= {"id":"a","name":"A","requires":{"blocks":1,"modules":{}},"permissions":[],"state":{"k":2},"ui":{"type":"chat"}})");
}

// A value slot takes either a reference or any JSON literal, so input that resembles a reference
// but doesn't fit one is no error. It is kept as a literal, and a mistyped reference therefore
// passes this stage silently.
TEST(HeldValues, ValueSlotsAndStorageChoices) {
  // The member {"state":5} has a reference's key but a number where a name is needed, and
  // {"state":"count","x":1} has one member too many; both come back unchanged, with x still there.
  // Array form isn't taken as a reference either: ["state","count"] returns as an array.
  check_value_and_content<Binding>({
      {R"({"state":"count"})", R"(= {"state":"count"})"},
      {R"({"state":"count","x":1})", R"(= {"state":"count","x":1})"},
      {R"({"state":5})", R"(= {"state":5})"},
      {R"({"message":{"item":"title"}})", R"(= {"message":{"item":"title"}})"},
      {R"({"message":7})", R"(= {"message":7})"},
      {R"(["state","count"])", R"(= ["state","count"])"},
      {"{}", "= {}"},
      {"null", "= null"},
      {R"({"item":"title"})", R"(= {"item":"title"})"},
  });
  // Which of the forms was taken: a reference is written back from its record, a literal as given.
  Binding b;
  // Written text can't tell a reference from a literal with the same members, so the held
  // alternative has to be checked directly.
  ASSERT_TRUE(codec::from_value(json::parse(R"({"message":{"item":"title"}})").value(), b));
  // ASSERT rather than EXPECT, because std::get on the next line throws if the variant holds
  // another alternative.
  ASSERT_TRUE(std::holds_alternative<MessageRef>(b));
  EXPECT_TRUE(std::holds_alternative<ItemRef>(std::get<MessageRef>(b).message));
  // The same variable is read into again, so this also covers replacing a held MessageRef with a
  // value of another kind.
  ASSERT_TRUE(codec::from_value(json::parse(R"({"state":5})").value(), b));
  EXPECT_FALSE(std::holds_alternative<StateRef>(b));
  // A value slot read from text that is cut off fails with the reader's end-of-input message.
  EXPECT_EQ(from_text<Binding>(R"({"state":"co)"), "EOF while parsing a string at line 1 column 12");

  // A list and a value slot overlap, since a slot also accepts arrays as literals. The written
  // text is the same whichever was taken, which is why the held alternatives are checked
  // separately below.
  check_value_and_content<StorageChoices>({
      {R"(["a","b"])", R"(= ["a","b"])"},
      {R"({"expr":"$opts"})", R"(= {"expr":"$opts"})"},
      {R"({"label":"A"})", R"(= {"label":"A"})"},
      {"null", "= null"},
  });
  StorageChoices choices;
  ASSERT_TRUE(codec::from_value(json::parse(R"({"expr":"$opts"})").value(), choices));
  // An object is not a list, so it lands in the Binding alternative, and inside that the expr
  // reference is recognised instead of being kept as a plain object.
  ASSERT_TRUE(std::holds_alternative<Binding>(choices));
  EXPECT_TRUE(std::holds_alternative<ExprRef>(std::get<Binding>(choices)));
  ASSERT_TRUE(codec::from_value(json::parse(R"(["a"])").value(), choices));
  // The list form must win for arrays. If Binding were tried first it would swallow ["a"] as a
  // literal, and code that looks for a list of choices would not find one.
  EXPECT_TRUE(std::holds_alternative<std::vector<json::Value>>(choices));
}

// Names match exactly: a difference in case, a hyphen turned into an underscore or a trailing
// space makes a name unknown. The messages list the accepted names in declaration order, so adding
// or moving a variant changes the text expected here.
TEST(HeldValues, EnumerationsAndTagsByNameAndByIndex) {
  // Inside buffered content a tag may be a variant's index; a parsed value takes names only.
  const char* http = R"({"module":2,"id":"h","label":"H","base_url":"https://x","paths":[]})";
  // Indexes count from zero in declaration order: files is 0, connection 1, http 2. Inserting a
  // variant before http would make this same input select another permission. The tag is written
  // back by name, never as the index.
  EXPECT_EQ(from_content<PermissionDecl>(http), R"(= {"module":"http","id":"h","label":"H","base_url":"https://x","paths":[]})");
  EXPECT_EQ(from_value<PermissionDecl>(http), "invalid type: integer `2`, expected variant identifier");
  // There are six variants, so 5 is the last valid index and 6 is the first one refused. A
  // negative number is not treated as an index at all and gets a type error instead of a range
  // error.
  EXPECT_EQ(from_content<PermissionDecl>(R"({"module":6,"id":"h","label":"H"})"),
            "invalid value: integer `6`, expected variant index 0 <= i < 6");
  EXPECT_EQ(from_content<PermissionDecl>(R"({"module":-1,"id":"h","label":"H"})"),
            "invalid type: integer `-1`, expected variant identifier");
  check_value_and_content<PermissionDecl>({
      {R"({"module":"Files","id":"d"})",
       "unknown variant `Files`, expected one of `files`, `connection`, `http`, `process`, `profiler`, `store`"},
      {R"({"module":"files","id":"d","access":"write","label":"D"})",
       "unknown variant `write`, expected `read` or `readwrite`"},
  });
  // In array form the tag is the first element and the remaining elements fill the fields in
  // order, so 2 becomes digits.
  check_value_and_content<InputFormat>({
      {R"({"kind":"percent","digits":2})", "unknown variant `percent`, expected `decimal`"},
      {R"(["decimal",2])", R"(= {"kind":"decimal","digits":2})"},
  });
  check_value_and_content<SourceDecl>({
      {R"({"kind":"file","permission":"p","path":"x","format":"bytes"})",
       "unknown variant `bytes`, expected `json` or `text`"},
  });
  check_value_and_content<WorkerDecl>({
      {R"({"runtime":"python","code":"x"})", "unknown variant `python`, expected `python3`"},
  });
  check_value_and_content<AgentProvider>({
      {R"({"protocol":"conversation_v1"})", "unknown variant `conversation_v1`, expected `conversation-v1`"},
      {R"({"protocol":"conversation-v2"})", "unknown variant `conversation-v2`, expected `conversation-v1`"},
  });
  // A capability may be a bare name or an object with that name as its one key and null as its
  // value; both are written as the bare name. The list is not a set: share given in both forms is
  // kept twice. An object with two keys is refused even though both are known capabilities.
  check_value_and_content<ClientDecl>({
      {R"({"runtime":"JavaScript","entry":{"id":"a","version":1}})", "unknown variant `JavaScript`, expected `javascript`"},
      {R"({"runtime":"javascript","entry":{"id":"a","version":1},"capabilities":["share","beam"]})",
       "unknown variant `beam`, expected one of `share`, `keep_awake`, `instructions`, `context_capture`, `receive_message`"},
      {R"({"runtime":"javascript","entry":{"id":"a","version":1},"capabilities":["share",{"share":null}]})",
       R"(= {"runtime":"javascript","entry":{"id":"a","version":1},"inputs":{},"outputs":{},"actions":[],"commands":{},)"
       R"("state_keys":[],"storage_entries":[],"capabilities":["share","share"]})"},
      {R"({"runtime":"javascript","entry":{"id":"a","version":1},"capabilities":[{"share":null,"instructions":null}]})",
       "invalid value: map, expected map with a single key"},
  });
  // A storage entry's kind as a name, as a single-key object with null, and inside buffered content
  // also with an empty object; a key that differs in case or by a trailing space is undeclared.
  const std::string head = R"({"id":"a","key":"k","default":null,"label":"L","presentation":"settings",)";
  // The kind is appended last in the input but written third, because members come out in
  // declaration order. The null default survives, so it is a real value here and not a sign of
  // absence.
  const std::string md = R"(= {"id":"a","key":"k","kind":"md","default":null,"label":"L","presentation":"settings"})";
  // Shared by the two misspelled-key rows, which differ only in the key they quote.
  const char* keys =
      "expected one of `id`, `key`, `collection`, `kind`, `schema`, `default`, `label`, `description`, "
      "`presentation`, `choices`, `agent_context`";
  // The object form carries nothing but the name, so its value must be null: 1 fails with
  // "expected unit", and a second key fails because the choice would be ambiguous.
  const std::vector<std::pair<std::string, std::string>> kinds = {
      {head + R"("kind":"md"})", md},
      {head + R"("kind":{"md":null}})", md},
      {head + R"("kind":{"md":1}})", "invalid type: integer `1`, expected unit"},
      {head + R"("kind":{"md":null,"json":null}})", "invalid value: map, expected map with a single key"},
      {head + R"("Kind":"md"})", std::string("unknown field `Kind`, ") + keys},
      {head + R"("kind ":"md"})", std::string("unknown field `kind `, ") + keys},
  };
  for (const auto& [json, expected] : kinds) {
    EXPECT_EQ(from_value<StorageEntryDecl>(json), expected) << json;
    EXPECT_EQ(from_content<StorageEntryDecl>(json), expected) << json;
  }
  // Kept out of the table because that loop expects both routes to agree, and the empty object is
  // accepted as "no value" only from buffered content.
  EXPECT_EQ(from_content<StorageEntryDecl>(head + R"("kind":{"md":{}}})"), md);
}

TEST(HeldValues, MapsAndListsHeldWhole) {
  // Properties are sorted by key, with a prefix first: b, a, ab becomes a, ab, b. Empty required
  // and properties are written back, so present but empty stays distinct from absent, whereas a
  // null items disappears. Where several shapes are allowed, as for type and additionalProperties,
  // a mismatch gives one general message that doesn't say which shape came closest.
  check_value_and_content<StorageValueSchema>({
      {R"({"type":"object","properties":[]})", "invalid type: sequence, expected a map"},
      {R"({"type":"object","properties":{"b":{"type":"string"},"a":{"type":"string"},"ab":{"type":"null"}}})",
       R"(= {"type":"object","properties":{"a":{"type":"string"},"ab":{"type":"null"},"b":{"type":"string"}}})"},
      {R"({"type":"object","required":[1]})", "invalid type: integer `1`, expected a string"},
      {R"({"type":"object","required":1})", "invalid type: integer `1`, expected a sequence"},
      {R"({"type":"object","required":[]})", R"(= {"type":"object","required":[]})"},
      {R"({"type":"object","properties":{}})", R"(= {"type":"object","properties":{}})"},
      {R"({"type":"array","items":{"type":"object","properties":{"x":{"type":["string","null"],"additionalProperties":{"type":"integer"}}}}})",
       R"(= {"type":"array","items":{"type":"object","properties":{"x":{"type":["string","null"],"additionalProperties":{"type":"integer"}}}}})"},
      {R"({"properties":{}})", "missing field `type`"},
      {R"({"type":"object","items":null})", R"(= {"type":"object"})"},
      {R"({"type":"string","minLength":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"type":"string","additionalProperties":"no"})", "data did not match any variant of untagged enum AdditionalProperties"},
      {R"({"type":"text"})", "data did not match any variant of untagged enum StorageSchemaType"},
  });
  // A repeated query key keeps its later value (buffered content keeps both until the map is built).
  EXPECT_EQ(from_content<CallSpec>(R"({"permission":"p","method":"GET","path":"/x","query":{"b":"1","a":"2","b":"3"}})"),
            R"(= {"permission":"p","method":"GET","path":"/x","query":{"a":"2","b":"3"}})");
  // A JSON value held whole keeps its members in document order; a repeated key keeps its first
  // place with its later value, from buffered content as from a parsed value.
  for (const char* literal : {R"({"b":1,"a":2,"b":3})", R"([{"b":1,"a":{"y":0,"y":[{"z":1,"z":2}]},"b":3}])"}) {
    // The expected text comes from the parser itself, so the loop checks that every route agrees
    // with it. For the first literal it is {"b":3,"a":2}: b keeps its first place but takes the
    // later value. In the second literal the same folding happens at each depth, giving
    // {"y":[{"z":2}]} under a.
    const std::string once = json::to_string(json::parse(literal).value());
    EXPECT_EQ(from_value<Binding>(literal), "= " + once) << literal;
    EXPECT_EQ(from_content<Binding>(literal), "= " + once) << literal;
    const std::string action = std::string(R"({"client":"run","args":)") + literal + "}";
    // A lone action read as Actions is written back as an object, not as a list of one. The
    // literal sits under args here, so the folding of repeated keys has to work below a record's
    // member too.
    EXPECT_EQ(from_content<Actions>(action), R"(= {"client":"run","args":)" + once + "}") << action;
    const std::string output = std::string(R"({"default":)") + literal + "}";
    // The first 11 characters of output are the opening brace, the quoted key default and the
    // colon. Keeping that prefix and adding once swaps the literal for its folded form.
    EXPECT_EQ(from_content<ClientOutput>(output), "= " + output.substr(0, 11) + once + "}") << output;
  }
  // Fill elements are unsigned 32-bit: 4294967295 is the largest accepted, while 4294967296, -1
  // and the fraction 1.5 match no form. The gap was not given, yet medium is written, and children
  // moves to the end because output follows declaration order.
  check_value_and_content<Block>({
      {R"({"type":"stack","direction":"row","children":[],"fill":[0,4294967295]})",
       R"(= {"type":"stack","direction":"row","gap":"medium","fill":[0,4294967295],"children":[]})"},
      {R"({"type":"stack","direction":"row","children":[],"fill":[4294967296]})",
       "data did not match any variant of untagged enum StackFill"},
      {R"({"type":"stack","direction":"row","children":[],"fill":[-1]})",
       "data did not match any variant of untagged enum StackFill"},
      {R"({"type":"stack","direction":"row","children":[],"fill":1.5})",
       "data did not match any variant of untagged enum StackFill"},
  });
}

// Null has two meanings in these records. In a value slot it is data and must be written back; for
// an optional member it means absent and is dropped.
TEST(HeldValues, ActionsAndTheirSpecifications) {
  // Setting state to null differs from giving no value, so both forms return as they were. In
  // set_storage the null doc is dropped while the null value stays. The empty import record
  // accepts {} and [] alike and is written as {}, and a positional call gains its field names on
  // output.
  check_value_and_content<Action>({
      {R"({"shell.open":{"app_id":"notes"}})", R"(= {"shell.open":{"app_id":"notes"}})"},
      {R"({"shell.import_app":{}})", R"(= {"shell.import_app":{}})"},
      {R"({"shell.import_app":[]})", R"(= {"shell.import_app":{}})"},
      {R"({"set_state":"count","value":null})", R"(= {"set_state":"count","value":null})"},
      {R"({"set_state":"count"})", R"(= {"set_state":"count"})"},
      {R"({"set_storage":{"entry":"notes","doc":null,"value":null}})", R"(= {"set_storage":{"entry":"notes","value":null}})"},
      {R"({"worker":{"action":"sync","args":null}})", R"(= {"worker":{"action":"sync"}})"},
      {R"({"refresh":["list"],"wait":null})", R"(= {"refresh":["list"]})"},
      {R"({"refresh":[]})", R"(= {"refresh":[]})"},
      {R"({"call":["api","GET","/items"]})", R"(= {"call":{"permission":"api","method":"GET","path":"/items"}})"},
  });
  // Read as the single record instead of as Action, so the message names this record's own member
  // list.
  check_value_and_content<ShellOpenAction>({
      {R"({"shell.open":{"app_id":"notes"},"label":"x"})", "unknown field `label`, expected `shell.open`"},
  });
  // Null is not shorthand for the empty record, although {} and [] both are.
  check_value_and_content<ShellImportAction>({
      {R"({"shell.import_app":{"x":1}})", "unknown field `x`, there are no fields"},
      {R"({"shell.import_app":null})", "invalid type: null, expected struct ShellImportSpec"},
  });
  // With no fields to fill, even one element is too many, and the two routes word that
  // differently, as they do for WorkerSecretDecl.
  EXPECT_EQ(from_value<ShellImportAction>(R"({"shell.import_app":[1]})"), "invalid length 1, expected fewer elements in array");
  EXPECT_EQ(from_content<ShellImportAction>(R"({"shell.import_app":[1]})"), "invalid length 1, expected 0 elements in sequence");
  // When several members are missing the first in declaration order is named: with only method
  // given, the report is permission and not path. The array ["api","GET"] stops at the third
  // position, path, hence length 2; query and body may be left out. An empty query and a null body
  // are both dropped on output.
  check_value_and_content<CallSpec>({
      {R"({"permission":"api","path":"/items"})", "missing field `method`"},
      {R"({"method":"GET"})", "missing field `permission`"},
      {R"({"permission":"api","method":"get","path":"/items"})",
       "unknown variant `get`, expected one of `GET`, `POST`, `PUT`, `PATCH`, `DELETE`"},
      {R"({"permission":"api","method":{"GET":1},"path":"/items"})", "invalid type: integer `1`, expected unit"},
      {R"({"permission":"api","method":{"GET":null,"POST":null},"path":"/items"})",
       "invalid value: map, expected map with a single key"},
      {R"(["api","GET"])", "invalid length 2, expected struct CallSpec with 5 elements"},
      {R"({"permission":"api","method":"GET","path":"/x","query":{},"body":null})",
       R"(= {"permission":"api","method":"GET","path":"/x"})"},
  });
  // Replace may be left out but not set to null. It is written when true; the false case, which is
  // omitted, is covered by the next test.
  check_value_and_content<StoreInstallSpec>({
      {R"({"permission":"s","server":"u","id":"i","release":1})", R"(= {"permission":"s","server":"u","id":"i","release":1})"},
      {R"({"permission":"s","server":"u","id":"i","release":1,"replace":true})",
       R"(= {"permission":"s","server":"u","id":"i","release":1,"replace":true})"},
      {R"({"permission":"s","server":"u","id":"i","release":1,"replace":null})", "invalid type: null, expected a boolean"},
  });
  // Unlike replace above, multiple is written even when false, and so are empty extensions. In
  // [[]] the first element is an empty accept list, multiple is allowed to be missing, and the
  // read fails at client, position 2, which is the length reported.
  check_value_and_content<PickFilesSpec>({
      {R"({"accept":[{"mime":"image/png"},["text/plain",["txt"]]],"client":"load"})",
       R"(= {"accept":[{"mime":"image/png","extensions":[]},{"mime":"text/plain","extensions":["txt"]}],"multiple":false,"client":"load"})"},
      {R"({"accept":["image/png"],"client":"load"})", R"(invalid type: string "image/png", expected struct FileAccept)"},
      {R"({"accept":[],"multiple":"yes","client":"load"})", R"(invalid type: string "yes", expected a boolean)"},
      {R"({"accept":[]})", "missing field `client`"},
      {"{}", "missing field `accept`"},
      {R"([[]])", "invalid length 2, expected struct PickFilesSpec with 3 elements"},
  });
  // The suggested name is a value slot, so null is kept as a literal and a reference works in it,
  // also in array form.
  check_value_and_content<SaveFileSpec>({
      {R"({"suggested_name":null,"mime":"a","client":"b"})", R"(= {"suggested_name":null,"mime":"a","client":"b"})"},
      {R"([{"state":"name"},"a","b"])", R"(= {"suggested_name":{"state":"name"},"mime":"a","client":"b"})"},
  });
}

// Text and value are produced by separate calls, so a member added, skipped or reordered in just
// one of them would go unnoticed without comparing both with the same string.
TEST(HeldValues, DeclarationsWrittenAsValuesMatchTheirText) {
  // Written into a JSON value, a part carries the same members in the same order as its text.
  struct Case {
    const char* json;
    // Bare output text without the "= " prefix, because it is compared directly with what the
    // codec writes.
    const char* written;
  };
  // The first argument is a default instance that only selects the type; it is taken by value and
  // then filled. ASSERT returns from the lambda alone, so one unreadable case does not stop the
  // calls after it.
  auto check_both = [](auto v, const Case& c) {
    auto r = codec::from_value(json::parse(c.json).value(), v);
    ASSERT_TRUE(r) << c.json << ": " << r.error().text();
    EXPECT_EQ(codec::to_text(v), c.written) << c.json;
    json::Value value;
    codec::to_value(v, value);
    // The value keeps its members in the order they were added, so printing it also reveals a
    // wrong order and not just a wrong set of members.
    EXPECT_EQ(json::to_string(value), c.written) << c.json;
  };
  // The scope app is left out on writing while window is kept. Prefixes are written even when
  // empty.
  check_both(DeviceStorage{}, {R"({"prefixes":["a"],"scope":"app"})", R"({"prefixes":["a"]})"});
  check_both(DeviceStorage{}, {R"({"prefixes":[],"scope":"window"})", R"({"prefixes":[],"scope":"window"})"});
  // Query keys are sorted, so b, a becomes a, b, and a reference among the query values is written
  // as its object.
  check_both(CallSpec{}, {R"({"permission":"p","method":"POST","path":"/x","query":{"b":"1","a":{"state":"s"}},"body":[1]})",
                          R"({"permission":"p","method":"POST","path":"/x","query":{"a":{"state":"s"},"b":"1"},"body":[1]})"});
  check_both(StoreInstallSpec{}, {R"({"permission":"s","server":"u","id":"i","release":1,"replace":false})",
                                  R"({"permission":"s","server":"u","id":"i","release":1})"});
  check_both(WorkerScheduleDecl{}, {R"({"interval_secs":60,"enabled_entry":"on"})", R"({"interval_secs":60,"enabled_entry":"on"})"});
  // An explicit zero jitter is written, whereas the case above leaves it out because it was never
  // given. The interval is the largest unsigned 32-bit number and must come through unchanged.
  check_both(WorkerScheduleDecl{}, {R"({"interval_secs":4294967295,"jitter_secs":0,"enabled_entry":"on"})",
                                    R"({"interval_secs":4294967295,"jitter_secs":0,"enabled_entry":"on"})"});
  check_both(WorkerSecretDecl{}, {R"({"id":"s","description":null})", R"({"id":"s"})"});
  // Empty channels are dropped, but the other empty collections are written although the input did
  // not have them. Capabilities, also not given, stay out.
  check_both(ClientDecl{}, {R"({"runtime":"javascript","entry":{"id":"a","version":1},"channels":[]})",
                            R"({"runtime":"javascript","entry":{"id":"a","version":1},"inputs":{},"outputs":{},"actions":[],)"
                            R"("commands":{},"state_keys":[],"storage_entries":[]})"});
  // An empty query is left out, as it is in CallSpec.
  check_both(ResourceMediaRef{}, {R"({"permission":"p","path":"x","query":{}})", R"({"permission":"p","path":"x"})"});
  // An empty list stays in the output here, so emptiness alone does not decide whether a member is
  // written; each record has its own rule.
  check_both(WatchDecl{}, {R"({"stream":"s","on":[]})", R"({"stream":"s","on":[]})"});
}

}  // namespace
}  // namespace qv::def
