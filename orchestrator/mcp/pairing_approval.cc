// The approval step of pairing.
#include "orchestrator/mcp/pairing_approval.h"


#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "orchestrator/db/access.h"
#include "orchestrator/db/utilities.h"
#include "orchestrator/devices/local_device.h"
#include "orchestrator/devices/pairing.h"
#include "platform/sql/statement.h"
#include "platform/text/utf8.h"
#include "platform/text/uuid.h"
#include "platform/text/white_space.h"

namespace qv::mcp_tools {

using json::Value;

// Works on code points rather than bytes, so blanks outside ASCII, such as U+00A0, are dropped as
// well. Upper-casing covers a to z; other letters pass unchanged. For example " ab-1" becomes
// "AB1".
std::string normalize_pairing_code(std::string_view code) {
  std::string out;
  for (std::size_t i = 0; i < code.size();) {
    char32_t c = 0;
    std::size_t n = text::decode_utf8(code, i, c);
    if (n == 0) {  // not UTF-8: kept as it is, it can never match a code
      out += code[i++];
      continue;
    }
    if (!text::is_unicode_white_space(c) && c != U'-') {
      if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
      text::append_utf8(out, c);
    }
    i += n;
  }
  return out;
}

// Takes the first pending entry whose code matches, under the table's lock for the whole search
// and update. The device row is inserted before the approval is recorded, so a failed insert
// leaves the pairing pending and the code usable again.
Result<ApprovedDevice, CoreError> approve_pairing(orch::OrchestratorState& state, std::string_view code) {
  const std::string wanted = normalize_pairing_code(code);
  auto table = orch::pairings_lock_pruned(state);
  if (!table) return Err(err_conn_pair_approve_code_not_found());
  for (auto& [device_code, value] : **table) {
    auto entry = codec::from_value<orch::PendingPairing>(value);
    // An entry that cannot be decoded is passed over, so it does not block the approval of others.
    if (!entry) continue;
    std::string user_code;
    // The stored code loses its hyphens here but keeps its case and blanks, so it has to be stored
    // in upper case without blanks to match.
    for (char c : entry->user_code)
      if (c != '-') user_code += c;
    if (user_code != wanted) continue;

    ApprovedDevice approved{text::uuid_v4(), entry->device_name};
    const std::string token = orch::random_bytes_32();
    const std::string created_at = orch::format_rfc3339(std::chrono::system_clock::now(), false, true);
    QV_TRY_ASSIGN(std::string account, orch::mcp_principal_account_id(state));
    {
      // The database is locked while the pairing table is held; code that needs both must keep
      // this order to avoid a deadlock.
      QV_TRY_ASSIGN(auto db, orch::lock_database(state));
      auto inserted = sql::execute(*db, "INSERT INTO devices(id,name,account_id,token_sha256,created_at) VALUES(?1,?2,?3,?4,?5)",
                                   {approved.device_id, approved.device_name, account, orch::sha256_hex(token), created_at});
      if (!inserted) return Err(err_conn_pair_approve_database_failed(inserted.error().text));
    }
    // The clear token goes into the pending entry, while the database row holds its SHA-256.
    entry->approval = orch::PairingApproval{approved.device_id, token};
    Value updated;
    codec::to_value(*entry, updated);
    // "value" refers to the table's own element, so this assignment stores the approval.
    value = std::move(updated);
    return approved;
  }
  return Err(err_conn_pair_approve_code_not_found());
}

}  // namespace qv::mcp_tools
