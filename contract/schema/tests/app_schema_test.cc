// The app definition's root schema: its frame, what is required and what admits null, and that it
// is made once per process.
#include <gtest/gtest.h>

#include <string>

#include "contract/schema/app_schema.h"
#include "contract/schema/generator.h"
#include "platform/json/writer.h"

namespace qv::schema {
namespace {

// Fixes the outer frame that a reader of the schema text meets first. The root type is written out
// at the top level and named by "title", and the types it refers to follow in "$defs".
TEST(AppSchema, RootFrame) {
  const json::Value& s = app_definition_schema();
  std::vector<std::string> keys;
  for (const auto& m : s.members()) keys.emplace_back(m.key());
  // The order is part of the expectation: identifying and descriptive keys first, then
  // "additionalProperties" and "required" in the order they were added, and the definitions last.
  EXPECT_EQ(keys, (std::vector<std::string>{"$schema", "title", "description", "type", "properties",
                                            "additionalProperties", "required", "$defs"}));
  EXPECT_EQ(s.at("title").as_string(), "AppDefinition");
  EXPECT_EQ(json::to_string(s.at("required")), R"(["id","name","requires","ui"])");
  // Text is made once and served as it is.
  EXPECT_EQ(&app_definition_schema_text(), &app_definition_schema_text());
  EXPECT_EQ(app_definition_schema_text(), json::to_string(s));
}

// Checks one key of one property per row instead of whole bodies, so a new description on a
// property does not disturb it. A property may take several rows, as "shortcuts" does for its
// "type" and its "items".
TEST(AppSchema, PropertiesTakeTheirForms) {
  const json::Value& p = app_definition_schema().at("properties");
  struct Case {
    const char* property;
    const char* key;
    const char* want;
  };
  // Shows how optional fields admit null. A type written in place gets "null" added to its "type"
  // and keeps its other keywords, such as "items" on "shortcuts". A reference has no "type" to
  // widen, so it is wrapped in an anyOf with a null schema, as for "locale". Required references
  // such as "ui" stay bare.
  const Case cases[] = {
      {"description", "type", R"(["string","null"])"},
      {"locale", "anyOf", R"([{"$ref":"#/$defs/StateRef"},{"type":"null"}])"},
      {"window_size", "anyOf", R"([{"$ref":"#/$defs/WindowSize"},{"type":"null"}])"},
      {"requires", "$ref", R"("#/$defs/Requires")"},
      {"ui", "$ref", R"("#/$defs/Block")"},
      {"shortcuts", "type", R"(["array","null"])"},
      {"shortcuts", "items", R"({"$ref":"#/$defs/Shortcut"})"},
      {"messages", "type", R"(["object","null"])"},
      {"messages", "additionalProperties", R"({"type":"object","additionalProperties":{"type":"string"}})"},
      {"permissions", "default", "[]"},
      {"state", "default", "{}"},
      {"state", "additionalProperties", "true"},
      {"single_window", "type", R"("boolean")"},
      {"sources", "additionalProperties", R"({"$ref":"#/$defs/SourceDecl"})"},
  };
  for (const auto& c : cases) {
    const json::Value* prop = p.find(c.property);
    // Both lookups are fatal on failure, since the pointers are dereferenced right after them.
    ASSERT_NE(prop, nullptr) << c.property;
    const json::Value* v = prop->find(c.key);
    ASSERT_NE(v, nullptr) << c.property << " " << c.key;
    EXPECT_EQ(json::to_string(*v), c.want) << c.property;
  }
  // Left out at their defaults by the writer: no "default".
  for (const char* name : {"single_window", "assets", "sources", "streams", "state_migrate"})
    EXPECT_EQ(p.at(name).find("default"), nullptr) << name;
}

// Guards against three faults in the set of definitions: a body that was never filled in, one type
// defined under two names, and a value type that got a definition instead of being written in
// place.
TEST(AppSchema, DefinitionsHoldNoPlaceholderAndBlockOnce) {
  const json::Value& defs = app_definition_schema().at("$defs");
  for (const auto& m : defs.members()) {
    // While a body is being built, its name holds the schema false. A false left in the finished
    // schema would mean a definition that rejects every value.
    EXPECT_FALSE(m.value.is_bool() && !m.value.as_bool()) << m.key();
    // Names made of these characters need neither the JSON Pointer escape nor percent encoding, so
    // a reference ends in the name exactly as it stands under "$defs".
    EXPECT_EQ(m.key().find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_"), std::string::npos);
  }
  EXPECT_NE(defs.find("Block"), nullptr);
  // A second type that asks for a taken name gets the suffix 2. Its absence shows that the many
  // uses of Block share one definition.
  EXPECT_EQ(defs.find("Block2"), nullptr);
  EXPECT_EQ(defs.find("StorageValueSchema2"), nullptr);
  EXPECT_EQ(json::to_string(defs.at("ShortcutModifier")), R"({"type":"string","enum":["shift","alt","ctrl","meta","primary"]})");
  for (const char* inline_only : {"string", "Array_of_string", "Nullable_Binding", "AnyValue"})
    EXPECT_EQ(defs.find(inline_only), nullptr) << inline_only;
}

// Compares complete definitions as compact text, key order included. The references inside them
// are not followed, so a change within Binding or Block does not touch these rows.
TEST(AppSchema, DescribedBodies) {
  const json::Value& defs = app_definition_schema().at("$defs");
  struct Case {
    const char* name;
    const char* want;
  };
  // A limit told in a description is not necessarily a keyword: the 360×240 minimum of WindowSize
  // is in its text alone, and the expected body has no "minimum". AppBadge and PathValue show
  // unions without a tag, whose value members stand in place beside references. The members of
  // FolderRoot are written out as objects told apart by the key they require.
  const Case cases[] = {
      {"WindowSize",
       R"({"description":"앱의 초기 창 크기. 쉘 최소 크기 360×240 이상이어야 한다.","type":"object","properties":{"width":{"type":"integer","format":"int32"},"height":{"type":"integer","format":"int32"}},"additionalProperties":false,"required":["width","height"]})"},
      {"SettingsDecl",
       R"({"description":"앱 정의의 사용자 지정 설정 패널.","type":"object","properties":{"ui":{"$ref":"#/$defs/Block"},"available":{"anyOf":[{"$ref":"#/$defs/Binding"},{"type":"null"}]}},"additionalProperties":false,"required":["ui"]})"},
      {"WindowTitleDecl",
       R"({"description":"앱 창의 데이터 바인딩 제목과 선택 메타 글.","type":"object","properties":{"title":{"$ref":"#/$defs/Binding"},"meta":{"anyOf":[{"$ref":"#/$defs/Binding"},{"type":"null"}]}},"additionalProperties":false,"required":["title"]})"},
      {"Shortcut",
       R"({"description":"앱 창에 등록하는 키 조합.","type":"object","properties":{"code":{"type":"string"},"modifiers":{"type":"array","items":{"$ref":"#/$defs/ShortcutModifier"},"default":[]},"action":{"$ref":"#/$defs/Actions"}},"additionalProperties":false,"required":["code","action"]})"},
      {"AppBadge", R"({"anyOf":[{"type":"integer","format":"uint32","minimum":0},{"$ref":"#/$defs/ExprRef"}]})"},
      {"StateRef",
       R"({"description":"창 상태 키 하나를 읽는다. 예: `{ \"state\": \"current_file\" }`.","type":"object","properties":{"state":{"type":"string"}},"additionalProperties":false,"required":["state"]})"},
      {"PathValue",
       R"({"description":"경로 값. 창 상태에서 읽거나(`{ \"state\": \"current_file\" }`) 정의에 직접 적는다(`\"notes/todo.md\"`).\n상태 값이 null이거나 문자열이 아니면 열 파일이 없는 것이다.","anyOf":[{"$ref":"#/$defs/StateRef"},{"type":"string"}]})"},
      {"FolderRoot",
       R"({"description":"블록 세트 13판 폴더 뿌리. 기기 파일 권한 또는 앱 저장소의 문서 모음이다.","anyOf":[{"type":"object","properties":{"permission":{"type":"string"}},"required":["permission"]},{"type":"object","properties":{"entry":{"type":"string"}},"required":["entry"]}]})"},
  };
  for (const auto& c : cases) {
    const json::Value* d = defs.find(c.name);
    // Ends the test before the null pointer is dereferenced, and names the definition that is
    // absent.
    ASSERT_NE(d, nullptr) << c.name;
    EXPECT_EQ(json::to_string(*d), c.want) << c.name;
  }
}

// These slots take a Binding with one form excluded. The "not" beside the "$ref" rejects an object
// that has the key "state", so {"state":"x"} fails while a plain string passes. Both keywords
// apply together, as the 2020-12 edition lets "$ref" have siblings.
TEST(AppSchema, AgentBindingSlots) {
  const json::Value& agent = app_definition_schema().at("$defs").at("AgentProvider").at("properties");
  EXPECT_EQ(json::to_string(agent.at("namespace")),
            R"({"description":"리터럴 또는 $storage와 $storage_meta를 읽는 식. $state, $data, $event, $item은 사용할 수 없다.","$ref":"#/$defs/Binding","not":{"type":"object","required":["state"]}})");
  // The optional slot carries two descriptions that are not identical: the outer one sets the
  // placeholders in backticks, the inner one does not. The "not" goes with the Binding into the
  // first anyOf member.
  EXPECT_EQ(json::to_string(agent.at("attached_instructions_template")),
            R"({"description":"연결한 대화에 말마다 덧붙이는 글. `{workspace.id}`, `{workspace.name}`을 바꿔 넣는다.","anyOf":[{"description":"연결한 대화에 말마다 덧붙이는 글. {workspace.id}, {workspace.name}을 바꿔 넣는다.","$ref":"#/$defs/Binding","not":{"type":"object","required":["state"]}},{"type":"null"}]})");
}

TEST(AppSchema, BlockUnion) {
  const json::Value& block = app_definition_schema().at("$defs").at("Block");
  const json::Value& kinds = block.at("oneOf");
  // Fatal, because the checks below pick kinds by index and would read past the end of a shorter
  // list.
  ASSERT_EQ(kinds.size(), 40u);
  std::string tags;
  // Joins the tags with a space after each one, which is why the expected text also ends in a
  // space. Comparing one string pins both the set of kinds and their order.
  for (const auto& k : kinds.items()) tags += std::string(k.at("properties").at("type").at("const").as_string()) + " ";
  EXPECT_EQ(tags,
            "repeat when dialog tour anchor progress canvas timeline sandbox slider color split tree folder markdown "
            "html_view chat web_view explorer stack tabs toolbar section list table properties feed text input select "
            "toggle notice button code image media metrics button_grid chart map ");
  EXPECT_EQ(block.members()[0].key(), "description");
  // Compares only the opening of a long text. The length is taken from the literal itself, so it
  // is right in bytes without counting them by hand.
  EXPECT_EQ(block.at("description").as_string().substr(0, std::string_view("블록. 블록 세트 4판의 전부다.").size()),
            "블록. 블록 세트 4판의 전부다.");
  // Index 5 is "progress" in the order checked above. The tag "type" comes first among its
  // properties and is required, and the optional numbers and references show both nullable forms
  // side by side.
  EXPECT_EQ(json::to_string(kinds[5]),
            R"({"type":"object","properties":{"type":{"type":"string","const":"progress"},"value":{"$ref":"#/$defs/Binding"},)"
            R"("max":{"type":"number","format":"double"},"label":{"anyOf":[{"$ref":"#/$defs/Binding"},{"type":"null"}]},)"
            R"("label_position":{"description":"(68판) 이름표 위치. 생략하면 막대 위에, inline은 옆에 메타 글로, hidden은 접근 이름에만 둔다.","anyOf":[{"$ref":"#/$defs/LabelPosition"},{"type":"null"}]},)"
            R"("segments":{"description":"(64판) 바를 같은 폭의 이 수만큼 나누는 칸막이를 그린다. 2 이상이어야 한다.","type":["integer","null"],"format":"uint32","minimum":0},)"
            R"("marker":{"description":"(64판) `value`와 같은 0..`max` 눈금에서 한 지점을 가리키는 세로 커서의 값.","anyOf":[{"$ref":"#/$defs/Binding"},{"type":"null"}]},)"
            R"("warning_at":{"description":"(65판) `value`와 같은 눈금의 경고 색 기준.","type":["number","null"],"format":"double"},)"
            R"("danger_at":{"description":"(65판) `value`와 같은 눈금의 위험 색 기준.","type":["number","null"],"format":"double"}},)"
            R"("additionalProperties":false,"required":["type","value","max"]})");
  // A kind with a type description carries it; a property named "description" does not disturb it.
  EXPECT_EQ(kinds[6].at("description").as_string(), "(12판) 클라이언트가 그리는 픽셀 표면.");
}

TEST(AppSchema, AppSchemaRefersToTheDefinition) {
  Generator g;
  // Must run before the next check, because this call is what fills the generator's definitions.
  // Here the app definition is itself a definition and is referred to, whereas in its own schema
  // it is the root.
  EXPECT_EQ(json::to_string(app_schema(g)), R"({"$ref":"#/$defs/AppDefinition"})");
  EXPECT_NE(g.definitions().find("Block"), nullptr);
}

}  // namespace
}  // namespace qv::schema
