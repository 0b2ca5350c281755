#include "core/link/device_events.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

#include "contract/codec/codec.h"
#include "contract/codec/core_error_codec.h"
#include "contract/device_events/device_events.h"
#include "contract/declarations/builtin_catalogue.h"
#include "contract/error/call_failure.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/conn.h"
#include "contract/validation/supported.h"
#include "core/apps/app_badges.h"
#include "core/apps/app_commits.h"
#include "core/apps/builtin_apps.h"
#include "core/state/json_same.h"
#include "core/state_files/link_file.h"
#include "core/link/layout_report.h"
#include "core/link/layout_sync.h"
#include "platform/base/thread_start.h"
#include "core/state/operation_commits.h"
#include "core/registry/registry_error_form.h"
#include "core/registry/registry_reply_filters.h"
#include "core/storage/storage_fanout.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/text/uuid.h"
#include "core/state_files/sync_file.h"

namespace qv::core {

namespace {

std::optional<std::string> text_member(const json::Value& v, std::string_view name) {
  const json::Value* m = v.is_object() ? v.find(name) : nullptr;
  if (!m || !m->is_string()) return std::nullopt;
  return std::string(m->as_string());
}

std::string text_or_empty(const json::Value& v, std::string_view name) {
  return text_member(v, name).value_or(std::string());
}

// A failed commit: the link shows offline with the error; the stream goes on.
void report_commit_failure(Core& core, std::uint64_t generation, CoreError error) {
  report_link_error(core, generation, core.current_link(), std::move(error));
}

bool workspace_is_known(Core& core, const std::optional<std::string>& workspace_id) {
  if (!workspace_id) return true;
  return core.store().read([&](const CoreState& s) {
    return std::any_of(s.shared.workspaces.begin(), s.shared.workspaces.end(),
                       [&](const Workspace& w) { return w.id == *workspace_id; });
  });
}

void raise_open_requested(Core& core, const std::string& app_id, const std::optional<std::string>& workspace_id) {
  core.events().raise_core_event(page_events::AppOpenRequested{app_id, workspace_id, text::uuid_v4()});
}

void data_state_changed(Core& core) {
  auto hooks = core.device_event_hooks();
  if (hooks.state_changed) hooks.state_changed();
}

// The names of the connections that are missing from the other list or differ there, sorted, once.
std::vector<std::string> changed_connection_names(const std::vector<json::Value>& before,
                                                  const std::vector<json::Value>& after) {
  std::set<std::string> names;
  auto missing_from = [&](const std::vector<json::Value>& list, const std::vector<json::Value>& other) {
    std::set<std::string> present;
    for (const auto& c : other) present.insert(json::to_string(c));
    for (const auto& c : list)
      if (!present.count(json::to_string(c))) names.insert(text_or_empty(c, "name"));
  };
  missing_from(before, after);
  missing_from(after, before);
  return {names.begin(), names.end()};
}

void answer_store_update_unavailable(Core& core, std::uint64_t generation, const decl::StoreUpdateRequest& request) {
  auto link = core.current_link();
  if (!link || generation != core.link_generation()) return;
  decl::StoreUpdateResponse response;
  response.request_id = request.request_id;
  response.result = decl::StoreUpdateFailed{err_shell_feature_unavailable("store.update", "store")};
  json::Value body;
  codec::to_value(response, body);
  auto sent = core.registry().send_store_update_response(link->server_url, link->token, body);
  if (!sent) std::cerr << "앱 갱신 응답 전송 실패: " << registry_error_form(sent.error(), link->token) << '\n';
}

}  // namespace

std::optional<json::Value> read_event_line(std::string_view line) {
  constexpr std::string_view prefix = "data: ";
  if (line.substr(0, prefix.size()) != prefix) return std::nullopt;
  // Repeated members are kept, so that the event's reader refuses them rather than one silently winning.
  auto parsed = json::parse(line.substr(prefix.size()), json::Duplicates::KeepAll);
  if (!parsed || !(parsed->is_object() || parsed->is_array())) return std::nullopt;
  // An object names its kind in "event" (a kind this shell does not know is the reader's to drop);
  // the array form is taken when it begins with a kind described here.
  const bool named = parsed->is_object() ? text_member(*parsed, "event").has_value()
                                         : events::is_device_event_name(events::device_event_tag(*parsed));
  if (!named) return std::nullopt;
  return std::move(*parsed);
}

void data_apps_changed(Core& core) {
  evaluate_app_badges(core);
  auto hooks = core.device_event_hooks();
  if (hooks.apps_changed) hooks.apps_changed();
}

void report_link_error(Core& core, std::uint64_t generation, const std::optional<LinkFile>& link, CoreError error) {
  if (link && !link->token.empty()) {
    error.message = mask_token(error.message, link->token);
    for (auto& d : error.details) d = mask_token(d, link->token);
  }
  if (link) {
    const std::string host = registry_host(link->server_url);
    const bool has_host = std::any_of(error.details.begin(), error.details.end(),
                                      [](const std::string& d) { return d.find("host=") != std::string::npos; });
    if (!has_host && host != "알 수 없는 서버") error.details.push_back("host=" + host);
  }
  const LinkStatus offline = link_status_offline(link, error);
  bool changed = false;
  core.change_memory([&](CoreState& s) {
    if (generation != core.link_generation()) return false;
    s.registry_connecting = false;
    if (offline == s.link) return false;
    s.link = offline;
    changed = true;
    return true;
  });
  if (changed) core.events().change_signal().notify();
}

namespace {

// One handler per kind of device event. Each returns false when the thread should end.
struct EventHandlers {
  Core& core;
  std::uint64_t generation;

