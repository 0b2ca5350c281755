#include "shell/page_host.h"

#include <deque>
#include <mutex>

#include "contract/codec/codec.h"
#include "contract/core_request/core_request.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/error_reply.h"
#include "core/state/core.h"
#include "core/state/core_event.h"
#include "core/entry/dispatch.h"
#include "orchestrator/server/embedded.h"
#include "platform/http/channel.h"
#include "platform/http/router.h"
#include "platform/base/thread_start.h"
#include "platform/http/runtime.h"
#include "platform/http/server.h"
#include "platform/http/sse.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "shell/blocking_pool.h"
#include "shell/byte_request.h"
#include "shell/content_coding.h"
#include "shell/page_assets.h"

namespace qv::shell {

namespace {

// An event on its way to the pages. A snapshot is written out only when a page takes it: most of those a
// slow page would have got are replaced by newer ones before then.
struct EventItem {
  std::uint64_t sequence = 0;  // of a "state.changed"; 0 for every other kind
  core::CoreEventPtr snapshot;  // "state.changed": written on first use
  std::string written;          // every other kind, written when published

  const std::string& text() const {
    if (!snapshot) return written;
    std::call_once(once_, [this] { lazy_ = core::event_text(*snapshot); });
    return lazy_;
  }

 private:
  mutable std::once_flag once_;
  mutable std::string lazy_;
};
using EventPtr = std::shared_ptr<const EventItem>;

// What the native command path would hand back for a call whose arguments do not read: the page turns
// such a text into this record, so the HTTP path answers with the same record.
CoreError unreadable_call(std::string_view text) {
  return core_error_new("SHELL_CALL_UNEXPECTED_FAILURE", ErrorCode::Io,
                        "쉘에서 예상하지 못한 오류가 났습니다. 다시 시도하세요. 원인: " + std::string(text));
}

constexpr std::size_t kPageEventBacklog = 8192;
constexpr std::size_t kPageEventBacklogBytes = 32u << 20;

http::QueueRules<EventPtr> page_queue_rules() {
  http::QueueRules<EventPtr> rules;
  rules.max_bytes = kPageEventBacklogBytes;
  // a snapshot waits in one place only, whatever its size; the other events by their written size
  rules.weight = [](const EventPtr& e) { return e->snapshot ? std::size_t{0} : e->written.size(); };
  rules.latest_only = [](const EventPtr& e) { return e->sequence != 0; };
  rules.drop_on_lag = true;
  return rules;
}

// The page's requests that may wait for a person: a consent, a dialog, a browser login, or an action that
// asks for one of them. With no thread to spare they are refused rather than run on a network thread.
bool may_wait_for_a_person(core_request::CoreOp op) {
  switch (op) {
    case core_request::CoreOp::ProcessStart:
    case core_request::CoreOp::FilesPickFolder:
    case core_request::CoreOp::FilesPick:
    case core_request::CoreOp::FilesSavePrompt:
    case core_request::CoreOp::DataAct:
    case core_request::CoreOp::ConnectionLogin:
      return true;
    default:
      return false;
  }
}

http::Response plain(int status, std::string text) {
  auto r = http::Response::text(status, std::move(text));
  r.headers.set("cache-control", "no-store");
  return r;
}

}  // namespace

struct PageHost::Impl {
  std::unique_ptr<http::Runtime> runtime;
  std::unique_ptr<http::Server> server;
  BlockingPool pool;
  std::string segment;
  std::string origin;
  std::string base;
  std::string localhost_origin;
  std::string host_a, host_b;  // the Host values accepted
  std::atomic<core::Core*> core{nullptr};
  std::mutex hooks_mu;
  PageHostHooks hooks;
  // A page that cannot keep up gets the newest state, not every state: a snapshot still waiting for it is
  // replaced by the next, and a page whose queue outgrows its bound is cut off with nothing more sent (its
  // event source comes back at once and starts from the current snapshot).
  http::Broadcast<EventPtr> events{kPageEventBacklog, page_queue_rules()};
  // The last snapshot published, and the lock under which it is published: a new stream subscribes and
  // takes it in one step, so it starts from it without asking the core (a thousand pages opening their
  // streams at once hold no thread each).
  std::mutex latest_mu;
  EventPtr latest_snapshot;
  std::string script;
  std::string csp;

