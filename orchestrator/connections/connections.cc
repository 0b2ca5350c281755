/*
 * Checks, stores, lists, deletes and announces an account's named connections, kept as rows of one
 * database table keyed by account and name. A write runs from validation through a read of the old
 * row, the choice of headers, their sealing and an upsert, and ends with a broadcast; a deletion
 * that removed a row broadcasts too. Reads share one row converter, which parses the JSON columns
 * and opens the sealed headers with a key fetched on first need. Writes hold the database lock in
 * a short scope, because the broadcast lists the records again and takes that lock itself.
 */
#include "orchestrator/connections/connections.h"

#include <algorithm>
#include <functional>
#include <set>

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/conn.h"
#include "contract/validation/path_safety.h"
#include "orchestrator/db/access.h"
#include "orchestrator/db/utilities.h"
#include "orchestrator/workers/secret_seal.h"
#include "orchestrator/workers/worker_secrets.h"
#include "platform/https/header_value.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/sql/statement.h"
#include "platform/url/url.h"

namespace qv::connections {

namespace {

// Searched for anywhere in a header value, so "Bearer ${env:TOKEN}" is caught as well as a bare
// reference; the closing brace is not part of the text, so an unclosed reference counts too.
constexpr std::string_view kEnvReference = "${env:";

// Folds ASCII letters only, by adding 32 ('H' 72 becomes 'h' 104), so the result does not depend
// on the locale and bytes above 127 pass unchanged.
std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return out;
}

bool valid_base_url(std::string_view text) {
  auto parsed = url::parse(text);
  if (!parsed) return false;
  const url::Url& u = *parsed;
  if (!u.host) return false;
  if (u.scheme == "http") {
    const std::string host = u.hostname();
    if (host != "127.0.0.1" && host != "localhost") return false;
  } else if (u.scheme != "https") {
    return false;
  }
  // The URL is stored unsealed and returned in ConnectionInfo, so a password in it would be shown
  // to readers; a query or fragment would get in the way of the request path that is joined on
  // behind.
  return u.username.empty() && u.password.empty() && !u.query && !u.fragment;
}

// The key binding of a sealed header value: the account, the connection and the header name.
std::string seal_place(std::string_view name) { return "connection:" + std::string(name); }

// The sealing key, made on first use beside the database: when it cannot be read or made (a full disk,
// no free descriptor) the failure is the step's own, with the system's text saying what ran short.
template <class MakeError>
Result<const workers::SecretSealer*, CoreError> sealer(orch::OrchestratorState& state, MakeError error) {
  auto s = workers::worker_sealer(state);
  if (!s) return Err(error(s.error()));
  return *s;
}

// The key is needed only once a stored header is opened: a list or a read of connections without
// headers reads nothing but the database.
class LazySealer {
 public:
  using MakeError = std::function<CoreError(const std::string&)>;
  // The state is kept by reference and the error maker may capture its caller's arguments the same
  // way, so an instance must stay within the read or list call that made it.
  LazySealer(orch::OrchestratorState& state, MakeError error) : state_(state), error_(std::move(error)) {}
  // Null means not fetched yet. A success is kept, so a list with many headers asks for the key
  // once; a failure leaves the pointer null.
  Result<const workers::SecretSealer*, CoreError> get() {
    if (!sealer_) {
      QV_TRY_ASSIGN(sealer_, sealer(state_, error_));
    }
    return sealer_;
  }

