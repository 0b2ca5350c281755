// Source streams: the wanted set reconciled with the stream table, one thread per stream reading the
// event stream over HTTP with reconnection, and the events turned into refresh requests of the
// watching sources.

#include <curl/curl.h>

#include <chrono>
#include <iostream>

#include "contract/definition/block_walk.h"
#include "contract/error/catalogue_gen.h"
#include "contract/validation/path_safety.h"
#include "core/data_runtime/data_runtime.h"
#include "core/data_runtime/runtime_clock.h"
#include "core/data_runtime/sse_reader.h"
#include "data/expression_eval.h"
#include "platform/json/reader.h"

namespace qv::runtime {

namespace {

std::chrono::steady_clock::duration coalesce_of(const def::WatchDecl& watch) {
  if (!watch.coalesce_secs) return std::chrono::seconds(2);
  return std::chrono::seconds(std::max<std::uint32_t>(*watch.coalesce_secs, 1));
}

std::string url_encode(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
        c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

struct Exchange {
  DataRuntime* runtime = nullptr;
  StopSignal* stop = nullptr;
  CURL* curl = nullptr;
  SseReader reader;
  std::function<void(const std::string&, const std::string&)> on_event;
  std::function<void()> on_connected;
  bool connected_called = false;
  bool overflow = false;
  long status = 0;
};

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  std::size_t bytes = size * n;
  if (x->status == 0) curl_easy_getinfo(x->curl, CURLINFO_RESPONSE_CODE, &x->status);
  if (x->status < 200 || x->status > 299) return bytes;  // the body of a refusal is not read as events
  if (!x->connected_called) {
    x->connected_called = true;
    x->on_connected();
  }
  if (x->stop->requested()) return 0;
  if (!x->reader.feed(std::string_view(data, bytes), x->on_event)) {
    x->overflow = true;
    return 0;
  }
  return bytes;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* x = static_cast<Exchange*>(user);
  return x->stop->requested() ? 1 : 0;
}

struct SendResult {
  bool transport_failed = false;
  long status = 0;
  bool cancelled = false;
  bool connected = false;
};

SendResult send_stream_request(const std::string& url, const std::string& token, Exchange& x) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return SendResult{true};
  x.curl = curl;
  x.status = 0;
  x.connected_called = false;
  x.reader = SseReader{};
  struct curl_slist* headers = nullptr;
  std::string auth = "Authorization: Bearer " + token;
  headers = curl_slist_append(headers, auth.c_str());
  headers = curl_slist_append(headers, "Accept: text/event-stream");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);  // an idle stream ends after 90 seconds
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 90L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &x);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &x);
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  x.curl = nullptr;
  SendResult r;
  r.status = status;
  r.connected = status >= 200 && status <= 299;
  if (x.stop->requested() && (rc == CURLE_ABORTED_BY_CALLBACK || rc == CURLE_WRITE_ERROR)) r.cancelled = true;
  if (status == 0) r.transport_failed = true;
  if (r.connected && !x.connected_called) {
    x.connected_called = true;
    x.on_connected();
  }
  return r;
}

}  // namespace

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
        if (s == model.sources.end() || model.ui_reads.count(id) == 0) continue;
        bool inputs = true;
        for (const auto& dep : data::expr_index_lookup(model.index(), id)) inputs = inputs && model.values.count(dep) != 0;
        if (!inputs || !std::holds_alternative<data::RequestFetch>(s->second.plan)) continue;
        wanted.insert(watch->key);
      }
    }
  }
  std::lock_guard lock(streams_mu_);
  for (auto it = streams_.begin(); it != streams_.end();) {
    if (wanted.count(it->first) == 0) {
      it->second.stop->request();
      it = streams_.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& key : wanted) {
    SourceStream& entry = streams_[key];
    if (entry.running || entry.start_state != 255) continue;
    {
      std::lock_guard threads(stream_threads_mu_);
      if (streams_closed_) return;
      ++stream_threads_;
    }
    entry.running = true;
    std::thread([this, key, stop = entry.stop] {
      stream_thread(key, stop);
      // Notified under the lock: once it is released the runtime may be gone.
      std::lock_guard threads(stream_threads_mu_);
      --stream_threads_;
      stream_threads_cv_.notify_all();
    }).detach();
  }
}

void DataRuntime::source_streams_mark_stale(std::string_view connection) {
  std::lock_guard lock(streams_mu_);
  for (auto& [key, entry] : streams_) {
    if (key.connection == connection) entry.start_state = 255;
  }
}

std::size_t DataRuntime::running_streams() const {
  std::lock_guard lock(streams_mu_);
  std::size_t n = 0;
  for (const auto& [key, entry] : streams_) n += entry.running ? 1 : 0;
  return n;
}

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
        if (it != streams_.end() && it->second.stop == stop) {
          it->second.start_state = attempt.failure;
          it->second.running = false;
        }
      }
      std::cerr << attempt.error->message << "\n";
      return;
    }
    delay = next_reconnect_delay(delay, attempt.connected);
    if (!stop->wait_for(delay)) return;
  }
}