  PageHostHooks get_hooks() {
    std::lock_guard lock(hooks_mu);
    return hooks;
  }

  bool host_allowed(const http::Request& req) const {
    auto host = req.headers.get("host");
    if (!host) return false;
    return *host == host_a || *host == host_b;
  }
  // A request that a browser sends on behalf of a page carries that page's origin; only our own passes.
  bool origin_allowed(const http::Request& req) const {
    auto o = req.headers.get("origin");
    if (!o) return true;
    return *o == origin || *o == localhost_origin;
  }

  http::Task<http::Response> serve_page(http::Request& req) {
    std::string path = req.path;
    auto file = page_file(path);
    if (!file) co_return plain(404, "not found");
    http::Response r;
    r.status = 200;
    r.headers.set("content-type", file->mime);
    r.headers.set("x-content-type-options", "nosniff");
    if (file->mime.starts_with("text/html")) {
      r.headers.set("content-security-policy", csp);
      r.headers.set("cache-control", "no-cache");
    } else {
      r.headers.set("cache-control", path.starts_with("/assets/") ? "public, max-age=31536000, immutable" : "no-cache");
    }
    // The stored Brotli stream as it is, to a client that takes it (and when it is the smaller form).
    r.headers.set("vary", "accept-encoding");
    if (file->packed.size() < file->bytes->size() && accepts_brotli(req.headers.get("accept-encoding"))) {
      r.headers.set("content-encoding", "br");
      r.body = file->packed;
    } else {
      r.body = *file->bytes;
    }
    co_return r;
  }

  http::Task<http::Response> serve_core(http::Request& req) {
    core::Core* c = core.load();
    if (!c) co_return error_reply(503, unreadable_call("the core has not started yet"));
    auto body = co_await req.read_body(kCoreBodyLimit);
    if (!body) {
      if (body.error().kind == http::BodyError::Kind::too_large) co_return error_reply(413, unreadable_call("request body too large"));
      co_return error_reply(400, unreadable_call(body.error().cause));
    }
    // Every repeated member kept: a field given twice is refused, not taken last.
    auto parsed = json::parse(*body, json::Duplicates::KeepAll);
    if (!parsed) co_return error_reply(400, unreadable_call("invalid args `request` for command `core`: " + parsed.error().message()));
    json::Value args = json::Value::object();
    args.append_member("request", std::move(*parsed));
    auto request = core_request::read_core_request_text_call(args);
    if (!request) co_return error_reply(400, unreadable_call(request.error()));
    const auto waits = may_wait_for_a_person(request->op()) ? BlockingPool::Waits::for_a_person : BlockingPool::Waits::briefly;
    // A named job (see blocking_pool.h): no capture lives in a temporary of the awaiting expression.
    auto job = pool.run(
        [c, rq = std::make_shared<core_request::CoreRequest>(std::move(*request))]() {
          return core::run_core_request(*c, std::move(*rq));
        },
        waits);
    std::optional<Result<core_request::CoreResponse, CoreError>> reply;
    try {
      auto answered = co_await job;
      reply.emplace(std::move(answered));
    } catch (const BlockingPool::NoThread& e) {
      co_return error_reply(500, core_error_with_details(err_shell_ipc_core_task_interrupted(), {e.what()}));
    } catch (...) {
      co_return error_reply(500, err_shell_ipc_core_task_interrupted());
    }
    if (!*reply) co_return error_reply(400, reply->error());
    auto r = http::Response::json(200, core_request::write_core_response(**reply));
    r.headers.set("cache-control", "no-store");
    co_return r;
  }

