#pragma once
// An account's shell preferences: the app that receives messages by default and the apps the user was
// already asked about. Read, changed one action at a time under the database lock (each change raises
// the revision by one), and announced to the account's devices as "preferences.changed".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/error/core_error.h"
#include "contract/storage/account_preferences.h"
#include "orchestrator/db/state.h"
#include "platform/base/result.h"
#include "platform/sql/connection.h"

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::devices {

using storage::AccountPreferences;

struct DefaultRequest {
  std::optional<std::string> app_id;
};
const codec::TypeDesc& qv_describe(const DefaultRequest*);

struct AnswerRequest {
  std::string app_id;
  bool use_as_default = false;
};
const codec::TypeDesc& qv_describe(const AnswerRequest*);

enum class PreferenceAction { set_default, answer, answer_as_default };

Result<AccountPreferences, CoreError> read_account_preferences(sql::Connection& db, std::string_view account_id);
// The same read holding the state's database lock; SERVER_PREFERENCES_READ_FAILED, without the lock's own
// error, when a holder of the lock failed.
Result<AccountPreferences, CoreError> read_account_preferences_locked(orch::OrchestratorState& state,
                                                               std::string_view account_id);

// A built-in app, or a live registry app whose current definition has an agent section or a client
// that receives messages.
Result<void, CoreError> ensure_message_receiver(sql::Connection& db, std::string_view app_id);

Result<AccountPreferences, CoreError> update_account_preferences(orch::OrchestratorState& state,
                                                                 std::string_view account_id,
                                                                 std::optional<std::string_view> app_id,
                                                                 PreferenceAction action);

}  // namespace qv::devices
