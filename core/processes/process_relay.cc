#include "core/processes/process_relay.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <variant>
#include <vector>

#include "contract/error/catalogue_gen.h"
#include "contract/error/error_reply.h"
#include "contract/error/process.h"
#include "platform/https/header_line.h"
#include "platform/https/header_value.h"
#include "platform/https/transfer_pool.h"
#include "platform/text/uuid.h"
#include "platform/http/channel.h"
#include "platform/http/router.h"
#include "platform/http/runtime.h"
#include "platform/http/server.h"
#include "platform/base/thread_start.h"

namespace qv::processes {

namespace {

// What the upstream exchange hands to the request that waits for it.
struct Head {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
};
struct Chunk {
  std::string bytes;
};
struct End {};
struct Failed {
  std::string text;
};
struct Revoked {};
using Item = std::variant<Head, Chunk, End, Failed, Revoked>;
using Box = http::detail::Mailbox<Item>;

constexpr std::size_t kBoxCapacity = std::size_t{1} << 20;

struct Route {
  std::string owner;
  std::string upstream_url;
  std::string token;
  std::string workspace;
  std::atomic<bool> revoked{false};
  // A request in flight: where its upstream outcome goes, and what ends the reading of its body.
  struct InFlight {
    std::weak_ptr<Box> box;
    std::function<void()> end_body;
  };
  std::mutex mu;
  std::vector<InFlight> in_flight;

  void revoke() {
    std::vector<InFlight> requests;
    {
      std::lock_guard lock(mu);
      revoked = true;
      requests.swap(in_flight);
    }
    for (auto& r : requests) {
      r.end_body();
      if (auto b = r.box.lock()) b->push(Revoked{});
    }
  }
  // False when the route is already revoked.
  bool watch(const std::shared_ptr<Box>& box, std::function<void()> end_body) {
    std::lock_guard lock(mu);
    if (revoked) return false;
    std::erase_if(in_flight, [](const InFlight& r) { return r.box.expired(); });
    in_flight.push_back(InFlight{box, std::move(end_body)});
    return true;
  }
};

bool valid_reply_value(std::string_view s) {
  for (unsigned char c : s)
    if (!(c == '\t' || (c >= 32 && c != 127))) return false;
  return true;
}

http::Response refusal(int status, const CoreError& e) { return error_reply(status, e); }

}  // namespace

struct ProcessRelay::Impl {
  std::unique_ptr<http::Runtime> runtime;  // made by start(); goes last
  std::unique_ptr<http::Server> server;
  std::uint16_t port = 0;
  std::mutex routes_mu;
  std::map<std::string, std::shared_ptr<Route>> routes;
  std::unique_ptr<class UpstreamLoop> upstream;

  std::shared_ptr<Route> find(const std::string& credential) {
    std::lock_guard lock(routes_mu);
    auto it = routes.find(credential);
    return it == routes.end() ? nullptr : it->second;
  }
};

namespace {

struct Exchange {
  std::shared_ptr<Box> box;
  std::shared_ptr<Route> route;
  Head head;
  bool head_sent = false;

  void send_head() {
    if (head_sent) return;
    head_sent = true;
    box->push(head);
  }
};

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::string_view line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) {
    // The end of a head: a final one goes to the waiting request at once, before any of its body
    // (an event stream's server may write nothing for a long while).
    if (ex->head.status >= 200 && !ex->route->revoked && !ex->box->closed()) ex->send_head();
    return size * n;
  }
  if (line.rfind("HTTP/", 0) == 0) {
    ex->head = Head{};  // a new response head (after an interim one)
    auto sp = line.find(' ');
    if (sp != std::string_view::npos) ex->head.status = std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
    return size * n;
  }
  if (auto h = https::read_header_line(line)) ex->head.headers.emplace_back(std::move(h->name), std::move(h->value));
  return size * n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  if (ex->route->revoked || ex->box->closed()) return 0;  // aborts the transfer
  ex->send_head();
  ex->box->push(Chunk{std::string(data, size * n)});
  return size * n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* ex = static_cast<Exchange*>(user);
  return ex->route->revoked || ex->box->closed() ? 1 : 0;
}