DataRuntime::StreamAttempt DataRuntime::stream_attempt(const StreamKey& key, StopSignal& stop) {
  using Kind = StreamAttempt::Kind;
  auto failed = [](CoreError e, std::uint8_t kind) { return StreamAttempt{Kind::Failed, false, std::move(e), kind}; };
  auto connection = host_.find_connection(key.connection);
  if (!connection) return StreamAttempt{};
  if (connection->kind == ConnectionInfo::Kind::Relay) return failed(err_data_stream_relay_unsupported(key.connection), 0);
  bool declared = connection->paths.empty() || std::any_of(connection->paths.begin(), connection->paths.end(),
                                                           [&](const std::string& p) { return key.path.starts_with(p); });
  if (!validation::is_safe_request_path(key.path) || !declared) {
    return failed(err_data_stream_path_denied(key.connection, key.path), 2);
  }
  auto token = host_.login_access_token(key.connection);
  if (!token) return StreamAttempt{};
  if (!*token) return failed(err_data_stream_login_required(key.connection), 1);

  std::string url = connection->base_url + key.path;
  char sep = '?';
  for (const auto& [k, v] : key.query) {
    url += sep;
    url += url_encode(k) + "=" + url_encode(v);
    sep = '&';
  }
  Exchange x;
  x.runtime = this;
  x.stop = &stop;
  x.on_event = [this, &key](const std::string& name, const std::string& data) { dispatch_stream_event(key, name, data); };
  x.on_connected = [this, &key] { on_stream_connected(key); };
  SendResult r = send_stream_request(url, **token, x);
  if (r.cancelled) return StreamAttempt{Kind::Cancelled, false, std::nullopt, 0};
  if (r.transport_failed) return StreamAttempt{};
  if (r.status == 401) {
    auto fresh = host_.refresh_login(key.connection, **token);
    if (!fresh) return StreamAttempt{};
    if (!*fresh) return failed(err_data_stream_login_required(key.connection), 1);
    r = send_stream_request(url, **fresh, x);
    if (r.cancelled) return StreamAttempt{Kind::Cancelled, false, std::nullopt, 0};
    if (r.transport_failed) return StreamAttempt{};
    if (r.status == 401) {
      host_.logins_invalidate(key.connection, **fresh);
      return failed(err_data_stream_login_required(key.connection), 1);
    }
  }
  if (r.status == 403) return failed(err_data_stream_permission_denied(key.connection), 2);
  if (!r.connected) return StreamAttempt{};
  return StreamAttempt{Kind::Ended, true, std::nullopt, 0};
}

bool DataRuntime::watch_rule_matches(const WindowDataModel& model, const std::string& source_id,
                                     const def::WatchDecl& watch, const std::string& event,
                                     const json::Value* payload) const {
  for (std::size_t i = 0; i < watch.on.size(); ++i) {
    const def::WatchRule& rule = watch.on[i];
    if (rule.event != event) continue;
    if (!rule.where) return true;
    if (payload == nullptr || !payload->is_object()) continue;
    static const data::JsonMap empty;
    data::ExpressionInput input = data::build_expr_input(model.window_state, model.values, empty, empty);
    bool all = true;
    for (const auto& [name, binding] : *rule.where) {
      std::string pointer = "/sources/" + def::escape_pointer_token(source_id) + "/watch/on/" + std::to_string(i) +
                            "/where/" + def::escape_pointer_token(name);
      auto value = data::evaluate_binding_in_core(model.index(), binding, pointer, model.window_state, input);
      if (!value) {
        all = false;
        break;
      }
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

void DataRuntime::dispatch_stream_event(const StreamKey& key, const std::string& name, const std::string& data) {
  auto parsed = json::parse(data);
  const json::Value* payload = parsed ? &*parsed : nullptr;
  SteadyTime now = steady_now();
  std::lock_guard lock(models_mu_);
  for (auto& [window_id, model] : models_) {
    for (auto& [id, s] : model.sources) {
      auto watch = watch_lookup(model.definition(), id);
      if (!watch || !(watch->key == key)) continue;
      if (!watch_rule_matches(model, id, *watch->watch, name, payload)) continue;
      if (!s.refresh_requested) s.refresh_requested = now + coalesce_of(*watch->watch);
    }
  }
}

void DataRuntime::on_stream_connected(const StreamKey& key) {
  SteadyTime now = steady_now();
  std::lock_guard lock(models_mu_);
  for (auto& [window_id, model] : models_) {
    for (auto& [id, s] : model.sources) {
      auto watch = watch_lookup(model.definition(), id);
      if (!watch || !(watch->key == key)) continue;
      if (s.in_flight || s.refresh_requested) continue;
      if (s.last_load_started && now - *s.last_load_started < coalesce_of(*watch->watch)) continue;
      s.refresh_requested = now;
    }
  }
}

}  // namespace qv::runtime
