/*
 * Describes the updater's status to the codec as one JSON object whose "state" key names the
 * variant. Each struct has its own description, built once and reused; UpdateStatus joins the
 * variants, and UpdateReady reaches UpdateChange through its changes list. The keys and state
 * names are the format that readers of the JSON depend on, so renaming one breaks them even though
 * the code still compiles.
 */
#include "contract/update/update_records.h"

#include "contract/codec/codec.h"
#include "contract/codec/describe.h"

namespace qv::core {

const codec::TypeDesc& qv_describe(const UpdateChange*) {
  static const auto d = codec::Record<UpdateChange>("UpdateChange")
                            .field<&UpdateChange::version>("version")
                            .field<&UpdateChange::items>("items")
                            .build();
  return d;
}

// With no fields, this variant is the tag alone: {"state":"unavailable"}.
const codec::TypeDesc& qv_describe(const UpdateUnavailable*) {
  static const auto d = codec::Record<UpdateUnavailable>::variant_of("UpdateStatus", "Unavailable").build();
  return d;
}

const codec::TypeDesc& qv_describe(const UpdateIdle*) {
  static const auto d = codec::Record<UpdateIdle>::variant_of("UpdateStatus", "Idle")
                            .field<&UpdateIdle::current_version>("current_version")
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const UpdateDownloading*) {
  static const auto d = codec::Record<UpdateDownloading>::variant_of("UpdateStatus", "Downloading")
                            .field<&UpdateDownloading::current_version>("current_version")
                            .field<&UpdateDownloading::version>("version")
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const UpdateReady*) {
  static const auto d = codec::Record<UpdateReady>::variant_of("UpdateStatus", "Ready")
                            .field<&UpdateReady::current_version>("current_version")
                            .field<&UpdateReady::version>("version")
                            .field<&UpdateReady::changes>("changes")
                            .build();
  return d;
}

// version is the only optional member among the variants: a check can fail before any version was
// offered.
const codec::TypeDesc& qv_describe(const UpdateFailed*) {
  static const auto d = codec::Record<UpdateFailed>::variant_of("UpdateStatus", "Failed")
                            .field<&UpdateFailed::current_version>("current_version")
                            .field<&UpdateFailed::version>("version")
                            .field<&UpdateFailed::reason>("reason")
                            .build();
  return d;
}

// The tag sits beside the variant's own keys, as in {"state":"idle","current_version":"1.2.0"}, so
// no variant may have a field called "state". An alternative added to the std::variant needs an
// entry here too, and its variant_of call repeats this union's name.
const codec::TypeDesc& qv_describe(const UpdateStatus*) {
  static const auto d = codec::Union<UpdateStatus>("UpdateStatus")
                            .internally_tagged("state")
                            .variant<UpdateUnavailable>("unavailable")
                            .variant<UpdateIdle>("idle")
                            .variant<UpdateDownloading>("downloading")
                            .variant<UpdateReady>("ready")
                            .variant<UpdateFailed>("failed")
                            .build();
  return d;
}

}  // namespace qv::core