struct Upstream {
  std::string method;
  std::vector<std::string> headers;  // "name: value"
  std::string body;
};

// One upstream exchange: its HTTP client handle and what the handle points at while it runs.
struct Transfer {
  Transfer(std::shared_ptr<Route> route, std::shared_ptr<Box> box, Upstream up)
      : up(std::move(up)), ex{std::move(box), std::move(route), {}, false} {}
  ~Transfer() {
    if (handle) curl_easy_cleanup(handle);
    curl_slist_free_all(list);
  }
  Upstream up;
  Exchange ex;
  CURL* handle = nullptr;
  curl_slist* list = nullptr;

  // Sets the handle up; false (the box told why) when the client cannot be made.
  bool prepare() {
    handle = curl_easy_init();
    if (!handle) {
      ex.box->push(Failed{"the HTTP client could not be made"});
      ex.box->close();
      return false;
    }
    CURL* h = handle;
    for (const auto& line : up.headers) list = curl_slist_append(list, line.c_str());
    curl_easy_setopt(h, CURLOPT_URL, ex.route->upstream_url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    https::set_connection_reuse(h, up.method);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ex);
    if (up.method == "GET") {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, up.method.c_str());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(up.body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, up.body.data());
    }
    return true;
  }

  // Hands the outcome of the finished exchange to the request that waits for it.
  void finish(CURLcode rc) {
    if (ex.route->revoked) {
      ex.box->push(Revoked{});
    } else if (rc != CURLE_OK) {
      ex.box->push(Failed{curl_easy_strerror(rc)});
    } else {
      ex.send_head();
      ex.box->push(End{});
    }
    ex.box->close();
  }
};

}  // namespace

// Every upstream exchange of the relay runs on one thread of its own, however many are in flight: the
// HTTP client's event loop drives them all, and an exchange whose route was revoked or whose caller left
// is aborted at its next progress report (at least once a second).
class UpstreamLoop {
 public:
  UpstreamLoop() : multi_(curl_multi_init()) {
    if (!multi_) throw std::runtime_error("the HTTP client's event loop could not be made");
    auto started = qv::start_thread([this] { run(); });
    if (!started) {
      // The loop's waker holds descriptors of its own: given back with the loop that cannot run.
      curl_multi_cleanup(multi_);
      throw std::runtime_error("the HTTP client's thread cannot be started: " + started.error());
    }
    thread_ = std::move(*started);
  }
  ~UpstreamLoop() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    thread_.join();
    for (auto& t : pending_) t->finish(CURLE_ABORTED_BY_CALLBACK);
    for (auto& [h, t] : active_) {
      curl_multi_remove_handle(multi_, h);
      t->finish(CURLE_ABORTED_BY_CALLBACK);
    }
    active_.clear();
    curl_multi_cleanup(multi_);
  }
  void add(std::unique_ptr<Transfer> t) {
    {
      std::lock_guard lock(mu_);
      pending_.push_back(std::move(t));
    }
    curl_multi_wakeup(multi_);
  }

 private:
  void run() {
    for (;;) {
      std::vector<std::unique_ptr<Transfer>> fresh;
      {
        std::lock_guard lock(mu_);
        if (stopping_) return;
        fresh.swap(pending_);
      }
      for (auto& t : fresh) {
        if (!t->prepare()) continue;
        if (curl_multi_add_handle(multi_, t->handle) != CURLM_OK) {
          t->finish(CURLE_FAILED_INIT);
          continue;
        }
        CURL* h = t->handle;
        active_.emplace(h, std::move(t));
      }
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* m = curl_multi_info_read(multi_, &left)) {
        if (m->msg != CURLMSG_DONE) continue;
        auto it = active_.find(m->easy_handle);
        if (it == active_.end()) continue;
        curl_multi_remove_handle(multi_, m->easy_handle);
        it->second->finish(m->data.result);
        active_.erase(it);
      }
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
  }

  CURLM* multi_;
  std::mutex mu_;
  bool stopping_ = false;
  std::vector<std::unique_ptr<Transfer>> pending_;  // handed over, not yet started (under mu_)
  std::map<CURL*, std::unique_ptr<Transfer>> active_;  // the loop thread's own
  std::thread thread_;
};

