/*
 * Turns one row of the devices table plus the open-stream counts into a DeviceSummary, and
 * describes that type's fields to the JSON codec.
 */
#include "orchestrator/sessions/device_summary.h"

#include "contract/codec/describe.h"
#include "contract/codec/field_opts.h"

namespace qv::orch {

using codec::opts::kRequired;

// The pointer only selects the overload and is not read. The description is built on the first
// call and shared by later ones.
const codec::TypeDesc& qv_describe(const DeviceSummary*) {
  static const codec::TypeDesc d =
      codec::Record<DeviceSummary>("DeviceSummary")
          .field<&DeviceSummary::id>("id", kRequired)
          .field<&DeviceSummary::name>("name", kRequired)
          .field<&DeviceSummary::created_at>("created_at", kRequired)
          .field<&DeviceSummary::last_seen_at>(
              "last_seen_at", codec::opts::kNullable)
          .field<&DeviceSummary::connected>("connected", kRequired)
          .field<&DeviceSummary::revoked>("revoked", kRequired)
          .build();
  return d;
}

Result<DeviceSummary, sql::DbError> device_summary_from_row(const sql::Row& row,
                                                            const IdMap<std::uint64_t>& open_device_streams) {
  DeviceSummary out;
  QV_TRY_ASSIGN(out.id, row.text(0));
  QV_TRY_ASSIGN(auto revoked_at, row.opt_text(4));
  out.revoked = revoked_at.has_value();
  // A revoked device skips the lookup and keeps the default of false, even if a stream is still
  // counted; a count of 0 also means not connected.
  if (!out.revoked) {
    auto it = open_device_streams.find(out.id);
    out.connected = it != open_device_streams.end() && it->second != 0;
  }
  QV_TRY_ASSIGN(out.name, row.text(1));
  QV_TRY_ASSIGN(out.created_at, row.text(2));
  QV_TRY_ASSIGN(out.last_seen_at, row.opt_text(3));
  return out;
}

}  // namespace qv::orch
