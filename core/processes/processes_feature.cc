/*
 * Answers the process requests of app windows: a start is checked against the app's declarations,
 * asks for consent when no stored grant matches, and launches the child; later requests find its
 * entry by handle or key and work on the output record it shares with its thread. ProcessHost
 * keeps the open questions, the running and ended programs and the tool relay, each behind its own
 * mutex, with host_mu_ taken before the others where they are held together. After state changes
 * sync() compares these tables with the new state and stops what has lost its window or
 * permission. attach_processes() connects the host to the core's requests, reactions, link hooks
 * and shutdown, and its caller must keep the returned pointer.
 */
#include "core/linking/server_states.h"
#include "core/processes/processes_feature.h"

#include <condition_variable>
#include <cstring>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "contract/core_request/operation_families_gen.h"
#include "contract/codec/codec.h"
#include "contract/core_request/reply_records.h"
#include "contract/declarations/process_launch.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/process.h"
#include "core/data_runtime/client_blobs.h"
#include "core/files/files_access.h"
#include "core/processes/process_relay.h"
#include "core/processes/process_runner.h"
#include "platform/text/uuid.h"
#include "platform/text/rfc3339.h"
#include "core/state/state_commands.h"

namespace qv::processes {

namespace cr = core_request;
namespace fs = std::filesystem;

namespace {

// The one answer to a consent question, from "process.respond_permission" to the waiting start. Dropping
// the question unanswered (its window closed, shutdown) ends the wait as cancelled.
struct Answer {
  // Guards value, dropped and waiter_gone.
  std::mutex mu;
  std::condition_variable cv;
  std::optional<bool> value;
  bool dropped = false;
  // Set by wait() as it leaves. From then on send() gives false, which respond() reports as a
  // closed request.
  bool waiter_gone = false;

  // False when the start no longer waits.
  bool send(bool allow) {
    std::lock_guard lock(mu);
    if (waiter_gone) return false;
    value = allow;
    cv.notify_all();
    return true;
  }
  // Leaves value alone, so an answer that arrived before the drop still counts: wait() returns
  // value whatever dropped says.
  void drop() {
    std::lock_guard lock(mu);
    dropped = true;
    cv.notify_all();
  }
  // The answer, or none when the question was dropped.
  std::optional<bool> wait() {
    std::unique_lock lock(mu);
    // The predicate also covers an answer or a drop that came before the wait began, which can
    // happen because the question is announced first.
    cv.wait(lock, [&] { return value.has_value() || dropped; });
    // Set while the lock is still held, so a send either comes before this and is returned, or is
    // refused.
    waiter_gone = true;
    return value;
  }
};

// One open question, kept in pending_ under its request id. The window is checked when an answer
// comes in, the permission when the state changes; the answer object is shared with the start that
// waits on it.
struct Pending {
  std::string window_id;
  std::string permission;
  std::shared_ptr<Answer> answer;
};

// What resolve_caller() takes from one reading of the state, copied so that it stays usable after
// the read. When declared_command is set, the program's command must equal it.
struct CallerContext {
  std::string app_id;
  std::string workspace_id;
  fs::path cwd;
  std::optional<std::string> declared_command;
};

// The link the tools of programs go through, as it was when their routes were made.
struct ToolLink {
  std::string server_url;
  std::string token;
  // Both fields count: a new token for the same server makes it a different link, and the routes
  // made under the old one are revoked.
  friend bool operator==(const ToolLink&, const ToolLink&) = default;
};

// The result points into `d`, so it must not be used after the store read that supplied `d` has
// ended.
const def::ProcessPermission* find_process_permission(const def::AppDefinition& d, std::string_view id) {
  for (const auto& p : d.permissions)
    if (const auto* pp = std::get_if<def::ProcessPermission>(&p); pp && pp->id == id) return pp;
  return nullptr;
}

// A permission must be declared by the app and also listed by its client; an app without a client,
// or a client without the list, declares none.
bool client_declares(const def::AppDefinition& d, std::string_view permission) {
  if (!d.client || !d.client->process_permissions) return false;
  for (const auto& p : *d.client->process_permissions)
    if (p == permission) return true;
  return false;
}

// Null when the window is closed. The pointer is into the state and holds only for the current
// read.
const core::AppWindow* find_window(const core::CoreState& s, std::string_view id) {
  for (const auto& w : s.shared.windows)
    if (w.id == id) return &w;
  return nullptr;
}

// The definition of the window's app version, or none.
const def::AppDefinition* window_definition(const core::CoreState& s, const core::AppWindow& w) {
  const registry::AppVersion* v = core::find_app_version(s.shared, w.app_id, w.app_version);
  return v ? &v->definition : nullptr;
}

// Compares the text of the paths without touching the disk: "/a/b/../c" equals "/a/c", but a
// symbolic link and its target differ.
bool same_folder(const fs::path& a, const fs::path& b) { return a == b || a.lexically_normal() == b.lexically_normal(); }

// The fixed list serves only when PATH is unset; a PATH that is set but empty stays empty.
std::string own_search_path() {
  const char* p = std::getenv("PATH");
  return p ? std::string(p) : std::string("/usr/local/bin:/usr/bin:/bin");
}

// A copy taken under the lock, since reset_services() can clear an address from another thread at
// the same time.
std::map<std::string, std::optional<std::string>> services_of(ProcessEntry& e) {
  std::lock_guard lock(e.services_mu);
  return e.services;
}

cr::ProcessStartResult started_value(ProcessEntry& e) {
  return cr::ProcessStarted{e.handle, e.cwd, services_of(e)};
}

cr::CoreResponse start_reply(cr::ProcessStartResult result) {
  cr::reply::ProcessStart r;
  r.result = std::move(result);
  return cr::CoreResponse(std::move(r));
}

// The caller must keep from + n within `s`; nothing is checked here. The copy is skipped for zero
// bytes because an empty vector may have a null data pointer.
std::vector<std::uint8_t> bytes_of(const std::string& s, std::size_t from, std::size_t n) {
  std::vector<std::uint8_t> out(n);
  if (n) std::memcpy(out.data(), s.data() + from, n);
  return out;
}

}  // namespace

// Must be owned by a shared_ptr, as attach_processes() makes it: ready_fn() derives its weak
// reference from that owner.
class ProcessHost : public std::enable_shared_from_this<ProcessHost> {
 public:
  ProcessHost(core::Core& core, ProcessesOptions options) : core_(core), options_(std::move(options)) {
    if (options_.search_path.empty()) options_.search_path = own_search_path();
  }

