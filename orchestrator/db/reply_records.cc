// Descriptions of the rows that the server hands out as they are: device summaries (asset metadata is
// described with the asset records every program shares).
#include "contract/codec/describe.h"
#include "orchestrator/db/readers.h"

namespace qv::orch {

namespace {
constexpr codec::FieldOpts kRequired{.presence = codec::Presence::Required};
}  // namespace

const codec::TypeDesc& qv_describe(const DeviceSummary*) {
  static const codec::TypeDesc d =
      codec::Record<DeviceSummary>("DeviceSummary")
          .field<&DeviceSummary::id>("id", kRequired)
          .field<&DeviceSummary::name>("name", kRequired)
          .field<&DeviceSummary::created_at>("created_at", kRequired)
          .field<&DeviceSummary::last_seen_at>(
              "last_seen_at", codec::FieldOpts{.presence = codec::Presence::Optional, .omit = codec::Omit::Never})
          .field<&DeviceSummary::connected>("connected", kRequired)
          .field<&DeviceSummary::revoked>("revoked", kRequired)
          .build();
  return d;
}

}  // namespace qv::orch
