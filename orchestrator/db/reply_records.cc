// Descriptions of the rows that the server hands out as they are: asset metadata and device summaries.
#include "contract/codec/describe.h"
#include "orchestrator/db/readers.h"

namespace qv::orch {

namespace {
constexpr codec::FieldOpts kRequired{.presence = codec::Presence::Required};
}  // namespace

const codec::TypeDesc& qv_describe(const AssetFormat*) {
  static const codec::TypeDesc d =
      codec::Enumeration<AssetFormat>("AssetFormat", {"html", "svg", "png", "webp", "jpeg", "gif", "javascript",
                                                      "woff2", "ttf", "otf"})
          .build();
  return d;
}

const codec::TypeDesc& qv_describe(const AssetMeta*) {
  static const codec::TypeDesc d = codec::Record<AssetMeta>("AssetMeta")
                                       .field<&AssetMeta::id>("id", kRequired)
                                       .field<&AssetMeta::version>("version", kRequired)
                                       .field<&AssetMeta::format>("format", kRequired)
                                       .field<&AssetMeta::sha256>("sha256", kRequired)
                                       .field<&AssetMeta::source>("source", kRequired)
                                       .field<&AssetMeta::license>("license", kRequired)
                                       .field<&AssetMeta::byte_size>("byte_size", kRequired)
                                       .field<&AssetMeta::created_at>("created_at", kRequired)
                                       .build();
  return d;
}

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