  core::Core& core_;
  ProcessesOptions options_;
  // Serialises the checked part of a start with the reactions to the state (a commit made while it is held
  // runs its reaction on the same thread, hence recursive).
  std::recursive_mutex host_mu_;
  std::mutex pending_mu_;
  // Keyed by request id. Whoever takes a question out before its start has woken must also answer
  // or drop it, or that start waits on.
  std::map<std::string, Pending> pending_;
  std::mutex relay_mu_;
  // Created by the first start that gets a usable tools link and kept until stop_all();
  // withdrawing the tools revokes its routes but leaves it serving.
  std::unique_ptr<ProcessRelay> relay_;
  std::optional<ToolLink> relay_link_;  // the link the live routes were made under
  std::mutex table_mu_;
  // Keyed by handle. A program that has ended stays here, so its remaining output and exit can
  // still be read, until it is stopped, replaced by a start with its key, or removed by sync().
  std::map<std::string, std::shared_ptr<ProcessEntry>> processes_;
  std::mutex known_mu_;
  // Pairs of app id and window id as the last sync() saw them; the pairs missing from the next
  // state are the windows that closed.
  std::set<std::pair<std::string, std::string>> known_windows_;
  std::optional<fs::path> last_folder_;

  // Without a data directory the state goes under the system's temporary folder. The lookups work
  // this out before they take table_mu_, so the core is not called for it with that lock held.
  fs::path server_folder() const {
    fs::path base = core_.data_dir().value_or(fs::temp_directory_path() / "quorvellanta");
    return linking::server_state_dir(core_, base);
  }

  // Holds the host weakly because the program's thread keeps this function for as long as it runs;
  // a strong reference would keep the host alive through its own programs. Once the host is gone,
  // the function does nothing.
  ReadyFn ready_fn() {
    std::weak_ptr<ProcessHost> weak = weak_from_this();
    return [weak](const std::string& window_id, const std::string& handle) {
      auto self = weak.lock();
      if (!self) return;
      self->core_.events().raise_core_event(page_events::ProcessReady{window_id, handle});
    };
  }