  bool still_current() const { return generation == core.link_generation(); }
  bool failed_commit(CoreError error) const {
    report_commit_failure(core, generation, std::move(error));
    return true;
  }

  bool operator()(const events::AppCommentsSnapshot& e) const {
    auto applied = commit_app_comments_snapshot(core, generation, e.apps);
    if (!applied) return failed_commit(std::move(applied.error()));
    return *applied && still_current();
  }
  bool operator()(const events::AppCommentsChanged& e) const {
    auto applied = commit_comment_meta(core, generation, e);
    if (!applied) return failed_commit(std::move(applied.error()));
    return *applied && still_current();
  }
  bool preferences(const storage::AccountPreferences& preferences) const {
    auto applied = commit_preferences(core, generation, preferences);
    if (!applied) report_commit_failure(core, generation, std::move(applied.error()));
    return still_current();
  }
  bool operator()(const events::PreferencesSnapshot& e) const { return preferences(e.preferences); }
  bool operator()(const events::PreferencesChanged& e) const { return preferences(e.preferences); }
  bool operator()(const events::WindowControl& e) const {
    auto hooks = core.device_event_hooks();
    if (hooks.window_control_requested) hooks.window_control_requested(generation, e.request);
    return still_current();
  }
  bool operator()(const events::StoreUpdateRequested& e) const {
    auto hooks = core.device_event_hooks();
    if (hooks.store_update_requested) hooks.store_update_requested(generation, e);
    else answer_store_update_unavailable(core, generation, e);
    return still_current();
  }
  bool operator()(const events::AppsSnapshot& e) const {
    std::ostringstream skipped;
    auto apps = keep_readable_registry_apps(e.apps, skipped);
    if (!skipped.str().empty()) std::cerr << skipped.str();
    auto applied = commit_apps_snapshot(core, generation, apps, e.deleted);
    if (!applied) return failed_commit(std::move(applied.error()));
    if (!applied->applied) return false;
    data_apps_changed(core);
    core.events().change_signal().notify();
    data_state_changed(core);
    cue_conversations(core.device_event_hooks(), ConversationCue::AppsSnapshot);
    if (auto hooks = core.device_event_hooks(); hooks.apps_snapshot_applied && still_current())
      hooks.apps_snapshot_applied();
    return still_current();
  }
  bool operator()(const events::AppDeleted& e) const {
    auto applied = commit_app_deleted(core, generation, e.app_id);
    if (!applied) return failed_commit(std::move(applied.error()));
    if (!*applied) return false;
    data_apps_changed(core);
    return still_current();
  }
  bool operator()(const events::AppPublished& e) const {
    auto app = codec::from_value<registry::RegistryApp>(e.app);
    if (!app) {
      std::cerr << "레지스트리 앱을 읽지 못해 건너뜁니다: " << app.error().text() << '\n';
      return true;
    }
    auto applied = commit_app_published(core, generation, *app);
    if (!applied) return failed_commit(std::move(applied.error()));
    if (!*applied) return false;
    data_apps_changed(core);
    cue_conversations(core.device_event_hooks(), ConversationCue::AppPublished);
    if (e.open && workspace_is_known(core, e.workspace_id)) raise_open_requested(core, app->app.id, e.workspace_id);
    return still_current();
  }
  bool operator()(const events::AppOpen& e) const {
    const bool held = core.store().read([&](const CoreState& s) {
      return std::any_of(s.shared.apps.begin(), s.shared.apps.end(),
                         [&](const registry::App& a) { return a.id == e.app_id; });
    });
    if (held && workspace_is_known(core, e.workspace_id)) raise_open_requested(core, e.app_id, e.workspace_id);
    return still_current();
  }
  bool operator()(const events::ConnectionsSnapshot& e) const {
    auto names = changed_connection_names(core.connections(), e.connections);
    core.store_connections(e.connections);
    if (!names.empty()) {
      auto hooks = core.device_event_hooks();
      if (hooks.connections_changed) hooks.connections_changed(names);
    }
    data_state_changed(core);
    cue_conversations(core.device_event_hooks(), ConversationCue::ConnectionsSnapshot);
    return still_current();
  }
  bool operator()(const events::StorageSnapshotEvent& e) const {
    notify_storage_update(core, e.app_id, e.snapshot);
    cue_conversations(core.device_event_hooks(), ConversationCue::Storage, e.app_id);
    return still_current();
  }
  bool operator()(const events::StorageChangedEvent& e) const {
    notify_storage_update(core, e.app_id, e.changed);
    cue_conversations(core.device_event_hooks(), ConversationCue::Storage, e.app_id, e.changed.item.entry_id);
    return still_current();
  }
  bool operator()(const events::AppValuesSnapshot& e) const {
    notify_storage_update(core, e.app_id,
                          storage::StorageSnapshot{
                              e.bucket_id, map_app_values_to_storage_items(core, e.app_id, e.items, AppValuesMode::Snapshot)});
    cue_conversations(core.device_event_hooks(), ConversationCue::Storage, e.app_id);
    return still_current();
  }
  bool operator()(const events::AppValueChanged& e) const {
    for (auto& item : map_app_values_to_storage_items(core, e.app_id, {e.item}, AppValuesMode::Changed)) {
      const std::string entry_id = item.entry_id;
      notify_storage_update(core, e.app_id, storage::StorageChanged{e.bucket_id, std::move(item)});
      cue_conversations(core.device_event_hooks(), ConversationCue::Storage, e.app_id, entry_id);
    }
    return still_current();
  }
  bool operator()(const events::StorageMovedEvent& e) const {
    notify_storage_moved(core, e.app_id, e.entry_id, e.bucket_id, e.from_key, e.to_key, e.revision);
    return still_current();
  }
  bool operator()(const events::AppValueMoved& e) const {
    notify_storage_moved(core, e.app_id, std::nullopt, e.bucket_id, e.from_key, e.to_key, e.revision);
    return still_current();
  }
  bool operator()(const events::LayoutSnapshot& e) const {
    // Read again as a change set, so the snapshot passes the same checks as a "layout.changed".
    LayoutChanges lists;
    lists.workspaces = e.workspaces;
    lists.desktops = e.desktops;
    lists.windows = e.windows;
    lists.desktop_shortcuts = e.desktop_shortcuts;
    lists.desktop_wallpapers = e.desktop_wallpapers;
    json::Value written;
    codec::to_value(lists, written);
    auto full = codec::from_value<LayoutChanges>(written);
    if (!full) return true;  // dropped like any event that does not read
    auto applied = commit_layout_snapshot(core, generation, *full);
    if (!applied) return failed_commit(std::move(applied.error()));
    if (!*applied) return false;
    core.events().change_signal().notify();
    cue_conversations(core.device_event_hooks(), ConversationCue::LayoutSnapshot);
    return still_current();
  }
  bool operator()(const events::LayoutChanged& e) const {
    auto applied = commit_layout_changed(core, generation, e.changes);
    if (!applied) return failed_commit(std::move(applied.error()));
    if (*applied == LayoutApplied::NotApplied) return false;
    if (*applied == LayoutApplied::WorkspacesChanged) cue_conversations(core.device_event_hooks(), ConversationCue::WorkspacesChanged);
    return still_current();
  }
};

}  // namespace

bool handle_device_event(Core& core, std::uint64_t generation, json::Value event) {
  if (generation != core.link_generation()) return false;
  auto read = events::read_device_event(event);
  if (!read) {
    // An event that does not read is dropped without a word; the stream and the link stay as they are.
    return generation == core.link_generation();  // a kind this shell does not know is passed over
  }
  // A layout snapshot while no link is held ends the thread.
  if (std::holds_alternative<events::LayoutSnapshot>(static_cast<const events::DeviceEventVariant&>(*read)) &&
      !core.current_link())
    return false;
  return std::visit(EventHandlers{core, generation}, static_cast<const events::DeviceEventVariant&>(*read));
}

// --- The registry-events thread ------------------------------------------------------------

namespace {

struct EventsThread {
  std::uint64_t generation = 0;
  std::mutex mu;
  std::condition_variable cv;
  bool stop = false;
  LineReader* reader = nullptr;
  // Ends the thread's exchanges with the server, also one still waiting for its reply's head.
  std::shared_ptr<StreamCancel> exchanges = std::make_shared<StreamCancel>();
  std::thread thread;
  // The layout syncs and layout reports started by this thread: a sync per applied layout snapshot
  // and a report per applied apps snapshot, each at most once per connection.
  std::vector<std::thread> layout_syncs;
  std::optional<std::uint64_t> layout_sync_epoch;
  std::optional<std::uint64_t> layout_report_epoch;

