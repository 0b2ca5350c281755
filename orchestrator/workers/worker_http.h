#pragma once
// The HTTP side of workers: the device route POST "/apps/{app_id}/worker" that runs a declared action
// and answers with its result, and the webhook routes POST "/api/webhooks/{app_id}" and
// "/api/webhooks/{app_id}/{token}" whose token is one of the worker's secrets and whose request becomes
// the trigger of a run; the run's outcome decides the reply. Runs are carried out on threads of their
// own, so a waiting request never holds a thread of the server's runtime.

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "contract/error/core_error.h"
#include "orchestrator/db/state.h"
#include "platform/base/result.h"
#include "platform/http/message.h"
#include "platform/http/router.h"

namespace qv::workers {

inline constexpr std::size_t kWorkerInvokeBodyLimit = 2u << 20;
inline constexpr std::size_t kWebhookBodyLimit = 262144;

// What a webhook request hands to its run.
struct WebhookRequest {
  std::string app_id;
  std::optional<std::string> path_token;
  std::map<std::string, std::string> query;  // decoded; a repeated key keeps its last value
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in order
  std::string body;
};

// The whole webhook: account, declaration, switch, token, run, follow-up action and reply. The checks run
// on the calling thread; the run is queued behind the app's earlier webhook runs without a thread
// waiting, and `done` is called on the run's thread (or at once for a refusal).
using WebhookDone = std::function<void(Result<http::Response, CoreError>)>;
void start_worker_webhook(const orch::StateHandle& state, const WebhookRequest& request, WebhookDone done);
// The same, waiting for the answer on the calling thread.
Result<http::Response, CoreError> run_worker_webhook(const orch::StateHandle& state, const WebhookRequest& request);

// Adds POST "/apps/{app_id}/worker" with its body limit to the device block.
void add_worker_device_routes(http::Router& device, orch::StateHandle state);
// Adds the two webhook routes with their body limits (top level; no authentication layer).
void add_worker_webhook_routes(http::Router& main, orch::StateHandle state);

}  // namespace qv::workers
