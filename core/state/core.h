#pragma once
// The core: the state behind its lock, the event road, the storage thread, and the handlers that
// features attach for their operations. Requests enter through run_core_request (dispatch.h).

#include <array>
#include <atomic>
#include <mutex>
#include <vector>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>

#include "contract/core_request/operations_gen.h"
#include "contract/error/core_error.h"
#include "core/state/folder_dialogs.h"
#include "core/state/applied_choices.h"
#include "core/state/core_event.h"
#include "core/state/binary_ops.h"
#include "core/state/connection_services.h"
#include "core/state/device_event_hooks.h"
#include "core/state/event_bus.h"
#include "contract/link/link_records.h"
#include "core/state/login_records.h"
#include "core/registry/registry_client.h"
#include "core/state/shell_host.h"
#include "core/state/state_store.h"
#include "core/profiler/profiler_store.h"
#include "core/state/storage_thread.h"
#include "platform/base/result.h"

namespace qv::core {

class AppBadges;

using core_request::CoreHandler;
using core_request::CoreOp;
using core_request::CoreRequest;
using core_request::CoreResponse;

// One timing of a request, stored by the profiler (and handed to a hook when one is set).
struct RequestSample {
  std::string category;  // "command"
  std::string name;      // the operation
  std::string app_id;    // of the window that sent it, or empty
  std::string app_name;
  double elapsed_ms = 0;
  std::string note;      // empty for requests
};

// A feature's answer to the operations of its family (the table's handler column). A family with no
// handler attached answers "unavailable" until its feature is built.
using OperationHandler = std::function<Result<CoreResponse, CoreError>(CoreRequest)>;
// That answer: the operation and its family's name.
Result<CoreResponse, CoreError> answer_unavailable(const CoreRequest& request);

class Core {
 public:
  Core(CoreState initial, std::unique_ptr<StateWriter> writer, std::uint64_t first_sequence = 0);
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  StateStore& store() { return store_; }
  // The folder of the state files; none for a core held in memory only.
  const std::optional<std::filesystem::path>& data_dir() const { return data_dir_; }
  void set_data_dir(std::filesystem::path dir) { data_dir_ = std::move(dir); }
  // The origin the shell serves its pages from; the checks of requests coming from the page compare
  // with it. None when the core was started without one.
  const std::optional<std::string>& web_origin() const { return web_origin_; }
  void set_web_origin(std::optional<std::string> origin) { web_origin_ = std::move(origin); }
  ShellHost& host() { return *host_; }
  // The road to the linked server's device API.
  RegistryClient& registry() { return *registry_; }
  void set_registry(std::shared_ptr<RegistryClient> client) { registry_ = std::move(client); }
  const std::shared_ptr<RegistryClient>& registry_handle() const { return registry_; }
  const std::shared_ptr<ShellHost>& host_handle() const { return host_; }
  void set_host(std::shared_ptr<ShellHost> host) { host_ = std::move(host); }
  EventBus& events() { return events_; }
  // The folder dialogs the page draws while the shell has none of its own.
  FolderDialogs& folder_dialogs() { return folder_dialogs_; }
  StorageThread& storage() { return storage_; }
  // What could not be started while the core and its features were set up (a thread the system did not
  // give): the first such text, on which the start-up stops. Kept from any thread.
  void record_start_failure(std::string text);
  std::optional<std::string> start_failure() const;

  // Attaching happens during set-up, before requests flow; it may also replace a handler later.
  void attach(CoreHandler family, OperationHandler handler);
  OperationHandler handler(CoreHandler family) const;
  void attach_binary(CoreHandler family, BinaryHandler handler);
  BinaryHandler binary_handler(CoreHandler family) const;

  void set_profiler(std::function<void(const RequestSample&)> record);
  void record_sample(const RequestSample& s) const;
  // The profiler's total of action steps that ran inside a batch after its first step (state writes
  // of consecutive action steps committed as one change). Counted whether or not a profiler is attached.
  void profiler_add_batched_steps(std::uint64_t n) { profiler_->add_action_steps(n); }
  std::uint64_t profiler_batched_action_steps() const { return profiler_->batched_action_steps(); }
  // The profiler's records of this core: every writer and the report share this one.
  ProfilerStore& profiler() { return *profiler_; }
  const std::shared_ptr<ProfilerStore>& profiler_handle() const { return profiler_; }
  // What POST "/benchmark" runs; none until the benchmark is attached.
  std::function<Result<void, CoreError>()> profiler_benchmark() const;
  void set_profiler_benchmark(std::function<Result<void, CoreError>()> run);