  bool stopped() {
    std::lock_guard lock(mu);
    return stop;
  }
  void start_layout_sync(Core& core, std::uint64_t generation) {
    const std::uint64_t epoch = core.store().read([](const CoreState& s) { return s.snapshot_epoch; });
    if (layout_sync_epoch == epoch) return;
    // A sync that could not start leaves the epoch unrecorded, so the next layout snapshot tries again.
    if (start_thread("동기화 스레드를 시작할 수 없습니다", [this, &core, generation, epoch] {
          // The system keeps the first 15 bytes of a thread's name.
          const std::string name = std::string("quorvellanta-layout-sync").substr(0, 15);
          pthread_setname_np(pthread_self(), name.c_str());
          layout_batch_sync(core, generation, epoch, [this] { return stopped(); });
        }))
      layout_sync_epoch = epoch;
  }
  // Starts one of the link's layout threads; when the system gives no thread, one line on the error
  // output, false, and the stream goes on without it.
  template <class F>
  bool start_thread(std::string_view failure, F&& work) {
    try {
      layout_syncs.emplace_back(std::forward<F>(work));
      return true;
    } catch (const std::system_error& e) {
      std::cerr << failure << ": " << e.what() << '\n';
      return false;
    }
  }
  void start_layout_report(Core& core, std::uint64_t generation);
  void join_layout_syncs() {
    for (auto& t : layout_syncs)
      if (t.joinable()) t.join();
    layout_syncs.clear();
  }

