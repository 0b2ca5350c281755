// Source streams: the wanted set reconciled with the stream table, one thread per stream reading the
// event stream over HTTP with reconnection, and the events turned into refresh requests of the
// watching sources.

#include <curl/curl.h>

#include <chrono>
#include <iostream>
#include <system_error>

#include "contract/definition/block_walk.h"
#include "contract/error/catalogue_gen.h"
#include "contract/validation/path_safety.h"
#include "core/data_runtime/data_runtime.h"
#include "core/data_runtime/runtime_clock.h"
#include "core/data_runtime/sse_reader.h"
#include "data/expression_eval.h"
#include "platform/https/header_value.h"
#include "platform/https/public_https.h"
#include "platform/json/reader.h"
#include "platform/url/url.h"

namespace qv::runtime {

namespace {

// State of one HTTP transfer, shared by send_stream_request and the curl callbacks.
// curl_easy_perform runs the callbacks on the calling thread, so no lock is needed. The status
// stays 0 until a final response head has arrived in full.
struct Exchange {
  StopSignal* stop = nullptr;
  CURL* curl = nullptr;
  SseReader reader;
  std::function<void(const std::string&, const std::string&)> on_event;
  std::function<void()> on_connected;
  std::chrono::steady_clock::duration idle_limit{};
  std::chrono::steady_clock::time_point last_bytes{};
  long status = 0;
  bool overflow = false;
  bool idle = false;
};

// The end of a response's head: a 2xx answer counts as connected before any byte of its body arrives
// (an event stream may stay silent for a long time after its head).
std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  std::size_t bytes = size * n;
  x->last_bytes = std::chrono::steady_clock::now();
  std::string_view line(data, bytes);
  // curl hands over one header line per call, and the blank line marks the end of a head.
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(x->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200) {  // an interim 1xx head is followed by the real one
      x->status = status;
      if (status <= 299) x->on_connected();
    }
  }
  return bytes;
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  std::size_t bytes = size * n;
  x->last_bytes = std::chrono::steady_clock::now();
  // The body of a refusal is not read at all: its status decides, and it may never end.
  if (x->status < 200 || x->status > 299) return 0;
  // Returning fewer bytes than were given makes curl end the transfer with CURLE_WRITE_ERROR,
  // which send_stream_request reads as cancelled when a stop was requested.
  if (x->stop->requested()) return 0;
  // The reader keeps a partly received event between calls. When it refuses the data the transfer
  // ends, but the status is still 2xx, so the stream counts as ended and connects again.
  if (!x->reader.feed(std::string_view(data, bytes), x->on_event)) {
    x->overflow = true;
    return 0;
  }
  return bytes;
}

// Called by the transfer at least once a second: stops it on a stop request or after the idle limit.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A non-zero return makes curl abort with CURLE_ABORTED_BY_CALLBACK. This is what ends a silent
  // stream, since on_body is not called while no data comes.
  auto* x = static_cast<Exchange*>(user);
  if (x->stop->requested()) return 1;
  if (std::chrono::steady_clock::now() - x->last_bytes > x->idle_limit) {
    x->idle = true;
    return 1;
  }
  return 0;
}

// Outcome of one transfer. The member transport_failed must stay first, because SendResult{true}
// sets it by position.
struct SendResult {
  bool transport_failed = false;
  long status = 0;
  bool cancelled = false;
  bool connected = false;
};

