/*
 * Keeps each account's message-app choices as one encoded text in account_preferences and changes
 * them one action at a time. An update takes the database lock, opens a transaction, checks the
 * app, reads the stored value, edits it, raises the revision, writes it back and commits. The
 * account's devices are told only after the commit, once the lock is released. The read function
 * takes an open connection, so it serves both the update, which already holds the lock, and the
 * variant that takes the lock itself.
 */
#include "orchestrator/devices/preferences.h"

#include <algorithm>

#include "contract/device_events/device_events.h"
#include "contract/codec/codec.h"
#include "contract/codec/describe.h"
#include "contract/declarations/builtin_catalogue.h"
#include "orchestrator/apps/records/registry_records.h"
#include "contract/error/catalogue_gen.h"
#include "orchestrator/apps/records/app_records.h"
#include "orchestrator/storage/broadcast.h"
#include "platform/sql/statement.h"

namespace qv::devices {

namespace {

CoreError read_failed(std::string_view cause) { return err_server_preferences_read_failed(cause); }
CoreError write_failed(std::string_view cause) { return err_server_preferences_write_failed(cause); }

// The message shows the user the app's display name, while the id goes into the details.
CoreError not_receivable(std::string_view name, std::string_view app_id) {
  return core_error_with_details(
      core_error_new("SERVER_PREFERENCES_APP_NOT_RECEIVABLE", ErrorCode::InvalidRequest,
                     std::string(name) + "은 메시지를 받는 앱으로 선택할 수 없습니다. 쉘 설정에서 다른 앱을 고르세요"),
      {"app_id: " + std::string(app_id)});
}

}  // namespace

const codec::TypeDesc& qv_describe(const DefaultRequest*) {
  static const auto d = codec::Record<DefaultRequest>("DefaultRequest").field<&DefaultRequest::app_id>("app_id").build();
  return d;
}

const codec::TypeDesc& qv_describe(const AnswerRequest*) {
  static const auto d = codec::Record<AnswerRequest>("AnswerRequest")
                            .field<&AnswerRequest::app_id>("app_id")
                            .field<&AnswerRequest::use_as_default>("use_as_default")
                            .build();
  return d;
}

Result<AccountPreferences, CoreError> read_account_preferences(sql::Connection& db, std::string_view account_id) {
  auto text = sql::query_optional(db, "SELECT data FROM account_preferences WHERE account_id=?1", {account_id},
                                  sql::read_text0);
  if (!text) return Err(read_failed(text.error().text));
  // An account without a row is not an error: it reads as the default value, revision 0 with no
  // apps, so its first change is stored as revision 1.
  if (!*text) return AccountPreferences{};
  auto prefs = codec::from_text<AccountPreferences>(**text);
  if (!prefs) return Err(read_failed(prefs.error().text()));
  return std::move(*prefs);
}

Result<AccountPreferences, CoreError> read_account_preferences_locked(orch::OrchestratorState& state,
                                                               std::string_view account_id) {
  auto db = state.database.lock();
  if (!db) return Err(err_server_preferences_read_failed(std::nullopt));
  return read_account_preferences(**db, account_id);
}

Result<void, CoreError> ensure_message_receiver(sql::Connection& db, std::string_view app_id) {
  // Built-in ids pass before any query, since the lookup below is for registry apps.
  if (decl::is_builtin_app_id(app_id)) return Ok();
  auto row = sql::optional_row(orch::query_live_app_name_and_definition(db, app_id));
  if (!row) return Err(read_failed(row.error().text));
  if (!*row) return Err(err_server_preferences_app_not_found(app_id));
  auto definition = orch::read_stored_definition((*row)->definition);
  if (!definition) return Err(read_failed(definition.error()));
  // The app exists at this point, so a definition that receives no messages gives a different
  // error from an unknown id.
  if (decl::message_receiving_mode(*definition) == decl::MessageReceivingMode::None) {
    return Err(not_receivable((*row)->name, app_id));
  }
  return Ok();
}

Result<AccountPreferences, CoreError> update_account_preferences(orch::OrchestratorState& state,
                                                                 std::string_view account_id,
                                                                 std::optional<std::string_view> app_id,
                                                                 PreferenceAction action) {
  AccountPreferences prefs;
  {
    auto db = state.database.lock();
    if (!db) return Err(err_server_preferences_write_failed(std::nullopt));
    auto tx = sql::Transaction::begin(**db);
    if (!tx) return Err(write_failed(tx.error().text));
    // Runs under the same lock and transaction as the write, so the answer still holds when the
    // choice is stored. Without an app id there is nothing to check, which lets a default be
    // cleared.
    if (app_id) QV_TRY(ensure_message_receiver(**db, *app_id));
    QV_TRY_ASSIGN(prefs, read_account_preferences(**db, account_id));
    // Setting the default leaves the asked list alone, and an empty app_id clears the default.
    if (action == PreferenceAction::set_default) {
      prefs.default_message_app_id = app_id ? std::optional<std::string>(*app_id) : std::nullopt;
    } else if (app_id) {
      auto& asked = prefs.asked_message_app_ids;
      // Keeps each id once, in the order first answered: answering twice for "agent" leaves one
      // entry.
      if (std::find(asked.begin(), asked.end(), *app_id) == asked.end()) asked.emplace_back(*app_id);
      // A plain answer records only that the user was asked; a default chosen earlier stays.
      if (action == PreferenceAction::answer_as_default) prefs.default_message_app_id = std::string(*app_id);
    }
    // Rises even when the action left the other fields as they were, so two equal answers take
    // revision 1 to 3.
    ++prefs.revision;
    auto stored = sql::execute(**db,
                               "INSERT INTO account_preferences(account_id,data) VALUES(?1,?2) ON CONFLICT(account_id) "
                               "DO UPDATE SET data=excluded.data",
                               {account_id, codec::to_text(prefs)});
    if (!stored) return Err(write_failed(stored.error().text));
    if (auto committed = tx->commit(); !committed) return Err(write_failed(committed.error().text));
  }
  // Placed after the block so that the lock is free and the change is committed before a device
  // hears of it. The event carries the whole new preferences, not a difference.
  storage::broadcast_account_event(state, account_id, events::device_event_value(events::PreferencesChanged{prefs}));
  return prefs;
}

}  // namespace qv::devices
