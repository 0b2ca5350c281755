#pragma once
// The data runtime: one model per attached app window, source loads on a bounded pool, the bindings
// computed into data views, and view changes raised as "data.update" by one worker thread in the
// order they were made. A ticker reloads due sources once a second, then lets the host start the
// store's latest-release checks.
//
// Locks: the models lock, then the request cache, requests-in-flight or gates lock. The host is never
// called while the models lock is held (except for profiler samples), so the host may call in from
// under its own locks.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "contract/layout/layout_records.h"
#include "contract/storage/storage_records.h"
#include "core/data_runtime/backoff_gates.h"
#include "contract/data_view/data_view.h"
#include "core/data_runtime/request_cache.h"
#include "core/data_runtime/runtime_host.h"
#include "core/data_runtime/source_streams.h"
#include "core/data_runtime/store_sources.h"
#include "core/data_runtime/task_pool.h"
#include "core/data_runtime/window_model.h"

namespace qv::runtime {

// One planned load of one source.
struct SourceLoadPlan {
  std::string window_id;
  std::string source_id;
  SourceRequest request;
  std::optional<CacheKey> cache_key;
  std::optional<std::string> gate_key;
  std::optional<def::PageDecl> page;
  std::uint32_t cache_max_age_secs = 300;
  std::uint64_t generation = 0;
  std::uint32_t pages = 1;
  bool text = false;
  bool requested = false;
};

// The answer of the storage gates.
struct StorageGate {
  enum class Kind : std::uint8_t { Ready, Pending, Failed };
  Kind kind = Kind::Ready;
  std::string message;
  std::optional<std::string> error_id;
};

struct DataRuntimeOptions {
  std::size_t load_threads = 8;  // threads of the source-load pool
  bool ticker = true;            // run the due-sources pass once a second
  BackoffGates::NowFn wall_clock;  // the gates' clock (tests)
  // Runs after each step of "data.act" was resolved, outside the models lock (tests: a window that
  // closes while its action runs).
  std::function<void(const std::string& window_id, std::size_t step)> step_resolved;
  // Source streams: the longest wait for response bytes before an attempt is dropped, and the wait
  // before the next attempt (tests record the waits; false ends the stream's thread). The default waits
  // the seconds or until the stream is stopped.
  std::chrono::milliseconds stream_idle_timeout = std::chrono::seconds(90);
  std::function<bool(std::uint32_t seconds, StopSignal& stop)> stream_reconnect_wait;
  // Runs after each event of a source stream has asked the watching sources for their reloads, outside
  // the models lock (tests: events are sent and waited for in the order they came).
  std::function<void(const std::string& event)> stream_event_dispatched;
};

struct DataReadReply {
  data::JsonMap state;
  DataView view;
};

class ActionRun;

class DataRuntime {
 public:
  explicit DataRuntime(RuntimeHost& host, DataRuntimeOptions options = {});
  // The system's reason when one of its threads could not be started (its start-up stops on it).
  const std::optional<std::string>& start_failure() const { return start_failure_; }
  ~DataRuntime();
  DataRuntime(const DataRuntime&) = delete;
  DataRuntime& operator=(const DataRuntime&) = delete;

  // "data.attach": builds or reuses the window's model, plans its loads and answers the whole view.
  Result<DataView, CoreError> attach(const std::string& window_id, const std::vector<std::string>& dormant);
  // "data.detach": one attachment less (never below 0); the model stays.
  void detach(const std::string& window_id);
  // "data.dormant": the blocks not shown now.
  Result<void, CoreError> set_dormant(const std::string& window_id, const std::vector<std::string>& dormant);
  // "data.read": the state and the last view, nothing recomputed.
  Result<DataReadReply, CoreError> read(const std::string& window_id);
  // "data.refresh" and the refresh action: reloads the named sources (every one when empty) now.
  Result<void, CoreError> refresh(const std::string& window_id, const std::vector<std::string>& sources, bool wait,
                                  bool force = true);

  // "data.more": starts the load of the next page of a paged source; false when none was started.
  Result<bool, CoreError> more(const std::string& window_id, const std::string& source_id);

  // "data.act" and "client.command": runs the action slot at `pointer` step by step; consecutive state
  // writes are committed as one change. Gives the core's event sequence number after the last step.
  Result<std::uint64_t, CoreError> act(const std::string& window_id, const std::string& pointer, json::Value event,
                                       std::optional<json::Value> item,
                                       std::optional<data::EventModifiers> modifiers);

