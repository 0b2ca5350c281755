/*
 * Serves the nested requests of one worker run over loopback HTTP. A request is parsed and checked
 * on the shared runtime, then answered on a separate thread that may block on the database or on a
 * nested run, and the answer returns to the suspended handler through a one-shot channel. The
 * checks go from token to declared app, recursion and depth, and a request must pass them all
 * before a thread is started for it. Every bridge owns its server, while the runtime is shared and
 * lives as long as the process.
 */
#include "orchestrator/workers/worker_bridge.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "contract/codec/core_error_codec.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/source_error.h"
#include "contract/error/worker.h"
#include "orchestrator/http/http_reply.h"
#include "orchestrator/http/json_body.h"
#include "orchestrator/storage/fixed_entries.h"
#include "orchestrator/workers/worker_records.h"
#include "orchestrator/workers/worker_run.h"
#include "platform/base/thread_start.h"
#include "platform/http/channel.h"
#include "platform/http/server.h"
#include "platform/json/writer.h"

namespace qv::workers {
namespace {

// One runtime serves every bridge; nested runs are carried out on threads of their own, so a waiting
// call never holds a runtime thread.
// The runtime is made by the first bridge that finds one to spare (descriptors for its event loop, two
// threads); until then each start tries again.
Result<http::Runtime*, std::string> bridge_runtime() {
  static std::mutex mu;
  static http::Runtime* runtime = nullptr;
  // Held while the runtime is made, so two bridges starting together cannot each make one.
  std::lock_guard lock(mu);
  if (!runtime) {
    QV_TRY_ASSIGN(auto made, http::Runtime::start(2));
    // Ownership is given up on purpose: the runtime is never destroyed and so outlasts each server
    // started on it.
    runtime = made.release();
  }
  return runtime;
}

using Answer = Result<json::Value, CoreError>;

// Blocks until the read or the nested run is over, which is why it must not be called on a runtime
// thread.
Answer answer_request(const WorkerBridgeState& bs, const BridgeRequest& req) {
  // A workspace named in the request wins over the one the run itself works in.
  std::optional<std::string> workspace = req.workspace_id ? req.workspace_id : bs.workspace_id;
  if (req.kind == "read") {
    if (!req.entry_id) return Err(err_worker_bridge_read_entry_required(req.app_id));
    QV_TRY_ASSIGN(auto read, storage::read_storage_item(*bs.server,
                                                         storage::StorageAddress{bs.account_id, req.app_id, workspace},
                                                         *req.entry_id));
    return std::move(read.content);
  }
  if (req.kind == "call") {
    if (!req.action) return Err(err_worker_bridge_call_action_required(req.app_id));
    // The target is added to the path the nested run gets: a run with [a] that calls b passes on
    // [a, b], so b's own bridge refuses a call back to a. The deadline is the same point in time,
    // not a new allowance, so nested work uses up the outer run's time.
    std::vector<std::string> path = bs.call_path;
    path.push_back(req.app_id);
    QV_TRY_ASSIGN(auto outcome, invoke_worker_action(*bs.server, bs.account_id, req.app_id, *req.action,
                                                     req.args.value_or(json::Value()), workspace, std::move(path),
                                                     bs.deadline));
    return std::move(outcome.result);
  }
  return Err(err_worker_bridge_kind_unknown(req.kind));
}

// Answers the request on a thread of its own; the reason when no thread starts. (A plain function: the
// request never becomes a coroutine parameter.)
Result<http::Receiver<Answer>, std::string> answer_on_own_thread(std::shared_ptr<const WorkerBridgeState> bs,
                                                                 const BridgeRequest& request) {
  auto [sender, receiver] = http::one_shot<Answer>();
  // The thread gets its own copy of the request and a share of the state, because it is detached
  // and may go on after the handler has ended.
  QV_TRY_ASSIGN(std::thread thread, start_thread([bs, request, sender = std::move(sender)]() mutable {
                  sender.send(answer_request(*bs, request));
                }));
  thread.detach();
  return std::move(receiver);
}

http::Task<http::Response> handle_bridge_request(std::shared_ptr<const WorkerBridgeState> bs, http::Request& req) {
  auto body = co_await orch::read_json_body<BridgeRequest>(req);
  if (!body) co_return std::move(body).error();
  if (!bridge_authorization_valid(req.headers.get("authorization"), bs->token)) {
    co_return orch::error_response(401, err_worker_bridge_token_invalid());
  }
  const BridgeRequest& r = *body;
  // Reads need the target among the declared calls just as actions do, since this comes before the
  // kind is looked at.
  if (std::find(bs->calls.begin(), bs->calls.end(), r.app_id) == bs->calls.end()) {
    co_return orch::error_response(400, err_worker_bridge_app_undeclared(r.app_id));
  }
  if (std::find(bs->call_path.begin(), bs->call_path.end(), r.app_id) != bs->call_path.end()) {
    co_return orch::error_response(400, err_worker_bridge_app_recursive(r.app_id));
  }
  // With a limit of 4, a run whose path has three apps may still go one deeper; one whose path is
  // already [a, b, c, d] may not.
  if (bs->call_path.size() >= kBridgeMaxCallPath) {
    co_return orch::error_response(400, err_worker_bridge_call_depth_exceeded(r.app_id));
  }
  auto receiver = answer_on_own_thread(bs, r);
  if (!receiver) co_return orch::error_response(400, err_worker_process_io_failed(IoError::other(receiver.error())));
  auto got = co_await receiver->next();
  // The channel closed without a value: the thread's sender was gone before it sent an answer.
  if (!got) co_return orch::error_response(400, err_worker_process_io_failed(IoError::other("bridge call ended")));
  Answer& answer = *got.value;
  // Errors from the nested work are sent with status 400 whatever their code; the worker tells
  // them apart by the error in the body.
  if (!answer) co_return orch::error_response(400, answer.error());
  json::Value reply = json::Value::object();
  reply.append_member("result", std::move(*answer));
  co_return http::Response::json(200, json::to_string(reply));
}

}  // namespace

// Kept out of the header so that users of the bridge need not include the HTTP server.
struct WorkerBridge::Impl {
  std::unique_ptr<http::Server> server;
};

Result<std::unique_ptr<WorkerBridge>, CoreError> WorkerBridge::start(WorkerBridgeState state) {
  // Const and shared from here on: requests served at the same time read it without a lock, and an
  // answering thread keeps it alive.
  auto shared = std::make_shared<const WorkerBridgeState>(std::move(state));
  auto router = std::make_shared<http::Router>();
  router->route("/", "POST", [shared](http::Request& req) { return handle_bridge_request(shared, req); });
  http::ServerOptions options;
  options.address = "127.0.0.1";
  // Port 0 lets the system pick a free port, so the URL can be built only after the server has
  // started.
  options.port = 0;
  auto runtime = bridge_runtime();
  if (!runtime) return Err(err_worker_bridge_bind_failed(IoError::other(runtime.error())));
  auto server = http::Server::start(**runtime, router, options);
  if (!server) return Err(err_worker_bridge_bind_failed(IoError::other(server.error())));
  // The constructor is private, which rules out `make_unique` here.
  std::unique_ptr<WorkerBridge> bridge(new WorkerBridge());
  bridge->impl_ = std::make_unique<Impl>();
  bridge->url_ = "http://127.0.0.1:" + std::to_string((*server)->port()) + "/";
  bridge->impl_->server = std::move(server).value();
  return bridge;
}

WorkerBridge::~WorkerBridge() {
  if (impl_ && impl_->server) impl_->server->stop();
}

}  // namespace qv::workers
