/*
 * Turns the argument record of a tool into the JSON Schema text published for it. A lookup by name
 * finds the tool's row in one constant table, and on the first request the record's descriptor
 * goes through the generator, loses its root title and description, has its keys ordered and is
 * written as compact text. That text is cached for the life of the process. Hand-written schemas
 * for three fields must be registered before any generation, which tool_input_schema sees to
 * itself. The public list of names is derived from the same table at compile time, so it cannot
 * drift from the lookup.
 */
#include "contract/schema/tool_schemas.h"

#include <array>
#include <map>
#include <mutex>

#include "contract/schema/app_schema.h"
#include "contract/schema/described_bodies.h"
#include "contract/schema/generator.h"
#include "contract/schema/key_order.h"
#include "contract/tool_args/tool_args.h"
#include "platform/json/writer.h"

namespace qv::schema {
namespace {

using namespace tool_args;

// Holds a function instead of a descriptor, so the table can be a compile-time constant and a
// descriptor is fetched only when its schema is made. A null `record` marks a tool without
// arguments.
struct ToolEntry {
  std::string_view name;
  const codec::TypeDesc* (*record)();
};

// Gives each argument type a plain function of one signature, whose address fits in the table.
template <class T>
const codec::TypeDesc* record_of() {
  return codec::desc_of<T>();
}

// Row order is the order tool_names() reports. The lookup stops at the first match, so a repeated
// name would hide the later row. Rows may share a record, as get_workspace and get_shared_view do,
// but each name caches its own text.
constexpr std::array kTools = {
    ToolEntry{"upload_app", &record_of<UploadArgs>},
    ToolEntry{"upload_asset", &record_of<decl::AssetUpload>},
    ToolEntry{"get_asset", &record_of<AssetIdArgs>},
    ToolEntry{"delete_app", &record_of<DeleteAppArgs>},
    ToolEntry{"get_app", &record_of<VersionArgs>},
    ToolEntry{"preview_app", &record_of<PreviewArgs>},
    ToolEntry{"open_app", &record_of<AppIdArgs>},
    ToolEntry{"get_workspace", &record_of<WorkspaceArgs>},
    ToolEntry{"get_shared_view", &record_of<WorkspaceArgs>},
    ToolEntry{"read_window", &record_of<ReadWindowArgs>},
    ToolEntry{"act_window", &record_of<ActWindowArgs>},
    ToolEntry{"tool_update_app_from_store", &record_of<UpdateAppFromStoreArgs>},
    ToolEntry{"delete_workspace", &record_of<DeleteWorkspaceArgs>},
    ToolEntry{"approve_device", &record_of<ApproveArgs>},
    ToolEntry{"revoke_device", &record_of<RevokeArgs>},
    ToolEntry{"set_connection", &record_of<SetConnectionArgs>},
    ToolEntry{"delete_connection", &record_of<DeleteConnectionArgs>},
    ToolEntry{"list_app_storage", &record_of<AppStorageArgs>},
    ToolEntry{"read_app_storage", &record_of<AppStorageEntryArgs>},
    ToolEntry{"write_app_storage", &record_of<AppStorageWriteArgs>},
    ToolEntry{"move_app_storage", &record_of<AppStorageMoveArgs>},
    ToolEntry{"reset_app_storage", &record_of<AppStorageResetArgs>},
    ToolEntry{"set_app_secret", &record_of<SetSecretArgs>},
    ToolEntry{"list_app_secrets", &record_of<AppArgs>},
    ToolEntry{"delete_app_secret", &record_of<SecretArgs>},
    ToolEntry{"invoke_app_worker", &record_of<InvokeArgs>},
    ToolEntry{"get_app_worker_status", &record_of<AppArgs>},
    ToolEntry{"list_worker_runs", &record_of<AppArgs>},
    ToolEntry{"list_app_comments", &record_of<ListCommentsArgs>},
    ToolEntry{"get_app_comment", &record_of<GetCommentArgs>},
    ToolEntry{"reply_app_comment", &record_of<ReplyCommentArgs>},
    ToolEntry{"resolve_app_comment", &record_of<ResolveCommentArgs>},
    // Tools without arguments share one schema.
    ToolEntry{"list_assets", nullptr},
    ToolEntry{"list_apps", nullptr},
    ToolEntry{"list_workspaces", nullptr},
    ToolEntry{"list_devices", nullptr},
    ToolEntry{"list_connections", nullptr},
};

constexpr std::array<std::string_view, kTools.size()> names_of() {
  std::array<std::string_view, kTools.size()> out{};
  for (std::size_t i = 0; i < kTools.size(); ++i) out[i] = kTools[i].name;
  return out;
}
// Has static storage because tool_names() returns a span over it.
constexpr auto kNames = names_of();

// Publishes the range 1 to 20000 or null. The bounds apply to numbers only, so null passes while 0
// does not.
json::Value preview_max_chars(Generator&) {
  json::Value types = json::Value::array();
  types.push_back(json::Value("integer"));
  types.push_back(json::Value("null"));
  return json::Value::object({{"type", std::move(types)},
                              {"format", json::Value("uint")},
                              {"minimum", json::Value(1)},
                              {"maximum", json::Value(20000)}});
}

// Any JSON value, written as the empty object schema: MCP clients read property schemas as objects and
// refuse a tool list holding the boolean schema true.
json::Value any_value_property(Generator&) { return json::Value::object(); }

// May be called from several threads: the first call registers, and callers arriving meanwhile
// wait until it is done, so none goes on to generate from a half-filled registry.
void register_tool_bodies() {
  static std::once_flag once;
  std::call_once(once, [] {
    register_described_bodies();
    // Fields are named by string here, so renaming one in its record needs the same change in this
    // list.
    set_field_schema(*codec::desc_of<UploadArgs>(), "definition", &app_schema);
    set_field_schema(*codec::desc_of<PreviewArgs>(), "max_chars", &preview_max_chars);
    set_field_schema(*codec::desc_of<InvokeArgs>(), "args", &any_value_property);
  });
}

}  // namespace

// Registers the overrides itself because callers may come here directly, not only through the
// cached text. Nothing is cached at this level: each call generates anew.
json::Value tool_input_schema(const codec::TypeDesc& record) {
  register_tool_bodies();
  Generator g;
  json::Value root = std::move(g).make_root(record);
  // The published schema names neither the record nor its purpose.
  root.erase("title");
  root.erase("description");
  return ordered_schema_value(root);
}

const std::string* tool_input_schema_text(std::string_view name) {
  static std::mutex mu;
  // Keys view the table's literals, not the caller's `name`, which may not outlive the call. Map
  // nodes stay put on insertion and no entry is erased, so returned pointers remain valid after
  // the lock is released.
  static std::map<std::string_view, std::string> made;
  for (const auto& t : kTools) {
    if (t.name != name) continue;
    // Held while the text is made, so a schema is generated once even when two callers ask
    // together. Unknown names never reach the lock.
    std::lock_guard lock(mu);
    auto it = made.find(t.name);
    if (it == made.end()) {
      // A tool without arguments: {"type": "object", "properties": {}} and nothing else.
      std::string text = t.record ? json::to_string(tool_input_schema(*t.record())) : R"({"type":"object","properties":{}})";
      it = made.emplace(t.name, std::move(text)).first;
    }
    return &it->second;
  }
  return nullptr;
}

std::span<const std::string_view> tool_names() { return kNames; }

}  // namespace qv::schema
