/*
 * Tells the codec how a worker invocation maps to JSON: its keys, which of them may be left out,
 * and their texts.
 */
#include "contract/registry/worker_request.h"

#include "contract/codec/describe.h"
#include "contract/definition/field_opts.h"

namespace qv::registry {

// The pointer only selects the overload and is not read; the description is built on the first
// call and shared afterwards.
const codec::TypeDesc& qv_describe(const WorkerInvokeRequest*) {
  using namespace qv::def::fields;
  static const codec::TypeDesc d =
      codec::Record<WorkerInvokeRequest>("WorkerInvokeRequest")
          .field<&WorkerInvokeRequest::action>("action", req("The declared action to run."))
          .field<&WorkerInvokeRequest::workspace_id>("workspace_id", opt("The workspace the run works for."))
          .field<&WorkerInvokeRequest::args>("args", opt("The action's arguments."))
          .doc("A device's invocation of a worker action.")
          .build();
  return d;
}

}  // namespace qv::registry