  // One second of the pause; false when the thread should end.
  bool sleep_second(Core& core, std::uint64_t generation) {
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(1), [&] { return stop; });
    return !stop && generation == core.link_generation();
  }
};

}  // namespace

// The server no longer knows this device: the link is marked revoked (a remote link stays on disk as
// revoked; the local server's link file is removed), every thread of the link stops and the features
// withdraw what they asked the user under it. All of it happens under the state lock, so a change of
// link under way (which holds that lock until its new link is current) either comes first, and the
// refusal then finds its link gone, or waits for the refusal.
void apply_link_revocation(Core& core, const LinkFile& refused) {
  bool acted = false, changed = false;
  auto event = core.store().exclusive_if_changed([&](CoreState& s, const StateStore::WriteFn&) -> Result<bool, CoreError> {
    auto held = core.current_link();
    if (!held || held->token != refused.token) return false;
    acted = true;
    core.next_link_generation();
    if (held->mode == LinkMode::Remote) {
      held->revoked = true;
      if (core.data_dir())
        if (auto saved = save_link_json(*core.data_dir(), *held); !saved)
          std::cerr << "연결 거부 상태 저장 실패: " << saved.error().message << '\n';
      core.set_current_link(held);
    } else {
      // No commit from here on records changes for the dropped link; the record and its file go
      // together under the state lock, so neither a deferred save marked before nor a commit waiting
      // for the lock can write the dropped link's record back.
      core.set_current_link(std::nullopt);
      if (core.data_dir())
        if (auto removed = remove_link_json(*core.data_dir()); !removed)
          std::cerr << "연결 파일 정리 실패: " << removed.error().message << '\n';
      auto dropped = core.store().drop_sync_locked([&core]() -> Result<void, CoreError> {
        if (!core.data_dir()) return Ok();
        return remove_sync_json(*core.data_dir());
      });
      if (!dropped) std::cerr << "미전송 목록 정리 실패: " << dropped.error().message << '\n';
    }
    s.registry_connecting = false;
    LinkStatus status = link_status_revoked(refused.server_url);
    if (status == s.link) return false;
    s.link = std::move(status);
    changed = true;
    return true;
  });
  if (!acted) return;
  end_stale_event_streams(core);
  core.events().change_signal().notify();
  if (event && *event) core.events().publish_state_changed(state_changed_event(std::move(*event)));
  const auto hooks = core.device_event_hooks();
  if (changed)
    for (const auto& step : hooks.link_revoked)
      if (step) step();
  if (hooks.link_changed) hooks.link_changed();
}