  // Runs a commit and publishes its event after the lock: `mutation(CoreState&) -> Result<R, CoreError>`.
  // Deferred commits wake the storage thread.
  template <class R, class F>
  Result<R, CoreError> commit_state(CommitMode mode, F&& mutation) {
    auto r = store_.commit<R>(mode, std::forward<F>(mutation));
    if (!r) {
      // A failed write leaves its parts pending: the storage thread writes them once the disk allows.
      if (store_.pending().any()) storage_.schedule();
      return Err(std::move(r.error()));
    }
    if (mode == CommitMode::TrackedDeferred && store_.pending().any()) storage_.schedule();
    if (r->second) events_.publish_state_changed(state_changed_event(std::move(r->second)));
    return std::move(r->first);
  }
  // Changes fields kept in memory only: `change(CoreState&) -> bool` (true when something changed);
  // a change is published with a new snapshot, nothing is written.
  template <class F>
  void change_memory(F&& change) {
    auto ev = store_.change_unsaved(std::forward<F>(change));
    if (ev) events_.publish_state_changed(state_changed_event(std::move(ev)));
  }

  // Writes every pending state file now.
  Result<void, CoreError> flush_state_now() { return store_.flush_pending(); }
  // The ordered shutdown: marks the core as shutting down (readiness answers "not connected"), moves
  // the link generation on, wakes every waiter, runs the features' shutdown steps in the order they
  // were added, writes the state files one last time (a failure printed) and stops the storage
  // thread. Runs once; `on_exit` is the program's exit (features release what they handed out).
  void shut_down(bool on_exit = false);
  // The shutdown's first step alone, for a host that lets its requests still in flight end before the
  // shutdown: marks the core as shutting down (exchanges with other machines under way end at once),
  // moves the link generation on, wakes every waiter and ends every open folder dialog as cancelled.
  // Runs once; `shut_down` begins with it.
  void begin_shut_down();
  // False (and the step dropped) once the shutdown has begun: what would need it must not start then.
  bool add_shutdown_step(std::function<void(bool on_exit)> step);
  // What `begin_shut_down` ends at once, after the mark: the questions a person has not answered (a
  // consent, a choice), each answered as refused or cancelled, so that no request waits for a person
  // through a stop. A question asked later must look at `shutting_down()` under the lock the step takes,
  // and not wait. Added before the shutdown begins; one added after it runs at once.
  void add_stop_reaction(std::function<void()> reaction);
  bool shutting_down() const { return shutting_down_.load(); }
  // Whether the shell's main window is shown (true until the shell says otherwise). While it is not,
  // no app window counts as visible. The shell calls `set_shell_window_flag` on its window's events
  // from any thread; the reactions added with `add_window_flag_reaction` run after every call, told
  // whether the value changed.
  bool main_window_visible() const { return main_window_visible_.load(); }
  void set_shell_window_flag(bool visible);
  void add_window_flag_reaction(std::function<void(bool changed)> reaction);
  // A window got a new folder grant for one of its permissions (after the commit that recorded it,
  // outside the state lock): the reactions reload what reads through that permission.
  void grant_recorded(const std::string& window_id, const std::string& permission);
  void add_grant_reaction(std::function<void(const std::string& window_id, const std::string& permission)> reaction);
  std::uint64_t link_generation() const { return link_generation_.load(); }
  std::uint64_t next_link_generation() { return link_generation_.fetch_add(1) + 1; }
  // Moves the generation from `from` to the next one; false when it no longer was `from`.
  bool advance_link_generation_from(std::uint64_t from) {
    return link_generation_.compare_exchange_strong(from, from + 1);
  }

