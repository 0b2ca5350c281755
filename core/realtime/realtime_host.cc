/*
 * Serves the realtime requests of app windows: it hands out one session per window, opens
 * connections within it, and moves messages between the page and each connection's thread.
 * Requests arrive as records or as framed bytes and meet in the same `read` and `send` helpers,
 * which find the connection by window, session and handle. The session table is shared by request
 * threads and core reactions and sits behind `mu`; connections are taken out under that lock and
 * stopped after it is released. Reactions to core changes close what a window may no longer use.
 */
#include "core/realtime/realtime_host.h"

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "contract/core_request/operation_families_gen.h"
#include "contract/codec/codec.h"
#include "contract/codec/core_error_codec.h"
#include "contract/core_request/reply_records.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/conn.h"
#include "core/desktop/window_visibility.h"
#include "core/state_files/connection_logins.h"
#include "core/realtime/realtime_stream.h"
#include "core/state/byte_heads.h"
#include "core/state/core_event.h"
#include "platform/base/thread_start.h"
#include "platform/text/uuid.h"
#include "core/state/state_commands.h"
#include "platform/json/writer.h"
#include "platform/text/utf8.h"

namespace qv::realtime {

namespace cr = core_request;
using Clock = std::chrono::steady_clock;
using ConnectionPtr = std::shared_ptr<RealtimeConnection>;

// One window's current session with the app version it was made for. A window has at most one, and
// a request carrying an older session id is answered as stale.
struct WindowSession {
  std::string session;
  std::string app_id;
  std::uint32_t app_version = 0;
  // Set to one second after a failed open; cleared by a successful open or when the window is
  // found hidden.
  std::optional<Clock::time_point> cooldown_until;
  std::map<std::string, ConnectionPtr> connections;
};

class RealtimeHost : public std::enable_shared_from_this<RealtimeHost> {
 public:
  // Parts given in the options take the place of those built over the core. The core is held by
  // reference, so it must outlive the host.
  RealtimeHost(core::Core& core, RealtimeOptions options)
      : core(core),
        access(options.access ? options.access : core_connection_access(core)),
        logins(options.logins ? options.logins : core::connection_logins(core)),
        seam(std::move(options.seam)) {}

  core::Core& core;
  std::shared_ptr<ConnectionAccess> access;
  std::shared_ptr<runtime::LoginsStore> logins;
  std::optional<https::TestSeam> seam;
  // Shared with each connection's thread and asked by connection name before an open, so a wait
  // set for one connection applies to any window that uses it.
  std::shared_ptr<runtime::BackoffGates> gates = std::make_shared<runtime::BackoffGates>();