namespace {

void EventsThread::start_layout_report(Core& core, std::uint64_t generation) {
  const std::uint64_t epoch = core.store().read([](const CoreState& s) { return s.snapshot_epoch; });
  if (layout_report_epoch == epoch || !layout_report_is_current(core, generation, epoch)) return;
  layout_report_epoch = epoch;
  start_thread("layout reporting thread can be started", [this, &core, generation, epoch] {
    const std::string name = std::string("quorvellanta-layout-report").substr(0, 15);
    pthread_setname_np(pthread_self(), name.c_str());
    report_device_layout(core, generation, epoch, [this] { return stopped(); },
                         [&core](const LinkFile& refused) { apply_link_revocation(core, refused); });
  });
}

void run_registry_events(Core& core, EventsThread& self, std::uint64_t generation, const LinkFile& link) {
  std::uint32_t backoff = 1;
  for (;;) {
    if (generation != core.link_generation()) return;
    const json::Value specs = builtin_runtime_specs_value();
    auto opened = core.registry().open_device_events(link.server_url, link.token, specs, validation::current_supported(),
                                                     self.exchanges);
    if (!opened) {
      if (opened.error().variant == RegistryError::Variant::Unauthorized) {
        apply_link_revocation(core, link);
        return;
      }
      report_link_error(core, generation, link, conn_events_open_error(registry_call_failure(opened.error()), link.token));
    } else {
      std::unique_ptr<LineReader> reader = std::move(*opened);
      {
        std::lock_guard lock(self.mu);
        if (self.stop) return;
        self.reader = reader.get();
      }
      auto drop_reader = [&] {
        std::lock_guard lock(self.mu);
        self.reader = nullptr;
      };
      for (;;) {
        if (generation != core.link_generation()) return drop_reader();
        auto line = reader->next_line();
        if (!line) {
          report_link_error(core, generation, link, conn_events_read_error(line.error(), link.token));
          break;
        }
        if (!*line) {
          report_link_error(core, generation, link, err_conn_events_ended());
          break;
        }
        auto event = read_event_line(**line);
        if (!event) continue;
        const std::string kind = events::device_event_tag(*event);
        if (!handle_device_event(core, generation, std::move(*event))) return drop_reader();
        if (kind == "apps.snapshot") {
          backoff = 1;
          self.start_layout_report(core, generation);
        }
        if (kind == "layout.snapshot") self.start_layout_sync(core, generation);
      }
      drop_reader();
    }
    for (std::uint32_t i = 0; i < backoff; ++i)
      if (!self.sleep_second(core, generation)) return;
    backoff = std::min<std::uint32_t>(backoff * 2, 30);
  }
}

}  // namespace