  // Runs its checks inside one store read, so they all judge the same state, and the first that
  // fails gives the error. start() calls it again after each gap in which the state may have
  // changed.
  Result<CallerContext, CoreError> resolve_caller(const std::string& window_id, const std::string& permission,
                                                  const std::string& cwd_permission, bool tools) {
    return core_.store().read([&](const core::CoreState& s) -> Result<CallerContext, CoreError> {
      const core::AppWindow* w = find_window(s, window_id);
      if (!w) return Err(err_process_start_window_missing(window_id));
      const def::AppDefinition* d = window_definition(s, *w);
      if (!d) return Err(err_process_start_app_version_missing(w->app_id, w->app_version));
      if (tools) {
        std::optional<std::uint32_t> client;
        // An app that names no "client" module leaves this empty, and the requirement check
        // decides what that means.
        if (auto it = d->requires_.modules.find("client"); it != d->requires_.modules.end()) client = it->second;
        QV_TRY(process_tool_relay_requires_error(d->requires_.blocks, client));
      }
      const def::ProcessPermission* p = find_process_permission(*d, permission);
      if (!p) return Err(err_process_start_permission_undeclared(permission));
      if (!client_declares(*d, permission)) return Err(err_process_start_client_permission_undeclared(permission));
      // The desktop is needed for its workspace, which a tools route is registered with.
      const core::Desktop* desktop = nullptr;
      for (const auto& dk : s.shared.desktops)
        if (dk.id == w->desktop_id) desktop = &dk;
      if (!desktop) return Err(err_process_start_desktop_missing());
      QV_TRY_ASSIGN(fs::path cwd, files::resolve_files_root(s, window_id, cwd_permission, false));
      return CallerContext{w->app_id, desktop->workspace_id, std::move(cwd), p->command};
    });
  }

  // A handle that belongs to another window gives null, just like an unknown one. So does a
  // program whose folder is not the current server's: it may still run, but is out of reach until
  // the folders match again.
  std::shared_ptr<ProcessEntry> find_by_handle(const std::string& window_id, const std::string& handle) {
    const fs::path folder = server_folder();
    std::lock_guard lock(table_mu_);
    auto it = processes_.find(handle);
    if (it == processes_.end() || it->second->window_id != window_id) return nullptr;
    std::lock_guard f(it->second->folder_mu);
    return same_folder(it->second->server_folder, folder) ? it->second : nullptr;
  }

  // May return a program that has ended; start() checks for that, while attach() wants it, to hand
  // over the last output and the exit.
  std::shared_ptr<ProcessEntry> find_by_key(const std::string& window_id, const std::string& key) {
    const fs::path folder = server_folder();
    std::lock_guard lock(table_mu_);
    for (auto& [h, e] : processes_) {
      if (e->window_id != window_id || e->key != key) continue;
      std::lock_guard f(e->folder_mu);
      if (same_folder(e->server_folder, folder)) return e;
    }
    return nullptr;
  }

  void release_relay(const std::string& handle) {
    std::lock_guard lock(relay_mu_);
    if (relay_) relay_->revoke_owner(handle);
  }

  // Removes and stops a program.
  void remove_and_stop(const std::string& handle) {
    std::shared_ptr<ProcessEntry> e;
    {
      std::lock_guard lock(table_mu_);
      auto it = processes_.find(handle);
      if (it == processes_.end()) return;
      e = it->second;
      // Taken out before the stop, so of two callers only one goes on to stop it and no new lookup
      // finds a program on its way out. `e` keeps the entry alive.
      processes_.erase(it);
    }
    release_relay(handle);
    // Waits for the program's thread to end, so table_mu_ must be free by now or requests for
    // other programs would wait too.
    stop_hosted_process(*e);
  }

  // The tools address for a new program, or none when the link is not usable.
  Result<std::optional<std::string>, CoreError> tools_address(const std::string& handle, const std::string& workspace) {
    // Being offline or revoked is no error: the program then runs without an address. Only a relay
    // that cannot start makes the program's start fail.
    const bool connected = core_.store().read([](const core::CoreState& s) {
      return std::holds_alternative<core::LinkConnected>(s.link);
    });
    if (!connected) return std::optional<std::string>();
    auto link = core_.current_link();
    if (!link || link->revoked) return std::optional<std::string>();
    std::lock_guard lock(relay_mu_);
    if (!relay_) {
      // On failure relay_ stays empty, so the next start that wants the tools tries again.
      QV_TRY_ASSIGN(relay_, ProcessRelay::start());
    }
    ToolLink now{link->server_url, link->token};
    // Routes made under another server or token must go before the new link is recorded, since
    // sync() compares only with the recorded one and would no longer notice them.
    if (relay_link_ && !(*relay_link_ == now)) relay_->revoke_all();
    relay_link_ = now;
    return std::optional<std::string>(relay_->register_route(handle, link->server_url, link->token, workspace));
  }

