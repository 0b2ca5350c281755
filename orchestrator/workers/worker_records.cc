/*
 * Builds the codec descriptions of WorkerStatus and BridgeRequest, tying struct members to a key,
 * a presence rule and a doc text. Each description is a function-local static, built on the first
 * call and then shared by reference. The pointer parameter is unnamed and never read; its type
 * alone picks the overload.
 */
#include "orchestrator/workers/worker_records.h"

#include "contract/definition/field_opts.h"

namespace qv::orch {

const codec::TypeDesc& qv_describe(const WorkerStatus*) {
  using namespace qv::def::fields;
  // The whole chain up to build() is the static's initializer, so concurrent first callers wait
  // for one finished description.
  static const codec::TypeDesc d =
      codec::Record<WorkerStatus>("WorkerStatus")
          .field<&WorkerStatus::running>("running", req("True while a run is in progress."))
          .field<&WorkerStatus::last_run_at>("last_run_at", opt_null("UTC start time of the last run."))
          .field<&WorkerStatus::last_trigger>("last_trigger", opt_null("The trigger kind of the last run."))
          .field<&WorkerStatus::last_duration_ms>("last_duration_ms", opt_null("Duration of the last finished run."))
          .field<&WorkerStatus::last_ok>("last_ok", opt_null("Whether the last finished run succeeded."))
          .field<&WorkerStatus::last_error>("last_error", opt_null("Message of the last run's error, redacted."))
          .doc("The state of an app's worker and the outcome of its last run.")
          .build();
  return d;
}

}  // namespace qv::orch

namespace qv::workers {

const codec::TypeDesc& qv_describe(const BridgeRequest*) {
  using namespace qv::def::fields;
  // Which optional members matter depends on kind, but the description does not tie them together:
  // a "call" without an action still fits it.
  static const codec::TypeDesc d =
      codec::Record<BridgeRequest>("BridgeRequest")
          .field<&BridgeRequest::kind>("kind", req("\"call\" or \"read\"."))
          .field<&BridgeRequest::app_id>("app_id", req("The target app."))
          .field<&BridgeRequest::action>("action", opt("The action to run, for \"call\"."))
          .field<&BridgeRequest::entry_id>("entry_id", opt("The storage entry to read, for \"read\"."))
          .field<&BridgeRequest::args>("args", opt("Arguments for \"call\"."))
          .field<&BridgeRequest::workspace_id>("workspace_id", opt("Workspace of the call or read."))
          .lenient()
          .doc("What a running worker sends to its bridge.")
          .build();
  return d;
}

}  // namespace qv::workers