 private:
  orch::OrchestratorState& state_;
  MakeError error_;
  const workers::SecretSealer* sealer_ = nullptr;
};

// A stored row's columns, converted with the single read's or the list's errors.
struct RowErrors {
  // With false, the default, a database error carries the connection's name; the list's form has
  // only the database's text. Errors of paths and headers name the connection in both forms.
  bool list = false;
  CoreError database(std::string_view name, const sql::DbError& e) const {
    return list ? err_conn_setting_list_database_failed(e.text) : err_conn_setting_read_database_failed(name, e.text);
  }
  CoreError paths(std::string_view name) const {
    return list ? err_conn_setting_list_paths_invalid(name) : err_conn_setting_paths_invalid(name);
  }
  CoreError headers(std::string_view name) const {
    return list ? err_conn_setting_list_headers_invalid(name) : err_conn_setting_headers_invalid(name);
  }
};

// Columns from `first`: kind, base_url, writable, paths, headers, issuer, scopes, resource, description.
Result<ConnectionRecord, CoreError> record_from_row(const sql::Row& row, int first, std::string name,
                                                   std::string_view account_id, LazySealer& seal,
                                                   const RowErrors& errors) {
  ConnectionRecord r;
  // Set first: errors below quote r.name, and the stored headers open only under the connection
  // name they were sealed with.
  r.name = std::move(name);
  // Indexes count from `first`, which is 0 for the single read and 1 for the list, whose query
  // puts the name in front: text(3), the paths, is column 3 or column 4.
  auto text = [&](int i) -> Result<std::string, CoreError> {
    auto t = row.text(first + i);
    if (!t) return Err(errors.database(r.name, t.error()));
    return std::move(t).value();
  };
  // For issuer, scopes and resource, which are written from optional arguments and so may hold no
  // value.
  auto opt_text = [&](int i) -> Result<std::optional<std::string>, CoreError> {
    auto t = row.opt_text(first + i);
    if (!t) return Err(errors.database(r.name, t.error()));
    return std::move(t).value();
  };
  QV_TRY_ASSIGN(std::string kind, text(0));
  // A kind other than these two fails the row, and with it the whole list the row is part of;
  // there is no default to fall back on.
  if (kind == "relay") r.kind = ConnectionKind::Relay;
  else if (kind == "oauth") r.kind = ConnectionKind::Oauth;
  else return Err(err_conn_setting_kind_invalid(kind));
  QV_TRY_ASSIGN(r.base_url, text(1));
  auto writable = row.boolean(first + 2);
  if (!writable) return Err(errors.database(r.name, writable.error()));
  r.writable = *writable;
  QV_TRY_ASSIGN(std::string paths, text(3));
  // The column holds a JSON array of strings as written by upsert_connection. No paths is stored
  // as [], so text that does not parse is an error and not an empty list.
  auto path_list = codec::from_text<std::vector<std::string>>(paths);
  if (!path_list) return Err(errors.paths(r.name));
  r.paths = std::move(path_list).value();
  QV_TRY_ASSIGN(std::string headers, text(4));
  auto header_map = codec::from_text<std::map<std::string, std::string>>(headers);
  if (!header_map) return Err(errors.headers(r.name));
  for (auto& [header, value] : *header_map) {
    // Asked for inside the loop, so a row whose headers are {} never touches the key.
    QV_TRY_ASSIGN(const workers::SecretSealer* key, seal.get());
    // Opening takes the same account, connection name and header name as sealing did, so a value
    // moved to another row or put under another header does not open. One such value fails the
    // whole record.
    auto opened = key->open(value, account_id, seal_place(r.name), header);
    if (!opened) return Err(errors.headers(r.name));
    r.headers.emplace(header, std::move(opened).value());
  }
  QV_TRY_ASSIGN(r.issuer, opt_text(5));
  QV_TRY_ASSIGN(r.scopes, opt_text(6));
  QV_TRY_ASSIGN(r.resource, opt_text(7));
  QV_TRY_ASSIGN(r.description, text(8));
  return r;
}

// Copies only the keys, so no value can reach a listing or the reply to a write. Byte order puts
// capitals first: "X-Key" sorts before "accept".
std::vector<std::string> header_names(const std::map<std::string, std::string>& headers) {
  std::vector<std::string> names;
  for (const auto& [name, value] : headers) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// "X-Api-Key" passes; "X Key", "Name:" and the empty string do not. A space, colon or line break
// inside a name would change how the header line is parsed on the wire.
bool is_http_token(std::string_view name) {
  if (name.empty()) return false;
  static constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kSymbols.find(c) != std::string_view::npos;
  });
}