  Result<cr::CoreResponse, CoreError> start(const cr::ProcessStart& q) {
    bool tools = false;
    // A repeated "tools" does no harm; any other name refuses the start before anything is looked
    // up.
    for (const auto& s : q.services) {
      if (s != "tools") return Err(err_process_start_service_unknown(s));
      tools = true;
    }
    // A spec that cannot be read has no command to show, hence the empty name in the error.
    auto spec_read = codec::from_value<decl::ProcessSpec>(q.spec);
    if (!spec_read) return Err(err_process_start_spawn_failed("", spec_read.error().message));
    const decl::ProcessSpec spec = std::move(*spec_read);
    QV_TRY_ASSIGN(CallerContext caller, resolve_caller(q.window_id, q.permission, q.cwd_permission, tools));
    // Run before the question and again before the launch, because the app's declaration may
    // change while the start waits.
    auto check_command = [&](const CallerContext& c) -> Result<void, CoreError> {
      if (c.declared_command && *c.declared_command != spec.command)
        return Err(err_process_start_command_mismatch(q.permission, *c.declared_command, spec.command));
      return Ok();
    };
    QV_TRY(check_command(caller));
    // A program already running under this key is returned as it is, without comparing its spec,
    // and before any consent is asked.
    if (auto running = find_by_key(q.window_id, q.key); running && !ended(*running)) return start_reply(started_value(*running));

    // When the permission fixes the command, the grant is hashed by command; otherwise by the
    // spec. The same choice tells the window which scope it is asking the person about.
    const bool command_scope = caller.declared_command.has_value();
    const std::string hash = command_scope ? decl::command_grant_hash(spec) : decl::process_spec_hash(spec);
    const bool granted = core_.store().read([&](const core::CoreState& s) {
      for (const auto& g : s.device.process_access)
        if (g.app_id == caller.app_id && g.permission == q.permission && g.spec_hash == hash) return true;
      return false;
    });

    if (!granted) {
      const std::string request_id = text::uuid_v4();
      auto answer = std::make_shared<Answer>();
      {
        // Keeps sync() out between the check and the entry in pending_. Otherwise a window that
        // closed just then would leave a question open until some later sync().
        std::lock_guard host(host_mu_);
        QV_TRY(resolve_caller(q.window_id, q.permission, q.cwd_permission, tools));
        // The shutdown check and the insertion share this lock with drop_questions(), so that
        // function runs either before both or after both, and in the second case finds the
        // question.
        std::lock_guard lock(pending_mu_);
        // A stop under way asks no one: the start ends as cancelled, as a question the stop ended.
        if (core_.shutting_down()) return Err(err_process_start_permission_cancelled());
        pending_[request_id] = Pending{q.window_id, q.permission, answer};
      }
      // Raised after the question is registered, so that even an immediate answer finds its
      // request id.
      core_.events().raise_core_event(page_events::ProcessPermission{
          q.window_id, request_id, spec,
          command_scope ? page_events::ProcessPermissionScope::Command : page_events::ProcessPermissionScope::Spec});
      // No lock may be held here: respond() needs pending_mu_ and sync() needs host_mu_ to end
      // this wait.
      auto allowed = answer->wait();
      {
        std::lock_guard lock(pending_mu_);
        // An answer or a drop takes the question out first, so usually nothing is left to erase.
        auto it = pending_.find(request_id);
        if (it != pending_.end() && it->second.answer == answer) pending_.erase(it);
      }
      // No answer is an error, while a refusal is an ordinary reply that the window can tell
      // apart.
      if (!allowed) return Err(err_process_start_permission_cancelled());
      if (!*allowed) return start_reply(cr::ProcessStartCancelled{});

      std::lock_guard host(host_mu_);
      QV_TRY_ASSIGN(CallerContext again, resolve_caller(q.window_id, q.permission, q.cwd_permission, tools));
      // The person consented for one app, so the grant must not be recorded if the window now
      // belongs to another.
      if (again.app_id != caller.app_id) return Err(err_process_start_app_changed());
      core::ProcessAccess grant{caller.app_id, q.permission, hash, text::now_rfc3339()};
      // Saved before the launch: if the program then fails to start, the next attempt with the
      // same hash does not ask again.
      QV_TRY(core_.commit_state<bool>(core::CommitMode::Tracked, [&](core::CoreState& s) -> Result<bool, CoreError> {
        s.device.process_access.push_back(grant);
        return true;
      }));
    }

    // Held until the reply is ready, so sync() cannot miss a program being launched. Whatever was
    // checked before the question may be out of date, so the caller is resolved once more and the
    // launch uses this result.
    std::lock_guard host(host_mu_);
    QV_TRY_ASSIGN(CallerContext now, resolve_caller(q.window_id, q.permission, q.cwd_permission, tools));
    QV_TRY(check_command(now));
    // Two starts with one key can both have waited for consent. The first to get here launches;
    // the second finds that program running and returns it.
    if (auto existing = find_by_key(q.window_id, q.key)) {
      if (!ended(*existing)) return start_reply(started_value(*existing));
      // Output of the ended program that was not yet read is lost with its entry.
      remove_and_stop(existing->handle);
    }
    StartRequest request;
    request.window_id = q.window_id;
    request.key = q.key;
    request.permission = q.permission;
    request.spec = spec;
    request.cwd = now.cwd;
    request.server_folder = server_folder();
    request.search_path = options_.search_path;
    QV_TRY_ASSIGN(std::shared_ptr<ProcessEntry> entry, start_hosted_process(std::move(request), ready_fn()));
    if (tools) {
      // Only possible after the launch, because the route's owner is the handle made there. The
      // program is not in the table yet, so a failure stops it directly.
      auto address = tools_address(entry->handle, now.workspace_id);
      if (!address) {
        stop_hosted_process(*entry);
        return Err(std::move(address.error()));
      }
      std::lock_guard lock(entry->services_mu);
      // Stored even when there is no address: the key itself marks the program as one that asked
      // for the tools, and reset_services() looks for it.
      entry->services["tools"] = std::move(*address);
    }
    cr::ProcessStartResult reply = started_value(*entry);
    {
      std::lock_guard lock(table_mu_);
      // Entered only when its services are complete, so a lookup does not see a program half set
      // up.
      processes_[entry->handle] = entry;
    }
    return start_reply(std::move(reply));
  }