  // Reactions of the core.
  void state_changed();                                 // after every published state change
  void apps_changed();                                  // the installed apps changed
  void forget_permission(std::string_view permission);  // a login through it succeeded
  void mark_connection(std::string_view permission);    // a write through it succeeded
  void reset_for_server_switch();
  // A default-folder grant: reloads the window's sources declared with `permission`.
  void refresh_permission_sources(const std::string& window_id, std::string_view permission);
  // A store invite remembered or a store server answered: reloads every window's store sources.
  void refresh_store_sources();
  // A copy of the value the window's storage entry holds as last loaded or written; none when the
  // window is not attached or the entry has not loaded.
  std::optional<json::Value> loaded_storage_value(const std::string& window_id, const std::string& entry) const;
  // After a login to `connection`: reloads the sources that wait for that login.
  void refresh_after_login(std::string_view connection);
  // The server reports that these connections changed: their streams start again, their cached
  // responses are dropped and their failed request sources reload.
  void connections_changed(const std::vector<std::string>& connections);
  // Whether the window is shown and the shell window is not hidden.
  bool window_visible(const std::string& window_id);
  // The open windows' data problems for the layout report, in window id order (layout_data_errors.cc).
  std::vector<layout::LayoutDataError> layout_data_errors() const;

  // Storage: (re)loads the window's storage entries (only `entry` when given) and its metadata.
  void start_storage_loads(const std::string& window_id, const std::optional<std::string>& entry);
  // A storage change of the server for this window.
  void apply_storage_update(const std::string& window_id, const storage::StorageChange& change);
  // An entry the window's set_storage step has just written.
  void apply_storage_write(const std::string& window_id, const std::string& entry, const json::Value& value,
                           const std::string& revision);

  // Starts the streams that attached, visible windows watch and stops the others.
  void sync_source_streams();
  // Lets the given-up streams of `connection` start again (after a login).
  void source_streams_mark_stale(std::string_view connection);
  // Streams with a running thread (tests).
  std::size_t running_streams() const;
  // The stream table: each key's start state (255: may start) and whether a thread runs for it (tests).
  std::map<StreamKey, std::pair<std::uint8_t, bool>> stream_table() const;

  // The due-sources pass (every window when none is given); gives the started loads.
  std::vector<TaskPool::Handle> refresh_due_sources(const std::optional<std::string>& window_id);

  // Tests and benchmarks: returns once no load is queued or running and every view change is raised.
  void wait_idle();

  BackoffGates& gates() { return gates_; }
  RequestCache& cache() { return cache_; }
  std::size_t model_count() const;

 private:
  friend class ActionRun;  // data.act's steps, data_action.cc

  struct Message {
    std::string window_id;
    std::uint32_t app_version = 0;
    DataView view;
  };
  using PlanList = std::vector<SourceLoadPlan>;

  // planning.cc
  bool replace_source_plan(WindowDataModel& model, const std::string& source_id, SourceRequest request);
  std::optional<SourceLoadPlan> plan_source(WindowDataModel& model, const std::string& window_id,
                                            const std::string& source_id, bool force);
  bool source_wants_load(const WindowDataModel& model, const std::string& source_id, bool plan_changed,
                         bool load_if_missing) const;
  SourceRequest resolve_for_model(const WindowDataModel& model, const std::string& source_id,
                                  const data::JsonMap& state) const;
  std::optional<std::string> source_gate_key(const WindowDataModel& model, const std::string& source_id) const;
  void collect_due_locked(const std::string& window_id, WindowDataModel& model, PlanList& plans);

  // reactions.cc
  void refresh_lists(std::vector<std::pair<std::string, std::vector<std::string>>> lists);

  // storage_runtime.cc
  std::pair<data::JsonMap, data::JsonMap> storage_context(const WindowDataModel& model) const;
  StorageGate storage_entries_gate(const WindowDataModel& model, const std::vector<std::string>& entries,
                                   bool meta) const;
  StorageGate source_storage_gate(const WindowDataModel& model, const std::string& source_id) const;
  Result<void, CoreError> action_step_storage_gate(const WindowDataModel& model, const std::string& pointer,
                                                   std::size_t step) const;
  std::optional<ViewSourceStatus> source_dependency_gate(const WindowDataModel& model,
                                                         const std::string& source_id) const;
  void update_source_gate_status(WindowDataModel& model, const std::string& source_id);
  Result<std::optional<std::string>, CoreError> storage_entry_revision(const WindowDataModel& model,
                                                                       const std::string& entry) const;
  PlanList refresh_storage_dependents(const std::string& window_id, WindowDataModel& model,
                                      const std::optional<std::string>& entry);
  void storage_entry_load(const std::string& window_id, const std::string& entry, std::uint64_t generation);
  void storage_meta_load(const std::string& window_id, std::uint64_t generation);
  void apply_storage_entry_load(const std::string& window_id, const std::string& entry, std::uint64_t generation,
                                const Result<storage::StorageReadReply, CoreError>& read);
  void apply_storage_meta_load(const std::string& window_id, std::uint64_t generation,
                               const Result<std::optional<std::string>, CoreError>& bucket);
  // Runs `body` on a thread of its own that the runtime's end waits for; false when none could start.
  bool start_storage_thread(std::function<void()> body);
  // Overrides the values of bindings that read storage that is not loaded, or failed to load.
  void apply_storage_gates(const WindowDataModel& model, DataView& view, const data::PointerSet* changed) const;

