#include "contract/schema/described_bodies.h"

#include <mutex>

#include "contract/definition/app_definition.h"
#include "contract/definition/declarations.h"
#include "contract/definition/binding.h"
#include "contract/definition/block.h"
#include "contract/definition/block_values.h"
#include "contract/schema/generator.h"
#include "contract/schema/schema_ops.h"

namespace qv::schema {
namespace {

json::Value object_with_required_text(std::string_view key) {
  json::Value m = json::Value::object();
  m.append_member("type", json::Value("object"));
  add_property(m, key, false, json::Value::object({{"type", json::Value("string")}}));
  return m;
}

// The root of a folder view: a file permission's folder, or a document collection of the app's
// storage. Neither member refuses other keys.
json::Value folder_root_body(Generator&) {
  json::Value s = json::Value::object();
  json::Value any = json::Value::array();
  any.push_back(object_with_required_text("permission"));
  any.push_back(object_with_required_text("entry"));
  s.append_member("anyOf", std::move(any));
  json_map_insert_str(s, "description", codec::desc_of<def::FolderRoot>()->doc);
  return s;
}

json::Value string_type() { return json::Value::object({{"type", json::Value("string")}}); }

// The client capabilities: the four plain names, and the one that needs a later edition with its
// description.
json::Value client_capability_body(Generator&) {
  json::Value plain = string_type();
  json::Value names = json::Value::array();
  for (const char* n : {"share", "keep_awake", "instructions", "context_capture"}) names.push_back(json::Value(n));
  plain.append_member("enum", std::move(names));
  json::Value receive = string_type();
  receive.append_member("const", json::Value("receive_message"));
  receive.append_member("description", json::Value("다른 창에서 보낸 글을 받는다. 블록 세트 29판과 client 6판 이상이 필요하다."));
  json::Value one_of = json::Value::array();
  one_of.push_back(std::move(plain));
  one_of.push_back(std::move(receive));
  return json::Value::object({{"oneOf", std::move(one_of)}});
}

// An icon's asset version starts at 1.
json::Value icon_version_schema(Generator&) {
  json::Value v = json::Value::object({{"type", json::Value("integer")}});
  v.append_member("format", json::Value("uint32"));
  v.append_member("minimum", json::Value(1));
  return v;
}

// A storage entry's choices: any value slot (a literal list of choices is a literal binding).
json::Value choices_schema(Generator& g) {
  json::Value any = json::Value::array();
  any.push_back(g.embed_type(*codec::desc_of<def::Binding>()));
  any.push_back(json::Value::object({{"type", json::Value("null")}}));
  return json::Value::object({{"anyOf", std::move(any)}});
}

// A binding that may not read window state.
json::Value agent_binding_schema(Generator& g) {
  json::Value s = g.embed_type(*codec::desc_of<def::Binding>());
  json::Value not_state = json::Value::object();
  not_state.append_member("type", json::Value("object"));
  json::Value req = json::Value::array();
  req.push_back(json::Value("state"));
  not_state.append_member("required", std::move(req));
  s.append_member("not", std::move(not_state));
  json_map_insert_str(s, "description", "리터럴 또는 $storage와 $storage_meta를 읽는 식. $state, $data, $event, $item은 사용할 수 없다.");
  return s;
}

json::Value agent_optional_binding_schema(Generator& g) {
  json::Value inner = agent_binding_schema(g);
  json_map_insert_str(inner, "description", "연결한 대화에 말마다 덧붙이는 글. {workspace.id}, {workspace.name}을 바꿔 넣는다.");
  json::Value any = json::Value::array();
  any.push_back(std::move(inner));
  any.push_back(json::Value::object({{"type", json::Value("null")}}));
  return json::Value::object({{"anyOf", std::move(any)}});
}

}  // namespace

void register_described_bodies() {
  static std::once_flag once;
  std::call_once(once, [] {
    set_body_builder(*codec::desc_of<def::FolderRoot>(), &folder_root_body);
    set_body_builder(*codec::desc_of<def::ClientCapability>(), &client_capability_body);
    set_field_schema(*codec::desc_of<def::AppIconRef>(), "version", &icon_version_schema);
    // Read as empty when absent (the upload check refuses it), but definitions must give it.
    set_field_schema(*codec::desc_of<def::StorageEntryDecl>(), "choices", &choices_schema);
    require_field(*codec::desc_of<def::WorkerWebhookDecl>(), "token_secret");
    // A tree's folder root is still read from older definitions; new ones use the folder kind.
    hide_field(*codec::desc_of<def::TreeBlock>(), "root");
    const codec::TypeDesc& agent = *codec::desc_of<def::AgentProvider>();
    for (const char* key : {"namespace", "profile", "collection", "model_order", "selected_model", "title_template",
                            "initial_instruction_template", "instructions_template"})
      set_field_schema(agent, key, &agent_binding_schema);
    set_field_schema(agent, "attached_instructions_template", &agent_optional_binding_schema);
  });
}

}  // namespace qv::schema
