/*
 * Reads, writes, resets and moves the stored values of built-in apps on behalf of a tool call.
 * Read, write and reset take the same path: find the account, let resolve_target work out what the
 * arguments name, turn that into one value key, then call the storage layer with it. Move goes its
 * own way, because it takes an entry and two document names. The handlers keep no state between
 * calls; revisions travel through the arguments and replies. Write and reset also pass a callback
 * that can start worker watch runs.
 */
#include "orchestrator/mcp/builtin_storage_tools.h"

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "contract/validation/storage_keys.h"
#include "orchestrator/app_values/builtin_entries.h"
#include "orchestrator/app_values/builtin_values.h"
#include "orchestrator/app_values/tool_addressing.h"
#include "orchestrator/db/access.h"
#include "orchestrator/storage/fixed_entries.h"
#include "orchestrator/workers/worker_background.h"

namespace qv::mcp_tools {

using json::Value;

namespace {

// What a call names: a document by its whole key, or a declared entry with its concrete key.
struct BuiltinTarget {
  // When set, it is the complete value key and the handlers use it as it stands, without
  // value_key. When empty, the key has to be built from the fields below.
  std::optional<std::string> document_key;
  // Filled in both cases. Write takes its default kind from here, also for a document named by its
  // whole key.
  def::StorageEntryDecl entry;
  std::string key;                          // the entry's concrete key (empty for a document key)
  std::optional<std::string> workspace_id;  // only for keys bound to a workspace
};

// Tries the most specific reading first. A key that comes without entry_id and doc may be the
// whole key of a document; if it is not, or if other arguments are present, the arguments are read
// as the name of a declared entry. The operation word serves just the error for a call that names
// nothing.
Result<BuiltinTarget, CoreError> resolve_target(const ToolCall& call, const std::string& app_id,
                                                const std::optional<std::string>& entry_id,
                                                const std::optional<std::string>& key,
                                                const std::optional<std::string>& doc,
                                                const std::optional<std::string>& workspace_id,
                                                std::string_view operation) {
  const orch::McpPrincipal principal = call.principal();
  // With a doc the key can only mean the collection above it, so the whole-key lookup is skipped.
  // A lookup that finds nothing is no error: the same key may still name an entry, which is tried
  // next.
  if (key && !entry_id && !doc) {
    if (auto document = storage::tool_storage_document(call.state, app_id, *key, workspace_id, principal))
      return BuiltinTarget{*key, std::move(document->entry), std::string(), std::move(document->workspace_id)};
  }
  auto named = storage::tool_storage_key(call.state, app_id, entry_id, key, workspace_id, principal);
  if (!named) {
    // A call with just a doc lands here too, since a document name alone does not say which
    // collection it belongs to. Past this check at least one of entry_id and key is set, which
    // makes the dereference in the next line valid.
    if (!entry_id && !key) return Err(err_storage_mcp_entry_required(operation));
    return Err(err_storage_mcp_key_invalid(entry_id ? *entry_id : *key));
  }
  // Uses the key and workspace that the naming step settled on, not the raw arguments.
  QV_TRY_ASSIGN(storage::BuiltinStorageTarget found,
                storage::resolve_builtin_storage_entry(call.state, app_id, named->key, named->workspace_id));
  return BuiltinTarget{std::nullopt, std::move(found.entry), std::move(found.key), std::move(named->workspace_id)};
}

// The app value key of a call that names an entry: the document below a collection with `doc`, the
// fixed entry's own key without.
Result<std::string, CoreError> value_key(const BuiltinTarget& target, const std::optional<std::string>& doc,
                                         CoreError (*doc_not_allowed)(std::string_view)) {
  // For an entry whose key is "notes", doc "a" gives "notes/a". An entry that is no collection
  // refuses a doc, and a collection refuses a call without one, so a collection's own key is never
  // returned as a value key. The refusal of a doc comes in as a function pointer because read,
  // write and reset each have their own error for it.
  if (doc) {
    if (!target.entry.collection) return Err(doc_not_allowed(target.entry.id));
    // Checked before joining, so an invalid name does not become part of a key.
    if (!validation::valid_storage_key(*doc)) return Err(err_storage_document_name_invalid(*doc));
    return target.key + "/" + *doc;
  }
  if (target.entry.collection) return Err(err_storage_document_name_required());
  return target.key;
}

// The closure holds its own copy of the handle and no reference to the call, so it does not depend
// on the ToolCall staying alive. Write and reset pass it on; read and move do not.
storage::WatchRunStarter watch_runs(const ToolCall& call) {
  return [handle = call.handle](const std::string& account, const std::string& app, const std::string& entry,
                                const std::optional<std::string>& workspace) {
    workers::spawn_worker_watch_run(handle, account, app, entry, workspace);
  };
}

Result<std::string, CoreError> account_of(const ToolCall& call) { return orch::mcp_principal_account_id(call.state); }

}  // namespace

ToolValue read_builtin_storage(const ToolCall& call, const tool_args::AppStorageEntryArgs& args) {
  QV_TRY_ASSIGN(std::string account, account_of(call));
  QV_TRY_ASSIGN(BuiltinTarget target,
                resolve_target(call, args.app_id, args.entry_id, args.key, args.doc, args.workspace_id, "읽기"));
  std::string key;
  if (target.document_key) {
    // A fixed entry without a doc is read by its id, not by its value key, and the storage layer's
    // reply is returned whole. The exists check further down does not apply to it.
    key = *target.document_key;
  } else if (!args.doc && !target.entry.collection) {
    QV_TRY_ASSIGN(storage::StorageReadReply read,
                  storage::read_storage_item(call.state, storage::StorageAddress{account, args.app_id, target.workspace_id},
                                             target.entry.id));
    Value v;
    codec::to_value(read, v);
    return v;
  } else {
    // Reached with a doc or with a collection. A collection without a doc, or a doc on a fixed
    // entry, ends here with the error from value_key.
    QV_TRY_ASSIGN(key, value_key(target, args.doc, &err_storage_mcp_read_document_name_not_allowed));
  }
  QV_TRY_ASSIGN(storage::AppValueRead read,
                storage::read_app_value(call.state, account, args.app_id, key, target.workspace_id));
  // A value that does not exist is an error on this path, which is why the reply below can state
  // exists as true outright.
  if (!read.exists) return Err(err_storage_value_not_found(key));
  // Stays a default Value when the stored value reports no kind; content and revision are treated
  // the same way below.
  Value kind;
  if (read.kind) codec::to_value(*read.kind, kind);
  return Value::object({{"kind", std::move(kind)},
                        {"content", read.content ? std::move(*read.content) : Value()},
                        {"revision", read.revision ? Value(*read.revision) : Value()},
                        {"exists", Value(true)}});
}

ToolValue write_builtin_storage(const ToolCall& call, const tool_args::AppStorageWriteArgs& args) {
  QV_TRY_ASSIGN(std::string account, account_of(call));
  QV_TRY_ASSIGN(BuiltinTarget target,
                resolve_target(call, args.app_id, args.entry_id, args.key, args.doc, args.workspace_id, "쓰기"));
  std::string key;
  if (target.document_key) {
    key = *target.document_key;
  } else {
    QV_TRY_ASSIGN(key, value_key(target, args.doc, &err_storage_mcp_write_document_name_not_allowed));
  }
  // Without a kind in the call, the declared kind of the entry is used. The expected revision is
  // passed on as given, absent or not, so the conflict check is left to the storage layer.
  QV_TRY_ASSIGN(std::string revision,
                storage::write_app_value(call.state, account, args.app_id, key, args.kind.value_or(target.entry.kind),
                                         args.content, args.expected_revision, target.workspace_id, watch_runs(call)));
  // The caller gives this revision back as expected_revision on its next write.
  return Value::object({{"revision", Value(revision)}});
}

ToolValue reset_builtin_storage(const ToolCall& call, const tool_args::AppStorageResetArgs& args) {
  QV_TRY_ASSIGN(std::string account, account_of(call));
  QV_TRY_ASSIGN(BuiltinTarget target,
                resolve_target(call, args.app_id, args.entry_id, args.key, args.doc, args.workspace_id, "초기화"));
  std::string key;
  if (target.document_key) {
    key = *target.document_key;
    // Resetting a document deletes it, so the caller has to show which revision it means. A fixed
    // entry can be reset without one.
    if (!args.expected_revision) return Err(err_storage_mcp_reset_revision_required(key));
  } else {
    QV_TRY_ASSIGN(key, value_key(target, args.doc, &err_storage_mcp_reset_document_name_not_allowed));
    // Comes after value_key, so a doc on a fixed entry is reported as not allowed and not as
    // lacking a revision.
    if (args.doc && !args.expected_revision) return Err(err_storage_mcp_reset_revision_required(*args.doc));
  }
  // A reset is a deletion of the stored value; no default is written in its place. The revision in
  // the reply is therefore empty.
  QV_TRY(storage::delete_app_value(call.state, account, args.app_id, key, args.expected_revision, target.workspace_id,
                                   watch_runs(call)));
  return Value::object({{"revision", Value()}});
}

// Renames a document inside one collection. The entry is always named by its id, so resolve_target
// is not needed and the workspace is worked out directly.
ToolValue move_builtin_storage(const ToolCall& call, const tool_args::AppStorageMoveArgs& args) {
  const std::optional<std::string> workspace = effective_workspace(call, args.workspace_id);
  QV_TRY_ASSIGN(std::string account, account_of(call));
  // Both names are checked before the entry is looked up, so a bad name is reported even when the
  // entry does not exist.
  if (!validation::valid_storage_key(args.from_doc) || !validation::valid_storage_key(args.to_doc))
    return Err(err_storage_document_move_name_invalid(args.from_doc, args.to_doc));
  QV_TRY_ASSIGN(storage::BuiltinStorageTarget found,
                storage::resolve_builtin_storage_entry(call.state, args.app_id, args.entry_id, workspace));
  // A fixed entry has no documents below it, so there is nothing to rename.
  if (!found.entry.collection) return Err(err_storage_collection_move_required(args.entry_id));
  // Both keys are built on the same entry key: with "notes", moving "a" to "b" asks for "notes/a"
  // to become "notes/b". No watch callback is passed here.
  QV_TRY_ASSIGN(std::string revision,
                storage::move_app_value(call.state, account, args.app_id,
                                        storage::AppValueMoveRequest{"move", found.key + "/" + args.from_doc,
                                                                     found.key + "/" + args.to_doc, args.expected_revision},
                                        workspace));
  return Value::object({{"revision", Value(revision)}});
}

}  // namespace qv::mcp_tools