namespace {

// The reply body: the upstream's chunks as they come; revocation or the upstream's end ends it.
class RelayStream final : public http::ChunkStream {
 public:
  RelayStream(std::shared_ptr<Box> box, http::Receiver<Item> rx) : box_(std::move(box)), rx_(std::move(rx)) {}
  http::Task<std::optional<std::string>> next() override {
    for (;;) {
      auto got = co_await rx_.next();
      if (!got) co_return std::nullopt;
      if (auto* c = std::get_if<Chunk>(&*got.value)) co_return std::move(c->bytes);
      if (std::holds_alternative<Head>(*got.value)) continue;
      box_->close();
      co_return std::nullopt;
    }
  }
  bool cancel() override {
    box_->close();
    return true;
  }
  ~RelayStream() override { box_->close(); }

 private:
  std::shared_ptr<Box> box_;
  http::Receiver<Item> rx_;
};

http::Task<http::Response> relay_request(ProcessRelay::Impl* relay, http::Request& req) {
  // 1. The host, exactly as the address names it.
  auto host = req.headers.get("host");
  if (auto named = process_relay_host_error(host ? *host : std::string_view(), relay->port); !named)
    co_return refusal(403, named.error());
  // 2. Browsers are refused.
  if (auto browser = process_relay_origin_error(req.headers.get("origin").has_value()); !browser)
    co_return refusal(403, browser.error());
  // 3. The method.
  if (auto method = process_relay_method_error(req.method); !method) co_return refusal(405, method.error());
  // 4. The credential: the whole path after its one leading "/", not decoded.
  std::string path = req.path.empty() ? "/" : req.path;
  std::string credential = path.substr(1);
  auto route = relay->find(credential);
  if (!route || route->revoked) co_return refusal(403, err_process_relay_credential_invalid());

  auto box = std::make_shared<Box>(kBoxCapacity);
  http::Receiver<Item> rx(box);
  // A revocation while the body is still coming ends its reading at once.
  if (!route->watch(box, req.body_canceller())) co_return refusal(403, err_process_relay_credential_invalid());

  req.body_limit = std::nullopt;
  auto body = co_await req.read_body();
  if (route->revoked) co_return refusal(403, err_process_relay_credential_invalid());
  if (!body) co_return refusal(400, err_process_relay_body_invalid());

  // A value that cannot be a header (a line break in the link's token, say) would add header lines of its
  // own: such an exchange fails before anything is sent.
  bool sendable = https::is_request_header_value(route->token) && https::is_request_header_value(route->workspace);
  for (const char* name : {"content-type", "accept", "mcp-session-id", "mcp-protocol-version", "last-event-id"})
    if (auto v = req.headers.get(name)) sendable = sendable && https::is_request_header_value(*v);
  if (!sendable) co_return refusal(502, err_process_relay_upstream_failed());

  Upstream up;
  up.method = req.method;
  up.body = std::string(*body);
  up.headers.push_back("authorization: Bearer " + route->token);
  up.headers.push_back("x-quorvellanta-workspace: " + route->workspace);
  for (const char* name : {"content-type", "accept", "mcp-session-id", "mcp-protocol-version", "last-event-id"}) {
    if (auto v = req.headers.get(name)) up.headers.push_back(std::string(name) + ": " + std::string(*v));
  }
  if (!req.headers.get("accept")) up.headers.push_back("accept: */*");
  // No header of the HTTP client's own beyond the framing: no form content type, no interim answer.
  if (!req.headers.get("content-type")) up.headers.push_back("content-type:");
  up.headers.push_back("expect:");
  relay->upstream->add(std::make_unique<Transfer>(route, box, std::move(up)));

  for (;;) {
    auto got = co_await rx.next();
    if (!got || std::holds_alternative<Revoked>(*got.value) || route->revoked)
      co_return refusal(403, err_process_relay_credential_invalid());
    if (std::holds_alternative<Failed>(*got.value)) co_return refusal(502, err_process_relay_upstream_failed());
    if (auto* head = std::get_if<Head>(&*got.value)) {
      std::fprintf(stderr, "프로그램 도구 중계: %s HTTP %d\n", req.method.c_str(), head->status);
      http::Response reply;
      reply.status = head->status;
      for (const char* name : {"content-type", "cache-control", "mcp-session-id", "mcp-protocol-version", "retry-after"}) {
        for (const auto& [k, v] : head->headers) {
          if (k != name) continue;
          if (valid_reply_value(v)) reply.headers.add(name, v);
          break;
        }
      }
      reply.stream = std::make_shared<RelayStream>(box, std::move(rx));
      co_return reply;
    }
  }
}

}  // namespace