// Looks only at the arguments, never at the database. upsert_connection calls it before anything
// else, so refused settings leave the stored row as it was.
Result<void, CoreError> validate_connection_settings(const SetConnectionArgs& args) {
  if (!conn_setting_name_valid(args.name)) return Err(err_conn_setting_name_invalid());
  if (!valid_base_url(args.base_url)) return Err(err_conn_setting_url_invalid());
  // An absent list and an empty one both pass, and upsert_connection stores both as an empty list.
  if (args.paths) {
    for (const auto& path : *args.paths) {
      if (!validation::is_safe_request_path(path)) return Err(err_conn_setting_path_invalid());
    }
  }
  if (args.kind == ConnectionKind::Relay) {
    // Presence alone is tested, so an issuer given as an empty string is refused for a relay
    // connection as well.
    if (args.issuer || args.scopes || args.resource) return Err(err_conn_setting_relay_oauth_fields_invalid());
    if (args.headers) {
      for (const auto& [name, value] : *args.headers) {
        if (!is_http_token(name)) return Err(err_conn_setting_header_name_invalid(name));
        const std::string lower = lowered(name);
        // These headers decide where a request goes and how its body is framed, so they are left
        // to the HTTP client. The comparison uses the lowered name: "HOST" is refused like "host".
        if (lower == "host" || lower == "content-length" || lower == "connection" || lower == "transfer-encoding") {
          return Err(err_conn_setting_header_reserved(lower));
        }
        // The error names the header but not the value, which may be a secret.
        if (!https::is_request_header_value(value)) return Err(err_conn_setting_header_value_invalid(lower));
      }
    }
  } else if (args.headers) {
    // Reached even by an empty map: an OAuth connection must leave the argument out.
    return Err(err_conn_setting_oauth_headers_invalid());
  }
  return Ok();
}

// Replaces the whole row. Fields missing from the arguments go back to their defaults (not
// writable, no paths, empty description); only headers can carry over from the old row.
Result<StoredConnection, CoreError> upsert_connection(orch::OrchestratorState& state, const SetConnectionArgs& args) {
  QV_TRY(validate_connection_settings(args));
  std::string base_url = args.base_url;
  while (!base_url.empty() && base_url.back() == '/') base_url.pop_back();
  QV_TRY_ASSIGN(std::string account, orch::mcp_principal_account_id(state));
  // The old row is read for its headers. The call locks the database and lets go on return, before
  // the scope below locks it again.
  QV_TRY_ASSIGN(auto existing, read_connection_record(state, account, args.name));

  std::map<std::string, std::string> headers;
  // Given headers replace the stored set as a whole, so an empty map clears it. Leaving them out
  // keeps the stored values, which an agent cannot read back to send again, but only while the
  // kind stays Relay.
  if (args.headers) {
    headers = *args.headers;
  } else if (existing && existing->kind == ConnectionKind::Relay && args.kind == ConnectionKind::Relay) {
    headers = existing->headers;
  }
  // Covers carried-over headers too, so an old row holding a reference cannot be saved again until
  // its headers are given anew.
  for (const auto& [name, value] : headers) {
    if (value.find(kEnvReference) != std::string::npos) return Err(err_conn_setting_header_reference());
  }
  const std::vector<std::string> names = header_names(headers);

  // Without headers the key is not fetched and the column becomes {}, which record_from_row reads
  // back as an empty map.
  json::Value sealed = json::Value::object();
  if (!headers.empty()) {
    QV_TRY_ASSIGN(const workers::SecretSealer* seal, sealer(state, [&](const std::string& why) {
                    return err_conn_setting_save_database_failed(args.name, why);
                  }));
    // Account, place and header name must match what record_from_row passes to open; a change to
    // one side alone makes stored values unreadable.
    for (const auto& [name, value] : headers) sealed.set(name, seal->seal(value, account, seal_place(args.name), name));
  }
  const std::vector<std::string> paths = args.paths.value_or(std::vector<std::string>{});
  const std::string headers_json = json::to_string(sealed);
  const std::string paths_json = codec::to_text(paths);
  {
    // The lock lasts only for this scope, since the broadcast below locks the database again to
    // list the connections.
    QV_TRY_ASSIGN(auto db, orch::lock_database(state));
    // One statement inserts or replaces on the key (account_id, name), so saving a name twice
    // leaves one row with the later settings.
    auto written = sql::execute(
        *db,
        "INSERT INTO connections(account_id,name,kind,base_url,writable,paths,headers,issuer,scopes,resource,"
        "description,updated_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12) ON CONFLICT(account_id,name) DO "
        "UPDATE SET kind=excluded.kind,base_url=excluded.base_url,writable=excluded.writable,paths=excluded.paths,"
        "headers=excluded.headers,issuer=excluded.issuer,scopes=excluded.scopes,resource=excluded.resource,"
        "description=excluded.description,updated_at=excluded.updated_at",
        {account, args.name, connection_kind_name(args.kind), base_url, args.writable.value_or(false), paths_json,
         headers_json, args.issuer, args.scopes, args.resource, args.description.value_or(""), orch::now_rfc3339()});
    if (!written) return Err(err_conn_setting_save_database_failed(args.name, written.error().text));
  }
  // The row is already saved here, so an error from the broadcast reaches the caller although the
  // new settings stand.
  QV_TRY(broadcast_connections_snapshot(state));
  // Built from what was written: the trimmed URL and the filled-in defaults, not the raw
  // arguments.
  ConnectionInfo info{args.name, args.kind, base_url, args.writable.value_or(false), paths,
                      args.issuer, args.scopes, args.resource};
  return StoredConnection{std::move(info), names};
}