  // The link in use, under its own lock.
  std::optional<LinkFile> current_link() const;
  void set_current_link(std::optional<LinkFile> link);
  // The server's connection list and the epochs that tell whether it belongs to this connection.
  std::uint64_t connected_epoch() const { return connected_epoch_.load(); }
  std::uint64_t connections_epoch() const { return connections_epoch_.load(); }
  void mark_connected() { connected_epoch_.fetch_add(1); }
  void store_connections(std::vector<json::Value> list);
  std::vector<json::Value> connections() const;
  // The badge evaluator and its cache, made by `make` the first time it is asked for; it lives as long
  // as the core.
  std::shared_ptr<AppBadges> badges(const std::function<std::shared_ptr<AppBadges>()>& make);
  // What the device event consumer hands on (set by features when they attach).
  // Each feature fills its own hooks and leaves the others as they are.
  void update_device_event_hooks(const std::function<void(DeviceEventHooks&)>& change);
  DeviceEventHooks device_event_hooks() const;
  // The stored logins of connections ("logins.json"), under their own lock.
  Logins logins() const;
  void set_logins(Logins logins);
  // The connections feature's token operations and connection requests; none until it attaches.
  std::shared_ptr<ConnectionServices> connection_services() const;
  void set_connection_services(std::shared_ptr<ConnectionServices> services);
  // Who reacts to connection work: a login that succeeded (the permission it went through and the
  // connection), and a write through a permission that succeeded. Listeners run on the caller's thread,
  // outside every lock of the core.
  using LoginListener = std::function<void(const std::string& permission, const std::string& connection)>;
  void add_login_listener(LoginListener listener);
  void notify_login(const std::string& permission, const std::string& connection);
  using WriteListener = std::function<void(const std::string& permission)>;
  void add_connection_write_listener(WriteListener listener);
  void notify_connection_written(const std::string& permission);
  // The choices conversations applied to storage entries not stored yet.
  AppliedChoices& applied_choices() { return applied_choices_; }

 private:
  std::unique_ptr<StateWriter> writer_;
  StateStore store_;
  EventBus events_;
  FolderDialogs folder_dialogs_;
  StorageThread storage_;
  mutable std::mutex start_failure_mu_;
  std::optional<std::string> start_failure_;
  mutable std::shared_mutex handlers_mu_;
  std::array<OperationHandler, 32> handlers_{};
  std::array<BinaryHandler, 32> binary_handlers_{};
  std::function<void(const RequestSample&)> sample_hook_;
  std::function<Result<void, CoreError>()> profiler_benchmark_;
  std::shared_ptr<ProfilerStore> profiler_ = std::make_shared<ProfilerStore>();
  std::mutex shutdown_mu_;
  bool shut_down_ = false;
  std::vector<std::function<void(bool)>> shutdown_steps_;
  std::mutex stop_reactions_mu_;
  std::vector<std::function<void()>> stop_reactions_;
  std::atomic<bool> shutting_down_{false};
  std::atomic<bool> main_window_visible_{true};
  std::mutex window_flag_mu_;
  std::vector<std::function<void(bool)>> window_flag_reactions_;
  std::vector<std::function<void(const std::string&, const std::string&)>> grant_reactions_;
  std::atomic<std::uint64_t> link_generation_{0};
  std::atomic<std::uint64_t> connected_epoch_{0};
  std::atomic<std::uint64_t> connections_epoch_{0};
  mutable std::mutex link_mu_;
  std::optional<LinkFile> current_link_;
  mutable std::mutex connections_mu_;
  std::vector<json::Value> connections_;
  mutable std::mutex logins_mu_;
  Logins logins_;
  std::shared_ptr<ConnectionServices> connection_services_;
  std::vector<LoginListener> login_listeners_;
  std::vector<WriteListener> write_listeners_;
  AppliedChoices applied_choices_;
  std::mutex badges_mu_;
  std::shared_ptr<AppBadges> badges_;
  mutable std::mutex hooks_mu_;
  DeviceEventHooks hooks_;
  std::optional<std::filesystem::path> data_dir_;
  std::shared_ptr<ShellHost> host_ = std::make_shared<ShellHost>();
  std::optional<std::string> web_origin_;
  std::shared_ptr<RegistryClient> registry_ = std::make_shared<RegistryClient>();
};

}  // namespace qv::core