// Blocks until the stream ends, fails or is stopped. It resets the Exchange first, so
// stream_attempt can use the same one again after a 401.
SendResult send_stream_request(const std::string& url, const std::string& token,
                               const std::optional<RuntimeHost::StreamRoute>& route, Exchange& x) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return SendResult{true};
  x.curl = curl;
  x.status = 0;
  x.idle = false;
  x.overflow = false;
  // A fresh reader keeps half an event from an earlier response out of this one.
  x.reader = SseReader{};
  // The idle limit counts from here, so it also covers the wait for the response head. Without a
  // start time the first progress call would see a huge gap and abort.
  x.last_bytes = std::chrono::steady_clock::now();
  struct curl_slist* headers = nullptr;
  std::string auth = "Authorization: Bearer " + token;
  headers = curl_slist_append(headers, auth.c_str());
  headers = curl_slist_append(headers, "Accept: text/event-stream");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // A redirect is not followed: its 3xx status is not a connection, and stream_attempt treats it
  // like any other failed try.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps curl from using signals for timeouts, which is needed in a program with several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Limits the connection phase only. The transfer has no total time limit, since a healthy stream
  // may run for days; on_progress watches for silence instead.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  struct curl_slist* connect_to = nullptr;
  if (route) {
    connect_to = curl_slist_append(connect_to, route->connect_to.c_str());
    // Changes where the socket connects while the URL, and with it the Host header and the TLS
    // name, stays the same.
    curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connect_to);
    if (!route->ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, route->ca_file.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &x);
  // curl calls the progress function only when NOPROGRESS is 0; without this line neither a stop
  // nor the idle limit would be noticed on a silent stream.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &x);
  CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  // curl does not copy these lists, so they are freed only after the transfer is over.
  curl_slist_free_all(headers);
  curl_slist_free_all(connect_to);
  x.curl = nullptr;
  SendResult r;
  r.status = x.status;
  r.connected = x.status >= 200 && x.status <= 299;
  // A stop that comes after the transfer ended by itself is not marked here; stream_thread checks
  // the signal again.
  if (x.stop->requested() && (rc == CURLE_ABORTED_BY_CALLBACK || rc == CURLE_WRITE_ERROR)) r.cancelled = true;
  // Only a missing response head counts as a transport failure. A connection that breaks after a
  // 200 head is still connected, and stream_attempt reports it as ended.
  if (x.status == 0) r.transport_failed = true;
  return r;
}

}  // namespace