ProcessRelay::ProcessRelay(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<ProcessRelay>, CoreError> ProcessRelay::start() {
  static const bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!curl_ready) return Err(err_process_relay_client_failed());
  auto impl = std::make_unique<Impl>();
  auto runtime = http::Runtime::start(1);
  if (!runtime) return Err(err_process_relay_client_failed());
  impl->runtime = std::move(*runtime);
  try {
    impl->upstream = std::make_unique<UpstreamLoop>();
  } catch (const std::exception&) {
    return Err(err_process_relay_client_failed());
  }
  Impl* raw = impl.get();
  auto router = std::make_shared<http::Router>();
  router->fallback([raw](http::Request& req) { return relay_request(raw, req); });
  http::ServerOptions options;
  options.address = "127.0.0.1";
  options.port = 0;
  // The relay itself sets no limits on long event streams.
  options.write_timeout = std::chrono::hours(24 * 365);
  auto server = http::Server::start(*impl->runtime, router, options);
  if (!server) return Err(err_process_relay_listen_failed());
  impl->server = std::move(*server);
  impl->port = impl->server->port();
  return std::unique_ptr<ProcessRelay>(new ProcessRelay(std::move(impl)));
}

ProcessRelay::~ProcessRelay() {
  revoke_all();
  impl_->server->stop();
  impl_->upstream.reset();
}

std::uint16_t ProcessRelay::port() const { return impl_->port; }

std::string ProcessRelay::register_route(const std::string& owner, const std::string& server_url,
                                         const std::string& token, const std::string& workspace) {
  auto plain = [] {
    std::string id = text::uuid_v4();
    std::erase(id, '-');
    return id;
  };
  std::string credential = plain() + plain();
  auto route = std::make_shared<Route>();
  route->owner = owner;
  std::string base = server_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  route->upstream_url = base + "/mcp";
  route->token = token;
  route->workspace = workspace;
  {
    std::lock_guard lock(impl_->routes_mu);
    impl_->routes[credential] = std::move(route);
  }
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/" + credential;
}

void ProcessRelay::revoke_owner(const std::string& owner) {
  std::vector<std::shared_ptr<Route>> gone;
  {
    std::lock_guard lock(impl_->routes_mu);
    for (auto it = impl_->routes.begin(); it != impl_->routes.end();) {
      if (it->second->owner == owner) {
        gone.push_back(it->second);
        it = impl_->routes.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& r : gone) r->revoke();
}

void ProcessRelay::revoke_all() {
  std::map<std::string, std::shared_ptr<Route>> gone;
  {
    std::lock_guard lock(impl_->routes_mu);
    gone.swap(impl_->routes);
  }
  for (auto& [k, r] : gone) r->revoke();
}

}  // namespace qv::processes