  http::Task<http::Response> serve_bytes(http::Request& req) {
    core::Core* c = core.load();
    if (!c) co_return error_reply(503, unreadable_call("the core has not started yet"));
    // The headers first: a request they refuse is answered before a byte of its body is read.
    auto headers = [&req](std::string_view name) { return req.headers.get(name); };
    auto request = read_byte_headers(headers);
    if (!request) co_return error_reply(400, request.error());
    auto body = co_await req.read_body(kBytesBodyLimit);
    if (!body) {
      if (body.error().kind == http::BodyError::Kind::too_large) co_return error_reply(413, err_shell_ipc_body_invalid());
      co_return error_reply(400, err_shell_ipc_body_invalid());
    }
    // An argument object in place of raw bytes is what a JSON body is here.
    auto type = req.headers.get("content-type");
    const bool raw = !(type && (type->starts_with("application/json") || type->starts_with("text/")));
    if (auto taken = take_byte_body(*request, std::string(*body), raw); !taken)
      co_return error_reply(400, taken.error());
    auto job = pool.run([c, rq = std::make_shared<ByteRequest>(std::move(*request))]() { return run_byte_request(*c, *rq); });
    std::optional<Result<std::string, CoreError>> reply;
    try {
      auto answered = co_await job;
      reply.emplace(std::move(answered));
    } catch (...) {
      co_return error_reply(500, err_shell_ipc_bytes_task_interrupted());
    }
    if (!*reply) co_return error_reply(400, reply->error());
    http::Response r;
    r.status = 200;
    r.headers.set("content-type", "application/octet-stream");
    r.headers.set("cache-control", "no-store");
    r.body = std::move(**reply);
    co_return r;
  }

  http::Task<http::Response> serve_events(http::Request&) {
    core::Core* c = core.load();
    if (!c) co_return error_reply(503, unreadable_call("the core has not started yet"));
    // Subscribe first, then read the snapshot: whatever is published in between is in the queue, and
    // the snapshots not newer than the first one are left out.
    http::Receiver<EventPtr> receiver;
    EventPtr latest;
    {
      std::lock_guard lock(latest_mu);
      receiver = events.subscribe();
      latest = latest_snapshot;
    }
    std::optional<std::string> first;
    std::uint64_t floor = 0;
    if (latest) {
      first = latest->text();
      floor = latest->sequence;
    } else {
      // Nothing published yet: the core's current state.
      auto snapshot = pool.run([c]() -> std::optional<std::pair<std::uint64_t, std::string>> {
        auto reply = core::run_core_request(*c, core_request::CoreRequest(core_request::StateGet{}));
        if (!reply) return std::nullopt;
        const auto* state = reply->get_if<core_request::reply::StateGet>();
        if (!state) return std::nullopt;
        // The same event as every later snapshot: written by the core's own writer.
        auto changed = std::make_shared<core::StateChanged>();
        codec::to_value(state->snapshot, changed->snapshot);
        changed->sequence = state->sequence;
        const std::uint64_t sequence = changed->sequence;
        return std::make_pair(sequence, core::event_text(*core::state_changed_event(std::move(changed))));
      });
      auto read = co_await snapshot;
      if (read) {
        floor = read->first;
        first = std::move(read->second);
      }
    }
    if (!first) co_return error_reply(500, err_shell_ipc_core_task_interrupted());
    std::deque<std::string> initial{std::move(*first)};
    auto stream = std::make_shared<http::ReceiverEventStream<EventPtr>>(
        std::move(receiver), std::chrono::seconds(15),
        [floor](const EventPtr& e) -> std::optional<std::string> {
          if (e->sequence != 0 && e->sequence <= floor) return std::nullopt;
          return e->text();
        },
        nullptr, std::move(initial));
    auto r = http::sse_response(stream);
    r.headers.set("x-accel-buffering", "no");
    co_return r;
  }

  http::Task<http::Response> serve_close_ready(http::Request& req) {
    auto body = co_await req.read_body(4096);
    if (!body) co_return error_reply(400, unreadable_call(body.error().cause));
    auto parsed = json::parse(*body);
    const json::Value* ready = parsed && parsed->is_object() ? parsed->find("ready") : nullptr;
    if (!ready || !ready->is_bool())
      co_return error_reply(400, unreadable_call("invalid args `ready` for command `shell_close_ready`: expected a boolean"));
    auto h = get_hooks();
    if (h.close_ready) h.close_ready(ready->as_bool());
    co_return http::Response::json(200, "null");
  }

  http::Task<http::Response> serve_finish_close(http::Request&) {
    auto h = get_hooks();
    if (!h.finish_close) co_return error_reply(503, unreadable_call("the core has not started yet"));
    auto job = pool.run([h]() { return h.finish_close(); });
    auto done = co_await job;
    if (!done) co_return error_reply(400, done.error());
    // Answer first; the exit follows shortly on its own thread.
    if (h.exit) exit_soon(h.exit);
    co_return http::Response::json(200, "null");
  }

