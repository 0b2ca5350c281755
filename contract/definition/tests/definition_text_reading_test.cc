// The definition and its sections read straight from JSON text, as the local server reads what it
// stored and what request bodies carry: which keys are required and in what order their absence is
// reported, repeated and undeclared keys met in document order, null against absence, enumeration
// forms, number widths, untagged choices, and the short and long positional forms.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/definition/actions.h"
#include "contract/definition/app_definition.h"
#include "contract/definition/data_source.h"
#include "contract/definition/declarations.h"
#include "contract/definition/permission.h"

namespace qv::def {
namespace {

// "= <written back>" or the reader's message without its position.
template <class T>
std::string read_text(std::string_view text) {
  T v{};
  auto r = codec::from_text(text, v);
  // Writing the value back puts filled-in defaults, dropped nulls and member order under
  // comparison, and not just whether the text was accepted.
  return r ? "= " + codec::to_text(v) : r.error().message;
}

// "ok", or the failure rendered with its path and position.
template <class T>
std::string rendered(std::string_view text) {
  T v{};
  auto r = codec::from_text(text, v);
  return r ? "ok" : r.error().rendered();
}

// Both texts are owned because many cases are joined from root() and other pieces at run time, and
// read_text only views the input while it reads.
struct Case {
  std::string json;
  std::string expected;
};

template <class T>
void check(const std::vector<Case>& cases) {
  // The input is printed with a failure, since every case shares this one line, and the loop goes
  // on to the remaining cases.
  for (const auto& c : cases) EXPECT_EQ(read_text<T>(c.json), c.expected) << c.json;
}

// The 26 root keys in declared order, which is also the order of the positional form. A new root
// member changes this text, the place numbers in RootPositionalForm and the table in
// EveryRootMemberWrittenInItsPlace.
constexpr const char* kRootKeys =
    "one of `id`, `name`, `description`, `icon`, `badge`, `window_size`, `single_window`, `requires`, `assets`, "
    "`permissions`, `state`, `state_migrate`, `opens`, `file_drop`, `sources`, `streams`, `storage`, `agent`, "
    "`worker`, `client`, `shortcuts`, `messages`, `locale`, `settings`, `window_title`, `ui`";

// The fourteen client keys in declared order, shared by the check of rendered paths and the check
// of ClientDecl on its own.
constexpr const char* kClientKeys =
    "one of `runtime`, `entry`, `inputs`, `outputs`, `channels`, `actions`, `commands`, `state_keys`, "
    "`storage_entries`, `http_permissions`, `process_permissions`, `realtime_permissions`, `device_storage`, "
    "`capabilities`";

// A block with just its type and value, so that every definition built from it depends on the
// defaults shown in kUiWritten.
const std::string kUi = R"({"type":"text","value":"hi"})";
// Reading fills in format and style and writing shows them, so the written block is longer than
// the given one.
const std::string kUiWritten = R"({"type":"text","value":"hi","format":"plain","style":"body"})";

// The least a definition needs: id, name, requires and ui. `extra` must begin with a comma and
// comes after ui, so a key that the base already holds becomes its second occurrence.
std::string root(const std::string& extra = "") {
  return R"({"id":"a","name":"A","requires":{"blocks":1},"ui":)" + kUi + extra + "}";
}

// The written form of root(): the members between "requires" and "ui" given by `middle`.
std::string written_root(const std::string& before_requires = "", const std::string& middle = "") {
  // modules, permissions and state are written even when they were not given. Members standing
  // between name and requires go into before_requires, those between state and ui into `middle`,
  // each with a leading comma. State itself is fixed as {}, so a case that sets state spells out
  // its whole result.
  return R"(= {"id":"a","name":"A")" + before_requires + R"(,"requires":{"blocks":1,"modules":{}},"permissions":[],)" +
         R"("state":{})" + middle + R"(,"ui":)" + kUiWritten + "}";
}

TEST(DefinitionFromText, RootKeysAbsenceAndRepetition) {
  // The % marks the place of the key, so one text serves all undeclared root keys.
  const std::string unknown = std::string("unknown field `%`, expected ") + kRootKeys;
  auto unk = [&](const char* key) {
    // Works on a copy, because replacing the mark in the shared text would leave nothing to
    // replace for the next key.
    std::string s = unknown;
    s.replace(s.find('%'), 1, key);
    return s;
  };
  // Absence is judged once the object has ended, in declared order and not in given order: with id
  // and name alone both requires and ui are absent, and requires is named. A key is judged before
  // its value is read, so {"version": tru} reports the key and not the broken value. For the same
  // reason a null requires added by root() is a duplicate, while the same null on its own reaches
  // the type check.
  check<AppDefinition>({
      {"{}", "missing field `id`"},
      {R"({"id":"a","name":"A","ui":)" + kUi + "}", "missing field `requires`"},
      {R"({"ui":)" + kUi + R"(,"id":"a","name":"A"})", "missing field `requires`"},
      {R"({"id":"a","name":"A"})", "missing field `requires`"},
      // A repeated key fails at its second occurrence, whatever its value would have been.
      {R"({"id":"a","id":"a"})", "duplicate field `id`"},
      {R"({"description":null,"description":"d"})", "duplicate field `description`"},
      {R"({"name":"a","name":})", "duplicate field `name`"},
      // Keys are matched after their escapes are resolved, exactly and case by case.
      {R"({"\u0069\u0064":"a","name":"A","requires":{"blocks":1},"ui":)" + kUi + "}", written_root()},
      {R"({"version": tru})", unk("version")},
      {root(R"(,"ID":"b")"), unk("ID")},
      // An undeclared key ends the read where it stands, before missing or repeated keys count.
      {R"({"id":"a","Name":"A","id":"b"})", unk("Name")},
      {root(R"(,"id ":"b")"), unk("id ")},
      // null against absence.
      {root(R"(,"description":null)"), written_root()},
      {root(R"(,"single_window":null)"), "invalid type: null, expected a boolean"},
      {root(R"(,"single_window":1)"), "invalid type: integer `1`, expected a boolean"},
      {root(R"(,"assets":null)"), "invalid type: null, expected a sequence"},
      {root(R"(,"state":null)"), "invalid type: null, expected a map"},
      {root(R"(,"requires":null)"), "duplicate field `requires`"},
      {R"({"id":"a","name":"A","requires":null})", "invalid type: null, expected struct Requires"},
      {root(R"(,"shortcuts":[null])"), "invalid type: null, expected struct Shortcut"},
      // The locale is a state reference, never a bare text.
      {root(R"(,"locale":"lang")"), R"(invalid type: string "lang", expected struct StateRef)"},
      {root(R"(,"locale":{"state":"lang"})"), written_root("", R"(,"locale":{"state":"lang"})")},
      // Maps keep one entry per key, the later value, in key order; messages are objects of texts.
      {root(R"(,"state":{"b":1,"a":1,"a":2})"),
       R"(= {"id":"a","name":"A","requires":{"blocks":1,"modules":{}},"permissions":[],"state":{"a":2,"b":1},"ui":)" +
           kUiWritten + "}"},
      {root(R"(,"messages":{"en":{"title":"Hello"}})"), written_root("", R"(,"messages":{"en":{"title":"Hello"}})")},
      {root(R"(,"messages":{"en":"Hello"})"), R"(invalid type: string "Hello", expected a map)"},
      // Written only when it says something: single_window true, a present shortcut list even when empty.
      {root(R"(,"single_window":false,"assets":[],"sources":{},"streams":{},"state_migrate":{})"), written_root()},
      {root(R"(,"single_window":true)"), written_root(R"(,"single_window":true)")},
      {root(R"(,"shortcuts":[])"), written_root("", R"(,"shortcuts":[])")},
      {root(R"(,"shortcuts":null)"), written_root()},
      // A window size given as a list is its positional form.
      {root(R"(,"window_size":[640,-480])"), written_root(R"(,"window_size":{"width":640,"height":-480})")},
      // Syntax inside a value ends the read with the text reader's message.
      {root(R"(,"description": nil)"), "expected ident"},
      {R"({"id":"a","description": nul)", "EOF while parsing a value"},
  });
}

TEST(DefinitionFromText, BadgeIsACountOrAnExpression) {
  // The choice hides the cause: a number out of range, a fraction and a text all end in this one
  // message, where a plain u32 member would name the number.
  const char* mismatch = "data did not match any variant of untagged enum AppBadge";
  // The count is a u32, so 4294967295 is the last one accepted and 4294967296 matches neither
  // variant. 3.0 is refused although it is whole, because it is written as a floating point
  // number. Zero is a real count and is written; just null means no badge. The expression object
  // is closed, so an extra key spoils it.
  check<AppDefinition>({
      {root(R"(,"badge":3)"), written_root(R"(,"badge":3)")},
      {root(R"(,"badge":0)"), written_root(R"(,"badge":0)")},
      {root(R"(,"badge":4294967295)"), written_root(R"(,"badge":4294967295)")},
      {root(R"(,"badge":{"expr":"$count"})"), written_root(R"(,"badge":{"expr":"$count"})")},
      {root(R"(,"badge":null)"), written_root()},
      {root(R"(,"badge":4294967296)"), mismatch},
      {root(R"(,"badge":-1)"), mismatch},
      {root(R"(,"badge":2.5)"), mismatch},
      {root(R"(,"badge":3.0)"), mismatch},
      {root(R"(,"badge":"3")"), mismatch},
      {root(R"(,"badge":{"expr":"$count","x":1})"), mismatch},
  });
}

TEST(DefinitionFromText, RootPositionalForm) {
  // One place for each root key, in the order of kRootKeys. Null serves as "not given" for the
  // optional members; the lines below replace it where null would be refused.
  std::vector<std::string> parts(26, "null");
  parts[0] = R"("a")";
  parts[1] = R"("A")";
  // Place 6 is single_window, which takes a boolean and refuses null; false is the value that is
  // not written back.
  parts[6] = "false";
  parts[7] = R"({"blocks":1})";
  // Places 8 and 9 are assets and permissions, lists that refuse null.
  parts[8] = parts[9] = "[]";
  // Places 10, 11, 14 and 15 are state, state_migrate, sources and streams, which take maps.
  parts[10] = parts[11] = parts[14] = parts[15] = "{}";
  parts[25] = kUi;
  // Joins the first n parts. `more` is added before the closing bracket, so array(26, ",1") has 27
  // elements. The parts are captured by reference, so later changes to them show in later calls.
  auto array = [&](std::size_t n, const std::string& more = "") {
    std::string s = "[";
    for (std::size_t i = 0; i < n; ++i) s += (i ? "," : "") + parts[i];
    return s + more + "]";
  };
  // The full list must give the same definition as the object form, with the nulls and empty
  // containers leaving no trace in the written text.
  EXPECT_EQ(read_text<AppDefinition>(array(26)), written_root());
  const std::string expectation = ", expected struct AppDefinition with 26 elements";
  EXPECT_EQ(read_text<AppDefinition>("[]"), "invalid length 0" + expectation);
  EXPECT_EQ(read_text<AppDefinition>(array(1)), "invalid length 1" + expectation);
  // The length in the message is the place of the first required member without a value, not the
  // number of elements given. With 2 elements, places 2 to 6 (description to single_window) may be
  // absent and are passed over, and requires at place 7 is the first that may not, hence 7.
  for (std::size_t n : {2, 7}) EXPECT_EQ(read_text<AppDefinition>(array(n)), "invalid length 7" + expectation) << n;
  // The same rule further on: after requires, places 8 to 24 may all be absent, so a list of 8 and
  // a list of 25 both stop at ui, place 25.
  for (std::size_t n : {8, 25}) EXPECT_EQ(read_text<AppDefinition>(array(n)), "invalid length 25" + expectation) << n;
  // Nothing is read after the 26th place, so one element more is not counted as a length but met
  // where the closing bracket was due.
  EXPECT_EQ(read_text<AppDefinition>(array(26, ",1")), "trailing characters");
  // This comes after the successful reads because it spoils the shared parts; from here on the id
  // is null, which a required text refuses.
  parts[0] = "null";
  EXPECT_EQ(read_text<AppDefinition>(array(26)), "invalid type: null, expected a string");
  // Just the beginning is compared, since the rest names the value given. rfind with position 0
  // can match at the very start alone, so a result of 0 means "begins with".
  for (const char* v : {R"("x")", "1", "true", "null"})
    EXPECT_EQ(read_text<AppDefinition>(v).rfind("invalid type: ", 0), 0u) << v;
  // One of the scalars is also checked for the expected type, which the loop above leaves open.
  EXPECT_NE(read_text<AppDefinition>("1").find(", expected struct AppDefinition"), std::string::npos);
  // After a definition, only white space.
  EXPECT_EQ(read_text<AppDefinition>(root() + " \n\t"), written_root());
  // The definition itself is complete here; the failure comes from the check that nothing but
  // white space follows it.
  EXPECT_EQ(read_text<AppDefinition>(root() + " x"), "trailing characters");
}

TEST(DefinitionFromText, HeldValuesReportTheirOwnPlace) {
  // A block is held whole before its fields are read: a failure inside it names the place where it
  // stood and the position of its last byte.
  EXPECT_EQ(rendered<AppDefinition>(R"({"id":"a","name":"A","requires":{"blocks":1},"ui":{"type":"text"}})"),
            "ui: missing field `value` at line 1 column 65");
  // A permission is held whole like a block, so the path stops at the element and column 63 is the
  // closing brace of that element, not the end of the list.
  EXPECT_EQ(rendered<AppDefinition>(R"({"id":"a","name":"A","permissions":[{"module":"store","id":"s"}]})"),
            "permissions[0]: missing field `label` at line 1 column 63");
  // Sections read straight from the text name the path down to the fault.
  EXPECT_EQ(rendered<AppDefinition>(R"({"client":{"runtime":"javascript","entry":{"id":"m"}}})"),
            "client.entry: missing field `version` at line 1 column 52");
  // An undeclared key is part of the path, and the position is the closing quote of the key: 34
  // bytes come before "x", which ends at column 37. Its value has not been read by then.
  EXPECT_EQ(rendered<AppDefinition>(R"({"client":{"runtime":"javascript","x":1}})"),
            std::string("client.x: unknown field `x`, expected ") + kClientKeys + " at line 1 column 37");
  // An absent field has no place of its own, so the path ends at the object lacking it and the
  // position is that object's closing brace, column 72.
  EXPECT_EQ(rendered<AppDefinition>(R"({"worker":{"runtime":"python3","code":"c","schedule":{"interval_secs":1}}})"),
            "worker.schedule: missing field `enabled_entry` at line 1 column 72");
  // A list of definitions names the element; a source names its key.
  const std::string d = R"({"id":"a","name":"A","requires":{"blocks":1},"ui":)" + kUi + "}";
  // Each full definition is 79 bytes long. With the bracket and the commas the third element opens
  // at column 162, and its faulty 1 stands at column 188. Elements count from 0. The element also
  // lacks its name, but the wrong type is met first.
  EXPECT_EQ(rendered<std::vector<AppDefinition>>("[" + d + "," + d + R"(,{"id":"a","single_window":1}])"),
            "[2].single_window: invalid type: integer `1`, expected a boolean at line 1 column 188");
  // The path takes the source's own name from the map, and column 51 is the closing brace of that
  // source.
  EXPECT_EQ(rendered<AppDefinition>(R"({"sources":{"feed":{"kind":"file","permission":"p"}}})"),
            "sources.feed: missing field `path` at line 1 column 51");
  // A read value's own fault points at that value.
  EXPECT_EQ(rendered<AppDefinition>("{\"id\":\"a\",\n\"single_window\":1}"),
            "single_window: invalid type: integer `1`, expected a boolean at line 2 column 17");
}

// The thirteen agent keys in declared order. The positional cases rely on the same order:
// attached_instructions_template is place 11 and thread_entry place 12, counting from 0.
constexpr const char* kAgentKeys =
    "one of `protocol`, `permission`, `base_path`, `namespace`, `profile`, `collection`, `model_order`, "
    "`selected_model`, `title_template`, `initial_instruction_template`, `instructions_template`, "
    "`attached_instructions_template`, `thread_entry`";

// `protocol` must bring its trailing comma, `extra` and `thread_entry` their leading one, and an
// empty argument leaves that member out. The members from profile on carry the different numbers 1
// to 7, so two of them exchanged by mistake would show in the written text.
std::string agent(const std::string& protocol, const std::string& extra = "",
                  const std::string& thread_entry = R"(,"thread_entry":"t")") {
  return "{" + protocol + R"("permission":"p","base_path":"/a","namespace":"n","profile":1,"collection":2,)" +
         R"("model_order":3,"selected_model":4,"title_template":5,"initial_instruction_template":6,)" +
         R"("instructions_template":7)" + extra + thread_entry + "}";
}

// The written form of agent() with a valid protocol. The optional attached template is missing
// here because neither absence nor null is written.
const std::string kAgentWritten =
    R"(= {"protocol":"conversation-v1","permission":"p","base_path":"/a","namespace":"n","profile":1,"collection":2,)"
    R"("model_order":3,"selected_model":4,"title_template":5,"initial_instruction_template":6,)"
    R"("instructions_template":7,"thread_entry":"t"})";

TEST(AgentSectionFromText, FieldsProtocolAndForms) {
  const std::string v1 = R"("protocol":"conversation-v1",)";
  std::string written_null_namespace = kAgentWritten;
  // 15 is the length of "namespace":"n" with its quotes. The null stays in the written text, so
  // for this required member null is a value and not an absence.
  written_null_namespace.replace(written_null_namespace.find(R"("namespace":"n")"), 15, R"("namespace":null)");
  // The cut of 19 characters removes "thread_entry":"t"} from the end and leaves the comma before
  // it, so the attached template can be put in its written place ahead of the thread entry. A
  // protocol given as null or as an object with two keys gets "expected value" from the text
  // reader, while an unknown name is reported with the name expected. With both protocol and
  // thread entry absent, protocol is named first.
  check<AgentProvider>({
      {agent(v1), kAgentWritten},
      {agent(v1, R"(,"attached_instructions_template":null)"), kAgentWritten},
      {agent(v1, R"(,"attached_instructions_template":8)"),
       kAgentWritten.substr(0, kAgentWritten.size() - 19) + R"("attached_instructions_template":8,"thread_entry":"t"})"},
      {agent(R"("protocol":{"conversation-v1":null},)"), kAgentWritten},
      {agent(v1).replace(agent(v1).find(R"("namespace":"n")"), 15, R"("namespace":null)"), written_null_namespace},
      {agent(R"("protocol":"conversation",)"), "unknown variant `conversation`, expected `conversation-v1`"},
      {agent(R"("protocol":null,)"), "expected value"},
      {agent(R"("protocol":{"conversation-v1":null,"x":1},)"), "expected value"},
      // Undeclared keys and repeated keys fail where they stand, before any absence is looked at.
      {R"({"extra":1,"protocol":"conversation-v1"})", std::string("unknown field `extra`, expected ") + kAgentKeys},
      {agent(v1, R"(,"protocols":1)"), std::string("unknown field `protocols`, expected ") + kAgentKeys},
      {agent(v1, R"(,"profile":1)"), "duplicate field `profile`"},
      {agent(v1, R"(,"attached_instructions_template":null,"attached_instructions_template":1)"),
       "duplicate field `attached_instructions_template`"},
      {agent("", "", ""), "missing field `protocol`"},
      {agent(v1, "", ""), "missing field `thread_entry`"},
      {R"({"protocol":"conversation-v1"})", "missing field `permission`"},
      // Positional: the optional template still needs its place before the thread entry.
      {"[]", "invalid length 0, expected struct AgentProvider with 13 elements"},
      {R"(["conversation-v1","p","/a","n",1,2,3,4,5,6,7])",
       "invalid length 12, expected struct AgentProvider with 13 elements"},
      {R"(["conversation-v1","p","/a","n",1,2,3,4,5,6,7,null])",
       "invalid length 12, expected struct AgentProvider with 13 elements"},
      {R"(["conversation-v1","p","/a","n",1,2,3,4,5,6,7,null,"t"])", kAgentWritten},
      {R"(["conversation-v1","p","/a","n",1,2,3,4,5,6,7,null,"t",1])", "trailing characters"},
  });
  // An agent section given as null is no agent section.
  EXPECT_EQ(read_text<AppDefinition>(root(R"(,"agent":null)")), written_root());
}

// The member values are given as they are written, with modules, multiple and recursive spelled
// out, so one table serves for input and expectation. A value that relies on a default would fail
// here. The agent entry drops the leading "= " of kAgentWritten for the same reason.
TEST(DefinitionFromText, EveryRootMemberWrittenInItsPlace) {
  // Members in written order, each set; given in reverse order, they come back in this order.
  const std::vector<std::pair<std::string, std::string>> members = {
      {"id", R"("a")"},
      {"name", R"("A")"},
      {"description", R"("d")"},
      {"icon", R"({"asset":"i","version":1})"},
      {"badge", "3"},
      {"window_size", R"({"width":1,"height":2})"},
      {"single_window", "true"},
      {"requires", R"({"blocks":1,"modules":{"m":1}})"},
      {"assets", R"([{"id":"i","version":1}])"},
      {"permissions", R"([{"module":"store","id":"s","label":"S"}])"},
      {"state", R"({"k":1})"},
      {"state_migrate", R"({"k":"1"})"},
      {"opens", R"({"extensions":["md"],"permission":"p","state":"s","set_state":{"x":1}})"},
      {"file_drop", R"({"accept":[],"multiple":true,"client":"c"})"},
      {"sources", R"({"s":{"kind":"folder","permission":"p","recursive":true}})"},
      {"streams", R"({"t":{"permission":"p","path":"/e"}})"},
      {"storage", R"({"entries":[]})"},
      {"agent", kAgentWritten.substr(2)},
      {"worker", R"({"runtime":"python3","code":"c"})"},
      {"client", R"({"runtime":"javascript","entry":{"id":"m","version":1},"inputs":{},"outputs":{},"actions":[],)"
                 R"("commands":{},"state_keys":[],"storage_entries":[]})"},
      {"shortcuts", "[]"},
      {"messages", "{}"},
      {"locale", R"({"state":"l"})"},
      {"settings", R"({"ui":{"type":"chat"}})"},
      {"window_title", R"({"title":"t"})"},
      {"ui", kUiWritten},
  };
  // The input runs from ui back to id. If the writer followed the order of reading, the comparison
  // would fail.
  std::string given = "{";
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    given += (it == members.rbegin() ? "\"" : ",\"") + it->first + "\":" + it->second;
  }
  given += "}";
  // The same table read forwards, behind the "= " that read_text puts before a success.
  std::string expected = "= {";
  for (std::size_t i = 0; i < members.size(); ++i) {
    expected += (i ? ",\"" : "\"") + members[i].first + "\":" + members[i].second;
  }
  expected += "}";
  EXPECT_EQ(read_text<AppDefinition>(given), expected);
}

using Members = std::vector<std::pair<std::string, std::string>>;

// Values are inserted as they stand, so each must be valid JSON. Reversal changes the outer
// members alone: of three members the order is 2, 1, 0, while a nested object keeps its own order
// and must be given as written.
std::string object_of(const Members& members, bool reversed) {
  std::string s = "{";
  for (std::size_t i = 0; i < members.size(); ++i) {
    const auto& m = members[reversed ? members.size() - 1 - i : i];
    s += (i ? ",\"" : "\"") + m.first + "\":" + m.second;
  }
  return s + "}";
}

// Declarations given with every member set, in reverse order, come back in their written order.
TEST(DeclarationsFromText, EveryMemberWrittenInItsPlace) {
  // The type to read travels in an empty std::type_identity tag, so the lambda can be called with
  // plain arguments and no object of that type has to be made.
  auto check_members = [](auto tag, const Members& members) {
    using T = typename decltype(tag)::type;
    // One table gives both sides: reversed as the input, forwards as the expected text.
    EXPECT_EQ(read_text<T>(object_of(members, true)), "= " + object_of(members, false)) << object_of(members, false);
  };
  // All fourteen client members. http_permissions is an empty list and is still written, because
  // it was given; when absent it leaves nothing behind, as the shorter client cases show.
  check_members(std::type_identity<ClientDecl>{},
                {{"runtime", R"("javascript")"}, {"entry", R"({"id":"m","version":1})"}, {"inputs", R"({"i":{"state":"s"}})"},
                 {"outputs", R"({"o":{"default":1}})"}, {"channels", R"(["c"])"}, {"actions", R"(["a"])"},
                 {"commands", R"({"c":{"set_state":"s"}})"}, {"state_keys", R"(["s"])"}, {"storage_entries", R"(["e"])"},
                 {"http_permissions", "[]"}, {"process_permissions", R"(["p"])"}, {"realtime_permissions", R"(["r"])"},
                 {"device_storage", R"({"prefixes":["x"],"scope":"window"})"},
                 {"capabilities", R"(["share","receive_message"])"}});
  // All nine worker members. The schedule and the webhook are also complete, so the written place
  // of their inner members is checked as well.
  check_members(std::type_identity<WorkerDecl>{},
                {{"runtime", R"("python3")"}, {"code", R"("c")"}, {"timeout_secs", "30"},
                 {"schedule", R"({"interval_secs":60,"jitter_secs":5,"enabled_entry":"on"})"},
                 {"webhook", R"({"enabled_entry":"hook","token_secret":"t"})"}, {"calls", R"(["a"])"},
                 {"watch_entries", R"(["w"])"}, {"actions", R"(["x"])"},
                 {"secrets", R"([{"id":"k","description":"d"}])"}});
  // The optional members stand among the required ones: collection before kind, schema before
  // default, description before presentation. A new member needs its place in this table and in
  // the positional form.
  check_members(std::type_identity<StorageEntryDecl>{},
                {{"id", R"("a")"}, {"key", R"("k")"}, {"collection", "true"}, {"kind", R"("md")"},
                 {"schema", R"({"type":"string"})"}, {"default", R"("")"}, {"label", R"("L")"},
                 {"description", R"("d")"}, {"presentation", R"("hidden")"}, {"choices", R"(["x"])"},
                 {"agent_context", "true"}});
  // All eight schema members. additionalProperties is false and is still written, so false is not
  // treated as absence. The "null" inside items is the name of a type, given as text.
  check_members(std::type_identity<StorageValueSchema>{},
                {{"type", R"("object")"}, {"properties", R"({"p":{"type":"string"}})"}, {"required", R"(["p"])"},
                 {"additionalProperties", "false"}, {"items", R"({"type":"null"})"}, {"enum", "[1]"},
                 {"uniqueItems", "true"}, {"minLength", "1"}});
  // Tagged declarations: the tag first, wherever it was given.
  const Members sources[] = {
      {{"kind", R"("request")"}, {"permission", R"("p")"}, {"path", R"("/a")"}, {"query", R"({"q":{"state":"q"}})"},
       {"format", R"("text")"}, {"refresh_secs", "5"}, {"page", R"({"param":"c","next":"n","items":"i"})"},
       {"watch", R"({"stream":"s","on":[{"event":"e"}],"coalesce_secs":1})"}, {"optional", "true"}},
      {{"kind", R"("file")"}, {"permission", R"("p")"}, {"path", R"("a.txt")"}, {"format", R"("text")"},
       {"refresh_secs", "5"}},
      {{"kind", R"("folder")"}, {"permission", R"("p")"}, {"dir", R"("d")"}, {"recursive", "true"},
       {"extensions", R"(["md"])"}, {"refresh_secs", "5"}},
      {{"kind", R"("store")"}, {"store", R"("app")"}, {"permission", R"("p")"}, {"server", R"("s")"}, {"id", R"("i")"},
       {"refresh_secs", "5"}},
  };
  // In the reversed text kind comes last, so the other members have to be kept until it is known
  // which kind of source they belong to.
  for (const auto& m : sources) check_members(std::type_identity<SourceDecl>{}, m);
  // The written order depends on the module: files puts access before the label, connection puts
  // it after its connection name, and http puts it last. A table therefore cannot be copied from
  // one module to another.
  const Members permissions[] = {
      {{"module", R"("files")"}, {"id", R"("f")"}, {"access", R"("readwrite")"}, {"label", R"("F")"}, {"scope", R"("pc")"},
       {"default_folder", R"("downloads")"}},
      {{"module", R"("connection")"}, {"id", R"("c")"}, {"connection", R"("board")"}, {"access", R"("read")"},
       {"label", R"("C")"}},
      {{"module", R"("http")"}, {"id", R"("h")"}, {"label", R"("H")"}, {"base_url", R"("https://a.example")"},
       {"paths", R"(["/x"])"}, {"access", R"("readwrite")"}},
      {{"module", R"("process")"}, {"id", R"("p")"}, {"label", R"("P")"}, {"command", R"("run")"}},
      {{"module", R"("profiler")"}, {"id", R"("p")"}, {"label", R"("P")"}},
  };
  // As with the sources, the tag that decides the variant is met last in the reversed input.
  for (const auto& m : permissions) check_members(std::type_identity<PermissionDecl>{}, m);
}

TEST(SmallDeclarationsFromText, RequiresOpensStateRefsSizesTitlesShortcuts) {
  // blocks is a u32: -1 and 4294967296 are integers out of range, while 2.0 is the wrong type. An
  // absent modules map is written as {}. Names come out sorted and the later value wins: b is 1,
  // then 5, and is written after a.
  check<Requires>({
      {R"({"blocks":3})", R"(= {"blocks":3,"modules":{}})"},
      {R"({"blocks":3,"modules":{"b":1,"a":2,"b":5}})", R"(= {"blocks":3,"modules":{"a":2,"b":5}})"},
      {R"({"modules":{"http":1,"files":2},"blocks":3})", R"(= {"blocks":3,"modules":{"files":2,"http":1}})"},
      {R"({"modules":{}})", "missing field `blocks`"},
      {R"({"blocks":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"blocks":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"blocks":2.0})", "invalid type: floating point `2.0`, expected u32"},
      {"[3]", R"(= {"blocks":3,"modules":{}})"},
      {"[]", "invalid length 0, expected struct Requires with 2 elements"},
      {R"({"blocks":3,"editions":{}})", "unknown field `editions`, expected `blocks` or `modules`"},
  });
  // Reading checks shape and not sense, so empty texts and an empty extension list pass. set_state
  // may be absent, as the three-element list shows, but null does not stand for its absence.
  check<OpensDecl>({
      {R"({"extensions":[],"permission":"","state":""})", R"(= {"extensions":[],"permission":"","state":""})"},
      {R"({"permission":"p"})", "missing field `extensions`"},
      {R"({"extensions":["md"],"permission":"p","state":"s","set_state":null})", "invalid type: null, expected a map"},
      {R"([["md"],"p","s"])", R"(= {"extensions":["md"],"permission":"p","state":"s"})"},
      {R"([["md"],"p"])", "invalid length 2, expected struct OpensDecl with 4 elements"},
      {R"({"extension":[]})", "unknown field `extension`, expected one of `extensions`, `permission`, `state`, `set_state`"},
  });
  // The object has one declared key and refuses others. As a list it needs one element, so
  // ["theme"] and {"state":"theme"} are the same reference.
  check<StateRef>({
      {R"({"state":"theme"})", R"(= {"state":"theme"})"},
      {R"(["theme"])", R"(= {"state":"theme"})"},
      {R"({"state":"theme","default":1})", "unknown field `default`, expected `state`"},
      {"{}", "missing field `state`"},
      {"[]", "invalid length 0, expected struct StateRef with 1 element"},
  });
  // Zero and negative sizes are read without complaint; code that needs a usable size has to check
  // it after reading. Both members are required, in either form.
  check<WindowSize>({
      {R"({"width":-5,"height":0})", R"(= {"width":-5,"height":0})"},
      {R"({"width":640})", "missing field `height`"},
      {"[640]", "invalid length 1, expected struct WindowSize with 2 elements"},
      {"true", "invalid type: boolean `true`, expected struct WindowSize"},
      {R"({"width":800,"height":600,"depth":1})", "unknown field `depth`, expected `width` or `height`"},
  });
  // The block type "agent_chat" is accepted as another name for "chat" and is written back as
  // "chat", so the given text is not preserved. A null available flag counts as absent.
  check<SettingsDecl>({
      {R"({"ui":{"type":"agent_chat"},"available":null})", R"(= {"ui":{"type":"chat"}})"},
      {R"({"available":true})", "missing field `ui`"},
  });
  // Null is a real title and is written, but a missing title is a failure. A null meta is dropped.
  check<WindowTitleDecl>({
      {R"({"title":null})", R"(= {"title":null})"},
      {R"({"title":"t","meta":null})", R"(= {"title":"t"})"},
      {R"({"meta":null})", "missing field `title`"},
  });
  // Absent modifiers become an empty list, which is written, and a repeated modifier is kept. The
  // action ["s"] is the positional set_state. For ["s"] the message says length 2, not 1: the
  // modifiers at place 1 may be absent, so the action at place 2 is the first value missing.
  check<Shortcut>({
      {R"({"code":"KeyS","action":{"set_state":"s"}})", R"(= {"code":"KeyS","modifiers":[],"action":{"set_state":"s"}})"},
      {R"({"code":"KeyS","modifiers":["ctrl","ctrl"],"action":["s"]})",
       R"(= {"code":"KeyS","modifiers":["ctrl","ctrl"],"action":{"set_state":"s"}})"},
      {R"({"code":"KeyS","modifiers":[{"alt":null}],"action":["s"]})",
       R"(= {"code":"KeyS","modifiers":["alt"],"action":{"set_state":"s"}})"},
      {R"({"code":"KeyS","modifiers":["control"],"action":["s"]})",
       "unknown variant `control`, expected one of `shift`, `alt`, `ctrl`, `meta`, `primary`"},
      {R"({"code":"KeyS","modifiers":["Ctrl"],"action":["s"]})",
       "unknown variant `Ctrl`, expected one of `shift`, `alt`, `ctrl`, `meta`, `primary`"},
      {R"(["s"])", "invalid length 2, expected struct Shortcut with 3 elements"},
      {R"(["s",[]])", "invalid length 2, expected struct Shortcut with 3 elements"},
      // Two values, code and action: the action stands where the modifiers belong.
      {R"(["s",{"set_state":"s"}])", "invalid type: map, expected a sequence"},
      {R"({"code":"KeyS","code":"KeyT","action":["s"]})", "duplicate field `code`"},
  });
  // The bounds are those of an i32, from -2147483648 to 2147483647. One above fails as a value out
  // of range and 1.5 as the wrong type.
  check<WindowSize>({
      {R"({"width":2147483648,"height":1})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"width":1.5,"height":1})", "invalid type: floating point `1.5`, expected i32"},
      {R"({"width":-2147483648,"height":2147483647})", R"(= {"width":-2147483648,"height":2147483647})"},
  });
  // The list form passes its first element on to the block reader, so the refusal of "x" names the
  // block type and not the settings.
  check<SettingsDecl>({
      {R"({"ui":{"type":"agent_chat"}})", R"(= {"ui":{"type":"chat"}})"},
      {R"(["x"])", R"(invalid type: string "x", expected internally tagged enum RawBlock)"},
  });
}

TEST(ClientAndWorkerFromText, RequiredFieldsRuntimesAndForms) {
  const std::string entry = R"("entry":{"id":"m","version":1})";
  // Inputs, outputs, actions, commands, state keys and storage entries are written even when
  // empty. Channels, the permission lists, device storage and capabilities appear just when given.
  const std::string client_written =
      R"(= {"runtime":"javascript","entry":{"id":"m","version":1},"inputs":{},"outputs":{},"actions":[],)"
      R"("commands":{},"state_keys":[],"storage_entries":[]})";
  // Null is treated member by member: http_permissions takes it as absence, channels refuses it.
  // Even so, a null counts as an occurrence, so a second http_permissions is a duplicate. The text
  // cut off after the second runtime key still reports the duplicate, because the read stops at
  // the key. The last list fills all fourteen places, and the extra 1 is the fifteenth element.
  check<ClientDecl>({
      {"{}", "missing field `runtime`"},
      {R"({"runtime":"javascript"})", "missing field `entry`"},
      {R"({"runtime":"javascript",)" + entry + "}", client_written},
      {R"({"runtime":{"javascript":null},)" + entry + "}", client_written},
      {R"({"runtime":"JavaScript",)" + entry + "}", "unknown variant `JavaScript`, expected `javascript`"},
      {R"({"runtime":null,)" + entry + "}", "expected value"},
      {R"({"runtime":5,)" + entry + "}", "expected value"},
      {R"({"runtime":"javascript","Inputs":{}})", std::string("unknown field `Inputs`, expected ") + kClientKeys},
      {R"({"runtime":"javascript","runtime":)", "duplicate field `runtime`"},
      {R"({"runtime":"javascript","http_permissions":null,"http_permissions":["a"]})",
       "duplicate field `http_permissions`"},
      {R"({"runtime":"javascript",)" + entry + R"(,"channels":null})", "invalid type: null, expected a sequence"},
      {R"(["javascript",{"id":"m","version":1}])", client_written},
      {R"(["javascript"])", "invalid length 1, expected struct ClientDecl with 14 elements"},
      {"[]", "invalid length 0, expected struct ClientDecl with 14 elements"},
      {R"(["javascript",{"id":"m","version":1},{},{},[],[],{},[],[],null,null,null,null,null,1])",
       "trailing characters"},
  });
  // The prefixes must be given but may be empty. An absent scope is not filled in when written, so
  // a reader of the written text must handle its absence too.
  check<DeviceStorage>({
      {R"({"prefixes":["a"]})", R"(= {"prefixes":["a"]})"},
      {R"({"prefixes":[],"scope":"window"})", R"(= {"prefixes":[],"scope":"window"})"},
      {"{}", "missing field `prefixes`"},
      {R"({"prefixes":[],"scope":"device"})", "unknown variant `device`, expected `app` or `window`"},
  });
  // The key must be there, but its value may be null, and that null is written back.
  check<ClientOutput>({
      {R"({"default":null})", R"(= {"default":null})"},
      {"{}", "missing field `default`"},
      {R"({"default":1,"x":2})", "unknown field `x`, expected `default`"},
  });

  // The message already contains the refused key, so it fits the `Code` case alone, unlike
  // kClientKeys, which holds just the list.
  const char* worker_keys =
      "unknown field `Code`, expected one of `runtime`, `code`, `timeout_secs`, `schedule`, `webhook`, `calls`, "
      "`watch_entries`, `actions`, `secrets`";
  const std::string worker_written = R"(= {"runtime":"python3","code":"pass"})";
  // A null timeout is absence, yet it counts for the duplicate check; 0 is a value and is written.
  // In the schedule [60] the jitter may be absent, so the message points at place 2,
  // enabled_entry. The webhook has no required member, so {} and [] both pass, and token_secret is
  // written either way; given as null it is refused. In secrets, the inner ["key"] is one secret
  // in positional form, with its id alone.
  check<WorkerDecl>({
      {"{}", "missing field `runtime`"},
      {R"({"runtime":"python3"})", "missing field `code`"},
      {R"({"runtime":"python3","code":"pass"})", worker_written},
      {R"({"runtime":{"python3":null},"code":"pass"})", worker_written},
      {R"({"runtime":"Python3","code":"pass"})", "unknown variant `Python3`, expected `python3`"},
      {R"({"runtime":"python","code":"pass"})", "unknown variant `python`, expected `python3`"},
      {R"({"runtime":null,"code":"pass"})", "expected value"},
      {R"({"runtime":"python3","Code":"pass"})", worker_keys},
      {R"({"runtime":"python3","code":"pass","timeout_secs":null})", worker_written},
      {R"({"runtime":"python3","code":"pass","timeout_secs":null,"timeout_secs":3})", "duplicate field `timeout_secs`"},
      {R"({"runtime":"python3","code":"pass","timeout_secs":0})",
       R"(= {"runtime":"python3","code":"pass","timeout_secs":0})"},
      {R"({"runtime":"python3","code":"pass","timeout_secs":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"runtime":"python3","code":"pass","timeout_secs":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"runtime":"python3","code":"pass","timeout_secs":30.0})",
       "invalid type: floating point `30.0`, expected u32"},
      {R"({"runtime":"python3","code":"pass","calls":null})", "invalid type: null, expected a sequence"},
      {R"({"runtime":"python3","code":"pass","calls":[1]})", "invalid type: integer `1`, expected a string"},
      {R"({"runtime":"python3","code":"a","code":)", "duplicate field `code`"},
      {R"(["python3","pass"])", worker_written},
      {R"(["python3"])", "invalid length 1, expected struct WorkerDecl with 9 elements"},
      {"[]", "invalid length 0, expected struct WorkerDecl with 9 elements"},
      {R"(["python3","pass",null,null,null,[],[],[],[],1])", "trailing characters"},
      {R"({"runtime":"python3","code":"pass","schedule":{"interval_secs":60}})", "missing field `enabled_entry`"},
      {R"({"runtime":"python3","code":"pass","schedule":[60]})",
       "invalid length 2, expected struct WorkerScheduleDecl with 3 elements"},
      {R"({"runtime":"python3","code":"pass","schedule":[60,null,"on"]})",
       R"(= {"runtime":"python3","code":"pass","schedule":{"interval_secs":60,"enabled_entry":"on"}})"},
      {R"({"runtime":"python3","code":"pass","webhook":{}})",
       R"(= {"runtime":"python3","code":"pass","webhook":{"token_secret":""}})"},
      {R"({"runtime":"python3","code":"pass","webhook":[]})",
       R"(= {"runtime":"python3","code":"pass","webhook":{"token_secret":""}})"},
      {R"({"runtime":"python3","code":"pass","webhook":{"token":"x"}})",
       "unknown field `token`, expected `enabled_entry` or `token_secret`"},
      {R"({"runtime":"python3","code":"pass","webhook":{"token_secret":null}})", "invalid type: null, expected a string"},
      {R"({"runtime":"python3","code":"pass","secrets":[{"description":"d"}]})", "missing field `id`"},
      {R"({"runtime":"python3","code":"pass","secrets":[["key"]]})",
       R"(= {"runtime":"python3","code":"pass","secrets":[{"id":"key"}]})"},
  });
}

// The eight schema keys in declared order. Names are matched as they stand, so min_length is not
// taken for minLength.
constexpr const char* kSchemaKeys =
    "one of `type`, `properties`, `required`, `additionalProperties`, `items`, `enum`, `uniqueItems`, `minLength`";

TEST(StorageDeclarationsFromText, SchemasEntriesAndSections) {
  // The type is one name or a list of names. One bad name in the list spoils the whole choice, and
  // the message does not say which; an empty list passes.
  const char* type_mismatch = "data did not match any variant of untagged enum StorageSchemaType";
  // additionalProperties is a boolean or a nested schema. The fault inside such a schema is lost
  // behind this text, whereas the same fault under items, which is no choice, keeps its own
  // message.
  const char* ap_mismatch = "data did not match any variant of untagged enum AdditionalProperties";
  // Null counts as absent for properties, items and additionalProperties but not for type. By
  // position, ["object",null,[]] skips properties and sets required, whose empty list is written;
  // minLength is the eighth place, so it takes six nulls to reach it. minLength covers the whole
  // u64 range, and -1 and 1.5 fail with different messages.
  check<StorageValueSchema>({
      {R"({"type":"string"})", R"(= {"type":"string"})"},
      {R"({"type":["string","null"]})", R"(= {"type":["string","null"]})"},
      {R"({"type":[]})", R"(= {"type":[]})"},
      {R"({"type":{"string":null}})", R"(= {"type":"string"})"},
      {R"({"type":"STRING"})", type_mismatch},
      {R"({"type":null})", type_mismatch},
      {R"({"type":3})", type_mismatch},
      {R"({"type":["string","text"]})", type_mismatch},
      {"{}", "missing field `type`"},
      {R"({"minLength":1})", "missing field `type`"},
      {R"({"type":"string","min_length":1})", std::string("unknown field `min_length`, expected ") + kSchemaKeys},
      {R"({"type":"string","format":"date"})", std::string("unknown field `format`, expected ") + kSchemaKeys},
      {R"({"type":"object","additionalProperties":false})", R"(= {"type":"object","additionalProperties":false})"},
      {R"({"type":"object","additionalProperties":{"type":"string"}})",
       R"(= {"type":"object","additionalProperties":{"type":"string"}})"},
      {R"({"type":"object","additionalProperties":"no"})", ap_mismatch},
      {R"({"type":"object","additionalProperties":5})", ap_mismatch},
      {R"({"type":"object","additionalProperties":{"type":"string","x":1}})", ap_mismatch},
      {R"({"type":"object","additionalProperties":{}})", ap_mismatch},
      {R"({"type":"object","additionalProperties":null})", R"(= {"type":"object"})"},
      {R"({"type":"array","items":null})", R"(= {"type":"array"})"},
      {R"({"type":"array","items":{}})", "missing field `type`"},
      {R"({"type":"array","items":{"kind":"x"}})", std::string("unknown field `kind`, expected ") + kSchemaKeys},
      {R"({"type":"object","properties":null})", R"(= {"type":"object"})"},
      {R"({"type":"object","properties":{"b":{"type":"string"},"a":{"type":"number"},"b":{"type":"null"}}})",
       R"(= {"type":"object","properties":{"a":{"type":"number"},"b":{"type":"null"}}})"},
      {R"({"type":"string","type":"number"})", "duplicate field `type`"},
      {R"({"type":"string","enum":null,"enum":[]})", "duplicate field `enum`"},
      {R"({"type":"string","minLength":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"type":"string","minLength":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"type":"string","minLength":18446744073709551615})",
       R"(= {"type":"string","minLength":18446744073709551615})"},
      {R"({"type":"string","uniqueItems":"yes"})", R"(invalid type: string "yes", expected a boolean)"},
      {R"({"type":"string","required":"a"})", R"(invalid type: string "a", expected a sequence)"},
      {R"({"type":"string","enum":["a",1,null,{"b":true}]})", R"(= {"type":"string","enum":["a",1,null,{"b":true}]})"},
      {R"(["string"])", R"(= {"type":"string"})"},
      {R"(["object",null,[]])", R"(= {"type":"object","required":[]})"},
      {R"(["string",null,null,null,null,null,null,1])", R"(= {"type":"string","minLength":1})"},
      {"[]", "invalid length 0, expected struct StorageValueSchema with 8 elements"},
  });
  // Schemas nested through "items" stop at the nesting limit with a message, not a crash.
  std::string deep;
  // Each turn opens one more object inside "items". The openings are matched by as many closing
  // braces below, so the text is well formed and its depth alone is at fault.
  for (int i = 0; i < 130; ++i) deep += R"({"type":"array","items":)";
  deep += R"({"type":"string"})";
  for (int i = 0; i < 130; ++i) deep += "}";
  // The limit has to be met while reading inward: the innermost schema is valid, and a reader
  // without a limit would accept the text or run out of stack.
  EXPECT_EQ(read_text<StorageValueSchema>(deep), "recursion limit exceeded");

  // The outer brackets are the positional form of the section: [[]] is a section whose entries are
  // empty, while [] is one whose entries are missing.
  check<StorageDecl>({
      {R"({"entries":[]})", R"(= {"entries":[]})"},
      {"[[]]", R"(= {"entries":[]})"},
      {"{}", "missing field `entries`"},
      {R"({"entries":null})", "invalid type: null, expected a sequence"},
      {R"({"entries":{}})", "invalid type: map, expected a sequence"},
      {R"({"entries":[],"version":1})", "unknown field `version`, expected `entries`"},
      {"[]", "invalid length 0, expected struct StorageDecl with 1 element"},
  });
  // Leaves out presentation as well as the closing brace, so a case can test its absence or append
  // it with more members.
  const std::string base = R"("id":"a","key":"k","kind":"json","default":null,"label":"L")";
  const std::string written = R"(= {"id":"a","key":"k","kind":"json","default":null,"label":"L","presentation":"hidden")";
  // For ["a","k"] the message says length 3: collection at place 2 may be absent, and kind at
  // place 3 may not. A null for choices is kept and written as null, whereas a null for collection
  // is refused, so the optional members do not share one rule.
  check<StorageEntryDecl>({
      {"{" + base + R"(,"presentation":"hidden"})", written + "}"},
      {"{" + base + "}", "missing field `presentation`"},
      {R"({"id":"a","key":"k","kind":"json","label":"L","presentation":"hidden"})", "missing field `default`"},
      {"{" + base + R"(,"presentation":"hidden","collection":null})", "invalid type: null, expected a boolean"},
      {R"(["a","k"])", "invalid length 3, expected struct StorageEntryDecl with 11 elements"},
      {"{" + base + R"(,"presentation":"hidden","choices":["x"]})", written + R"(,"choices":["x"]})"},
      {"{" + base + R"(,"presentation":"hidden","choices":{"state":"s"}})", written + R"(,"choices":{"state":"s"}})"},
      {"{" + base + R"(,"presentation":"hidden","choices":null})", written + R"(,"choices":null})"},
  });
}

TEST(SmallRecordsFromText, StreamsFilePickingIconsAndAssets) {
  // The query may be absent but not null, and a repeated name keeps its later value, here 2. A
  // stream declares no method, so that key is refused.
  check<StreamDecl>({
      {R"({"permission":"p","path":"/x"})", R"(= {"permission":"p","path":"/x"})"},
      {R"({"permission":"p","path":"/x","query":{"a":"1","a":"2"}})",
       R"(= {"permission":"p","path":"/x","query":{"a":"2"}})"},
      {R"({"permission":"p","path":"/x","query":null})", "invalid type: null, expected a map"},
      {R"({"permission":"p","path":"/x","method":"GET"})",
       "unknown field `method`, expected one of `permission`, `path`, `query`"},
      {R"({"path":"/x"})", "missing field `permission`"},
  });
  // Defaults appear in the written text at both levels: multiple is filled in as false, and the
  // accepted type gets an empty extension list. The accept list itself has no default and must be
  // given, even if empty.
  check<PickFilesSpec>({
      {R"({"accept":[{"mime":"text/plain"}],"client":"c"})",
       R"(= {"accept":[{"mime":"text/plain","extensions":[]}],"multiple":false,"client":"c"})"},
      {R"({"accept":[],"client":"c","multiple":null})", "invalid type: null, expected a boolean"},
      {R"({"accept":[]})", "missing field `client`"},
      {R"({"client":"c"})", "missing field `accept`"},
  });
  // One element is enough by position, since the extensions may be left off; given as null they
  // are refused.
  check<FileAccept>({
      {R"({"mime":"text/plain","extensions":["txt","md"]})", R"(= {"mime":"text/plain","extensions":["txt","md"]})"},
      {R"({"extensions":[]})", "missing field `mime`"},
      {R"(["text/plain"])", R"(= {"mime":"text/plain","extensions":[]})"},
      {R"({"mime":"text/plain","extensions":null})", "invalid type: null, expected a sequence"},
  });
  // The version must be an integer that fits a u32: 4294967295 passes, one more is out of range,
  // and 1.0 is refused for its type even though its value is whole.
  check<AppIconRef>({
      {R"({"asset":"i","version":4294967295})", R"(= {"asset":"i","version":4294967295})"},
      {R"({"asset":"i","version":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"asset":"i","version":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"asset":"i","version":1.0})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"asset":"i"})", "missing field `version`"},
      {R"({"version":1})", "missing field `asset`"},
  });
  // Both places are required, so the list cannot stop after the id, unlike the positional
  // FileAccept.
  check<AssetDep>({
      {R"(["a",2])", R"(= {"id":"a","version":2})"},
      {R"(["a"])", "invalid length 1, expected struct AssetDep with 2 elements"},
      {R"({"id":"a","version":2,"sha":"x"})", "unknown field `sha`, expected `id` or `version`"},
  });
}

TEST(DefinitionFromText, ContainersAndIdentifiers) {
  // Sources: a repeated name keeps its later source, and names come out in order.
  EXPECT_EQ(read_text<AppDefinition>(root(
                R"(,"sources":{"b":{"kind":"folder","permission":"p"},"a":{"kind":"folder","permission":"q"},)"
                R"("b":{"kind":"folder","permission":"r"}})")),
            written_root("", R"(,"sources":{"a":{"kind":"folder","permission":"q","recursive":false},)"
                             R"("b":{"kind":"folder","permission":"r","recursive":false}})"));
  // The module decides how the rest of a permission is read, so a bad one is reported before the
  // absent label. It is compared without trimming: "files " is unknown. A number is refused for
  // its type, with no list of names.
  check<AppDefinition>({
      {root(R"(,"permissions":[])"), written_root()},
      {root(R"(,"permissions":null)"), "invalid type: null, expected a sequence"},
      {root(R"(,"permissions":[{"module":"files ","id":"x"}])"),
       "unknown variant `files `, expected one of `files`, `connection`, `http`, `process`, `profiler`, `store`"},
      {root(R"(,"permissions":[{"module":3,"id":"x"}])"), "invalid type: integer `3`, expected variant identifier"},
  });
}

}  // namespace
}  // namespace qv::def