// A missing row is a success without a value, while a database failure, malformed JSON or a header
// that does not open is an error. Header values come back opened, so callers must not pass the
// record on to clients.
Result<std::optional<ConnectionRecord>, CoreError> read_connection_record(orch::OrchestratorState& state,
                                                                         std::string_view account_id,
                                                                         std::string_view name) {
  using Out = std::optional<ConnectionRecord>;
  LazySealer seal(state, [&](const std::string& why) { return err_conn_setting_read_database_failed(name, why); });
  QV_TRY_ASSIGN(auto db, orch::lock_database(state));
  auto stmt = sql::prepare(*db,
                           "SELECT kind,base_url,writable,paths,headers,issuer,scopes,resource,description FROM "
                           "connections WHERE account_id=?1 AND name=?2");
  if (!stmt) return Err(err_conn_setting_read_database_failed(name, stmt.error().text));
  auto rows = sql::query_rows(*stmt, {account_id, name});
  if (!rows) return Err(err_conn_setting_read_database_failed(name, rows.error().text));
  auto row = rows->next();
  if (!row) return Err(err_conn_setting_read_database_failed(name, row.error().text));
  // The account and name are the table's conflict key, so at most one row matches and a single
  // next() is enough.
  if (!*row) return Out();
  QV_TRY_ASSIGN(ConnectionRecord record, record_from_row(**row, 0, std::string(name), account_id, seal, RowErrors{}));
  return Out(std::move(record));
}

Result<std::optional<ConnectionRecord>, CoreError> read_mcp_connection(orch::OrchestratorState& state,
                                                                      std::string_view name) {
  QV_TRY_ASSIGN(std::string account, orch::mcp_principal_account_id(state));
  return read_connection_record(state, account, name);
}

// One unreadable row fails the whole call instead of being left out, so callers work with the full
// list or with none.
Result<std::vector<ConnectionRecord>, CoreError> list_connection_records(orch::OrchestratorState& state,
                                                                        std::string_view account_id) {
  LazySealer seal(state, [](const std::string& why) { return err_conn_setting_list_database_failed(why); });
  QV_TRY_ASSIGN(auto db, orch::lock_database(state));
  const RowErrors errors{true};
  // The name comes first, hence the offset of 1 given to record_from_row below; the remaining
  // columns must keep the order it expects.
  auto stmt = sql::prepare(*db,
                           "SELECT name,kind,base_url,writable,paths,headers,issuer,scopes,resource,description FROM "
                           "connections WHERE account_id=?1 ORDER BY name");
  if (!stmt) return Err(err_conn_setting_list_database_failed(stmt.error().text));
  auto rows = sql::query_rows(*stmt, {account_id});
  if (!rows) return Err(err_conn_setting_list_database_failed(rows.error().text));
  std::vector<ConnectionRecord> out;
  for (;;) {
    auto row = rows->next();
    if (!row) return Err(err_conn_setting_list_database_failed(row.error().text));
    if (!*row) break;
    auto name = (*row)->text(0);
    if (!name) return Err(err_conn_setting_list_database_failed(name.error().text));
    QV_TRY_ASSIGN(ConnectionRecord record, record_from_row(**row, 1, std::move(*name), account_id, seal, errors));
    out.push_back(std::move(record));
  }
  return out;
}

