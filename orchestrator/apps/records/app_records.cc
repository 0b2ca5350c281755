/*
 * Reads the registry tables back as app records by joining each row of apps with the app_versions
 * row of its current version, then parsing the stored definition and installation texts. The two
 * list functions share one query and differ in what they keep: full definitions, or just
 * descriptions served from a process-wide memo. Functions that take the state lock the database
 * themselves, while those that take a connection rely on the caller's lock, so calling the former
 * with the lock held would lock twice. One unreadable definition fails a whole list instead of
 * being skipped.
 */
#include "orchestrator/apps/records/app_records.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "contract/error/catalogue_gen.h"
#include "orchestrator/db/builtin_apps.h"
#include "orchestrator/db/utilities.h"
#include "orchestrator/db/readers.h"
#include "platform/sql/statement.h"

namespace qv::orch {
namespace {

// The order in which the built-in ids are bound to the list statement.
constexpr std::string_view kBuiltinBindOrder[] = {"profiler",    "agent",      "explorer", "md-editor", "html-report",
                                                  "web-browser", "calculator", "weather",  "store"};

struct ListRow {
  std::string id, name;
  std::uint32_t current_version = 0;
  std::string created_at, updated_at, definition, version_created_at;
  std::optional<std::string> installation;
};

// Columns are read by position, so the indexes must follow the SELECT in live_app_rows. Only the
// installation may be NULL; the first column that cannot be read ends the row with its error.
Result<ListRow, sql::DbError> list_row(const sql::Row& r) {
  ListRow out;
  QV_TRY_ASSIGN(out.id, r.text(0));
  QV_TRY_ASSIGN(out.name, r.text(1));
  QV_TRY_ASSIGN(out.current_version, r.u32(2));
  QV_TRY_ASSIGN(out.created_at, r.text(3));
  QV_TRY_ASSIGN(out.updated_at, r.text(4));
  QV_TRY_ASSIGN(out.definition, r.text(5));
  QV_TRY_ASSIGN(out.version_created_at, r.text(6));
  QV_TRY_ASSIGN(out.installation, r.opt_text(7));
  return out;
}

// Every live registry app with its current definition text, by id; built-in ids left out.
Result<std::vector<ListRow>, CoreError> live_app_rows(sql::Connection& db) {
  // The inner join drops an app whose current_version has no row in app_versions, without
  // reporting an error.
  std::string text =
      "SELECT a.id,a.name,a.current_version,a.created_at,a.updated_at,v.definition,v.created_at,a.installation_json "
      "FROM apps a JOIN app_versions v ON v.app_id=a.id AND v.version=a.current_version WHERE a.deleted_at IS NULL "
      "AND a.id NOT IN (";
  std::vector<sql::Param> ids;
  // Adds one placeholder per id, the first without a comma, so nine ids give "?,?,?,?,?,?,?,?,?".
  // The ids are bound in the same loop, which keeps the number of placeholders and parameters
  // equal.
  for (std::size_t i = 0; i < std::size(kBuiltinBindOrder); ++i) {
    text += i ? ",?" : "?";
    ids.emplace_back(kBuiltinBindOrder[i]);
  }
  text += ") ORDER BY a.id";
  auto rows = sql::collect_rows(db, text, ids, list_row);
  if (!rows) return Err(err_server_app_list_database_failed(rows.error().text));
  return std::move(rows).value();
}

// Without an installation record, origin and installed_version stay empty, which is how the app
// list recognises an app that has no origin to compare with.
App app_of(std::string id, std::string name, std::uint32_t current, std::string created, std::string updated,
           const std::optional<Installation>& installation) {
  App a{std::move(id), std::move(name), current, std::move(created), std::move(updated), std::nullopt, std::nullopt};
  if (installation) {
    a.origin = installation->origin;
    a.installed_version = installation->installed_version;
  }
  return a;
}

// What the app list needs of a stored definition text: its description, or the reader's failure. Definition
// texts are read once per process and remembered by their SHA-256 (the same text always reads the same), so a
// row changed in place is read again.
struct DefinitionHead {
  bool readable = false;
  std::optional<std::string> description;  // readable
  std::string error;                       // not readable
};

// The mutex is held for the lookup and for the insert but not for the parsing, so a slow
// definition does not block other readers. Two threads may therefore parse the same text at once,
// which is harmless because both reach the same result. Failures are remembered as well, so a
// broken text is not parsed on each listing.
DefinitionHead read_definition_head(const std::string& text) {
  static std::mutex mu;
  static std::unordered_map<std::string, DefinitionHead> known;
  const std::string digest = sha256_hex(text);
  {
    std::lock_guard lock(mu);
    // The entry is copied out before the lock is released, so a later clear() cannot pull it from
    // under the caller.
    if (auto it = known.find(digest); it != known.end()) return it->second;
  }
  DefinitionHead head;
  auto definition = read_stored_definition(text);
  if (definition) {
    head.readable = true;
    head.description = std::move(definition->description);
  } else {
    head.error = definition.error();
  }
  std::lock_guard lock(mu);
  // The check runs before the insert: at 4096 entries the map is emptied and then holds just the
  // new one, so it never grows beyond 4096.
  if (known.size() >= 4096) known.clear();  // a bound, not a policy: the list reads them again
  // If another thread stored this digest in the meantime, emplace keeps the existing entry.
  known.emplace(digest, head);
  return head;
}

}  // namespace

Result<std::vector<RegistryAppHead>, CoreError> list_registry_app_heads_locked(sql::Connection& db) {
  QV_TRY_ASSIGN(std::vector<ListRow> rows, live_app_rows(db));
  std::vector<RegistryAppHead> out;
  out.reserve(rows.size());
  for (ListRow& row : rows) {
    DefinitionHead head = read_definition_head(row.definition);
    // The first unreadable definition ends the listing, and rows already converted are discarded.
    if (!head.readable) return Err(app_list_definition_json_invalid(row.id, head.error));
    // This has to run before app_of, which moves row.id away.
    QV_TRY_ASSIGN(auto installation, parse_app_installation(std::move(row.installation), row.id));
    RegistryAppHead app;
    app.description = std::move(head.description);
    app.app = app_of(std::move(row.id), std::move(row.name), row.current_version, std::move(row.created_at),
                     std::move(row.updated_at), installation);
    out.push_back(std::move(app));
  }
  return out;
}

// The cause goes into the error's details, so the user's message names only the app and not the
// parser's text.
CoreError app_list_definition_json_invalid(std::string_view app_id, std::string_view cause) {
  return core_error_with_details(
      core_error_new("SERVER_APP_LIST_DEFINITION_JSON_INVALID", ErrorCode::Server,
                     "앱 ID " + std::string(app_id) +
                         "의 저장된 정의를 앱 목록에 불러오지 못했습니다. 에이전트에게 이 오류 코드를 전하세요."),
      {std::string(cause)});
}

CoreError app_lookup_database_failed(std::string_view app_id, const sql::DbError& source) {
  return error_with_source_detail(
      core_error_new("SERVER_APP_LOOKUP_DATABASE_FAILED", ErrorCode::Server,
                     "앱 ID " + std::string(app_id) +
                         ": 앱 정보를 서버에서 읽지 못했습니다. 잠시 뒤 다시 시도하고, 계속되면 에이전트에게 이 "
                         "오류 코드를 전하세요."),
      source);
}

Result<std::vector<RegistryApp>, CoreError> list_registry_apps_locked(sql::Connection& db) {
  QV_TRY_ASSIGN(std::vector<ListRow> rows, live_app_rows(db));
  std::vector<RegistryApp> out;
  out.reserve(rows.size());
  for (ListRow& row : rows) {
    // Parses the text on each call, without the memo used for the heads, because the caller
    // receives the whole definition.
    auto definition = read_stored_definition(row.definition);
    if (!definition) return Err(app_list_definition_json_invalid(row.id, definition.error()));
    QV_TRY_ASSIGN(auto installation, parse_app_installation(std::move(row.installation), row.id));
    RegistryApp app;
    // Copies row.id and must stay ahead of the app_of call below, which moves the id out of the
    // row.
    app.version = AppVersion{row.id, row.current_version, std::move(definition).value(), row.version_created_at};
    app.app = app_of(std::move(row.id), std::move(row.name), row.current_version, std::move(row.created_at),
                     std::move(row.updated_at), installation);
    out.push_back(std::move(app));
  }
  return out;
}

Result<std::vector<RegistryApp>, CoreError> list_registry_apps(OrchestratorState& state) {
  QV_TRY_ASSIGN(auto db, lock_database(state));
  return list_registry_apps_locked(*db);
}

// An empty optional is a normal answer with three causes: the id is built in, no live app has it,
// or the app lacks the wanted version. Errors are kept for failed queries and for stored texts
// that cannot be read.
Result<std::optional<RegistryApp>, CoreError> load_app_record(OrchestratorState& state, std::string_view app_id,
                                                              std::optional<std::uint32_t> version) {
  using Out = std::optional<RegistryApp>;
  if (is_builtin_app_id(app_id)) return Out();
  QV_TRY_ASSIGN(auto db, lock_database(state));
  struct AppRow {
    std::string id, name;
    std::uint32_t current_version = 0;
    std::string created_at, updated_at;
    std::optional<std::string> installation;
  };
  auto row = sql::query_optional(
      *db,
      "SELECT id,name,current_version,created_at,updated_at,installation_json FROM apps WHERE id=?1 AND deleted_at IS "
      "NULL",
      {app_id}, [](const sql::Row& r) -> Result<AppRow, sql::DbError> {
        AppRow out;
        QV_TRY_ASSIGN(out.id, r.text(0));
        QV_TRY_ASSIGN(out.name, r.text(1));
        QV_TRY_ASSIGN(out.current_version, r.u32(2));
        QV_TRY_ASSIGN(out.created_at, r.text(3));
        QV_TRY_ASSIGN(out.updated_at, r.text(4));
        QV_TRY_ASSIGN(out.installation, r.opt_text(5));
        return out;
      });
  if (!row) return Err(app_lookup_database_failed(app_id, row.error()));
  if (!*row) return Out();
  AppRow& a = **row;
  // With current version 5, a request for 3 reads version 3's definition while the returned app
  // still reports 5 as current; without a request, 5 is read.
  const std::uint32_t wanted = version.value_or(a.current_version);
  auto version_row = sql::query_optional(*db, "SELECT definition,created_at FROM app_versions WHERE app_id=?1 AND version=?2",
                                         {a.id, wanted}, texts_from_row<2>);
  if (!version_row) return Err(app_lookup_database_failed(app_id, version_row.error()));
  if (!*version_row) return Out();
  auto definition = read_stored_definition((**version_row)[0]);
  if (!definition) return Err(err_server_app_definition_json_invalid(app_id, definition.error()));
  QV_TRY_ASSIGN(auto installation, parse_app_installation(std::move(a.installation), a.id));
  RegistryApp out;
  // The version record carries the wanted version, and app_of below gets the current one. The id
  // is copied here first because app_of takes it by move.
  out.version = AppVersion{a.id, wanted, std::move(definition).value(), (**version_row)[1]};
  out.app = app_of(std::move(a.id), std::move(a.name), a.current_version, std::move(a.created_at),
                   std::move(a.updated_at), installation);
  return Out(std::move(out));
}

Result<std::vector<std::string>, CoreError> list_deleted_app_ids(OrchestratorState& state) {
  QV_TRY_ASSIGN(auto db, lock_database(state));
  auto ids = sql::collect_rows(*db, "SELECT id FROM apps WHERE deleted_at IS NOT NULL ORDER BY id", {}, sql::read_text0);
  if (!ids) return Err(err_server_app_list_database_failed(ids.error().text));
  // Built-in ids are filtered after the query through is_builtin_app_id, and erase_if keeps the
  // ORDER BY id order of the rest.
  std::erase_if(*ids, [](const std::string& id) { return is_builtin_app_id(id); });
  return std::move(ids).value();
}

// Deleted apps are included, since the query does not look at deleted_at. A current version
// without its app_versions row yields no row, the same as an unknown app.
Lookup<std::string> query_app_current_definition(sql::Connection& db, std::string_view app_id) {
  return sql::query_row(
      db,
      "SELECT v.definition FROM apps a JOIN app_versions v ON a.id=v.app_id AND a.current_version=v.version "
      "WHERE a.id=?1",
      {app_id}, sql::read_text0);
}

Lookup<std::string> query_live_app_current_definition(sql::Connection& db, std::string_view app_id) {
  return sql::query_row(
      db,
      "SELECT v.definition FROM apps a JOIN app_versions v ON a.id=v.app_id AND a.current_version=v.version "
      "WHERE a.id=?1 AND a.deleted_at IS NULL",
      {app_id}, sql::read_text0);
}

// Both values come from one statement, so the name and the definition belong to the same state of
// the database.
Lookup<LiveAppHead> query_live_app_name_and_definition(sql::Connection& db, std::string_view app_id) {
  return sql::query_row(
      db,
      "SELECT a.name,v.definition FROM apps a JOIN app_versions v ON v.app_id=a.id AND v.version=a.current_version "
      "WHERE a.id=?1 AND a.deleted_at IS NULL",
      {app_id}, [](const sql::Row& r) -> Lookup<LiveAppHead> {
        QV_TRY_ASSIGN(std::string name, r.text(0));
        QV_TRY_ASSIGN(std::string definition, r.text(1));
        return LiveAppHead{std::move(name), std::move(definition)};
      });
}

// SELECT EXISTS returns exactly one row, so an unknown app and a live app both give false instead
// of `no_rows`.
Lookup<bool> query_deleted_app_exists(sql::Connection& db, std::string_view app_id) {
  return sql::query_row(db, "SELECT EXISTS(SELECT 1 FROM apps WHERE id=?1 AND deleted_at IS NOT NULL)", {app_id},
                        sql::read_bool0);
}

// Reads apps alone, so it returns a version even when app_versions has no matching row, a case in
// which the definition queries above find nothing.
Lookup<std::uint32_t> query_live_app_current_version(sql::Connection& db, std::string_view app_id) {
  return sql::query_row(db, "SELECT current_version FROM apps WHERE id=?1 AND deleted_at IS NULL", {app_id},
                        sql::read_u32_0);
}

}  // namespace qv::orch