  static bool ended(ProcessEntry& e) {
    std::lock_guard lock(e.output->mu);
    return e.output->exit.ended;
  }

  Result<cr::CoreResponse, CoreError> respond(const cr::ProcessRespondPermission& q) {
    std::shared_ptr<Answer> answer;
    {
      std::lock_guard lock(pending_mu_);
      auto it = pending_.find(q.request_id);
      if (it == pending_.end() || it->second.window_id != q.window_id) return Err(err_process_respond_request_missing());
      answer = it->second.answer;
      // Each question can be taken once: a second answer to the same request finds it missing.
      pending_.erase(it);
    }
    if (!answer->send(q.allow)) return Err(err_process_respond_request_closed());
    return cr::CoreResponse(cr::reply::ProcessRespondPermission{});
  }

  // Finding no program is not an error; the reply then simply carries none.
  Result<cr::CoreResponse, CoreError> attach(const cr::ProcessAttach& q) {
    cr::reply::ProcessAttach reply;
    if (auto e = find_by_key(q.window_id, q.key)) {
      cr::ProcessAttachment a;
      {
        std::lock_guard lock(e->output->mu);
        // The offset of the first byte not yet acknowledged, from which a window that comes back
        // can go on reading.
        a.after = e->output->after;
        a.checkpoint = e->output->checkpoint.value_or(json::Value());
        const ProcessExit& ended = e->output->exit;
        if (ended.ended) {
          // Present but without a code when a signal ended the program; absent while it runs.
          a.exit.emplace();
          if (ended.code) a.exit->code = static_cast<std::int64_t>(*ended.code);
        }
      }
      a.handle = e->handle;
      a.cwd = e->cwd;
      a.services = services_of(*e);
      reply.process = std::move(a);
    }
    return cr::CoreResponse(std::move(reply));
  }

  // Takes nothing out of the queue: the same cursor can be read again until ack() drops the bytes.
  Result<cr::CoreResponse, CoreError> read(const cr::ProcessRead& q) {
    auto e = find_by_handle(q.window_id, q.handle);
    if (!e) return Err(err_process_read_handle_missing());
    cr::reply::ProcessRead reply;
    std::lock_guard lock(e->output->mu);
    ProcessOutput& o = *e->output;
    // Must come before the subtraction below, which is unsigned and would wrap for a cursor lying
    // before the held output.
    QV_TRY(process_read_cursor_error(q.after, o.after, o.after + o.held()));
    const std::size_t from = static_cast<std::size_t>(q.after - o.after);
    // With 300 bytes held from offset 1000, a read at 1100 for at most 150 has from = 100 and 200
    // bytes left, so n is 150 and next becomes 1250.
    const std::size_t n = std::min<std::uint64_t>({q.max_bytes.value, kReadLimit, o.held() - from});
    reply.bytes = bytes_of(o.stdout_bytes, o.stdout_head + from, n);
    reply.next = q.after + n;
    // The whole tail goes with each reply; it has no cursor, so successive reads may repeat it.
    reply.stderr_tail.assign(o.stderr_tail.begin(), o.stderr_tail.end());
    reply.exit = exit_record(o.exit);
    return cr::CoreResponse(std::move(reply));
  }

