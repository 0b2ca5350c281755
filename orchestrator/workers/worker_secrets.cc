/*
 * Stores the secrets of workers in app_secrets, sealed, one row per account, app and secret id.
 * Writing checks the value against the worker's declaration, seals it and upserts the row; reading
 * fetches the row and opens it with the same three ids that were given to seal. Both get their
 * sealer from worker_sealer, which keeps one per key file for the life of the process. Listing and
 * the reply to a write report only whether and when a secret was set, not its value.
 */
#include "orchestrator/workers/worker_secrets.h"

#include <mutex>

#include "contract/error/byte_size.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/worker.h"
#include "orchestrator/db/utilities.h"
#include "orchestrator/workers/worker_decl.h"
#include "platform/sql/statement.h"

namespace qv::workers {

// Returns a borrowed pointer that stays valid because entries are not removed from the static map
// and each sealer lives on the heap. A key file that fails to load is not cached, so the next call
// tries again.
Result<const SecretSealer*, std::string> worker_sealer(const orch::OrchestratorState& state) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<SecretSealer>> sealers;  // by key file; "" is the in-process key
  std::string key_file;
  // The key file sits beside the database: /data/app.db leads to /data/worker-secrets.key. States
  // without a database path all share the "" entry.
  if (state.database_path) key_file = (state.database_path->parent_path() / "worker-secrets.key").string();
  // Held across both lookup and creation. Otherwise two first callers could each make an
  // in-process key, and what one sealed the other could not open.
  std::lock_guard lock(mutex);
  auto it = sealers.find(key_file);
  if (it != sealers.end()) return static_cast<const SecretSealer*>(it->second.get());
  std::unique_ptr<SecretSealer> sealer;
  if (key_file.empty()) {
    sealer = std::make_unique<SecretSealer>(SecretSealer::ephemeral());
  } else {
    auto loaded = SecretSealer::from_key_file(key_file);
    if (!loaded) return Err(std::move(loaded).error());
    sealer = std::make_unique<SecretSealer>(std::move(loaded).value());
  }
  // Taken before the move, which leaves `sealer` null.
  const SecretSealer* out = sealer.get();
  sealers.emplace(key_file, std::move(sealer));
  return out;
}

// The checks run from declaration to content, and nothing is sealed or written until all have
// passed. Setting a secret that already exists replaces its value and time.
Result<json::Value, CoreError> set_worker_secret(orch::OrchestratorState& state, std::string_view account_id,
                                                 std::string_view app_id, std::string_view secret_id,
                                                 std::string_view value) {
  QV_TRY_ASSIGN(auto loaded, load_worker_decl(state, app_id));
  bool declared = false;
  for (const auto& s : loaded.worker.secrets) declared = declared || s.id == secret_id;
  if (!declared) return Err(err_worker_secret_not_declared(app_id, secret_id));
  if (value.empty()) return Err(err_worker_secret_empty(app_id, secret_id));
  // The limit counts bytes, not characters, and a value of exactly the maximum size is accepted.
  if (value.size() > kWorkerSecretMaxBytes) {
    return Err(err_worker_secret_too_large(app_id, secret_id, format_byte_size(kWorkerSecretMaxBytes)));
  }
  if (secret_has_env_reference(value)) return Err(err_worker_secret_env_reference_forbidden(app_id, secret_id));
  std::string updated_at = orch::now_rfc3339();
  auto sealer = worker_sealer(state);
  if (!sealer) return Err(err_worker_secret_save_database_failed(app_id, secret_id, sealer.error()));
  // Sealing is done before the database lock is taken, so a key file load does not hold up other
  // database users.
  std::string sealed = (*sealer)->seal(value, account_id, app_id, secret_id);
  {
    QV_TRY_ASSIGN(auto db, orch::lock_database(state));
    auto done = sql::execute(*db,
                             "INSERT INTO app_secrets(account_id,app_id,secret_id,value,updated_at) "
                             "VALUES(?1,?2,?3,?4,?5) ON CONFLICT(account_id,app_id,secret_id) DO UPDATE SET "
                             "value=excluded.value,updated_at=excluded.updated_at",
                             {std::string(account_id), std::string(app_id), std::string(secret_id), sealed,
                              updated_at});
    if (!done) return Err(err_worker_secret_save_database_failed(app_id, secret_id, done.error().text));
  }
  json::Value out = json::Value::object();
  out.append_member("app_id", app_id);
  out.append_member("secret_id", secret_id);
  out.append_member("configured", true);
  out.append_member("updated_at", updated_at);
  return out;
}

