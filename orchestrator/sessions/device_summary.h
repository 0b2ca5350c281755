#pragma once
// What the device list shows of a device: its row, and whether a stream of it is open now.

#include <cstdint>
#include <optional>
#include <string>

#include "orchestrator/db/state.h"
#include "platform/base/result.h"
#include "platform/sql/error.h"
#include "platform/sql/row.h"

namespace qv::codec {
struct TypeDesc;
}

namespace qv::orch {

struct DeviceSummary {
  std::string id;
  std::string name;
  std::string created_at;
  std::optional<std::string> last_seen_at;
  bool connected = false;
  bool revoked = false;
  bool operator==(const DeviceSummary&) const = default;
};
const codec::TypeDesc& qv_describe(const DeviceSummary*);

// Columns id, name, created_at, last_seen_at, revoked_at, read in the order 0, 4, 1, 2, 3; a revoked
// device is never connected.
Result<DeviceSummary, sql::DbError> device_summary_from_row(const sql::Row& row, const IdMap<std::uint64_t>& open_device_streams);

}  // namespace qv::orch
