/*
 * Keeps one server-sent event stream per conversation thread open for the windows that show it,
 * and passes its events on to the pages. Starting a stream records a window in the entry of its
 * key and spawns a thread if none runs; that thread connects, reads, filters and reconnects after
 * a growing delay. The entries are shared under streams_mu, and network reads happen outside that
 * lock. A thread is tied to its entry by a serial number, so removing the entry is how a stream is
 * told to end. The cursor and the seen item ids stay in the entry, so a reconnect continues where
 * the last one broke off.
 */
#include "core/conversations/conversations.h"

#include "contract/codec/codec.h"
#include "contract/codec/core_error_codec.h"
#include "contract/error/catalogue_gen.h"
#include "core/data_runtime/sse_reader.h"
#include "data/share.h"
#include "platform/https/header_value.h"

namespace qv::conv {

namespace {

constexpr char kNul = '\0';

// What one connection attempt came to. The connected flag matters for Retry, where it resets the
// delay, and error is filled for Failed.
struct Outcome {
  enum class Kind { Stopped, Retry, Failed } kind = Kind::Stopped;
  bool connected = false;
  CoreError error;
};
Outcome stopped() { return Outcome{}; }
Outcome retry(bool connected) { return Outcome{Outcome::Kind::Retry, connected, {}}; }
Outcome failed(CoreError e) { return Outcome{Outcome::Kind::Failed, false, std::move(e)}; }

void strip_user_text(ConversationItem& item) {
  if (item.kind == ConversationItemKind::User) item.text = data::strip_shared_view_text(item.text);
}

void start_thread_locked(Conversations& f, const std::string& key, StreamEntry& entry);

void raise_update(Conversations& f, const std::string& thread_id, const ConversationEvent& event) {
  f.core.events().raise_core_event(page_events::ConversationUpdate{thread_id, record_value(event)});
}

void raise_error(Conversations& f, const std::string& thread_id, const CoreError& error) {
  f.core.events().raise_core_event(page_events::ConversationStreamError{thread_id, error});
}

// The shutdown ends the stream through the feature's cancel, also while it waits for its head.
Result<core::StreamedReply, std::string> open(Conversations& f, const ConversationTransport& t, const std::string& path,
                                              const std::string& token, const std::string& cursor) {
  core::StreamRequest r;
  r.cancel = f.stream_cancel;
  r.method = "GET";
  r.url = t.connection.base_url + path;
  r.headers.emplace_back("authorization", "Bearer " + token);
  // A cursor that cannot travel as a header value (a control character in it) is not sent: the
  // provider starts over with a snapshot instead of the stream never reaching it again.
  if (!cursor.empty() && https::is_request_header_value(cursor)) r.headers.emplace_back("Last-Event-ID", cursor);
  r.headers.emplace_back("accept", "text/event-stream");
  r.connect_wait = std::chrono::milliseconds(10000);
  r.read_wait = std::chrono::milliseconds(90000);
  return core::open_http_stream(r);
}

// Makes one connection and blocks for as long as it lasts. Failed is for what waiting cannot cure,
// a missing login or a refused permission; network trouble and unexpected statuses give Retry. The
// caller must not hold streams_mu, since each event takes it.
Outcome attempt(Conversations& f, const std::string& key, std::uint64_t serial, const ConversationTransport& t,
                const std::string& thread_id, const std::string& cursor) {
  auto path = conversation_request_url(t, {"threads", thread_id, "events"});
  if (!path) return failed(err_conv_stream_permission_denied(t.connection.name));
  if (!t.logins) return failed(err_conv_stream_login_required(t.connection.name));
  auto token = t.logins->login_access_token(t.connection.name, t.connection.scopes);
  // A lookup that fails may work later, so it is retried; a lookup that succeeds without a token,
  // or with an empty one, ends in a login error.
  if (!token) return retry(false);
  if (!*token || (*token)->empty()) return failed(err_conv_stream_login_required(t.connection.name));
  auto reply = open(f, t, *path, **token, cursor);
  if (!reply) return retry(false);
  // A 401 gets one renewal and one more request. If the renewed token is refused too, the login is
  // invalidated and the stream fails, rather than renewing in a loop.
  if (reply->status == 401) {
    reply->body.reset();
    auto renewed = t.logins->refresh_login(t.connection.name, **token);
    if (!renewed) return retry(false);
    if (!*renewed || (*renewed)->empty()) return failed(err_conv_stream_login_required(t.connection.name));
    reply = open(f, t, *path, **renewed, cursor);
    if (!reply) return retry(false);
    if (reply->status == 401) {
      t.logins->logins_invalidate(t.connection.name, **renewed);
      return failed(err_conv_stream_login_required(t.connection.name));
    }
  }
  if (reply->status == 403) return failed(err_conv_stream_permission_denied(t.connection.name));
  if (reply->status < 200 || reply->status > 299) return retry(false);
  if (f.stopping()) return stopped();

  runtime::SseReader reader;
  std::optional<Outcome> end;
  std::string chunk;
  auto on_event = [&](const std::string&, const std::string& data) {
    // One chunk can hold several events; once an outcome is set, the rest of them are ignored.
    if (end) return;
    auto event = codec::from_text<ConversationEvent>(data);
    if (!event) {
      // The cursor has not moved yet, so the reconnect asks again from the last event that was
      // read.
      end = retry(true);
      return;
    }
    std::optional<ConversationEvent> kept;
    {
      std::lock_guard lock(f.streams_mu);
      auto it = f.streams.find(key);
      // The entry is gone or belongs to a newer thread, so this one must neither touch its cursor
      // nor raise updates.
      if (it == f.streams.end() || it->second.serial != serial) {
        end = stopped();
        return;
      }
      // An id that could not be sent back leaves the last one that can.
      if (reader.event_id() && https::is_request_header_value(*reader.event_id())) it->second.cursor = *reader.event_id();
      // Filtering comes after the cursor is set from the event id, because a snapshot's own cursor
      // has to win.
      kept = conversation_filter_stream_item(it->second, std::move(*event));
    }
    // Raised after the lock is released, so that whoever handles the event does not run under
    // streams_mu.
    if (kept) raise_update(f, thread_id, *kept);
  };
  for (;;) {
    if (f.stopping()) return stopped();
    chunk.clear();
    auto got = reply->body->read(chunk, 1 << 16);
    // A read error and an end of stream (zero bytes) are treated alike: the connection had been
    // made, so the delay starts over.
    if (!got || *got == 0) return retry(true);
    if (!reader.feed(chunk, on_event)) return end ? *end : retry(true);
    if (end) return *end;
  }
}

// Body of a stream's thread. It holds the feature weakly and locks it anew each round; transport
// and cursor are copied under the lock, so attempt works without it and each reconnect uses the
// latest cursor.
void stream_thread(std::weak_ptr<Conversations> weak, std::string key, std::uint64_t serial) {
  std::chrono::milliseconds delay = kFirstStreamDelay;
  for (;;) {
    auto f = weak.lock();
    if (!f || f->stopping()) return;
    ConversationTransport t;
    std::string thread_id, cursor;
    {
      std::lock_guard lock(f->streams_mu);
      auto it = f->streams.find(key);
      if (it == f->streams.end() || it->second.serial != serial) return;
      t = it->second.transport;
      thread_id = it->second.thread_id;
      cursor = it->second.cursor;
    }
    Outcome o = attempt(*f, key, serial, t, thread_id, cursor);
    if (o.kind == Outcome::Kind::Stopped) return;
    if (o.kind == Outcome::Kind::Failed) {
      {
        std::lock_guard lock(f->streams_mu);
        auto it = f->streams.find(key);
        // The entry stays, with its windows and cursor, so a later start or resume can run it
        // again. The serial check keeps a late failure from marking a newer thread as ended.
        if (it != f->streams.end() && it->second.serial == serial) it->second.running = false;
      }
      raise_error(*f, thread_id, o.error);
      return;
    }
    // The delay is advanced before the first sleep, so a first attempt that never connected waits
    // twice kFirstStreamDelay.
    delay = next_stream_delay(delay, o.connected);
    // timing.second is the length given to one second: a count of 1000 leaves the delay as it is,
    // while 10 turns 2000 ms into 20 ms.
    const auto scaled = delay * f->timing.second.count() / 1000;
    if (!f->sleep_for(scaled)) return;
  }
}

// Needs streams_mu held by the caller. The new thread's first look at the entry waits for that
// lock, and the fresh serial makes an older thread for the same key stop. If spawning fails,
// running is cleared so that a later call can try again.
void start_thread_locked(Conversations& f, const std::string& key, StreamEntry& entry) {
  entry.running = true;
  entry.serial = ++f.next_serial;
  std::weak_ptr<Conversations> weak = f.weak_from_this();
  const std::uint64_t serial = entry.serial;
  if (!f.spawn([weak, key, serial] { stream_thread(weak, key, serial); })) entry.running = false;
}

// Needs streams_mu held. Removes windows from the entries in scope and erases an entry left
// without any; its thread notices at its next event or its next round.
void drop_window_locked(Conversations& f, const std::function<bool(const std::string&)>& in_scope,
                        const std::function<bool(const std::string&)>& keep_window) {
  for (auto it = f.streams.begin(); it != f.streams.end();) {
    if (in_scope(it->first)) {
      for (auto w = it->second.windows.begin(); w != it->second.windows.end();) {
        if (keep_window(*w)) ++w;
        else w = it->second.windows.erase(w);
      }
      if (it->second.windows.empty()) {
        it = f.streams.erase(it);
        continue;
      }
    }
    ++it;
  }
}

}  // namespace

std::chrono::milliseconds next_stream_delay(std::chrono::milliseconds previous, bool connected) {
  if (connected) return kFirstStreamDelay;
  // Doubles up to 30 seconds: 16000 ms would become 32000 and is cut to 30000.
  return std::min(previous * 2, std::chrono::milliseconds(30000));
}

// The NUL between the parts keeps "ab" + "c" apart from "a" + "bc".
std::string stream_key(const std::string& connection, const std::string& ns, const std::string& workspace,
                       const std::string& thread) {
  std::string k = connection;
  k += kNul;
  k += ns;
  k += kNul;
  k += workspace;
  k += kNul;
  k += thread;
  return k;
}

// The prefix that stream_key gives all threads of one workspace. The closing NUL matters: without
// it, workspace "w1" would also match the keys of "w10".
std::string scope_key(const std::string& connection, const std::string& ns, const std::string& workspace) {
  std::string k = connection;
  k += kNul;
  k += ns;
  k += kNul;
  k += workspace;
  k += kNul;
  return k;
}

// Drops an item whose id this entry has already let through, so what a reconnect replays is not
// shown twice. A snapshot passes even when all its items were seen, and other events pass
// unchanged. Called with streams_mu held, as it changes the entry.
std::optional<ConversationEvent> conversation_filter_stream_item(StreamEntry& entry, ConversationEvent event) {
  if (auto* item = std::get_if<ItemEvent>(&event)) {
    strip_user_text(item->item);
    if (!entry.seen_items.insert(item->item.id).second) return std::nullopt;
    return event;
  }
  if (auto* snap = std::get_if<SnapshotEvent>(&event)) {
    std::vector<ConversationItem> kept;
    for (auto& item : snap->snapshot.items) {
      strip_user_text(item);
      if (entry.seen_items.insert(item.id).second) kept.push_back(std::move(item));
    }
    snap->snapshot.items = std::move(kept);
    entry.cursor = snap->snapshot.cursor;
    return event;
  }
  return event;
}

void conversation_stream_start(Conversations& f, const std::string& key, const std::string& window_id,
                               const ConversationTransport& t, const std::string& thread_id,
                               const std::string& cursor) {
  std::lock_guard lock(f.streams_mu);
  const auto nul = key.rfind(kNul);
  if (nul != std::string::npos) {
    // Everything up to the last NUL equals scope_key, so the window leaves the other threads of
    // the same workspace: it follows one thread there at a time.
    const std::string prefix = key.substr(0, nul + 1);
    drop_window_locked(
        f, [&](const std::string& k) { return k != key && k.starts_with(prefix); },
        [&](const std::string& w) { return w != window_id; });
  }
  auto [it, inserted] = f.streams.try_emplace(key);
  // A second window joins the existing stream; the transport and cursor it brings are ignored in
  // favour of the entry's own, which may be further along.
  if (inserted) {
    it->second.transport = t;
    it->second.thread_id = thread_id;
    it->second.cursor = cursor;
  }
  it->second.windows.insert(window_id);
  if (!it->second.running) start_thread_locked(f, key, it->second);
}

// Takes the window off all streams whose key begins with scope, which is expected in the form
// scope_key builds.
void conversation_stream_detach(Conversations& f, const std::string& scope, const std::string& window_id) {
  std::lock_guard lock(f.streams_mu);
  drop_window_locked(
      f, [&](const std::string& k) { return k.starts_with(scope); }, [&](const std::string& w) { return w != window_id; });
}

void conversation_streams_prune(Conversations& f) {
  // The window ids are collected before streams_mu is taken, so the store is not read under that
  // lock.
  std::set<std::string> windows = f.core.store().read([](const core::CoreState& s) {
    std::set<std::string> out;
    for (const auto& w : s.shared.windows) out.insert(w.id);
    return out;
  });
  std::lock_guard lock(f.streams_mu);
  drop_window_locked(
      f, [](const std::string&) { return true; }, [&](const std::string& w) { return windows.count(w) > 0; });
}

// Restarts the streams of a connection whose thread has ended, for example after a login error.
// Running ones are left alone, and the restart uses the stored transport and cursor.
void conversation_streams_resume_connection(Conversations& f, const std::string& connection) {
  std::lock_guard lock(f.streams_mu);
  for (auto& [key, entry] : f.streams)
    if (entry.transport.connection.name == connection && !entry.running) start_thread_locked(f, key, entry);
}

}  // namespace qv::conv