  // Runs `exit` on a thread of its own in a moment; while the system gives no thread, it asks again.
  void exit_soon(std::function<void()> exit) {
    runtime->call_after(std::chrono::milliseconds(50), [this, exit = std::move(exit)] {
      if (auto thread = start_thread(exit)) thread->detach();
      else exit_soon(exit);
    });
  }
};

Result<std::unique_ptr<PageHost>, std::string> PageHost::start(std::uint16_t port, unsigned threads) {
  auto impl = std::make_unique<Impl>();
  auto runtime = http::Runtime::start(threads);
  if (!runtime) return Err("its runtime cannot be started: " + runtime.error());
  impl->runtime = std::move(*runtime);
  impl->segment = orch::random_bytes_32();
  Impl* self = impl.get();

  http::Router router;
  const std::string b = "/" + impl->segment;
  router.route(b + "/core", "POST", [self](http::Request& r) { return self->serve_core(r); });
  router.route(b + "/bytes", "POST", [self](http::Request& r) { return self->serve_bytes(r); });
  router.route(b + "/events", "GET", [self](http::Request& r) { return self->serve_events(r); });
  router.route(b + "/shell/close-ready", "POST", [self](http::Request& r) { return self->serve_close_ready(r); });
  router.route(b + "/shell/finish-close", "POST", [self](http::Request& r) { return self->serve_finish_close(r); });
  router.route(b + "/interface.js", "GET", [self](http::Request&) -> http::Task<http::Response> {
    http::Response r;
    r.headers.set("content-type", "text/javascript; charset=utf-8");
    r.headers.set("cache-control", "no-store");
    r.body = self->script;
    co_return r;
  });
  router.route("/", "GET", [self](http::Request& r) { return self->serve_page(r); });
  router.route("/{*path}", "GET", [self](http::Request& r) { return self->serve_page(r); });
  router.layer_all([self](http::Request& req, const http::Handler& next) -> http::Task<http::Response> {
    if (!self->host_allowed(req)) co_return plain(403, "this address is served to 127.0.0.1 only");
    if (!self->origin_allowed(req)) co_return plain(403, "requests from other origins are refused");
    co_return co_await next(req);
  });

  http::ServerOptions options;
  options.address = "127.0.0.1";
  options.port = port;
  options.head_timeout = std::chrono::seconds(60);
  options.body_timeout = std::chrono::seconds(120);
  auto server = http::Server::start(*impl->runtime, std::make_shared<const http::Router>(std::move(router)), options);
  if (!server) return Err(server.error());
  impl->server = std::move(*server);
  const std::string p = std::to_string(impl->server->port());
  impl->origin = "http://127.0.0.1:" + p;
  impl->localhost_origin = "http://localhost:" + p;
  impl->host_a = "127.0.0.1:" + p;
  impl->host_b = "localhost:" + p;
  impl->base = impl->origin + b;
  impl->script = interface_script(impl->base);
  impl->csp = page_content_security_policy(impl->origin);
  return std::unique_ptr<PageHost>(new PageHost(std::move(impl)));
}

PageHost::PageHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PageHost::~PageHost() { stop(); }

const std::string& PageHost::origin() const { return impl_->origin; }
const std::string& PageHost::base() const { return impl_->base; }
std::string PageHost::page_url() const { return impl_->origin + "/?core=" + impl_->base; }

void PageHost::set_core(core::Core* core) { impl_->core.store(core); }
void PageHost::set_hooks(PageHostHooks hooks) {
  std::lock_guard lock(impl_->hooks_mu);
  impl_->hooks = std::move(hooks);
}

void PageHost::publish(const core::CoreEvent& event) {
  auto item = std::make_shared<EventItem>();
  if (event.kind == core::kStateChanged && event.state) {
    item->sequence = event.state->sequence;
    item->snapshot = std::make_shared<const core::CoreEvent>(event);
  } else {
    item->written = core::event_text(event);
  }
  std::lock_guard lock(impl_->latest_mu);
  if (item->sequence != 0) impl_->latest_snapshot = item;
  impl_->events.send(std::move(item));
}

void PageHost::stop() {
  if (!impl_ || !impl_->server) return;
  impl_->events.close();
  impl_->server->stop();
}

}  // namespace qv::shell
