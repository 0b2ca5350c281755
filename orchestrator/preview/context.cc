/*
 * Reads the stored values and the window state that a preview works with, limited to the account
 * of the MCP principal. A window can be known from two places, the server's window tables and the
 * layout reports sent by devices: finding its workspace asks the tables first, while reading its
 * state asks the reports first. The helpers that take the orchestrator state lock the database
 * themselves, so they are called before a caller takes its own lock. Stored values are checked
 * against their declaration, and a bad one fails the load instead of giving way to the default.
 */
#include "orchestrator/preview/context.h"

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/server.h"
#include "contract/layout/window_records.h"
#include "contract/validation/expression_refs.h"
#include "contract/validation/source_reads.h"
#include "contract/validation/storage_keys.h"
#include "contract/validation/storage_value.h"
#include "orchestrator/db/access.h"
#include "orchestrator/db/device_layout.h"
#include "orchestrator/db/readers.h"
#include "orchestrator/storage/storage_decl.h"
#include "orchestrator/storage/storage_items.h"
#include "platform/json/reader.h"
#include "platform/sql/statement.h"

namespace qv::preview {
namespace {

// The account's layout reports of devices that are not revoked, newest first, ties by device id.
Result<std::vector<orch::DeviceLayout>, CoreError> layout_reports(orch::OrchestratorState& state,
                                                                  std::string_view account_id) {
  // The lock lasts until this function returns, so callers must not already hold it.
  QV_TRY_ASSIGN(auto db, orch::lock_database(state));
  auto rows = sql::collect_rows(*db, orch::kLayoutReportsOfAccount, {account_id}, orch::device_layout_report_from_row);
  if (!rows) {
    // A report that cannot be parsed and a failing database both arrive as a row error. The parse
    // text, when there is one, selects the message, and the flag passed along says which case it
    // was. Either way the whole list fails.
    auto parse = orch::layout_report_parse_failure(rows.error());
    return Err(layout_report_list_error(parse ? std::string_view(*parse) : std::string_view(rows.error().text), parse.has_value()));
  }
  std::vector<orch::DeviceLayout> out;
  out.reserve(rows->size());
  for (orch::DeviceLayoutReport& report : *rows) out.push_back(std::move(report.layout));
  return out;
}

// A missing member and one that is not a string both read as the empty string, so callers cannot
// tell them from a stored empty text.
std::string member_text(const json::Value& record, std::string_view name) {
  const json::Value* v = record.find(name);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// Returns the first match. The pointer is borrowed from the layout, so the report must outlive its
// use.
const json::Value* find_record(const orch::DeviceLayout& layout, std::string_view list, std::string_view id) {
  for (const json::Value* r : layout.records(list)) {
    if (member_text(*r, "id") == id) return r;
  }
  return nullptr;
}

struct WindowPlace {
  std::string workspace_id;
  std::string app_id;
};

// Finds the workspace and app of a window, from the server's tables if they have it, otherwise
// from the newest report that lists both the window and its desktop.
Result<WindowPlace, CoreError> find_window_place(orch::OrchestratorState& state, std::string_view account_id,
                                                 const std::string& window_id, std::string_view definition_id) {
  {
    // The enclosing block ends this lock before layout_reports takes the database again below.
    QV_TRY_ASSIGN(auto db, orch::lock_database(state));
    // The join up to the workspace's account makes a window of another account look the same as
    // one that does not exist.
    auto row = sql::query_optional(*db,
                                   "SELECT d.workspace_id,v.app_id FROM windows v JOIN desktops d ON d.id=v.desktop_id "
                                   "JOIN workspaces w ON w.id=d.workspace_id WHERE v.id=?1 AND w.account_id=?2",
                                   {window_id, account_id}, [](const sql::Row& r) -> Result<WindowPlace, sql::DbError> {
                                     WindowPlace p;
                                     QV_TRY_ASSIGN(p.workspace_id, r.text(0));
                                     QV_TRY_ASSIGN(p.app_id, r.text(1));
                                     return p;
                                   });
    if (!row) return Err(err_server_app_preview_window_lookup_database_failed(window_id, row.error().text));
    if (*row) return std::move(**row);
  }
  QV_TRY_ASSIGN(auto reports, layout_reports(state, account_id));
  for (const orch::DeviceLayout& report : reports) {
    const json::Value* window = find_record(report, "windows", window_id);
    if (!window) continue;
    const json::Value* desktop = find_record(report, "desktops", member_text(*window, "desktop_id"));
    // A report that lists the window but not its desktop cannot name a workspace, so the search
    // goes on to the next older report.
    if (!desktop) continue;
    return WindowPlace{member_text(*desktop, "workspace_id"), member_text(*window, "app_id")};
  }
  return Err(err_app_preview_window_not_found(window_id, definition_id));
}

// Whether some expression of the definition reads "$storage.<entry_id>".
bool storage_is_read(const def::AppDefinition& definition, std::string_view entry_id) {
  // Compares with the entry's id, the name used in expressions, and not with its storage key.
  for (const auto& e : validation::walk_sources(definition)) {
    for (const std::string& name : validation::collect_storage_refs(e.expression)) {
      if (name == entry_id) return true;
    }
  }
  return false;
}

}  // namespace

// Runs on the connection handed in, so it can be called while the caller holds the lock. The
// legacy record counts only while the workspace has no row at all: if W1 has a row under account
// B, a legacy record naming account A does not give A access. The EXISTS expression yields one row
// in every case.
Result<bool, sql::DbError> workspace_accessible(sql::Connection& db, std::string_view workspace_id,
                                                std::string_view account_id) {
  return sql::query_row(db,
                        "SELECT EXISTS(SELECT 1 FROM workspaces WHERE id=?1 AND account_id=?2) OR EXISTS(SELECT 1 FROM "
                        "legacy_workspace_owners o WHERE o.workspace_id=?1 AND o.account_id=?2 AND NOT EXISTS(SELECT 1 "
                        "FROM workspaces w WHERE w.id=o.workspace_id))",
                        {workspace_id, account_id}, sql::read_bool0);
}

// Settles the workspace first, then reads each declared entry from the account's bucket for this
// app. Any error ends the load, so a returned result is never a partial one.
Result<PreviewStorage, CoreError> load_preview_storage(orch::OrchestratorState& state,
                                                       const def::AppDefinition& definition,
                                                       const std::optional<std::string>& workspace_id,
                                                       const std::optional<std::string>& window_id) {
  PreviewStorage out;
  // Without a storage section both maps stay empty, and the workspace and window arguments are not
  // looked at.
  if (!definition.storage) return out;
  QV_TRY_ASSIGN(std::string account, orch::mcp_principal_account_id(state));
  std::optional<std::string> effective = workspace_id;
  if (window_id) {
    // Done before the lock below, because the lookup takes the database lock itself.
    QV_TRY_ASSIGN(WindowPlace place, find_window_place(state, account, *window_id, definition.id));
    if (place.app_id != definition.id) return Err(err_app_preview_window_app_mismatch(*window_id, definition.id));
    // When both are given they must agree. With only a window, its workspace is adopted; with only
    // a workspace, that one is used as it is.
    if (workspace_id && *workspace_id != place.workspace_id) {
      return Err(err_app_preview_workspace_window_mismatch(*workspace_id, place.workspace_id));
    }
    if (!effective) effective = place.workspace_id;
  }
  // Held to the end, so the access check and all entry reads happen under the same lock.
  QV_TRY_ASSIGN(auto db, orch::lock_database(state));
  if (effective) {
    // Applies to a workspace taken from the window as well as to one named by the caller.
    auto accessible = workspace_accessible(*db, *effective, account);
    if (!accessible) {
      return Err(err_server_app_preview_workspace_access_database_failed(definition.id, accessible.error().text));
    }
    if (!*accessible) return Err(err_app_preview_workspace_not_found(*effective));
  }
  const std::string bucket = storage::storage_bucket_id(account, definition.id);
  for (const def::StorageEntryDecl& entry : definition.storage->entries) {
    // A workspace-bound entry has no key without a workspace. If an expression reads it, the
    // preview could not show a true value and fails; otherwise the entry is simply missing from
    // the values.
    if (validation::is_workspace_scoped(entry.key) && !effective) {
      if (storage_is_read(definition, entry.id)) {
        return Err(err_app_preview_workspace_required(definition.id, entry.key, entry.id));
      }
      continue;
    }
    QV_TRY_ASSIGN(std::string key, storage::resolve_workspace_storage_key(entry, effective));
    struct Row {
      std::string kind, content;
    };
    auto row = sql::query_optional(*db, "SELECT kind,content FROM app_storage_items WHERE bucket_id=?1 AND key=?2",
                                   {bucket, key}, [](const sql::Row& r) -> Result<Row, sql::DbError> {
                                     Row out;
                                     QV_TRY_ASSIGN(out.kind, r.text(0));
                                     QV_TRY_ASSIGN(out.content, r.text(1));
                                     return out;
                                   });
    if (!row) return Err(err_server_app_preview_storage_database_failed(definition.id, row.error().text));
    json::Value value;
    // No stored row means the declared default, which is used without the checks below.
    if (!*row) {
      value = entry.default_;
    } else {
      // The stored kind must match the declaration before the content is parsed; the parsed value
      // is then validated against the entry. For instance, a row written under another kind fails
      // here even if its JSON is valid.
      if ((*row)->kind != storage::storage_kind_text(entry.kind)) return Err(err_storage_stored_kind_invalid(entry.key));
      auto parsed = json::parse((*row)->content);
      if (!parsed) {
        return Err(err_app_preview_storage_value_json_invalid(definition.id, entry.key, parsed.error().text()));
      }
      if (auto valid = validation::validate_storage_value(entry, *parsed); !valid) {
        return Err(err_storage_preview_value_invalid(entry.key, valid.error().message));
      }
      value = std::move(*parsed);
    }
    // Keyed by the entry id, since expressions refer to that and not to the resolved storage key.
    out.values[entry.id] = std::move(value);
  }
  out.meta["bucket_id"] = json::Value(bucket);
  return out;
}

// Goes through the reports from newest to oldest and stops at the first that lists the window,
// then falls back to the server's record. An empty optional means unknown window, which differs
// from a known window with an empty state.
Result<std::optional<data::JsonMap>, CoreError> load_preview_window_state(orch::OrchestratorState& state,
                                                                          std::string_view window_id) {
  using Out = std::optional<data::JsonMap>;
  QV_TRY_ASSIGN(std::string account, orch::mcp_principal_account_id(state));
  QV_TRY_ASSIGN(auto reports, layout_reports(state, account));
  for (const orch::DeviceLayout& report : reports) {
    const json::Value* window = find_record(report, "windows", window_id);
    if (!window) continue;
    data::JsonMap out;
    // A listed window whose state is missing or not an object gives an empty map; neither older
    // reports nor the server's record are asked.
    if (const json::Value* s = window->find("state"); s && s->is_object()) {
      for (const auto& m : s->members()) out[std::string(m.key())] = m.value;
    }
    return Out(std::move(out));
  }
  QV_TRY_ASSIGN(auto db, orch::lock_database(state));
  auto row = sql::query_optional(*db,
                                 "SELECT v.data FROM windows v JOIN desktops d ON d.id=v.desktop_id JOIN workspaces w ON "
                                 "w.id=d.workspace_id WHERE v.id=?1 AND w.account_id=?2",
                                 {window_id, account}, sql::read_text0);
  if (!row) return Err(err_server_app_preview_window_state_database_failed(window_id, row.error().text));
  // Also the answer for a window of another account, because the query filters by account.
  if (!*row) return Out();
  auto window = codec::from_text<layout::AppWindow>(**row);
  if (!window) return Err(err_server_preview_window_state_json_invalid(window_id, window.error().rendered()));
  return Out(data::JsonMap(window->state.begin(), window->state.end()));
}

}  // namespace qv::preview
