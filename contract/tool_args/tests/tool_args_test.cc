// Tool argument records: what their readers take and refuse, and the input schemas they give.
#include <gtest/gtest.h>

#include <string>

#include "contract/schema/tool_schemas.h"
#include "contract/tool_args/tool_args.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::tool_args {
namespace {

// Takes the parsed value without checking for failure, so the texts passed in must be valid JSON.
// Refusals seen in the tests then come from reading the record.
json::Value parse(std::string_view text) { return json::parse(text).value(); }

// Gives the word "accepted" or the error's text. The record is read from a parsed value, so the
// text carries no line or column and can be compared whole.
template <class T>
std::string refusal(std::string_view args) {
  auto r = read_args<T>(parse(args));
  return r ? std::string("accepted") : r.error().text();
}

// Covers the difference between absent, null and given values, and the forms a choice may take.
TEST(ToolArgs, ReadersTakeTheirForms) {
  // Leaves out both optional parts: open falls back to its default, true, and asset_uploads
  // becomes none. The undeclared `extra` is skipped.
  auto up = read_args<UploadArgs>(parse(R"({"definition":{"id":"a"},"extra":1})"));
  ASSERT_TRUE(up);
  EXPECT_TRUE(up->open);
  EXPECT_FALSE(up->asset_uploads);
  EXPECT_EQ(json::to_string(up->definition), R"({"id":"a"})");
  // The definition is kept as plain JSON and not checked on reading, so even the number 1 is
  // taken. A null asset_uploads means the same as leaving it out.
  auto none = read_args<UploadArgs>(parse(R"({"definition":1,"asset_uploads":null,"open":false})"));
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->asset_uploads);
  EXPECT_FALSE(none->open);

  // Version 0 is a given value and must not be mixed up with none, which is what null gives in the
  // next case.
  auto v0 = read_args<VersionArgs>(parse(R"({"app_id":"a","version":0})"));
  ASSERT_TRUE(v0);
  EXPECT_EQ(v0->version, 0u);
  auto vn = read_args<VersionArgs>(parse(R"({"app_id":"a","version":null})"));
  ASSERT_TRUE(vn);
  EXPECT_FALSE(vn->version);

  // Null in place of the argument object is read like an empty one, which works here because no
  // field is required.
  auto ws = read_args<WorkspaceArgs>(json::Value());
  ASSERT_TRUE(ws);
  EXPECT_FALSE(ws->workspace_id);

