#pragma once
// Link statuses for tests: the record of a state named by its name, with empty texts and the remote mode
// ("offline" without a reason), and a status as written.

#include <string_view>

#include "contract/codec/codec.h"
#include "contract/link/link_records.h"
#include "platform/json/value.h"

namespace qv::core::testing {

inline LinkStatus link_status_named(std::string_view state) {
  if (state == "pairing") return LinkPairing{};
  if (state == "connected") return LinkConnected{};
  if (state == "offline") return LinkOffline{};
  if (state == "revoked") return LinkRevoked{};
  return LinkUnlinked{};
}

// "offline" with a reason, as a failed connection leaves it.
inline LinkStatus link_offline_with_reason() {
  LinkOffline offline;
  offline.reason = CoreError{};
  return offline;
}

// The status as the snapshot writes it.
inline json::Value link_value(const LinkStatus& status) {
  json::Value out;
  codec::to_value(status, out);
  return out;
}

}  // namespace qv::core::testing