  std::mutex mu;  // the session table
  std::map<std::string, WindowSession> sessions;
};

namespace {

// ---- events ----

void emit_closed(core::Core& core, const RealtimeConnection& c, std::uint16_t code) {
  // For ends decided by the host, not by the server: the reason is empty and there is no error, so
  // the code alone tells the page why.
  core.events().raise_core_event(page_events::RealtimeClosed{c.window_id, c.session, c.handle, code, "", std::nullopt});
}

// ---- threads ----

void stop_connections(const std::vector<ConnectionPtr>& list) {
  // All are told to stop before the first join, so they wind down side by side and the wait is
  // that of the slowest, not the sum. Call this without `mu`: a join may take a while, and other
  // requests need the table meanwhile.
  for (const auto& c : list) {
    c->request_stop();
    c->wake();
  }
  for (const auto& c : list) c->join_thread();
}

void stop_connection(const ConnectionPtr& c) { stop_connections({c}); }

// ---- lookups ----

struct WindowApp {
  std::string app_id;
  std::uint32_t app_version = 0;
};

std::optional<WindowApp> window_app(core::Core& core, std::string_view window_id) {
  return core.store().read([&](const core::CoreState& s) -> std::optional<WindowApp> {
    for (const auto& w : s.shared.windows) {
      if (w.id != window_id) continue;
      // A window whose app version is no longer in the state counts as no window, which makes its
      // session stale.
      if (!core::find_app_version(s.shared, w.app_id, w.app_version)) return std::nullopt;
      return WindowApp{w.app_id, w.app_version};
    }
    return std::nullopt;
  });
}

bool visible(core::Core& core, std::string_view window_id) {
  const bool shown = core.main_window_visible();
  return core.store().read([&](const core::CoreState& s) { return core::window_is_visible(s, window_id, shown); });
}

// True when the table still holds this session and the window still runs the app version the
// session was made for. The answer can be outdated as soon as it returns, so `open` looks again
// under the lock before it changes the table.
bool session_is_current(RealtimeHost& h, std::string_view window_id, std::string_view session) {
  // The app fields are copied out so that the core's state is not read while the table is locked.
  WindowSession copy;
  {
    std::lock_guard lock(h.mu);
    auto it = h.sessions.find(std::string(window_id));
    if (it == h.sessions.end() || it->second.session != session) return false;
    copy.app_id = it->second.app_id;
    copy.app_version = it->second.app_version;
  }
  auto app = window_app(h.core, window_id);
  return app && app->app_id == copy.app_id && app->app_version == copy.app_version;
}

// A wrong window or session gives the stale error; a right session with an unknown handle gives
// the missing handle error. The returned pointer keeps the connection alive even if another thread
// drops it from the table right after.
Result<ConnectionPtr, CoreError> lookup(RealtimeHost& h, std::string_view window_id, std::string_view session,
                                        std::string_view handle) {
  std::lock_guard lock(h.mu);
  auto it = h.sessions.find(std::string(window_id));
  if (it == h.sessions.end() || it->second.session != session) return Err(err_conn_realtime_session_stale());
  auto c = it->second.connections.find(std::string(handle));
  if (c == it->second.connections.end()) return Err(err_conn_realtime_handle_missing());
  return c->second;
}

// ---- session, open, release ----

Result<std::string, CoreError> new_session(RealtimeHost& h, const std::string& window_id) {
  auto app = window_app(h.core, window_id);
  if (!app) return Err(err_conn_realtime_session_stale());
  std::string session = text::uuid_v4();
  std::vector<ConnectionPtr> replaced;
  {
    std::lock_guard lock(h.mu);
    auto it = h.sessions.find(window_id);
    if (it != h.sessions.end()) {
      // The old connections are kept here because the assignment below drops the table's
      // references to them, and they must still be announced and joined after the lock is
      // released.
      for (auto& [handle, c] : it->second.connections) replaced.push_back(c);
    }
    WindowSession entry;
    entry.session = session;
    entry.app_id = app->app_id;
    entry.app_version = app->app_version;
    // The whole entry is replaced, so a cooldown of the former session does not carry over.
    h.sessions[window_id] = std::move(entry);
  }
  for (const auto& c : replaced) emit_closed(h.core, *c, 1008);
  stop_connections(replaced);
  return session;
}

void release(RealtimeHost& h, const std::string& window_id, const std::string& session) {
  std::vector<ConnectionPtr> stopped;
  {
    std::lock_guard lock(h.mu);
    auto it = h.sessions.find(window_id);
    // A late release from a replaced session must not end the session that followed it.
    if (it == h.sessions.end() || it->second.session != session) return;
    for (auto& [handle, c] : it->second.connections) stopped.push_back(c);
    h.sessions.erase(it);
  }
  // No closed event is raised here, unlike in `new_session`: the page itself asked for the
  // release.
  stop_connections(stopped);
}

std::uint64_t seconds_until(const runtime::BackoffGates& gates, runtime::WallTime until) {
  const auto left = std::chrono::duration_cast<std::chrono::seconds>(until - gates.now()).count();
  return static_cast<std::uint64_t>(std::max<std::int64_t>(left, 0)) + 1;
}

struct Opened {
  std::string handle;
  std::optional<std::string> protocol;
};

// Runs on the request's thread and waits for the handshake. The checks come first, then the
// connection is entered in the table, then its thread is started. After the handshake the same
// conditions are checked again, and the connection is either kept, dropped as stale, or dropped
// with a cooldown.
Result<Opened, CoreError> open(RealtimeHost& h, const std::string& window_id, const std::string& session,
                               const std::string& permission, const std::string& path,
                               const std::vector<std::string>& protocols) {
  if (!session_is_current(h, window_id, session)) return Err(err_conn_realtime_session_stale());
  // Authorised for writing from the start, because an open connection can carry messages from the
  // page.
  QV_TRY_ASSIGN(registry::ConnectionInfo info, h.access->authorize(window_id, permission, true, path));
  if (info.kind == registry::ConnectionKind::Relay) return Err(err_conn_realtime_relay_unsupported(info.name));
  if (!visible(h.core, window_id)) return Err(err_conn_realtime_window_hidden(info.name));
  if (auto until = h.gates->check(info.name)) {
    return Err(err_conn_realtime_open_rate_limited(info.name, seconds_until(*h.gates, *until)));
  }
  // The record keeps a copy of `info` as authorised; later checks compare it with the current
  // list.
  auto c = std::make_shared<RealtimeConnection>(text::uuid_v4(), window_id, session, permission, info);
  {
    // The session is checked again because the steps above ran without the lock. Limit, cooldown
    // and insertion share one lock, so two opens at once cannot both take the last place.
    std::lock_guard lock(h.mu);
    auto it = h.sessions.find(window_id);
    if (it == h.sessions.end() || it->second.session != session) return Err(err_conn_realtime_session_stale());
    QV_TRY(conn_realtime_open_limit_error(it->second.connections.size()));
    if (it->second.cooldown_until && Clock::now() < *it->second.cooldown_until) {
      return Err(err_conn_realtime_open_cooldown(info.name));
    }
    // Entered before the handshake, so that a connection still being opened counts toward the
    // limit and can be found and stopped by a release or a sync.
    it->second.connections.emplace(c->handle, c);
  }
  // Events while the core lives; the host's shutdown step stops every thread before the core goes.
  core::Core* core = &h.core;
  // Set before the thread starts, as `on_ready` has no lock of its own. It captures the core and
  // not the host or the connection, so the connection does not keep itself alive through its own
  // callback.
  c->on_ready = [core](const RealtimeConnection& rc) {
    if (core->shutting_down()) return;
    core->events().raise_core_event(page_events::RealtimeReady{rc.window_id, rc.session, rc.handle});
  };
  StreamStart start;
  start.connection = c;
  start.logins = h.logins;
  start.gates = h.gates;
  start.seam = h.seam;
  start.path = path;
  start.protocols = protocols;
  // The future must be taken now: `start` and its promise are moved into the thread below.
  auto result_future = start.open_result.get_future();
  // The answer that stands if the thread goes away without giving one.
  OpenResult result = Err(err_conn_realtime_open_unreachable(info.name, "연결 작업이 종료됨"));
  if (auto thread = start_thread([start = std::move(start)]() mutable { realtime_stream_task(std::move(start)); })) {
    c->set_thread(std::move(*thread));
    try {
      result = result_future.get();
    } catch (const std::future_error&) {
      // The thread ended without an answer: kept as unreachable.
    }
  } else {
    result = Err(err_conn_realtime_open_unreachable(info.name, thread.error()));  // no thread for the connection
  }
  // The world may have moved while the handshake ran.
  bool still = session_is_current(h, window_id, session) && visible(h.core, window_id);
  if (still) {
    auto now = h.access->find(info.name);
    // The whole record is compared, so a connection that was changed, and not just one that was
    // removed, makes the open stale.
    still = now && *now == info;
  }
  if (still) {
    std::lock_guard lock(h.mu);
    auto it = h.sessions.find(window_id);
    still = it != h.sessions.end() && it->second.session == session;
    if (still) {
      auto held = it->second.connections.find(c->handle);
      // The session can be current while a sync has already taken this connection out of it.
      still = held != it->second.connections.end() && held->second == c;
    }
  }
  if (!still) {
    {
      std::lock_guard lock(h.mu);
      auto it = h.sessions.find(window_id);
      if (it != h.sessions.end()) {
        auto held = it->second.connections.find(c->handle);
        // Only this very connection is erased; the entry may belong to a newer session by now.
        if (held != it->second.connections.end() && held->second == c) it->second.connections.erase(held);
      }
    }
    // Needed even if another thread removed and stopped the connection: it may have done so before
    // `set_thread`, when there was nothing to join yet.
    stop_connection(c);
    return Err(err_conn_realtime_session_stale());
  }
  if (result) {
    std::lock_guard lock(h.mu);
    auto it = h.sessions.find(window_id);
    if (it != h.sessions.end() && it->second.session == session) it->second.cooldown_until.reset();
    // The value of a successful result is the protocol that goes back to the page.
    return Opened{c->handle, std::move(*result)};
  }
  {
    std::lock_guard lock(h.mu);
    auto it = h.sessions.find(window_id);
    if (it != h.sessions.end() && it->second.session == session) {
      it->second.connections.erase(c->handle);
      // The cooldown covers the window's session as a whole, not one connection: after a failure
      // at 10.0 s, opens of any connection in it are refused until 11.0 s. An open dropped as
      // stale does not set it.
      it->second.cooldown_until = Clock::now() + std::chrono::seconds(1);
    }
  }
  // The thread may still be running after it gave its error, so it is joined before the error is
  // returned.
  stop_connection(c);
  return Err(std::move(result).error());
}

// ---- read, ack, send, close ----

Result<std::optional<RealtimeItem>, CoreError> read(RealtimeHost& h, const std::string& window_id,
                                                    const std::string& session, const std::string& handle,
                                                    std::uint64_t after) {
  QV_TRY_ASSIGN(ConnectionPtr c, lookup(h, window_id, session, handle));
  return c->read(after);
}

// Frees the items up to `through`. When the terminal item is among them the page has seen the end,
// so the handle is removed and the thread joined; until then an ended connection stays in the
// table and can still be read.
Result<void, CoreError> ack(RealtimeHost& h, const std::string& window_id, const std::string& session,
                            const std::string& handle, std::uint64_t through) {
  QV_TRY_ASSIGN(ConnectionPtr c, lookup(h, window_id, session, handle));
  QV_TRY_ASSIGN(RealtimeConnection::Acknowledged done, c->ack(through));
  if (done.terminal_removed) {
    {
      std::lock_guard lock(h.mu);
      auto it = h.sessions.find(window_id);
      // The session is compared again because the lock was not held during `c->ack`. If another
      // thread has already removed the handle, the erase does nothing.
      if (it != h.sessions.end() && it->second.session == session) it->second.connections.erase(handle);
    }
    stop_connection(c);
  }
  return Ok();
}

// Success means that the message was queued, not that it was written to the socket.
Result<void, CoreError> send(RealtimeHost& h, const std::string& window_id, const std::string& session,
                             const std::string& handle, RealtimeCommand message) {
  QV_TRY_ASSIGN(ConnectionPtr c, lookup(h, window_id, session, handle));
  return c->enqueue_send(std::move(message));
}

// ---- written forms ----

json::Value error_value(const CoreError& e) {
  json::Value v;
  codec::to_value(e, v);
  return v;
}

// The item of a read reply.
cr::RealtimeItem item_record(const RealtimeItem& item) {
  cr::RealtimeItem out;
  if (item.kind == RealtimeItem::Kind::Terminal) {
    const RealtimeTerminal& t = item.terminal;
    // The end item carries its sequence too, so the page acknowledges it like a message.
    out = cr::RealtimeEndItem{item.sequence, t.code, t.reason, t.was_clean, t.error};
  } else if (item.kind == RealtimeItem::Kind::Text) {
    out = cr::RealtimeTextItem{cr::RealtimeTextKind::Text, item.sequence, item.data};
  } else {
    out = cr::RealtimeBinaryItem{cr::RealtimeBinaryKind::Binary, item.sequence,
                                 std::vector<std::uint8_t>(item.data.begin(), item.data.end())};
  }
  return out;
}

// The head of a byte read reply, members in their fixed order, and its payload.
std::string read_reply_bytes(const std::string& session, const std::optional<RealtimeItem>& item) {
  json::Value head = json::Value::object();
  head.append_member("session", json::Value(session));
  // A view into `item`, which lives until the frame is built.
  std::string_view payload;
  if (!item) {
    head.append_member("kind", json::Value("empty"));
  } else {
    head.append_member("sequence", json::Value(item->sequence));
    switch (item->kind) {
      case RealtimeItem::Kind::Text:
        head.append_member("kind", json::Value("text"));
        payload = item->data;
        break;
      case RealtimeItem::Kind::Binary:
        head.append_member("kind", json::Value("binary"));
        payload = item->data;
        break;
      case RealtimeItem::Kind::Terminal: {
        head.append_member("kind", json::Value("terminal"));
        const RealtimeTerminal& t = item->terminal;
        json::Value end = json::Value::object();
        end.append_member("code", json::Value(static_cast<std::uint64_t>(t.code)));
        end.append_member("reason", json::Value(t.reason));
        end.append_member("was_clean", json::Value(t.was_clean));
        if (t.error) {
          json::Value e = error_value(*t.error);
          // An empty `details` member is left out of the written error.
          if (t.error->details.empty()) e.erase("details");
          end.append_member("error", std::move(e));
        } else {
          end.append_member("error", json::Value());
        }
        head.append_member("terminal", std::move(end));
        break;
      }
    }
  }
  return core::frame(json::to_string(head), payload);
}

// Turns the message of a record request into a command. A value that decodes as neither text nor
// binary is refused before any connection is looked up.
Result<RealtimeCommand, CoreError> payload_command(const json::Value& message) {
  auto payload = codec::from_value<cr::RealtimePayload>(message);
  if (!payload) return Err(err_conn_realtime_packet_invalid());
  RealtimeCommand c;
  if (const auto* t = std::get_if<cr::RealtimeText>(&*payload)) {
    c.kind = RealtimeCommand::Kind::Text;
    c.data = t->text;
  } else {
    const auto& b = std::get<cr::RealtimeBinary>(*payload);
    c.kind = RealtimeCommand::Kind::Binary;
    c.data.assign(b.bytes.begin(), b.bytes.end());
  }
  return c;
}

}  // namespace

// Picks the handler by the type of the request; each one unpacks the record, calls the helper
// above and wraps the result. The last handler answers operations that are not realtime ones as
// unavailable.
Result<core::CoreResponse, CoreError> handle_realtime_request(RealtimeHost& h, core::CoreRequest request) {
  using Answer = Result<core::CoreResponse, CoreError>;
  return cr::answer_realtime(request, cr::Answers{
    [&](cr::RealtimeSession& q) -> Answer {
      QV_TRY_ASSIGN(std::string session, new_session(h, q.window_id));
      cr::reply::RealtimeSession reply;
      reply.session = std::move(session);
      return cr::CoreResponse(std::move(reply));
    },
    [&](cr::RealtimeOpen& q) -> Answer {
      // Checked ahead of the permission, so a page with an old session is told so and does not get
      // a permission error; `open` checks it again later.
      if (!session_is_current(h, q.window_id, q.session)) return Err(err_conn_realtime_session_stale());
      // The permission must be one the app's client code declares for realtime use.
      const bool declared = h.core.store().read([&](const core::CoreState& s) {
        for (const auto& w : s.shared.windows) {
          if (w.id != q.window_id) continue;
          const auto* v = core::find_app_version(s.shared, w.app_id, w.app_version);
          // An app without client code, or without a list of realtime permissions, has declared
          // none.
          if (!v || !v->definition.client || !v->definition.client->realtime_permissions) return false;
          const auto& list = *v->definition.client->realtime_permissions;
          return std::find(list.begin(), list.end(), q.permission) != list.end();
        }
        return false;
      });
      if (!declared) return Err(err_conn_realtime_client_permission_missing(q.permission));
      QV_TRY_ASSIGN(Opened opened, open(h, q.window_id, q.session, q.permission, q.path, q.protocols));
      cr::reply::RealtimeOpen reply;
      reply.handle = std::move(opened.handle);
      reply.protocol = std::move(opened.protocol);
      return cr::CoreResponse(std::move(reply));
    },
    [&](cr::RealtimeRead& q) -> Answer {
      QV_TRY_ASSIGN(auto item, read(h, q.window_id, q.session, q.handle, q.after));
      cr::reply::RealtimeRead reply;
      // With nothing to read the reply leaves `item` unset, which is not an error.
      if (item) reply.item = item_record(*item);
      return cr::CoreResponse(std::move(reply));
    },
    [&](cr::RealtimeAck& q) -> Answer {
      QV_TRY(ack(h, q.window_id, q.session, q.handle, q.through));
      return cr::CoreResponse(cr::reply::RealtimeAck{});
    },
    [&](cr::RealtimeSend& q) -> Answer {
      QV_TRY_ASSIGN(RealtimeCommand message, payload_command(q.message));
      QV_TRY(send(h, q.window_id, q.session, q.handle, std::move(message)));
      return cr::CoreResponse(cr::reply::RealtimeSend{});
    },
    [&](cr::RealtimeClose& q) -> Answer {
      QV_TRY_ASSIGN(ConnectionPtr c, lookup(h, q.window_id, q.session, q.handle));
      // Accepting the close only queues it. The handle stays valid, so the page can read the
      // remaining items and then the end.
      QV_TRY(c->enqueue_close(q.code, q.reason.value_or("")));
      return cr::CoreResponse(cr::reply::RealtimeClose{});
    },
    [&](cr::RealtimeRelease& q) -> Answer {
      release(h, q.window_id, q.session);
      return cr::CoreResponse(cr::reply::RealtimeRelease{});
    }},
    [](const core::CoreRequest& other) -> Answer {
      return Err(err_shell_feature_unavailable(cr::core_op_name(other.op()), "realtime"));
    });
}

// The byte form of read and send. Window and handle come with the request itself, the session from
// the head in the body. Any operation other than the read is taken as a send, and a send that is
// accepted returns an empty body.
Result<std::string, CoreError> realtime_binary_request(RealtimeHost& h, const core::BinaryRequest& r) {
  if (r.operation == "connection.realtime.read") {
    auto body = codec::from_text<core::RealtimeReadHead>(r.body);
    if (!body) return Err(err_conn_realtime_packet_invalid());
    QV_TRY_ASSIGN(auto item, read(h, r.window_id, body->session, r.handle, body->after));
    return read_reply_bytes(body->session, item);
  }
  core::Framed framed;
  // The body is split into a JSON head and the message bytes that follow it.
  if (core::split_framed(r.body, framed) != core::FrameFault::None) return Err(err_conn_realtime_packet_invalid());
  auto head = codec::from_text<core::RealtimeSendHead>(framed.part);
  if (!head) return Err(err_conn_realtime_packet_invalid());
  RealtimeCommand message;
  message.data = std::string(framed.rest);
  if (head->kind == "binary") {
    message.kind = RealtimeCommand::Kind::Binary;
  } else if (head->kind == "text") {
    // Bytes marked as text are checked before they are queued; binary bytes go on as they came.
    QV_TRY(conn_realtime_text_payload_error(message.data));
    message.kind = RealtimeCommand::Kind::Text;
  } else {
    return Err(err_conn_realtime_packet_invalid());
  }
  QV_TRY(send(h, r.window_id, head->session, r.handle, std::move(message)));
  return std::string();
}

// Brings the table in line with the core after a change. It copies the sessions, works out for
// each window what is allowed now, removes what no longer fits, and then announces and stops the
// removed connections with the lock released. It can run at any time and does nothing when the
// table still fits.
void realtime_sync_connections(RealtimeHost& h) {
  struct Entry {
    std::string window_id, session, app_id;
    std::uint32_t app_version = 0;
  };
  std::vector<Entry> entries;
  {
    std::lock_guard lock(h.mu);
    for (const auto& [window_id, s] : h.sessions) entries.push_back({window_id, s.session, s.app_id, s.app_version});
  }
  // Without sessions there is nothing to compare, so the connection list is not fetched.
  if (entries.empty()) return;
  const std::vector<registry::ConnectionInfo> known = h.access->connections();
  std::vector<std::pair<ConnectionPtr, std::uint16_t>> closing;
  for (const Entry& e : entries) {
    auto app = window_app(h.core, e.window_id);
    // The core is asked before the table is locked, so the two are not held together.
    const bool shown = visible(h.core, e.window_id);
    // The (permission, connection) pairs the window's app may write through.
    std::set<std::pair<std::string, std::string>> allowed = h.core.store().read([&](const core::CoreState& s) {
      std::set<std::pair<std::string, std::string>> out;
      for (const auto& w : s.shared.windows) {
        if (w.id != e.window_id) continue;
        const auto* v = core::find_app_version(s.shared, w.app_id, w.app_version);
        if (!v) break;
        for (const auto& p : v->definition.permissions) {
          const auto* c = std::get_if<def::ConnectionPermission>(&p);
          if (c && c->access == def::FileAccess::Readwrite) out.emplace(c->id, c->connection);
        }
      }
      return out;
    });
    std::lock_guard lock(h.mu);
    auto it = h.sessions.find(e.window_id);
    // The session may have been released or replaced since the copy was made; what was worked out
    // for the old one must not be applied to the new one.
    if (it == h.sessions.end() || it->second.session != e.session) continue;
    WindowSession& ws = it->second;
    // The window is gone or runs another app version, so the session itself ends and the page
    // needs a new one.
    if (!app || app->app_id != ws.app_id || app->app_version != ws.app_version) {
      for (auto& [handle, c] : ws.connections) closing.emplace_back(c, 1008);
      h.sessions.erase(it);
      continue;
    }
    // A hidden window loses its connections with 1001, but its session stays, so the page can open
    // again with the same id once it is shown.
    if (!shown) {
      for (auto& [handle, c] : ws.connections) closing.emplace_back(c, 1001);
      ws.connections.clear();
      ws.cooldown_until.reset();
      continue;
    }
    for (auto c = ws.connections.begin(); c != ws.connections.end();) {
      const auto& info = c->second->connection;
      // Equality of the whole record: a connection that was edited in the list closes just like
      // one that was removed.
      const bool listed = std::find(known.begin(), known.end(), info) != known.end();
      // If an app holds two connections and the permission of one drops to read only, that one
      // closes with 1008 and the other stays open.
      const bool permitted = allowed.count({c->second->permission, info.name}) > 0;
      if (listed && permitted) {
        ++c;
        continue;
      }
      closing.emplace_back(c->second, 1008);
      // `erase` returns the next element, which is why the loop header does not advance.
      c = ws.connections.erase(c);
    }
  }
  if (closing.empty()) return;
  std::vector<ConnectionPtr> list;
  for (const auto& [c, code] : closing) {
    // Announced before the join, so the page hears of it without waiting for the threads to end.
    emit_closed(h.core, *c, code);
    list.push_back(c);
  }
  stop_connections(list);
}

// Ends every session in the table at once, announcing each connection with 1008. Used when the
// link is revoked, when the server is left and at shutdown.
void realtime_close_all(RealtimeHost& h) {
  std::map<std::string, WindowSession> taken;
  {
    std::lock_guard lock(h.mu);
    // The swap empties the table in one step: requests that come later find their session stale,
    // while the connections are stopped without the lock.
    taken.swap(h.sessions);
  }
  std::vector<ConnectionPtr> list;
  for (auto& [window_id, s] : taken) {
    for (auto& [handle, c] : s.connections) list.push_back(c);
  }
  for (const auto& c : list) emit_closed(h.core, *c, 1008);
  stop_connections(list);
}

// Creates the host and ties it to the core's requests, events, hooks and shutdown. The caller must
// keep the returned pointer, since the core gets only weak ones: once the host is gone, requests
// are answered as unavailable and the reactions do nothing.
std::shared_ptr<RealtimeHost> attach_realtime(core::Core& core, RealtimeOptions options) {
  auto host = std::make_shared<RealtimeHost>(core, std::move(options));
  std::weak_ptr<RealtimeHost> weak = host;
  core.attach(cr::CoreHandler::Realtime, [weak](core::CoreRequest request) -> Result<core::CoreResponse, CoreError> {
    auto h = weak.lock();
    if (!h) return Err(err_shell_feature_unavailable(cr::core_op_name(request.op()), "realtime"));
    return handle_realtime_request(*h, std::move(request));
  });
  core.attach_binary(cr::CoreHandler::Realtime, [weak](const core::BinaryRequest& request) -> Result<std::string, CoreError> {
    auto h = weak.lock();
    if (!h) return Err(err_shell_feature_unavailable(request.operation, "realtime"));
    return realtime_binary_request(*h, request);
  });
  // A state change can close a window, switch its app version or change its permissions, so the
  // table is compared again after events.
  core.events().add_reaction(core::EventBus::Stage::AfterQueue, [weak] {
    if (auto h = weak.lock()) realtime_sync_connections(*h);
  });
  // The flag's value is not used: the sync asks the core for the visibility itself.
  core.add_window_flag_reaction([weak](bool) {
    if (auto h = weak.lock()) realtime_sync_connections(*h);
  });
  // A revoked link ends every connection; the hooks other features set stay in place.
  core.update_device_event_hooks([weak](core::DeviceEventHooks& hooks) {
    hooks.link_revoked.push_back([weak] {
      if (auto h = weak.lock()) realtime_close_all(*h);
    });
    hooks.leaving_server.push_back([weak] {
      if (auto h = weak.lock()) realtime_close_all(*h);
    });
    // This hook is a single function and not a list, so the former one is wrapped and called
    // first; plain assignment would cut off whoever set it.
    auto connections_before = hooks.connections_changed;
    hooks.connections_changed = [weak, connections_before](const std::vector<std::string>& names) {
      if (connections_before) connections_before(names);
      if (auto h = weak.lock()) realtime_sync_connections(*h);
    };
    auto state_before = hooks.state_changed;
    hooks.state_changed = [weak, state_before] {
      if (state_before) state_before();
      if (auto h = weak.lock()) realtime_sync_connections(*h);
    };
  });
  // Joins the connection threads while the core is still there, because their callbacks use a
  // plain pointer to it.
  core.add_shutdown_step([weak](bool) {
    if (auto h = weak.lock()) realtime_close_all(*h);
  });
  return host;
}

}  // namespace qv::realtime