// Goes by the declaration, not by the table: a declared secret without a row appears as not
// configured with a null time, while a stored row whose secret is no longer declared does not
// appear.
Result<json::Value, CoreError> list_worker_secrets(orch::OrchestratorState& state, std::string_view account_id,
                                                   std::string_view app_id) {
  QV_TRY_ASSIGN(auto loaded, load_worker_decl(state, app_id));
  json::Value secrets = json::Value::array();
  {
    QV_TRY_ASSIGN(auto db, orch::lock_database(state));
    for (const auto& s : loaded.worker.secrets) {
      // Selects only the time, so the sealed value is not even read. A failed query ends the whole
      // listing; an empty result just means that the secret is not set.
      auto row = sql::query_optional(
          *db, "SELECT updated_at FROM app_secrets WHERE account_id=?1 AND app_id=?2 AND secret_id=?3",
          {std::string(account_id), std::string(app_id), s.id}, sql::read_text0);
      if (!row) return Err(err_worker_secret_list_database_failed(app_id, s.id, row.error().text));
      json::Value item = json::Value::object();
      item.append_member("id", s.id);
      item.append_member("description", s.description ? json::Value(*s.description) : json::Value());
      item.append_member("configured", row->has_value());
      item.append_member("updated_at", *row ? json::Value(**row) : json::Value());
      secrets.push_back(std::move(item));
    }
  }
  json::Value out = json::Value::object();
  out.append_member("app_id", app_id);
  out.append_member("secrets", std::move(secrets));
  return out;
}

// Does not consult the declaration, so a secret that the app has stopped declaring can still be
// removed. The result is true if a row was deleted and false if there was none.
Result<bool, CoreError> delete_worker_secret(orch::OrchestratorState& state, std::string_view account_id,
                                             std::string_view app_id, std::string_view secret_id) {
  QV_TRY_ASSIGN(auto db, orch::lock_database(state));
  auto done = sql::execute(*db, "DELETE FROM app_secrets WHERE account_id=?1 AND app_id=?2 AND secret_id=?3",
                           {std::string(account_id), std::string(app_id), std::string(secret_id)});
  if (!done) return Err(err_worker_secret_delete_database_failed(app_id, secret_id, done.error().text));
  return *done > 0;
}

// Works on the caller's connection and does not lock the database itself. No row gives an empty
// optional, while a failed query, key load or opening gives an error text, so callers can tell a
// secret that is not set from one that cannot be read.
Result<std::optional<std::string>, std::string> read_worker_secret(sql::Connection& db,
                                                                   const orch::OrchestratorState& state,
                                                                   std::string_view account_id,
                                                                   std::string_view app_id,
                                                                   std::string_view secret_id) {
  auto row = sql::query_optional(db, "SELECT value FROM app_secrets WHERE account_id=?1 AND app_id=?2 AND secret_id=?3",
                                 {std::string(account_id), std::string(app_id), std::string(secret_id)},
                                 sql::read_text0);
  if (!row) return Err(row.error().text);
  if (!*row) return std::optional<std::string>();
  // The sealer is fetched only once a row is found, so an unset secret is reported as such even
  // when the key file cannot be loaded.
  auto sealer = worker_sealer(state);
  if (!sealer) return Err(std::move(sealer).error());
  auto opened = (*sealer)->open(**row, account_id, app_id, secret_id);
  if (!opened) return Err(std::move(opened).error());
  return std::optional<std::string>(std::move(opened).value());
}

}  // namespace qv::workers