// Works in two steps: collects the wanted keys under models_mu_, releases it, then adjusts the
// table under streams_mu_, so the two locks are not held together. Sources that watch the same key
// share one stream, because the keys form a set.
void DataRuntime::sync_source_streams() {
  std::set<StreamKey> wanted;
  {
    std::lock_guard lock(models_mu_);
    for (const auto& [window_id, model] : models_) {
      if (model.attach_count == 0 || !model.visible) continue;
      for (const auto& [id, decl] : model.definition().sources) {
        auto watch = watch_lookup(model.definition(), id);
        if (!watch) continue;
        auto s = model.sources.find(id);
        // A stream is worth keeping only for a source that the window's interface reads.
        if (s == model.sources.end() || model.ui_reads.count(id) == 0) continue;
        bool inputs = true;
        // Every input of the source must have a value; a source without inputs passes.
        for (const auto& dep : data::expr_index_lookup(model.index(), id)) inputs = inputs && model.values.count(dep) != 0;
        if (!inputs || !std::holds_alternative<data::RequestFetch>(s->second.plan)) continue;
        wanted.insert(watch->key);
      }
    }
  }
  std::lock_guard lock(streams_mu_);
  for (auto it = streams_.begin(); it != streams_.end();) {
    if (wanted.count(it->first) == 0) {
      // The thread holds its own reference to the stop signal, so the entry can go at once while
      // the thread winds down.
      it->second.stop->request();
      it = streams_.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& key : wanted) {
    SourceStream& entry = streams_[key];
    // The value 255 marks an entry that may start. A failed stream keeps its failure code here and
    // stays down until source_streams_mark_stale resets it or the entry is dropped and made anew.
    if (entry.running || entry.start_state != 255) continue;
    {
      // Taken while streams_mu_ is held, so nothing may take these two locks the other way round.
      // Checking the closed flag and counting the thread under one lock leaves no gap in which a
      // thread could start unseen.
      std::lock_guard threads(stream_threads_mu_);
      if (streams_closed_) return;
      ++stream_threads_;
    }
    entry.running = true;
    try {
      // Key and stop signal are copied, because the table entry may be erased while the thread
      // runs. The thread is detached, so stream_threads_ is what tells when it has finished.
      std::thread([this, key, stop = entry.stop] {
        stream_thread(key, stop);
        // Notified under the lock: once it is released the runtime may be gone.
        std::lock_guard threads(stream_threads_mu_);
        --stream_threads_;
        stream_threads_cv_.notify_all();
      }).detach();
    } catch (const std::system_error& e) {
      // No thread now: the entry stays startable, and the next reconciliation tries again.
      entry.running = false;
      std::lock_guard threads(stream_threads_mu_);
      --stream_threads_;
      stream_threads_cv_.notify_all();
      std::cerr << "source stream " << key.connection << key.path << ": no thread: " << e.what() << "\n";
    }
  }
}

// Starts nothing itself; the next sync_source_streams does. An entry that is still running gets no
// second thread, since that call checks the running flag too.
void DataRuntime::source_streams_mark_stale(std::string_view connection) {
  std::lock_guard lock(streams_mu_);
  for (auto& [key, entry] : streams_) {
    if (key.connection == connection) entry.start_state = 255;
  }
}

std::map<StreamKey, std::pair<std::uint8_t, bool>> DataRuntime::stream_table() const {
  std::lock_guard lock(streams_mu_);
  std::map<StreamKey, std::pair<std::uint8_t, bool>> out;
  for (const auto& [key, entry] : streams_) out.emplace(key, std::make_pair(entry.start_state, entry.running));
  return out;
}

// Counts table entries, not threads: a stream that was just dropped may still be winding down, and
// only stream_threads_ includes it.
std::size_t DataRuntime::running_streams() const {
  std::lock_guard lock(streams_mu_);
  std::size_t n = 0;
  for (const auto& [key, entry] : streams_) n += entry.running ? 1 : 0;
  return n;
}

// Repeats attempts until a stop, a cancelled transfer or a failure that retrying cannot mend. Key
// and stop signal are passed by value, so they outlive the table entry.
void DataRuntime::stream_thread(StreamKey key, std::shared_ptr<StopSignal> stop) {
  std::uint32_t delay = 2;
  for (;;) {
    if (stop->requested()) return;
    StreamAttempt attempt = stream_attempt(key, *stop);
    if (attempt.kind == StreamAttempt::Kind::Cancelled) return;
    if (attempt.kind == StreamAttempt::Kind::Failed) {
      {
        std::lock_guard lock(streams_mu_);
        auto it = streams_.find(key);
        // The key may have been dropped and added again meanwhile. Comparing stop signals keeps
        // this old thread from marking the new entry as failed.
        if (it != streams_.end() && it->second.stop == stop) {
          it->second.start_state = attempt.failure;
          it->second.running = false;
        }
      }
      std::cerr << attempt.error->message << "\n";
      return;
    }
    // Computed before the wait, from the last delay and whether this attempt got connected.
    delay = next_reconnect_delay(delay, attempt.connected);
    bool again = options_.stream_reconnect_wait ? options_.stream_reconnect_wait(delay, *stop) : stop->wait_for(delay);
    if (!again || stop->requested()) return;
  }
}

// One try from connection lookup to the end of the stream. An empty StreamAttempt lets
// stream_thread try again, whereas failed() ends the stream and leaves its code in the table.
DataRuntime::StreamAttempt DataRuntime::stream_attempt(const StreamKey& key, StopSignal& stop) {
  using Kind = StreamAttempt::Kind;
  auto failed = [](CoreError e, std::uint8_t kind) { return StreamAttempt{Kind::Failed, false, std::move(e), kind}; };
  auto connection = host_.find_connection(key.connection);
  if (!connection) return StreamAttempt{};
  if (connection->kind == ConnectionInfo::Kind::Relay) return failed(err_data_stream_relay_unsupported(key.connection), 0);
  // An empty paths list sets no limit; otherwise one of its entries must be a prefix of the
  // requested path.
  bool declared = connection->paths.empty() || std::any_of(connection->paths.begin(), connection->paths.end(),
                                                           [&](const std::string& p) { return key.path.starts_with(p); });
  if (!validation::is_safe_request_path(key.path) || !declared) {
    return failed(err_data_stream_path_denied(key.connection, key.path), 2);
  }
  auto token = host_.login_access_token(key.connection);
  // Two levels of absence: no answer about the token means trying again later, while an answer
  // without a token means that a login is needed.
  if (!token) return StreamAttempt{};
  if (!*token) return failed(err_data_stream_login_required(key.connection), 1);

  std::string url = connection->base_url + key.path;
  https::append_form_query(url, key.query);
  Exchange x;
  x.stop = &stop;
  x.idle_limit = options_.stream_idle_timeout;
  x.on_event = [this, &key](const std::string& name, const std::string& data) { dispatch_stream_event(key, name, data); };
  // Both callbacks hold key by reference, which works because the transfers finish before this
  // function returns.
  x.on_connected = [this, &key] { on_stream_connected(key); };
  std::optional<RuntimeHost::StreamRoute> route;
  if (auto parsed = url::parse(url); parsed && !parsed->hostname().empty()) {
    // The URL's own port wins over the scheme's default, and without a usable port no route is
    // looked up.
    int port = parsed->port ? *parsed->port : url::default_port(parsed->scheme);
    if (port > 0) route = host_.stream_route(parsed->hostname(), static_cast<std::uint16_t>(port));
  }
  // A token that cannot be a header value (a line break would start a header of its own) sends nothing;
  // the stream tries again later, when the stored login may have changed.
  if (!https::is_request_header_value(**token)) {
    std::cerr << "source stream " << key.connection << key.path << ": the access token cannot be sent in a header\n";
    return StreamAttempt{};
  }
  SendResult r = send_stream_request(url, **token, route, x);
  // Checked before transport_failed, because a stop before the response head sets both.
  if (r.cancelled) return StreamAttempt{Kind::Cancelled, false, std::nullopt, 0};
  if (r.transport_failed) return StreamAttempt{};
  // A rejected token is refreshed once and the request sent again. If the new token also gets 401,
  // that login is invalidated and the stream stops with code 1.
  if (r.status == 401) {
    auto fresh = host_.refresh_login(key.connection, **token);
    if (!fresh) return StreamAttempt{};
    if (!*fresh) return failed(err_data_stream_login_required(key.connection), 1);
    if (!https::is_request_header_value(**fresh)) {
      std::cerr << "source stream " << key.connection << key.path << ": the access token cannot be sent in a header\n";
      return StreamAttempt{};
    }
    r = send_stream_request(url, **fresh, route, x);
    if (r.cancelled) return StreamAttempt{Kind::Cancelled, false, std::nullopt, 0};
    if (r.transport_failed) return StreamAttempt{};
    if (r.status == 401) {
      host_.logins_invalidate(key.connection, **fresh);
      return failed(err_data_stream_login_required(key.connection), 1);
    }
  }
  // Covers the first answer as well as the one after a refresh.
  if (r.status == 403) return failed(err_data_stream_permission_denied(key.connection), 2);
  // Other statuses, such as 500 or 302, are taken as passing trouble and tried again.
  if (!r.connected) return StreamAttempt{};
  return StreamAttempt{Kind::Ended, true, std::nullopt, 0};
}

// No setting gives 2 seconds, 0 is raised to 1, and 5 stays 5.
std::chrono::steady_clock::duration watch_coalesce_delay(const def::WatchDecl& watch) {
  if (!watch.coalesce_secs) return std::chrono::seconds(2);
  return std::chrono::seconds(std::max<std::uint32_t>(*watch.coalesce_secs, 1));
}

// One matching rule is enough, but inside a rule every "where" entry must hold. A rule without
// "where" matches on the event name alone, even when the payload is missing.
bool watch_rule_matches(const WindowDataModel& model, std::string_view source_id, const def::WatchDecl& watch,
                        std::string_view event, const json::Value* payload,
                        const std::function<const data::ExpressionInput&()>& input) {
  for (std::size_t i = 0; i < watch.on.size(); ++i) {
    const def::WatchRule& rule = watch.on[i];
    if (rule.event != event) continue;
    if (!rule.where) return true;
    if (payload == nullptr || !payload->is_object()) continue;
    bool all = true;
    for (const auto& [name, binding] : *rule.where) {
      // Names the binding for the evaluator: rule 0 of source "a" with the entry "id" gives
      // /sources/a/watch/on/0/where/id. The tokens are escaped because a slash in a name would add
      // a level.
      std::string pointer = "/sources/" + def::escape_pointer_token(source_id) + "/watch/on/" + std::to_string(i) +
                            "/where/" + def::escape_pointer_token(name);
      auto value = data::evaluate_binding_in_core(model.index(), binding, pointer, model.window_state, input());
      // A value that cannot be evaluated counts as no match for this rule; later rules still get
      // their turn.
      if (!value) {
        all = false;
        break;
      }
      // A null value sets no condition: with id 7 and kind null, the payload {"id":7} matches and
      // {"id":8} does not.
      if (value->is_null()) continue;
      const json::Value* member = payload->find(name);
      if (member == nullptr || !json_equal_unordered(*member, *value)) {
        all = false;
        break;
      }
    }
    if (all) return true;
  }
  return false;
}

void request_refresh_on_event(WindowDataModel& model, const StreamKey& key, std::string_view event,
                              const json::Value* payload, SteadyTime now,
                              const std::function<const data::ExpressionInput&()>& input) {
  for (auto& [id, s] : model.sources) {
    auto watch = watch_lookup(model.definition(), id);
    if (!watch || !(watch->key == key)) continue;
    if (!watch_rule_matches(model, id, *watch->watch, event, payload, input)) continue;
    // The first event fixes the time and later ones join it: with a 2 second delay, events at 10.0
    // and 11.5 lead to one refresh at 12.0. Moving the time on each event would let a busy stream
    // put the refresh off without end.
    if (!s.refresh_requested) s.refresh_requested = now + watch_coalesce_delay(*watch->watch);
  }
}

// Events sent while no connection was open are lost to this stream, so a new connection asks for a
// reload at once.
void request_refresh_on_connect(WindowDataModel& model, const StreamKey& key, SteadyTime now) {
  for (auto& [id, s] : model.sources) {
    auto watch = watch_lookup(model.definition(), id);
    if (!watch || !(watch->key == key)) continue;
    if (s.in_flight || s.refresh_requested) continue;
    // Skips a source whose load began a moment ago: with a 2 second delay, a load started 1 second
    // ago is recent enough, one started 2 seconds ago is not.
    if (s.last_load_started && now - *s.last_load_started < watch_coalesce_delay(*watch->watch)) continue;
    s.refresh_requested = now;
  }
}

void DataRuntime::dispatch_stream_event(const StreamKey& key, const std::string& name, const std::string& data) {
  auto parsed = json::parse(data);
  // Data that is not JSON still counts as an event, but with a null payload it can match only
  // rules without "where". The pointer leads into parsed, which must live until the loop ends.
  const json::Value* payload = parsed ? &*parsed : nullptr;
  SteadyTime now = steady_now();
  {
    std::lock_guard lock(models_mu_);
    for (auto& entry : models_) {
      WindowDataModel& model = entry.second;  // named, not a structured binding: the lambda below uses it
      // The window's usual expression input (state, sources, storage, apps), made once a rule needs it.
      std::optional<data::ExpressionInput> input;
      // Built at most once per window and event, and not at all if no rule evaluates a value.
      auto make_input = [&]() -> const data::ExpressionInput& {
        if (!input) {
          auto [storage, storage_meta] = storage_context(model);
          input = data::set_expr_input_apps(
              data::build_expr_input(model.window_state, model.values, storage, storage_meta),
              model.installed_apps ? &*model.installed_apps : nullptr);
        }
        return *input;
      };
      request_refresh_on_event(model, key, name, payload, now, make_input);
    }
  }
  // Called after models_mu_ is released, so the hook may call functions that take that lock.
  if (options_.stream_event_dispatched) options_.stream_event_dispatched(name);
}

// Runs on the stream's thread from inside on_header, before any of the body is read.
void DataRuntime::on_stream_connected(const StreamKey& key) {
  SteadyTime now = steady_now();
  std::lock_guard lock(models_mu_);
  for (auto& [window_id, model] : models_) request_refresh_on_connect(model, key, now);
}

}  // namespace qv::runtime
