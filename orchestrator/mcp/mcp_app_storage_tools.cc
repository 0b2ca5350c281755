// The app storage tools: list, read, write, move and reset the storage of an app for the MCP account.
// Registry apps name their entries by `entry_id`; built-in apps by `entry_id` or `key`, through the
// storage section their shell registered.
#include "contract/codec/codec.h"
#include "contract/declarations/builtin_catalogue.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/storage.h"
#include "contract/validation/storage_keys.h"
#include "orchestrator/apps/records/builtin_runtimes.h"
#include "orchestrator/db/access.h"
#include "orchestrator/apps/records/app_records.h"
#include "orchestrator/mcp/builtin_storage_tools.h"
#include "orchestrator/storage/broadcast.h"
#include "orchestrator/storage/collections.h"
#include "orchestrator/storage/fixed_entries.h"
#include "orchestrator/storage/storage_decl.h"
#include "orchestrator/workers/worker_background.h"

namespace qv::mcp_tools {

using json::Value;

namespace {

using namespace tool_args;

// Field names and layout come from the record's codec, so changing a record's codec changes what
// these tools answer.
template <class T>
Value to_json(const T& record) {
  Value v;
  codec::to_value(record, v);
  return v;
}

// The account and the storage address of a call.
Result<storage::StorageAddress, CoreError> address_of(const ToolCall& call, const std::string& app_id,
                                                      const std::optional<std::string>& workspace_argument) {
  // The workspace argument takes precedence over the connection's own workspace, while the account
  // is the MCP account whichever workspace is named.
  std::optional<std::string> workspace = effective_workspace(call, workspace_argument);
  QV_TRY_ASSIGN(std::string account, orch::mcp_principal_account_id(call.state));
  return storage::StorageAddress{std::move(account), app_id, std::move(workspace)};
}

// An absent doc passes, because it means the fixed entry itself is addressed. Only a name that is
// present and not a valid storage key is refused.
Result<void, CoreError> check_doc(const std::optional<std::string>& doc) {
  if (doc && !validation::valid_storage_key(*doc)) return Err(err_storage_document_name_invalid(*doc));
  return Ok();
}

// Without entry_id it lists the app's items; with it, the documents of that collection, and the
// answer repeats the entry_id. Both forms also carry the app's storage declaration, which is read
// separately after the listing.
ToolValue handle_list_app_storage(const ToolCall& call, AppStorageArgs args) {
  QV_TRY_ASSIGN(storage::StorageAddress at, address_of(call, args.app_id, args.workspace_id));
  // The storage member starts as null and stays so when the app's definition declares no storage,
  // so the member is present in each successful answer.
  Value answer = Value::object({{"storage", Value()}});
  if (args.entry_id) {
    QV_TRY_ASSIGN(storage::CollectionListReply listed, storage::list_collection_documents(call.state, at, *args.entry_id));
    answer.set("entry_id", Value(*args.entry_id));
    answer.set("bucket_id", Value(listed.bucket_id));
    Value items = Value::array();
    for (const storage::CollectionItem& item : listed.items) items.push_back(to_json(item));
    answer.set("items", std::move(items));
  } else {
    QV_TRY_ASSIGN(storage::StorageSnapshot listed, storage::list_storage_items(call.state, at));
    answer.set("bucket_id", Value(listed.bucket_id));
    Value items = Value::array();
    for (const storage::StorageItemMeta& item : listed.items) items.push_back(to_json(item));
    answer.set("items", std::move(items));
  }

  // The definition comes from one of two places: the runtime spec kept for a built-in app, or the
  // current record of a registry app.
  std::optional<def::AppDefinition> definition;
  if (decl::is_builtin_app_id(args.app_id)) {
    QV_TRY_ASSIGN(auto db, orch::lock_database(call.state));
    QV_TRY_ASSIGN(definition, apps::load_builtin_runtime_spec(*db, args.app_id));
  } else {
    QV_TRY_ASSIGN(std::optional<orch::RegistryApp> record, orch::load_app_record(call.state, args.app_id));
    if (record) definition = std::move(record->version.definition);
  }
  // An app with no definition fails the call here even though the listing above succeeded.
  if (!definition) return Err(err_storage_mcp_lookup_app_not_found(args.app_id));
  if (definition->storage) answer.set("storage", to_json(*definition->storage));
  return answer;
}

ToolValue handle_read_app_storage(const ToolCall& call, AppStorageEntryArgs args) {
  // Built-in apps branch off before any other check, because they may be addressed by key, which
  // the checks below refuse.
  if (decl::is_builtin_app_id(args.app_id)) return read_builtin_storage(call, args);
  QV_TRY_ASSIGN(storage::StorageAddress at, address_of(call, args.app_id, args.workspace_id));
  // A registry app needs entry_id and may not send key, even together with entry_id. The literal
  // names the operation in the error text.
  if (!args.entry_id || args.key) return Err(err_storage_mcp_entry_required("읽기"));
  QV_TRY(check_doc(args.doc));
  if (args.doc) {
    QV_TRY_ASSIGN(storage::StorageReadReply read,
                  storage::read_collection_document(call.state, at, *args.entry_id, *args.doc));
    return to_json(read);
  }
  QV_TRY_ASSIGN(storage::StorageReadReply read, storage::read_storage_item(call.state, at, *args.entry_id));
  return to_json(read);
}

// Stores a document when doc is given and the fixed entry otherwise. Both paths keep one order:
// write, broadcast the change, then start the worker watch run. A refused write returns at QV_TRY,
// so nothing is announced and no worker starts for it.
ToolValue handle_write_app_storage(const ToolCall& call, AppStorageWriteArgs args) {
  if (decl::is_builtin_app_id(args.app_id)) return write_builtin_storage(call, args);
  QV_TRY_ASSIGN(storage::StorageAddress at, address_of(call, args.app_id, args.workspace_id));
  // The dereferences of entry_id below depend on this check having refused a call without one, so
  // it has to stay ahead of both paths.
  QV_TRY(storage_mcp_write_error(args.kind.has_value(), args.entry_id.has_value(), args.key.has_value()));
  const std::optional<std::string> expected = args.expected_revision;
  if (args.doc) {
    QV_TRY(check_doc(args.doc));
    QV_TRY_ASSIGN(storage::DocumentWritten written, storage::write_collection_document(
                                                        call.state, at, *args.entry_id, *args.doc, args.content, expected));
    storage::broadcast_storage_change(call.state, args.app_id, at.account_id, written.change);
    // The run is given the shared handle and not the reference, since work started in the
    // background can go on after this call has returned.
    workers::spawn_worker_watch_run(call.handle, at.account_id, args.app_id, *args.entry_id, at.workspace_id);
    return to_json(storage::StorageWriteReply{written.revision});
  }
  QV_TRY_ASSIGN(auto written, storage::write_storage_item(call.state, at, *args.entry_id, args.content, expected));
  // For a fixed entry the account comes from the write's result, and the broadcast and the watch
  // run both use that one.
  storage::broadcast_storage_change(call.state, args.app_id, written.account_id, written.change);
  workers::spawn_worker_watch_run(call.handle, written.account_id, args.app_id, *args.entry_id, at.workspace_id);
  return to_json(written.reply);
}

// Deletes a collection's document when doc is given, and otherwise puts the fixed entry back to
// its default. As with a write, the broadcast and the watch run follow only a successful change.
ToolValue handle_reset_app_storage(const ToolCall& call, AppStorageResetArgs args) {
  if (decl::is_builtin_app_id(args.app_id)) return reset_builtin_storage(call, args);
  QV_TRY_ASSIGN(storage::StorageAddress at, address_of(call, args.app_id, args.workspace_id));
  if (!args.entry_id || args.key) return Err(err_storage_mcp_entry_required("초기화"));
  if (args.doc) {
    QV_TRY(check_doc(args.doc));
    // Removing a document demands the revision the caller last saw. For a fixed entry the optional
    // revision is passed on as it is, so its absence is not refused here.
    if (!args.expected_revision) return Err(err_storage_mcp_reset_revision_required(*args.doc));
    QV_TRY_ASSIGN(storage::StorageChange change, storage::reset_collection_document(call.state, at, *args.entry_id,
                                                                                    *args.doc, args.expected_revision));
    storage::broadcast_storage_change(call.state, args.app_id, at.account_id, change);
    workers::spawn_worker_watch_run(call.handle, at.account_id, args.app_id, *args.entry_id, at.workspace_id);
    // The reply is empty because no document is left to report on.
    return to_json(storage::StorageResetReply{std::nullopt});
  }
  QV_TRY_ASSIGN(auto reset, storage::reset_storage_item(call.state, at, *args.entry_id, args.expected_revision));
  storage::broadcast_storage_change(call.state, args.app_id, reset.account_id, reset.change);
  workers::spawn_worker_watch_run(call.handle, reset.account_id, args.app_id, *args.entry_id, at.workspace_id);
  return to_json(reset.reply);
}

// Renames a document inside one collection; entry_id is a plain required argument here, so no
// presence check is needed.
ToolValue handle_move_app_storage(const ToolCall& call, AppStorageMoveArgs args) {
  if (decl::is_builtin_app_id(args.app_id)) return move_builtin_storage(call, args);
  QV_TRY_ASSIGN(storage::StorageAddress at, address_of(call, args.app_id, args.workspace_id));
  // Both names are checked before anything is changed, and one error reports the two together, so
  // a bad target name cannot leave a half-done move.
  if (!validation::valid_storage_key(args.from_doc) || !validation::valid_storage_key(args.to_doc))
    return Err(err_storage_document_move_name_invalid(args.from_doc, args.to_doc));
  QV_TRY_ASSIGN(storage::DocumentMoved moved,
                storage::move_collection_document(call.state, at, args.entry_id,
                                                  storage::CollectionMove{args.from_doc, args.to_doc, args.expected_revision}));
  // Listeners get the old and the new key along with the change, so they can follow the rename
  // instead of seeing an unrelated document.
  storage::broadcast_storage_moved(call.state, args.app_id, at.account_id, moved.change, moved.from_key, moved.to_key);
  return Value::object({{"revision", Value(moved.revision)}});
}

// Each entry ties a tool name to the argument type that adapt reads and the handler that receives
// it. That type must be the one the handler takes.
constexpr ToolRoute kRoutes[] = {
    {"list_app_storage", &adapt<AppStorageArgs, &handle_list_app_storage>},
    {"read_app_storage", &adapt<AppStorageEntryArgs, &handle_read_app_storage>},
    {"write_app_storage", &adapt<AppStorageWriteArgs, &handle_write_app_storage>},
    {"move_app_storage", &adapt<AppStorageMoveArgs, &handle_move_app_storage>},
    {"reset_app_storage", &adapt<AppStorageResetArgs, &handle_reset_app_storage>},
};

}  // namespace

std::span<const ToolRoute> storage_tool_routes() { return kRoutes; }

}  // namespace qv::mcp_tools
