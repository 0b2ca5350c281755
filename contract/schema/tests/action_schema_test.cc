// Action records of the app definition as their schemas describe them to agents.
#include <gtest/gtest.h>

#include <string>

#include "contract/definition/media_ref.h"
#include "contract/schema/app_schema.h"
#include "contract/schema/generator.h"
#include "platform/json/writer.h"

namespace qv::schema {
namespace {

// Refers into the schema that is kept for the whole process, so the tests can hold references to
// its parts without copying them.
const json::Value& defs() { return app_definition_schema().at("$defs"); }

// Pins the length of description texts without repeating them, so an edit of the wording shows up
// here unless it keeps the length. The lengths are UTF-8 bytes, not characters. The text of
// SourceFormat, which the next test spells out, has 11 Korean syllables of 3 bytes, 4 spaces and a
// full stop: 33 + 4 + 1 = 38.
TEST(ActionSchema, DescriptionSizes) {
  struct Case {
    const char* type;
    const char* field;  // empty: the type's own description
    std::size_t bytes;
  };
  // A type and its fields are described independently. SetStorageSpec has a row for its own text
  // (114) and one for its field "value" (58), while StoreRemoveSpec has a row for a field although
  // the type itself has no description.
  const Case cases[] = {
      {"SetStateAction", "", 247}, {"RefreshAction", "", 298},  {"CallAction", "", 138},
      {"CallSpec", "", 169},       {"SetStorageAction", "", 124}, {"SetStorageSpec", "value", 58},
      {"SetStorageSpec", "", 114}, {"WorkerAction", "", 50},     {"ShellImportAction", "", 80},
      {"StoreRemoveSpec", "allow_custom", 120}, {"CopyTextAction", "", 82}, {"OpenUrlAction", "", 92},
      {"GroupAction", "", 63},     {"SourceFormat", "", 38},    {"Actions", "", 276},
      {"Action", "", 14},          {"Binding", "", 379},        {"ClientRef", "", 56},
      {"ExprRef", "", 74},         {"PickFilesSpec", "", 146}, {"MessageRef", "", 86},
  };
  for (const auto& c : cases) {
    const json::Value& t = defs().at(c.type);
    // The first character decides: an empty field name ends at once and selects the type itself,
    // any other name is looked up under "properties".
    const json::Value& holder = *c.field ? t.at("properties").at(c.field) : t;
    const json::Value* d = holder.find("description");
    // Has to be fatal, because the next line dereferences d. The streamed type and field tell
    // which row stopped the test.
    ASSERT_NE(d, nullptr) << c.type << " " << c.field;
    EXPECT_EQ(d->as_string().size(), c.bytes) << c.type << " " << c.field;
  }
  // For these types the key must be absent altogether; an empty "description" would fail too.
  for (const char* none : {"WorkerCallSpec", "ShellOpenAction", "ShellAddShortcutAction", "ShellAppSpec", "ShellImportSpec",
                           "ClientAction", "StoreRemoveSpec", "FileAccept", "PickFilesAction",
                           "SaveFileAction", "SaveFileSpec", "ItemRef", "ParentItemRef", "HttpMethod",
                           "MessageKey", "StoreAllowServerAction", "StoreAllowServerSpec", "StoreInstallAction",
                           "StoreInstallSpec", "StoreRemoveAction"})
    EXPECT_EQ(defs().at(none).find("description"), nullptr) << none;
}

// Compares whole definitions as compact text, so the order of keys, properties and required names
// counts as much as their content. A change of field order in a described type therefore breaks
// this test even though validation would not notice it.
TEST(ActionSchema, Bodies) {
  struct Case {
    const char* type;
    const char* want;
  };
  // The rows cover different shapes. A record without fields has neither "properties" nor
  // "required". An enumeration without descriptions is one "enum" list (HttpMethod), while one
  // with described values becomes a oneOf of constants (SourceFormat). A defaulted field stays out
  // of "required", with its "default" stated (extensions) or not (allow_custom).
  const Case cases[] = {
      {"ShellImportSpec", R"({"type":"object","additionalProperties":false})"},
      {"ShellAppSpec", R"({"type":"object","properties":{"app_id":{"$ref":"#/$defs/Binding"}},"additionalProperties":false,"required":["app_id"]})"},
      {"ClientAction",
       R"({"type":"object","properties":{"client":{"type":"string"},"args":true},"additionalProperties":false,"required":["client"]})"},
      {"ShellOpenAction",
       R"({"type":"object","properties":{"shell.open":{"$ref":"#/$defs/ShellAppSpec"}},"additionalProperties":false,"required":["shell.open"]})"},
      {"StoreRemoveSpec",
       R"({"type":"object","properties":{"permission":{"type":"string"},"id":{"$ref":"#/$defs/Binding"},)"
       R"("allow_custom":{"description":"출처 없는 앱(커스텀 앱)을 이 기기에서 지우는 요청. 생략은 false이며 store 모듈 4판부터다.","type":"boolean"}},)"
       R"("additionalProperties":false,"required":["permission","id"]})"},
      {"RefreshAction",
       R"({"description":"원천을 다시 받는다. 빈 배열이면 모든 원천이다. 기본은 받기를 마칠 때까지 기다린다(실패해도 동작은 이어 간다).\n`wait`가 `false`이면 받기를 시작만 하고 다음 단계와 동작 응답이 그 원천을 기다리지 않는다(블록 세트 69판).",)"
       R"("type":"object","properties":{"refresh":{"type":"array","items":{"type":"string"}},"wait":{"type":["boolean","null"]}},)"
       R"("additionalProperties":false,"required":["refresh"]})"},
      {"FileAccept",
       R"({"type":"object","properties":{"mime":{"type":"string"},"extensions":{"type":"array","items":{"type":"string"},"default":[]}},)"
       R"("additionalProperties":false,"required":["mime"]})"},
      {"PickFilesSpec",
       R"({"description":"파일 고르기: `accept`의 종류 가운데서 사람이 고른 파일(multiple이면 여럿)을 `client`에 적은 client 동작이 받는다.",)"
       R"("type":"object","properties":{"accept":{"type":"array","items":{"$ref":"#/$defs/FileAccept"}},"multiple":{"type":"boolean","default":false},)"
       R"("client":{"type":"string"}},"additionalProperties":false,"required":["accept","client"]})"},
      {"HttpMethod", R"({"type":"string","enum":["GET","POST","PUT","PATCH","DELETE"]})"},
      {"SourceFormat",
       R"({"description":"원천이 받은 것을 읽는 방법.","oneOf":[{"description":"JSON으로 읽는다.","type":"string","const":"json"},)"
       R"({"description":"글 그대로(UTF-8) 문자열 하나로 둔다. 로그처럼 식에서 `$split`으로 나눠 쓴다.","type":"string","const":"text"}]})"},
      {"MessageKey", R"({"anyOf":[{"type":"string"},{"$ref":"#/$defs/ItemRef"}]})"},
      {"StoreInstallSpec",
       R"({"type":"object","properties":{"permission":{"type":"string"},"server":{"$ref":"#/$defs/Binding"},"id":{"$ref":"#/$defs/Binding"},)"
       R"("release":{"$ref":"#/$defs/Binding"},"replace":{"description":"명시적 스토어 판 전환 요청. 생략은 false이며 store 모듈 4판부터다.","type":"boolean"}},)"
       R"("additionalProperties":false,"required":["permission","server","id","release"]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::to_string(defs().at(c.type)), c.want) << c.type;
  // Untagged unions list their members in declaration order, lists of actions in place.
  EXPECT_EQ(json::to_string(defs().at("Actions").at("anyOf")),
            R"([{"$ref":"#/$defs/SetState"},{"$ref":"#/$defs/ClientAction"},{"$ref":"#/$defs/PickFilesAction"},)"
            R"({"$ref":"#/$defs/SaveFileAction"},{"type":"array","items":{"$ref":"#/$defs/Action"}},)"
            R"({"$ref":"#/$defs/OpenUrlAction"},{"$ref":"#/$defs/CopyTextAction"}])");
  // Counts the members of the union, so adding or removing an action kind means changing this
  // number.
  EXPECT_EQ(defs().at("Action").at("anyOf").size(), 15u);
  // The schema true admits any JSON value, so with this member in the anyOf a Binding accepts
  // every value. The other members narrow nothing; they name the forms for the reader. The index
  // depends on the declaration order.
  EXPECT_EQ(json::to_string(defs().at("Binding").at("anyOf")[6]), "true");
  EXPECT_EQ(json::to_string(defs().at("CallSpec").at("required")), R"(["permission","method","path"])");
  // The lookup with at() needs "query" to exist as a property, so this checks a field that is
  // present, is not required and states no default.
  EXPECT_EQ(defs().at("CallSpec").at("properties").at("query").find("default"), nullptr);
}

// Embeds the type in a generator of its own, so the test does not depend on the app definition
// reaching it. The returned reference is dropped, and the body is read from the generator's
// definitions.
TEST(ActionSchema, AppIconOfAnotherApp) {
  Generator g;
  g.embed_type(*codec::desc_of<def::AppIconMediaRef>());
  const json::Value& d = g.definitions().at("AppIconMediaRef");
  EXPECT_EQ(d.at("description").as_string().size(), 283u);
  EXPECT_EQ(json::to_string(d.at("required")), R"(["app_icon","app_version"])");
  // An unsigned 32-bit field states its lower bound 0 but no maximum, which is the form the
  // generator gives this width everywhere in these tests.
  EXPECT_EQ(json::to_string(d.at("properties").at("app_version")), R"({"type":"integer","format":"uint32","minimum":0})");
}

}  // namespace
}  // namespace qv::schema