  Result<cr::CoreResponse, CoreError> ack(const cr::ProcessAck& q) {
    auto e = find_by_handle(q.window_id, q.handle);
    if (!e) return Err(err_process_ack_handle_missing());
    bool remain;
    {
      std::lock_guard lock(e->output->mu);
      ProcessOutput& o = *e->output;
      QV_TRY(process_ack_cursor_error(q.after, o.after, o.after + o.held()));
      // With 300 bytes held from offset 1000, acknowledging 1250 drops 250, moves the start to
      // 1250 and leaves 50.
      o.drop_front(static_cast<std::size_t>(q.after - o.after));
      // Stored under the same lock as the drop, so attach() sees the offset and its checkpoint
      // together. A null checkpoint keeps the earlier one.
      if (q.checkpoint && !q.checkpoint->is_null()) o.checkpoint = *q.checkpoint;
      remain = o.held() > 0;
    }
    // While the queue is full the program's thread does not watch standard output, so it has to be
    // told that there is room.
    e->output->wake();
    // Announces the rest again, since a child that writes nothing more would cause no further
    // event for bytes already held.
    if (remain) ready_fn()(e->window_id, e->handle);
    return cr::CoreResponse(cr::reply::ProcessAck{});
  }

  // Success means the block is queued, not that the child has read it; blocks still queued when
  // the child ends are dropped.
  Result<cr::CoreResponse, CoreError> write(const cr::ProcessWrite& q) {
    auto e = find_by_handle(q.window_id, q.handle);
    if (!e) return Err(err_process_write_handle_missing());
    {
      std::lock_guard lock(e->output->mu);
      ProcessOutput& o = *e->output;
      if (!o.input_open) return Err(err_process_write_input_closed());
      o.input.emplace_back(std::string(q.bytes.begin(), q.bytes.end()));
      if (q.checkpoint && !q.checkpoint->is_null()) o.checkpoint = *q.checkpoint;
    }
    // Without a block to write, the thread is not watching the child's input and would not notice
    // the new one.
    e->output->wake();
    return cr::CoreResponse(cr::reply::ProcessWrite{});
  }

  Result<cr::CoreResponse, CoreError> close_input(const cr::ProcessCloseInput& q) {
    auto e = find_by_handle(q.window_id, q.handle);
    if (!e) return Err(err_process_close_input_handle_missing());
    {
      std::lock_guard lock(e->output->mu);
      ProcessOutput& o = *e->output;
      if (o.input_open) {
        // Queued behind the earlier blocks, so those are written before the input closes, while
        // input_open refuses further writes at once. Closing again succeeds and adds nothing.
        o.input.emplace_back(std::nullopt);
        o.input_open = false;
      }
    }
    e->output->wake();
    return cr::CoreResponse(cr::reply::ProcessCloseInput{});
  }

  // Returns once the program's thread has ended. Its output goes with it, and its handle is
  // unknown from then on.
  Result<cr::CoreResponse, CoreError> stop(const cr::ProcessStop& q) {
    auto e = find_by_handle(q.window_id, q.handle);
    if (!e) return Err(err_process_stop_handle_missing());
    remove_and_stop(e->handle);
    return cr::CoreResponse(cr::reply::ProcessStop{});
  }

  Result<cr::CoreResponse, CoreError> file_uri(const cr::ProcessFileUri& q) {
    // The function that makes the address is optional; without it this request is reported as
    // unavailable.
    if (!options_.file_uri) return Err(err_shell_feature_unavailable("process.file_uri", "processes"));
    QV_TRY_ASSIGN(std::string uri, options_.file_uri(q.window_id, q.blob_key));
    cr::reply::ProcessFileUri reply;
    reply.uri = std::move(uri);
    return cr::CoreResponse(std::move(reply));
  }

  // Whether a program has lost its window or its permission.
  static bool needs_stop(const core::CoreState& s, ProcessEntry& e) {
    const core::AppWindow* w = find_window(s, e.window_id);
    if (!w) return true;
    const def::AppDefinition* d = window_definition(s, *w);
    if (!d) return true;
    return !find_process_permission(*d, e.permission) || !client_declares(*d, e.permission);
  }