  // view_compute.cc
  DataView compute_view(WindowDataModel& model, const data::PointerSet* changed);
  void publish_locked(const std::string& window_id, WindowDataModel& model, bool attached);
  data::PointerSet bindings_reading(const WindowDataModel& model, const std::set<std::string>& sources,
                                    const std::set<std::string>& state_keys) const;
  SourceMeta source_meta(const WindowDataModel& model, const std::string& source_id, const SourceRuntime& s) const;

  // source_task.cc
  std::vector<TaskPool::Handle> start_source_tasks(PlanList plans);
  void evaluate_data_source(const SourceLoadPlan& plan);
  // Re-resolves every source of the model but `except` after a change; notes the changed ones and
  // collects the loads that became wanted.
  void replan_others(const std::string& window_id, WindowDataModel& model, const std::string& except,
                     std::set<std::string>& changed, PlanList& plans);

  // paged_task.cc
  struct PageTask {
    std::string window_id;
    std::string source_id;
    def::PageDecl page;
    std::optional<std::string> gate_key;
    SourceRequest request;       // the source's request when the page was asked for
    SourceRequest page_request;  // with the cursor
    std::uint64_t generation = 0;
    std::uint64_t sequence = 0;
    bool text = false;
  };
  void paged_source_task(const PageTask& task);
  // The first page and the further pages a reload fetches again.
  void evaluate_paged_source(const SourceLoadPlan& plan, const def::AppDefinition& definition, json::Value& value,
                             PagingState& paging);

  // source_stream_task.cc
  struct StreamAttempt {
    enum class Kind : std::uint8_t { Cancelled, Ended, Failed } kind = Kind::Ended;
    bool connected = false;
    std::optional<CoreError> error;
    std::uint8_t failure = 0;
  };
  void stream_thread(StreamKey key, std::shared_ptr<StopSignal> stop);
  StreamAttempt stream_attempt(const StreamKey& key, StopSignal& stop);
  void dispatch_stream_event(const StreamKey& key, const std::string& name, const std::string& data);
  void on_stream_connected(const StreamKey& key);

  // One reconciliation of the models with the host's windows; true when a model attached meanwhile was
  // passed over.
  bool state_changed_pass();
  void send(Message message);
  void worker_main();
  void ticker_main();
  void task_started();
  void task_ended();

  RuntimeHost& host_;
  DataRuntimeOptions options_;
  BackoffGates gates_;
  RequestCache cache_;
  RequestsInFlight in_flight_;
  std::atomic<std::uint64_t> generation_{0};

  std::mutex reactions_mu_;  // one reaction to a change at a time, from reading the host to applying it
  mutable std::mutex models_mu_;
  std::map<std::string, WindowDataModel, std::less<>> models_;
  std::uint64_t model_serial_ = 0;  // the last serial given to a model built, under models_mu_

  std::mutex channel_mu_;
  std::condition_variable channel_cv_;
  std::deque<Message> channel_;
  bool channel_closed_ = false;
  std::size_t raising_ = 0;  // messages taken by the worker and not yet raised

  std::mutex idle_mu_;
  std::condition_variable idle_cv_;
  std::size_t running_tasks_ = 0;

  std::mutex ticker_mu_;
  std::condition_variable ticker_cv_;
  bool ticker_stop_ = false;

  mutable std::mutex streams_mu_;  // never held with the models lock
  std::map<StreamKey, SourceStream> streams_;
  std::mutex stream_threads_mu_;
  std::condition_variable stream_threads_cv_;
  std::size_t stream_threads_ = 0;
  bool streams_closed_ = false;

  // The storage loads' own threads, counted so that the runtime's end waits for them.
  std::mutex storage_threads_mu_;
  std::condition_variable storage_threads_cv_;
  std::size_t storage_threads_ = 0;
  bool storage_threads_closed_ = false;

  std::unique_ptr<TaskPool> pool_;
  std::unique_ptr<StoreSources> store_;
  std::thread worker_;
  std::thread ticker_;
  std::optional<std::string> start_failure_;
};

}  // namespace qv::runtime
