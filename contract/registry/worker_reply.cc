/*
 * Describes the worker's reply to the codec, as a record built once whose two members may both be
 * absent.
 */
#include "contract/registry/worker_reply.h"

#include "contract/codec/describe.h"

namespace qv::registry {

const codec::TypeDesc& qv_describe(const WorkerInvokeReply*) {
  // Defaulted presence makes `{}` read as a null result with no entries; an explicit null for the
  // entries still fails.
  constexpr auto defaulted = [](std::string_view doc) {
    return codec::FieldOpts{.presence = codec::Presence::Defaulted, .doc = doc};
  };
  static const codec::TypeDesc d =
      codec::Record<WorkerInvokeReply>("WorkerInvokeReply")
          .field<&WorkerInvokeReply::result>("result", defaulted("The worker's result; null when it gave none."))
          .field<&WorkerInvokeReply::updated_entries>("updated_entries", defaulted("Storage entries the run wrote."))
          .doc("The reply of a worker action invocation.")
          .build();
  return d;
}

}  // namespace qv::registry