  // The store reads below only collect what has to change; questions are dropped and programs
  // stopped afterwards, with the table locks free. Programs stop before the blobs of closed
  // windows are removed.
  void sync() {
    std::lock_guard host(host_mu_);
    const fs::path folder = server_folder();
    std::vector<std::pair<std::string, std::string>> closed;
    core_.store().read([&](const core::CoreState& s) {
      std::set<std::pair<std::string, std::string>> now;
      for (const auto& w : s.shared.windows) now.emplace(w.app_id, w.id);
      std::lock_guard lock(known_mu_);
      // Compared only within one server folder. After a change of server the missing windows
      // belong to the other server, and treating them as closed would remove blobs there is no
      // reason to remove. If (a, 1) and (a, 2) were known and only (a, 2) is left, (a, 1) has
      // closed.
      if (last_folder_ && same_folder(*last_folder_, folder))
        for (const auto& k : known_windows_)
          if (!now.count(k)) closed.push_back(k);
      known_windows_ = std::move(now);
      last_folder_ = folder;
      return 0;
    });
    std::vector<std::shared_ptr<Answer>> dropped;
    core_.store().read([&](const core::CoreState& s) {
      std::lock_guard lock(pending_mu_);
      for (auto it = pending_.begin(); it != pending_.end();) {
        const core::AppWindow* w = find_window(s, it->second.window_id);
        const def::AppDefinition* d = w ? window_definition(s, *w) : nullptr;
        if (!d || !find_process_permission(*d, it->second.permission)) {
          dropped.push_back(it->second.answer);
          it = pending_.erase(it);
        } else {
          ++it;
        }
      }
      return 0;
    });
    for (auto& a : dropped) a->drop();
    std::vector<std::string> stale;
    core_.store().read([&](const core::CoreState& s) {
      std::lock_guard lock(table_mu_);
      for (auto& [h, e] : processes_) {
        {
          std::lock_guard f(e->folder_mu);
          // Programs of another server's folder are left running: their windows are not in this
          // state and would wrongly look closed.
          if (!same_folder(e->server_folder, folder)) continue;
        }
        // Only noted here, because remove_and_stop() locks table_mu_ itself and erases from the
        // map being walked.
        if (needs_stop(s, *e)) stale.push_back(h);
      }
      return 0;
    });
    for (const auto& h : stale) remove_and_stop(h);
    for (const auto& [app, window] : closed) runtime::remove_window_blobs(folder, app, window);
    // A link that is no longer the one the tools went through withdraws them. A link that is only
    // offline for a while is still that link: the tools come back with it.
    bool reset = false;
    {
      std::lock_guard lock(relay_mu_);
      // Unset when no tools address has been made since the last reset, so there is nothing to
      // withdraw.
      if (relay_link_) {
        auto link = core_.current_link();
        reset = !link || link->revoked || !(ToolLink{link->server_url, link->token} == *relay_link_);
      }
    }
    // Called after the block above, because reset_services() takes relay_mu_ itself.
    if (reset) reset_services();
  }

  // Withdraws the tools from running programs without stopping them. Forgetting the link lets a
  // later start record the new one.
  void reset_services() {
    std::lock_guard host(host_mu_);
    {
      std::lock_guard lock(relay_mu_);
      if (relay_) relay_->revoke_all();
      relay_link_.reset();
    }
    std::vector<std::shared_ptr<ProcessEntry>> all;
    {
      std::lock_guard lock(table_mu_);
      // Copied so that the events below are raised with table_mu_ free; the shared pointers keep
      // the entries alive meanwhile.
      for (auto& [h, e] : processes_) all.push_back(e);
    }
    for (auto& e : all) {
      bool had = false;
      {
        std::lock_guard lock(e->services_mu);
        auto it = e->services.find("tools");
        if (it != e->services.end()) {
          had = true;
          // Clears the address but keeps the key, so a later attach() still shows that the program
          // asked for the tools and has none now.
          it->second.reset();
        }
      }
      if (had)
        core_.events().raise_core_event(page_events::ProcessServicesChanged{e->window_id, e->handle});
    }
  }

  // The core leaves its server: open consent requests end as cancelled and the tools are withdrawn;
  // the programs keep running under the folder they started in.
  void leave_server() {
    std::vector<std::shared_ptr<Answer>> dropped;
    {
      std::lock_guard host(host_mu_);
      std::lock_guard lock(pending_mu_);
      for (auto& [id, p] : pending_) dropped.push_back(p.answer);
      pending_.clear();
    }
    // The locks are released first, since a start that wakes up takes pending_mu_ next.
    for (auto& a : dropped) a->drop();
    reset_services();
  }

  // A stop has begun: every consent question still open ends as cancelled (the programs stop later, with
  // the core's shutdown steps).
  void drop_questions() {
    // Takes only pending_mu_, unlike leave_server() and stop_all(), so it does not wait for a
    // start that holds host_mu_ during its launch.
    std::vector<std::shared_ptr<Answer>> dropped;
    {
      std::lock_guard lock(pending_mu_);
      for (auto& [id, p] : pending_) dropped.push_back(p.answer);
      pending_.clear();
    }
    for (auto& a : dropped) a->drop();
  }