namespace {

// The streams open per core, so a change of link can end those of older generations at once rather
// than when their next line arrives.
std::mutex streams_mu;
std::map<const Core*, std::vector<std::weak_ptr<EventsThread>>> open_streams;

}  // namespace

void end_stale_event_streams(Core& core) {
  std::vector<std::shared_ptr<EventsThread>> stale;
  {
    std::lock_guard lock(streams_mu);
    auto it = open_streams.find(&core);
    if (it == open_streams.end()) return;
    std::erase_if(it->second, [](const std::weak_ptr<EventsThread>& w) { return w.expired(); });
    for (const auto& w : it->second)
      if (auto t = w.lock(); t && t->generation != core.link_generation()) stale.push_back(std::move(t));
  }
  for (const auto& t : stale) {
    std::lock_guard lock(t->mu);
    if (t->reader) t->reader->cancel();
    t->exchanges->cancel();
    t->cv.notify_all();
  }
}

void spawn_registry_events_thread(Core& core) {
  auto link = core.current_link();
  if (!link) return;
  spawn_registry_events_thread(core, core.link_generation(), *link);
}

namespace {

// The thread for `held_link` under `generation`; the system's reason when it does not start (the link is
// then no longer marked as connecting).
Result<void, std::string> start_events_thread(Core& core, std::uint64_t generation, const LinkFile& held_link) {
  if (held_link.revoked || core.shutting_down() || generation != core.link_generation()) return Ok();
  const std::optional<LinkFile> link = held_link;
  core.change_memory([](CoreState& s) {
    if (s.registry_connecting) return false;
    s.registry_connecting = true;
    return true;
  });
  auto self = std::make_shared<EventsThread>();
  self->generation = generation;
  const bool registered = core.add_shutdown_step([self, &core](bool) {
    {
      std::lock_guard lock(streams_mu);
      open_streams.erase(&core);
    }
    std::thread thread;
    {
      std::lock_guard lock(self->mu);
      self->stop = true;
      if (self->reader) self->reader->cancel();
      thread = std::move(self->thread);
    }
    self->exchanges->cancel();
    self->cv.notify_all();
    if (thread.joinable()) thread.join();
  });
  if (!registered) return Ok();
  {
    std::lock_guard lock(streams_mu);
    open_streams[&core].push_back(self);
  }
  std::lock_guard lock(self->mu);
  if (self->stop) return Ok();
  auto started = qv::start_thread([&core, self, generation, held = *link] {
    // The system keeps the first 15 bytes of a thread's name.
    const std::string name = std::string("quorvellanta-registry-events").substr(0, 15);
    pthread_setname_np(pthread_self(), name.c_str());
    run_registry_events(core, *self, generation, held);
    // The layout syncs of an ended link stop by themselves at their next look.
    self->join_layout_syncs();
  });
  if (!started) {
    core.change_memory([](CoreState& s) {
      if (!s.registry_connecting) return false;
      s.registry_connecting = false;
      return true;
    });
    return Err(std::move(started).error());
  }
  self->thread = std::move(*started);
  return Ok();
}

}  // namespace

Result<void, std::string> start_registry_events_thread(Core& core) {
  auto link = core.current_link();
  if (!link) return Ok();
  return start_events_thread(core, core.link_generation(), *link);
}

void spawn_registry_events_thread(Core& core, std::uint64_t generation, const LinkFile& held_link) {
  // A thread the system refuses here ends the core: the link would otherwise never follow its server.
  if (auto started = start_events_thread(core, generation, held_link); !started) {
    std::cerr << "registry event thread can be started: " << started.error() << std::endl;
    std::abort();
  }
}

}  // namespace qv::core