Result<std::vector<ConnectionListing>, CoreError> list_mcp_connections(orch::OrchestratorState& state) {
  QV_TRY_ASSIGN(std::string account, orch::mcp_principal_account_id(state));
  QV_TRY_ASSIGN(auto records, list_connection_records(state, account));
  std::vector<ConnectionListing> out;
  // Opened header values stay in the local records; the listing takes their names only.
  for (const auto& r : records) out.push_back(ConnectionListing{connection_info(r), header_names(r.headers), r.description});
  return out;
}

// False means that no row matched, and then nothing is broadcast because the list has not changed.
Result<bool, CoreError> remove_connection(orch::OrchestratorState& state, std::string_view name) {
  QV_TRY_ASSIGN(std::string account, orch::mcp_principal_account_id(state));
  // Declared outside the scope so that the count outlives the lock, which must be released before
  // the broadcast.
  std::int64_t changed = 0;
  {
    QV_TRY_ASSIGN(auto db, orch::lock_database(state));
    auto deleted = sql::execute(*db, "DELETE FROM connections WHERE account_id=?1 AND name=?2", {account, name});
    if (!deleted) return Err(err_conn_setting_delete_database_failed(name, deleted.error().text));
    changed = *deleted;
  }
  if (changed == 0) return false;
  QV_TRY(broadcast_connections_snapshot(state));
  return true;
}

// Reads the list afresh, so it must run after the change is written and without the database lock
// held by the caller.
Result<void, CoreError> broadcast_connections_snapshot(orch::OrchestratorState& state) {
  QV_TRY_ASSIGN(std::string account, orch::mcp_principal_account_id(state));
  QV_TRY_ASSIGN(auto records, list_connection_records(state, account));
  std::vector<ConnectionInfo> infos;
  for (const auto& r : records) infos.push_back(connection_info(r));
  // No account and no device: each device's stream replaces the list with its own account's.
  state.events.send(orch::DeviceEventEnvelope{connections_snapshot_event(infos), std::string(), std::nullopt});
  return Ok();
}

// Converts records as the broadcast does, but for the account the device id leads to; when that
// account cannot be found, nothing is listed.
Result<std::vector<ConnectionInfo>, CoreError> device_connection_summary(orch::OrchestratorState& state,
                                                                        std::string_view device_id) {
  QV_TRY_ASSIGN(std::string account, orch::device_account_id(state, device_id));
  QV_TRY_ASSIGN(auto records, list_connection_records(state, account));
  std::vector<ConnectionInfo> out;
  for (const auto& r : records) out.push_back(connection_info(r));
  return out;
}

// Drops the cause of a failure. An account without connections still gives an empty array, so no
// value means an error and never an empty list.
std::optional<json::Value> device_connection_summary_value(orch::OrchestratorState& state,
                                                           std::string_view device_id) {
  auto list = device_connection_summary(state, device_id);
  if (!list) return std::nullopt;
  json::Value out;
  codec::to_value(*list, out);
  return out;
}

// Compares names only, not kind, paths or write access. With "svc" stored and permissions for svc,
// db, api and db again, the result is api, db.
Result<std::vector<std::string>, CoreError> missing_connections(orch::OrchestratorState& state,
                                                                const def::AppDefinition& definition) {
  QV_TRY_ASSIGN(std::string account, orch::mcp_principal_account_id(state));
  QV_TRY_ASSIGN(auto records, list_connection_records(state, account));
  std::set<std::string, std::less<>> known;
  for (const auto& r : records) known.insert(r.name);
  std::set<std::string> missing;
  for (const auto& permission : definition.permissions) {
    // Permissions of other modules are passed over.
    if (const auto* c = std::get_if<def::ConnectionPermission>(&permission)) {
      if (!known.contains(c->connection)) missing.insert(c->connection);
    }
  }
  return std::vector<std::string>(missing.begin(), missing.end());
}

}  // namespace qv::connections