  // A choice without content may be written as an object with one key and null, here
  // `{"oauth":null}`, and gives the same value as its plain name.
  auto oauth = read_args<SetConnectionArgs>(parse(R"({"name":"c","kind":{"oauth":null},"base_url":"https://x"})"));
  ASSERT_TRUE(oauth);
  EXPECT_EQ(oauth->kind, ConnectionKindArg::Oauth);
}

// The rows check only whether the arguments are refused; the wording is checked after the loop for
// two of them.
TEST(ToolArgs, ReadersRefuse) {
  struct Case {
    std::string got;
    bool refused;
  };
  // `"open":null` is refused although a missing open is fine, since a field with a default does
  // not take null as absent. 4294967296 is 2^32, one more than an unsigned 32-bit version can
  // hold. Names of choices are case-sensitive, so `OAuth` fails. Strictness belongs to each
  // record: UploadArgs skips unknown keys, but an AssetUpload inside it refuses `more`.
  const Case cases[] = {
      {refusal<UploadArgs>(R"({"definition":{},"open":null})"), true},
      {refusal<UploadArgs>(R"({"open":true})"), true},
      {refusal<UploadArgs>(R"({"definition":{},"asset_uploads":[{"id":"a","version":1,"format":"svg","sha256":"s","source":"x","license":"l","data_base64":"","more":1}]})"), true},
      {refusal<VersionArgs>(R"({"app_id":"a","version":-1})"), true},
      {refusal<VersionArgs>(R"({"app_id":"a","version":1.5})"), true},
      {refusal<VersionArgs>(R"({"app_id":"a","version":4294967296})"), true},
      {refusal<VersionArgs>(R"({"app_id":5})"), true},
      {refusal<DeleteWorkspaceArgs>("{}"), true},
      {refusal<SetConnectionArgs>(R"({"name":"c","kind":"OAuth","base_url":"https://x"})"), true},
      {refusal<ReadWindowArgs>(R"({"window_id":"w","zoom":1})"), true},
      {refusal<UpdateAppFromStoreArgs>(R"({"app_id":"a","x":1})"), true},
      {refusal<decl::AssetUpload>(R"({"id":"a","version":1,"format":"svg","sha256":"s","source":"x","license":"l","data_base64":"","x":1})"), true},
      {refusal<AppIdArgs>(R"({"app_id":"a","unknown":{"deep":[1]}})"), false},
      {refusal<PreviewArgs>(R"({"app_id":"a","definition":{},"max_chars":5})"), false},
  };
  // Compares two booleans, so the row number and the text received are printed to show which row
  // failed.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cases[i].got != "accepted", cases[i].refused) << i << ": " << cases[i].got;
  EXPECT_NE(refusal<DeleteWorkspaceArgs>("{}").find("missing field `workspace_id`"), std::string::npos);
  EXPECT_NE(refusal<ReadWindowArgs>(R"({"window_id":"w","zoom":1})").find("unknown field `zoom`"), std::string::npos);
}

TEST(ToolArgs, StorageAndWorkerRecords) {
  // Null content is kept as a JSON null and satisfies the required field. The kind uses the
  // one-key object form of a choice.
  auto w = read_args<AppStorageWriteArgs>(parse(R"({"app_id":"a","content":null,"kind":{"md":null}})"));
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->content.is_null());
  EXPECT_EQ(w->kind, def::StorageKind::Md);
  EXPECT_NE(refusal<AppStorageWriteArgs>(R"({"app_id":"a"})").find("missing field `content`"), std::string::npos);
  EXPECT_NE(refusal<AppStorageWriteArgs>(R"({"app_id":"a","content":1,"kind":"yaml"})").find("unknown variant `yaml`"),
            std::string::npos);
  // Here null means none, in contrast to the content above, because args is an optional field.
  auto inv = read_args<InvokeArgs>(parse(R"({"app_id":"a","action":"go","args":null,"other":[]})"));
  ASSERT_TRUE(inv);
  EXPECT_FALSE(inv->args);
  auto listed = read_args<ListCommentsArgs>(json::Value());
  ASSERT_TRUE(listed);
  EXPECT_FALSE(listed->app_id);
  // resolved has no null form, so the caller cannot leave the state open.
  EXPECT_NE(refusal<ResolveCommentArgs>(R"({"comment_id":"c","resolved":null})"), "accepted");
}

// Keys are read in the order of the text and the first fault ends the reading. With `zz` before a
// wrong `replace` the unknown key is named; with the two swapped, the wrong type is named. Missing
// fields are named in the order the record declares them, so view_id comes before action. Values
// are not converted: the text "true" is no boolean.
TEST(ToolArgs, StrictRecordsReportTheFirstFault) {
  struct Case {
    std::string got;
    const char* want;
  };
  const Case cases[] = {
      {refusal<UpdateAppFromStoreArgs>("{}"), "missing field `app_id`"},
      {refusal<UpdateAppFromStoreArgs>(R"({"app_id":null})"), "invalid type: null, expected a string"},
      {refusal<UpdateAppFromStoreArgs>(R"({"app_id":"a","zz":1,"replace":"x"})"),
       "unknown field `zz`, expected one of `app_id`, `store_url`, `replace`, `device_id`, `workspace_id`"},
      {refusal<UpdateAppFromStoreArgs>(R"({"app_id":"a","replace":"x","zz":1})"), "invalid type: string \"x\", expected a boolean"},
      {refusal<UpdateAppFromStoreArgs>(R"({"app_id":"a","replace":null})"), "accepted"},
      {refusal<ActWindowArgs>(R"({"window_id":"w"})"), "missing field `view_id`"},
      {refusal<ActWindowArgs>(R"({"window_id":"w","view_id":"v"})"), "missing field `action`"},
      {refusal<ReadWindowArgs>(R"({"window_id":"w","image":"true"})"), "invalid type: string \"true\", expected a boolean"},
      {refusal<ReadWindowArgs>(R"({"window_id":5})"), "invalid type: integer `5`, expected a string"},
      {refusal<ReadWindowArgs>("{}"), "missing field `window_id`"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// The schemas are compared as whole texts, so the order of their keys matters as well as their
// content. Only read_window, whose reader refuses unknown keys, carries
// `"additionalProperties":false`.
TEST(ToolSchemas, PublishedForms) {
  struct Case {
    const char* tool;
    const char* want;
  };
  const Case cases[] = {
      {"get_asset",
       R"({"$schema":"https://json-schema.org/draft/2020-12/schema","type":"object","properties":{"id":{"type":"string"},)"
       R"("version":{"type":"integer","format":"uint32","minimum":0}},"required":["id","version"]})"},
      {"read_window",
       R"({"$schema":"https://json-schema.org/draft/2020-12/schema","type":"object","properties":{"window_id":{"type":"string"},)"
       R"("image":{"type":["boolean","null"]}},"additionalProperties":false,"required":["window_id"]})"},
      {"delete_workspace",
       R"({"$schema":"https://json-schema.org/draft/2020-12/schema","type":"object","properties":{"workspace_id":)"
       R"({"description":"지울 작업 id. 생략할 수 없습니다.","type":"string"}},"required":["workspace_id"]})"},
  };
  for (const auto& c : cases) {
    const std::string* text = schema::tool_input_schema_text(c.tool);
    // An unknown tool gives a null pointer, so the test must stop here before the text is
    // dereferenced.
    ASSERT_NE(text, nullptr) << c.tool;
    EXPECT_EQ(*text, c.want) << c.tool;
  }
  // A tool without arguments gives this short form, with no `$schema` key.
  EXPECT_EQ(*schema::tool_input_schema_text("list_apps"), R"({"type":"object","properties":{}})");
  // Has to be changed whenever a tool is added or removed.
  EXPECT_EQ(schema::tool_names().size(), 37u);
  // Compares pointers, not texts: asking twice for one tool must give the same string object. The
  // next line compares the texts, since two tools may share a form without sharing the object.
  EXPECT_EQ(schema::tool_input_schema_text("list_app_secrets"), schema::tool_input_schema_text("list_app_secrets"));
  EXPECT_EQ(*schema::tool_input_schema_text("list_app_secrets"), *schema::tool_input_schema_text("list_worker_runs"));
  EXPECT_EQ(schema::tool_input_schema_text("no_such_tool"), nullptr);
  EXPECT_EQ(schema::tool_input_schema_text("get_app"), schema::tool_input_schema_text("get_app"));
}

// The definitions each input schema collects, in the order they were met; a choice's content is
// written in place, not as a definition of its own.
TEST(ToolSchemas, DefinitionsOfEachInputSchema) {
  // The names are compared as lists, so their order counts. An empty list means the schema has no
  // `$defs` at all or an empty one.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"act_window", {"WindowAction", "PointGesture", "TextMode", "WindowChoice", "Direction"}},
      {"preview_app", {"InstalledAppValue", "StoreOrigin", "StoreLatest", "AppIconMediaRef"}},
      {"upload_asset", {"AssetFormat"}},
      {"set_connection", {"ConnectionKindArg"}},
      {"write_app_storage", {"StorageKind"}},
      {"read_window", {}},
      {"tool_update_app_from_store", {}},
      {"get_app", {}},
  };
  for (const auto& [tool, want] : cases) {
    json::Value s = parse(*schema::tool_input_schema_text(tool));
    std::vector<std::string> names;
    // With no `$defs` key, names stays empty and matches the tools listed with `{}`.
    if (const json::Value* defs = s.find("$defs"))
      for (const auto& m : defs->members()) names.emplace_back(m.key());
    EXPECT_EQ(names, want) << tool;
  }
  // Both branches of WindowChoice are told apart by the constant in `by`. For "value" the schema
  // `true` allows any JSON value, while "label" takes only a string.
  json::Value act = parse(*schema::tool_input_schema_text("act_window"));
  EXPECT_EQ(json::to_string(act.at("$defs").at("WindowChoice")),
            R"({"oneOf":[{"type":"object","properties":{"by":{"type":"string","const":"value"},"value":true},)"
            R"("required":["by","value"],"additionalProperties":false},)"
            R"({"type":"object","properties":{"by":{"type":"string","const":"label"},"value":{"type":"string"}},)"
            R"("required":["by","value"],"additionalProperties":false}]})");
}

// Checks chosen parts of larger schemas instead of their whole text.
TEST(ToolSchemas, UploadAppCarriesTheAppDefinition) {
  json::Value s = parse(*schema::tool_input_schema_text("upload_app"));
  EXPECT_EQ(s.find("title"), nullptr);
  EXPECT_EQ(json::to_string(s.at("required")), R"(["definition"])");
  EXPECT_EQ(json::to_string(s.at("properties").at("asset_uploads")),
            R"({"description":"앱과 함께 원자적으로 등록할 자산.","type":["array","null"],"items":{"$ref":"#/$defs/AssetUpload"},"default":null})");
  // Agrees with the reader, which sets open to true when the key is absent.
  EXPECT_EQ(json::to_string(s.at("properties").at("open").at("default")), "true");
  const json::Value& defs = s.at("$defs");
  // members() gives the keys in the order of the text, so this requires AppDefinition to be the
  // first definition.
  EXPECT_EQ(defs.members()[0].key(), "AppDefinition");
  EXPECT_NE(defs.find("Block"), nullptr);
  EXPECT_EQ(json::to_string(defs.at("AssetFormat")),
            R"({"type":"string","enum":["html","svg","png","webp","jpeg","gif","javascript","woff2","ttf","otf"]})");
  json::Value conn = parse(*schema::tool_input_schema_text("set_connection"));
  // size() counts bytes, not letters, and a Hangul syllable takes three bytes in UTF-8. An edit to
  // the description can therefore change this number by more than the letters added.
  EXPECT_EQ(conn.at("properties").at("scopes").at("description").as_string().size(), 182u);
  EXPECT_EQ(json::to_string(conn.at("$defs").at("ConnectionKindArg")), R"({"type":"string","enum":["relay","oauth"]})");
  json::Value preview = parse(*schema::tool_input_schema_text("preview_app"));
  // An optional number gets "null" added to its type, while the limits 1 and 20000 still apply to
  // a given number.
  EXPECT_EQ(json::to_string(preview.at("properties").at("max_chars")),
            R"({"description":"결과 값 하나를 표시할 최대 글자 수(기본 4000, 최대 20000).","type":["integer","null"],"format":"uint","minimum":1,"maximum":20000})");
  json::Value write = parse(*schema::tool_input_schema_text("write_app_storage"));
  // An optional choice refers to a definition, so null is added through `anyOf` and not through a
  // list of types as for max_chars.
  EXPECT_EQ(json::to_string(write.at("properties").at("kind")),
            R"({"description":"기본 앱에 key로 쓸 때만: 저장 종류(json 또는 md). 다른 앱은 선언된 항목의 kind로 쓰며, 주면 거절합니다.","anyOf":[{"$ref":"#/$defs/StorageKind"},{"type":"null"}]})");
  EXPECT_EQ(json::to_string(write.at("required")), R"(["app_id","content"])");
  EXPECT_EQ(json::to_string(write.at("$defs")), R"({"StorageKind":{"type":"string","enum":["json","md"]}})");
  json::Value update = parse(*schema::tool_input_schema_text("tool_update_app_from_store"));
  EXPECT_EQ(update.find("description"), nullptr);
}

}  // namespace
}  // namespace qv::tool_args