  // After an unlink: the programs started under the server that was left belong to the current folder,
  // so their windows reach them still.
  void rehome(const fs::path& old_folder) {
    const fs::path folder = server_folder();
    std::lock_guard lock(table_mu_);
    for (auto& [h, e] : processes_) {
      std::lock_guard f(e->folder_mu);
      // Without this the lookups would compare the old folder with the new one and find nothing,
      // and sync() would skip these programs. Those of other folders stay as they are.
      if (same_folder(e->server_folder, old_folder)) e->server_folder = folder;
    }
  }

  void stop_all() {
    // Waits for a launch in progress, whose program is then in the table and is stopped with the
    // rest.
    std::lock_guard host(host_mu_);
    std::vector<std::shared_ptr<Answer>> dropped;
    {
      std::lock_guard lock(pending_mu_);
      for (auto& [id, p] : pending_) dropped.push_back(p.answer);
      pending_.clear();
    }
    for (auto& a : dropped) a->drop();
    std::map<std::string, std::shared_ptr<ProcessEntry>> all;
    {
      std::lock_guard lock(table_mu_);
      // Emptied in one step, so requests arriving during the stops below find no program and do
      // not wait for table_mu_.
      all.swap(processes_);
    }
    for (auto& [h, e] : all) {
      release_relay(h);
      stop_hosted_process(*e);
    }
    std::unique_ptr<ProcessRelay> relay;
    {
      std::lock_guard lock(relay_mu_);
      // Moved out so that the relay's destructor, which ends its threads, runs without relay_mu_.
      relay = std::move(relay_);
      relay_link_.reset();
    }
    relay.reset();
  }
};

Result<core::CoreResponse, CoreError> handle_process_request(ProcessHost& h, core::CoreRequest request) {
  return cr::answer_processes(
      request,
      cr::Answers{[&](cr::ProcessStart& q) { return h.start(q); },
                  [&](cr::ProcessRespondPermission& q) { return h.respond(q); },
                  [&](cr::ProcessAttach& q) { return h.attach(q); },
                  [&](cr::ProcessRead& q) { return h.read(q); },
                  [&](cr::ProcessAck& q) { return h.ack(q); },
                  [&](cr::ProcessWrite& q) { return h.write(q); },
                  [&](cr::ProcessCloseInput& q) { return h.close_input(q); },
                  [&](cr::ProcessStop& q) { return h.stop(q); },
                  [&](cr::ProcessFileUri& q) { return h.file_uri(q); }},
      [](const core::CoreRequest& other) -> Result<core::CoreResponse, CoreError> {
        // Reached only by an operation outside this family, which is answered with its name.
        return Err(err_shell_feature_unavailable(cr::core_op_name(other.op()), "processes"));
      });
}

void sync_processes_after_commit(ProcessHost& host) { host.sync(); }
void reset_process_services(ProcessHost& host) { host.reset_services(); }
void stop_all_processes(ProcessHost& host) { host.stop_all(); }

// The core gets only weak references, so the returned pointer decides how long the host lives.
// After it is gone, requests are answered as unavailable and the hooks do nothing.
std::shared_ptr<ProcessHost> attach_processes(core::Core& core, ProcessesOptions options) {
  auto host = std::make_shared<ProcessHost>(core, std::move(options));
  {
    std::lock_guard lock(host->known_mu_);
    host->last_folder_ = host->server_folder();
  }
  std::weak_ptr<ProcessHost> weak = host;
  core.attach(cr::CoreHandler::Processes, [weak](core::CoreRequest request) -> Result<core::CoreResponse, CoreError> {
    auto h = weak.lock();
    if (!h) return Err(err_shell_feature_unavailable(cr::core_op_name(request.op()), "processes"));
    return handle_process_request(*h, std::move(request));
  });
  core.events().add_reaction(core::EventBus::Stage::AfterQueue, [weak] {
    if (auto h = weak.lock()) h->sync();
  });
  // A revoked link withdraws only the tools, leaving a server also ends the open questions, and an
  // unlink then moves the old folder's programs to the current one.
  core.update_device_event_hooks([weak](core::DeviceEventHooks& hooks) {
    hooks.link_revoked.push_back([weak] {
      if (auto h = weak.lock()) h->reset_services();
    });
    hooks.leaving_server.push_back([weak] {
      if (auto h = weak.lock()) h->leave_server();
    });
    hooks.unlinked.push_back([weak](const fs::path& old_folder) {
      if (auto h = weak.lock()) h->rehome(old_folder);
    });
  });
  core.add_shutdown_step([weak](bool) {
    if (auto h = weak.lock()) h->stop_all();
  });
  // Separate from the shutdown step above: a start waiting for consent blocks its thread, and only
  // an answer or a drop frees it.
  core.add_stop_reaction([weak] {
    if (auto h = weak.lock()) h->drop_questions();
  });
  return host;
}

}  // namespace qv::processes
