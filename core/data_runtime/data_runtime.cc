// The data runtime's operations: attach, detach, dormant blocks, read, refresh, the reactions to
// changes of the core, and the worker and ticker threads.

#include "core/data_runtime/data_runtime.h"

#include <algorithm>

#include "contract/error/catalogue_gen.h"
#include "contract/validation/source_reads.h"
#include "core/data_runtime/runtime_clock.h"
#include "platform/base/thread_start.h"

namespace qv::runtime {

namespace {

// Decides whether attach asks the host for the installed apps. Without a store permission the new
// model's `installed_apps` stays empty, and apps_changed then passes that model over.
bool declares_store(const def::AppDefinition& definition) {
  return std::any_of(definition.permissions.begin(), definition.permissions.end(),
                     [](const def::PermissionDecl& p) { return std::holds_alternative<def::StorePermission>(p); });
}

std::set<std::string> ui_reads_of(const def::AppDefinition& definition, const std::vector<std::string>& dormant) {
  return validation::collect_ui_source_reads(definition, dormant);
}

// A request source through a connection that is a relay, or that the core does not list.
bool waits_for_link(const WindowDataModel& model, const std::string& source_id) {
  // `source_id` must be a declared source, since the lookup is dereferenced directly;
  // state_changed_pass takes its ids from `source_order`. Sources of another kind than a request
  // do not wait.
  const auto* request = std::get_if<def::RequestSource>(&model.index().sources.find(source_id)->second);
  if (request == nullptr) return false;
  for (const auto& p : model.definition().permissions) {
    const auto* c = std::get_if<def::ConnectionPermission>(&p);
    if (c == nullptr || c->id != request->permission) continue;
    const auto& listed = model.readiness.connections;
    auto it = std::find_if(listed.begin(), listed.end(), [&](const ConnectionInfo& i) { return i.name == c->connection; });
    // Only a connection that is listed with another kind than relay does not wait. An unlisted one
    // counts as waiting because its kind is not known yet.
    if (it == listed.end() || it->kind == ConnectionInfo::Kind::Relay) return true;
  }
  return false;
}

}  // namespace

// `options_` is declared before `gates_` and so is initialised first. The clock is read from the
// member because the parameter has already been moved from. The threads start last, when the pool
// and the store sources they may reach exist.
DataRuntime::DataRuntime(RuntimeHost& host, DataRuntimeOptions options)
    : host_(host), options_(std::move(options)), gates_(options_.wall_clock) {
  pool_ = std::make_unique<TaskPool>(options_.load_threads);
  // The servers of a several-indexes source are looked up side by side on the pool; the waiting load
  // runs queued tasks meanwhile.
  store_ = std::make_unique<StoreSources>(gates_, [this](std::vector<std::function<void()>>& lookups) {
    // The lookups are borrowed by reference, so every handle is waited for before the lambda
    // returns.
    std::vector<TaskPool::Handle> handles;
    handles.reserve(lookups.size());
    for (auto& lookup : lookups) handles.push_back(pool_->submit(lookup));
    pool_->wait_all(handles);
  });
  start_failure_ = pool_->start_failure();
  // Keeps only the first failure, in the order pool, worker, ticker. A slot whose thread did not
  // start stays unjoinable, which is why the destructor tests joinable() before each join.
  auto keep = [this](std::thread& slot, Result<std::thread, std::string> started) {
    if (started) slot = std::move(*started);
    else if (!start_failure_) start_failure_ = std::move(started).error();
  };
  keep(worker_, start_thread([this] { worker_main(); }));
  if (options_.ticker) keep(ticker_, start_thread([this] { ticker_main(); }));
}

// Shuts down in the order work flows: first the ticker, streams and storage threads that can start
// work, then the pool that runs the loads, and last the worker that raises the view changes those
// loads send. Closing the channel earlier would lose the views of the last loads.
DataRuntime::~DataRuntime() {
  {
    // The flag is set under the ticker's mutex so that the change cannot fall between the ticker's
    // test of it and its wait, where the notify would be missed.
    std::lock_guard lock(ticker_mu_);
    ticker_stop_ = true;
  }
  ticker_cv_.notify_all();
  if (ticker_.joinable()) ticker_.join();
  {
    std::lock_guard lock(streams_mu_);
    // A stream thread receives its stop signal as a shared pointer, so clearing the table does not
    // take the signal away from a thread that is still ending.
    for (auto& [key, entry] : streams_) entry.stop->request();
    streams_.clear();
  }
  {
    std::unique_lock lock(stream_threads_mu_);
    streams_closed_ = true;
    stream_threads_cv_.wait(lock, [this] { return stream_threads_ == 0; });
  }
  // Storage loads start source loads on the pool when they end: they end first.
  {
    std::unique_lock lock(storage_threads_mu_);
    storage_threads_closed_ = true;
    storage_threads_cv_.wait(lock, [this] { return storage_threads_ == 0; });
  }
  // Runs what is queued while `pool_` still points at the pool: a running load submits and waits for
  // further loads through it. Loads may still send view changes.
  pool_->stop();
  pool_.reset();
  {
    std::lock_guard lock(channel_mu_);
    // From here send drops new messages, but those already queued are still handled: worker_main
    // returns only once the channel is empty, and the join below waits for that.
    channel_closed_ = true;
  }
  channel_cv_.notify_all();
  if (worker_.joinable()) worker_.join();
}

std::size_t DataRuntime::model_count() const {
  std::lock_guard lock(models_mu_);
  return models_.size();
}

// ---- Attach, detach, dormant, read --------------------------------------------------------------

Result<DataView, CoreError> DataRuntime::attach(const std::string& window_id, const std::vector<std::string>& dormant) {
  // Works in three phases: ask the host, obtain the compiled facts, then build or update the model
  // and plan its loads under the models lock. The planned loads start only after that lock is
  // released.
  std::optional<HostWindow> window = host_.find_window(window_id);
  if (!window) return Err(err_data_runtime_attach_window_not_found(window_id));
  auto definition = host_.find_definition(window->app_id, window->app_version);
  if (!definition) return Err(err_data_runtime_attach_app_not_found(window_id));
  Readiness readiness = host_.readiness();
  LinkView link = host_.link_view();
  bool visible = window->visible && host_.shell_window_visible();
  std::optional<std::vector<decl::InstalledAppValue>> apps;
  if (declares_store(*definition)) apps = host_.installed_apps();

  std::shared_ptr<const DefinitionFacts> facts;
  {
    std::lock_guard lock(models_mu_);
    auto m = models_.find(window_id);
    // Facts are reused only for the same app version. The shared pointer keeps them alive after
    // the lock is released, even if the model is erased meanwhile.
    if (m != models_.end() && m->second.app_version == window->app_version) facts = m->second.facts;
  }
  if (!facts) facts = make_definition_facts(definition);  // compiling every expression: outside the lock
  std::set<std::string> ui_reads = ui_reads_of(*facts->definition, dormant);

  PlanList plans;
  DataView reply;
  bool load_storage = false;
  {
    std::lock_guard lock(models_mu_);
    // Looked up again because the model may have been added, replaced or erased while the lock was
    // free. A model of another app version is dropped with its values and its attach count, so the
    // new one starts from nothing.
    auto m = models_.find(window_id);
    if (m != models_.end() && m->second.app_version != window->app_version) {
      models_.erase(m);
      m = models_.end();
    }
    if (m == models_.end()) {
      WindowDataModel model;
      // The serial tells this model from an earlier one with the same window id;
      // state_changed_pass relies on it to leave alone a model that was built after it read the
      // windows.
      model.serial = ++model_serial_;
      model.app_id = window->app_id;
      model.app_version = window->app_version;
      model.facts = facts;
      // Every declared source gets its entry here, which lets state_changed_pass use `at` on
      // `sources` for each id in `source_order`.
      for (const auto& id : facts->index->source_order) model.sources.emplace(id, SourceRuntime{});
      model.installed_apps = std::move(apps);
      model.readiness = readiness;
      for (const auto& entry : facts->storage_entries) model.storage_entries.emplace(entry, StorageEntryState{});
      model.storage_meta.wanted = facts->storage_meta_wanted;
      model.link_connected = link.connected;
      model.link_absent = link.absent;
      m = models_.emplace(window_id, std::move(model)).first;
    }
    WindowDataModel& model = m->second;
    model.visible = visible;
    model.dormant = dormant;
    model.ui_reads = std::move(ui_reads);
    model.window_state = window->state;
    // Read before the count goes up. On a first attach the count is 0, so this is false and
    // storage loads start below; on a second attach the count is 1 and storage loads again only
    // after a failure.
    bool was_attached = model.attach_count != 0;
    ++model.attach_count;
    for (const std::string& id : model.index().source_order) {
      bool changed = replace_source_plan(model, id, resolve_for_model(model, id, model.window_state));
      update_source_gate_status(model, id);
      if (source_wants_load(model, id, changed, true)) {
        if (auto plan = plan_source(model, window_id, id, false)) plans.push_back(std::move(*plan));
      }
    }
    model.view = compute_view(model, nullptr);
    // Copied while the lock is held, because another thread may recompute the view as soon as it
    // is released.
    reply = model.view;
    publish_locked(window_id, model, was_attached);
    // A failed metadata load counts only when the definition wants the metadata; a failed entry
    // always counts. Attaching again thus serves as a retry for failed storage.
    bool storage_failed = model.storage_meta.wanted && model.storage_meta.status.kind == StorageLoadStatus::Kind::Failed;
    for (const auto& [id, e] : model.storage_entries) {
      storage_failed = storage_failed || e.status.kind == StorageLoadStatus::Kind::Failed;
    }
    load_storage = !was_attached || storage_failed;
  }
  if (load_storage) start_storage_loads(window_id, std::nullopt);
  start_source_tasks(std::move(plans));
  sync_source_streams();
  host_.notify_change();
  return reply;
}

void DataRuntime::detach(const std::string& window_id) {
  {
    std::lock_guard lock(models_mu_);
    auto m = models_.find(window_id);
    // A window without a model is passed over silently, while set_dormant, read and refresh answer
    // with an error. Once the count is 0, worker_main drops the window's queued view changes.
    if (m != models_.end() && m->second.attach_count > 0) --m->second.attach_count;
  }
  sync_source_streams();
  host_.notify_change();
}

Result<void, CoreError> DataRuntime::set_dormant(const std::string& window_id, const std::vector<std::string>& dormant) {
  std::shared_ptr<const DefinitionFacts> facts;
  {
    std::lock_guard lock(models_mu_);
    auto m = models_.find(window_id);
    if (m == models_.end()) return Err(err_data_runtime_dormant_window_not_found(window_id));
    facts = m->second.facts;
  }
  // The definition is walked between the two locked parts, so other threads need not wait for it.
  // `facts` keeps the definition alive during the walk.
  std::set<std::string> reads = ui_reads_of(*facts->definition, dormant);
  {
    std::lock_guard lock(models_mu_);
    auto m = models_.find(window_id);
    if (m == models_.end()) return Err(err_data_runtime_dormant_window_not_found(window_id));
    m->second.dormant = dormant;
    // The same facts pointer means the reads collected above still fit. If the model was rebuilt
    // with other facts in between, they are collected again from its own definition, this time
    // under the lock.
    if (m->second.facts == facts) m->second.ui_reads = std::move(reads);
    else m->second.ui_reads = ui_reads_of(m->second.definition(), dormant);
  }
  refresh_due_sources(window_id);
  sync_source_streams();
  return Ok();
}

Result<DataReadReply, CoreError> DataRuntime::read(const std::string& window_id) {
  std::lock_guard lock(models_mu_);
  auto m = models_.find(window_id);
  if (m == models_.end()) return Err(err_data_read_runtime_not_found(window_id));
  // State and view are copied under one lock, so no change of the model can fall between them.
  return DataReadReply{m->second.window_state, m->second.last_view};
}

// ---- Refresh ------------------------------------------------------------------------------------

Result<void, CoreError> DataRuntime::refresh(const std::string& window_id, const std::vector<std::string>& sources,
                                             bool wait, bool force) {
  PlanList plans;
  {
    std::lock_guard lock(models_mu_);
    auto m = models_.find(window_id);
    if (m == models_.end()) return Err(err_data_runtime_refresh_window_not_found(window_id));
    WindowDataModel& model = m->second;
    const auto& order = model.index().source_order;
    std::set<std::string> wanted;
    // Names that are not declared may enter the set, but they have no effect: the loops below walk
    // the declared order and use the set only as a filter.
    if (sources.empty()) wanted.insert(order.begin(), order.end());
    else wanted.insert(sources.begin(), sources.end());
    // Inputs that are missing or broken join, walking the declared sources once from the last.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      // Walking backwards lets one pass follow a chain. With the order A, B, C, where C reads B
      // and B reads A and neither input has a value, asking for C adds B, and the visit to B then
      // adds A. An input that has a value and has not failed is left as it is.
      if (wanted.count(*it) == 0) continue;
      for (const auto& input : data::expr_index_lookup(model.index(), *it)) {
        auto s = model.sources.find(input);
        if (s == model.sources.end()) continue;
        bool has_value = model.values.count(input) != 0;
        auto kind = s->second.status.kind;
        if (!has_value || kind == ViewSourceStatus::Kind::Failed || kind == ViewSourceStatus::Kind::LoginRequired) {
          wanted.insert(input);
        }
      }
    }
    std::map<std::string, ViewSourceStatus> before;
    for (const auto& [id, s] : model.sources) before.emplace(id, s.status);
    std::set<std::string> changed;
    for (const std::string& id : order) {
      if (wanted.count(id) == 0) continue;
      // A source is planned only when each of its inputs has a value. In the chain A, B, C without
      // values, only A can be planned now.
      bool inputs = true;
      for (const auto& input : data::expr_index_lookup(model.index(), id)) inputs = inputs && model.values.count(input) != 0;
      if (!inputs) continue;
      if (auto plan = plan_source(model, window_id, id, force)) {
        changed.insert(id);
        plans.push_back(std::move(*plan));
      }
    }
    // Sources that read a reloading input now wait for it instead of showing its old failure.
    for (const std::string& id : order) update_source_gate_status(model, id);
    // Status and metadata are compared separately, since the metadata last published can differ
    // although the status is the same. Together with the planned sources this gives the bindings
    // to recompute; when nothing differs, no view is published.
    for (const auto& [id, s] : model.sources) {
      if (!(before.at(id) == s.status)) changed.insert(id);
      auto meta = model.last_view.source_meta.find(id);
      if (meta == model.last_view.source_meta.end() || !(meta->second == source_meta(model, id, s))) changed.insert(id);
    }
    if (!changed.empty()) {
      data::PointerSet bindings = bindings_reading(model, changed, {});
      model.view = compute_view(model, &bindings);
      publish_locked(window_id, model, model.attach_count != 0);
    }
  }
  host_.notify_change();
  auto handles = start_source_tasks(std::move(plans));
  // Waiting covers only the loads started here. Ok is returned whatever they end with, so a caller
  // must not take it as proof that the sources loaded.
  if (wait) pool_->wait_all(handles);
  return Ok();
}

// ---- Reactions ----------------------------------------------------------------------------------

void DataRuntime::state_changed() {
  // Held across both passes, so that an older reading of the host cannot be applied after a newer
  // one.
  std::lock_guard serial(reactions_mu_);
  // A model attached while the windows were being read is left to its attach, which read its window
  // later; the pass is repeated once so it sees this change too.
  for (int pass = 0; pass < 2; ++pass) {
    if (!state_changed_pass()) break;
  }
}

bool DataRuntime::state_changed_pass() {
  // Serials are noted first, the host is asked without the models lock, and the answers are
  // applied only where the serial still matches. If a window had serial 3 here and was rebuilt as
  // 7 meanwhile, its new model is neither erased nor updated in this pass.
  std::map<std::string, std::uint64_t> seen;  // window id -> serial of the model the windows were read for
  {
    std::lock_guard lock(models_mu_);
    for (const auto& [id, model] : models_) seen.emplace(id, model.serial);
  }
  std::map<std::string, std::optional<HostWindow>> windows;
  for (const auto& [id, serial] : seen) windows.emplace(id, host_.find_window(id));
  Readiness readiness = host_.readiness();
  LinkView link = host_.link_view();
  const bool storage_wait = host_.storage_loads_wait();
  bool shell_visible = host_.shell_window_visible();

  PlanList plans;
  std::vector<std::string> storage_queue;
  bool skipped_new = false;
  {
    std::lock_guard lock(models_mu_);
    // Only a model read above goes, and only when its window is gone or shows another app version.
    for (auto it = models_.begin(); it != models_.end();) {
      auto s = seen.find(it->first);
      if (s == seen.end() || s->second != it->second.serial) {
        ++it;
        continue;
      }
      const std::optional<HostWindow>& w = windows.at(it->first);
      bool keep = w && w->app_version == it->second.app_version;
      // erase gives the next element, so the loop itself must not advance.
      it = keep ? std::next(it) : models_.erase(it);
    }
    for (auto& [window_id, model] : models_) {
      auto s = seen.find(window_id);
      if (s == seen.end() || s->second != model.serial) {
        skipped_new = true;
        continue;
      }
      // The dereference holds because the loop above, under this same lock, erased every model
      // read here whose window is gone.
      const HostWindow& window = *windows.at(window_id);
      bool readiness_changed = !(model.readiness == readiness);
      model.readiness = readiness;
      model.visible = window.visible && shell_visible;
      // This and `storage_due` compare with the link values of the previous pass, so both must be
      // worked out before those are overwritten below.
      const bool newly_connected = link.connected && !model.link_connected;
      if (newly_connected) model.connect_pending = true;
      const bool storage_due = model.link_absent != link.absent ||
                               (model.visible && model.storage_pending && !storage_wait);
      model.link_connected = link.connected;
      model.link_absent = link.absent;
      // A connection made while the window is hidden stays pending. A later pass that finds the
      // window visible and attached queues the storage load once and clears the mark.
      const bool connect_now = link.connected && model.visible && model.connect_pending;
      if (model.attach_count != 0 && (connect_now || storage_due)) {
        storage_queue.push_back(window_id);
        model.storage_pending = false;
        if (connect_now) model.connect_pending = false;
      }
      // Nothing that sources or bindings read has changed, so the view is left alone. Visibility
      // and link state were already stored above, and a queued storage load still starts.
      if (!readiness_changed && !newly_connected && window.state == model.window_state) continue;
      auto started = std::chrono::steady_clock::now();
      std::set<std::string> changed_keys;
      // Collects added, altered and removed keys. Going from a=1, b=2 to a=1, c=3 gives c from
      // this loop and b from the next. The old state must stay in the model until both loops are
      // done.
      for (const auto& [k, v] : window.state) {
        auto old = model.window_state.find(k);
        if (old == model.window_state.end() || !(old->second == v)) changed_keys.insert(k);
      }
      for (const auto& [k, v] : model.window_state) {
        if (window.state.find(k) == window.state.end()) changed_keys.insert(k);
      }
      model.window_state = window.state;

      std::set<std::string> changed_sources;
      for (const std::string& id : model.index().source_order) {
        SourceRuntime& s = model.sources.at(id);
        bool idle_now = readiness_changed && s.status.kind != ViewSourceStatus::Kind::Loading;
        // A load through a relay connection, or one the core does not list, starts again once the link
        // turns connected: a load still out is dropped when it ends.
        const bool reset = newly_connected && waits_for_link(model, id);
        const bool ready = s.status.kind == ViewSourceStatus::Kind::Ready;
        if (reset && !ready) {
          // A new generation marks the running load as outdated, and clearing `in_flight` lets the
          // planning below start another at once. A source that is ready is not reset and keeps
          // its value.
          if (s.in_flight) {
            s.generation = ++generation_;
            s.in_flight = false;
          }
          s.last_load_started.reset();
        }
        bool needs = false;
        const auto& keys = model.facts->source_state_keys.at(id);
        // Without a key set the source counts as reading the whole state, so one changed key is
        // enough. With a set, only the keys in it count.
        if (!keys) {
          needs = !changed_keys.empty();
        } else {
          for (const auto& k : *keys) needs = needs || changed_keys.count(k) != 0;
        }
        if (!needs) {
          // Changes pass along within this one walk: a source noted in `changed_sources` causes
          // its readers later in the declared order to be resolved again.
          for (const auto& dep : data::expr_index_lookup(model.index(), id)) needs = needs || changed_sources.count(dep) != 0;
        }
        // A source that is not ready is resolved again even if its own keys did not change,
        // because the new readiness or link may alter its outcome.
        if (!needs) needs = s.status.kind != ViewSourceStatus::Kind::Ready;
        if (!needs) continue;
        ViewSourceStatus before = s.status;
        bool plan_changed = replace_source_plan(model, id, resolve_for_model(model, id, model.window_state));
        update_source_gate_status(model, id);
        if (plan_changed || !(model.sources.at(id).status == before)) changed_sources.insert(id);
        SourceRuntime& now = model.sources.at(id);
        bool ready_value = model.values.count(id) != 0 && now.status.kind == ViewSourceStatus::Kind::Ready;
        bool inputs = true;
        for (const auto& dep : data::expr_index_lookup(model.index(), id)) inputs = inputs && model.values.count(dep) != 0;
        // A load needs a cause (readiness, link reset or a new plan) and a use (attached, visible,
        // read by the interface). It must also have all inputs and neither a running load nor a
        // ready value.
        if ((idle_now || (reset && !ready) || plan_changed) && model.attach_count != 0 && model.visible && model.ui_reads.count(id) != 0 &&
            inputs && !now.in_flight && !ready_value) {
          if (auto plan = plan_source(model, window_id, id, false)) plans.push_back(std::move(*plan));
        }
      }
      data::PointerSet bindings = bindings_reading(model, changed_sources, changed_keys);
      model.view = compute_view(model, &bindings);
      double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
      std::uint64_t total = model.index().expression_bindings.size();
      // Reports bindings recomputed and bindings spared: 3 out of 40 gives 3 and 37. The
      // comparison keeps the unsigned subtraction from wrapping.
      host_.record_sample("data.state_change", "상태 변경", model.app_id, ms, bindings.size(),
                          total > bindings.size() ? total - bindings.size() : 0);
      publish_locked(window_id, model, model.attach_count != 0);
    }
  }
  start_source_tasks(std::move(plans));
  for (const auto& window_id : storage_queue) start_storage_loads(window_id, std::nullopt);
  refresh_due_sources(std::nullopt);
  sync_source_streams();
  host_.notify_change();
  return skipped_new;
}

void DataRuntime::apps_changed() {
  std::lock_guard serial(reactions_mu_);
  // Read once, before the models lock, and compared with each model's own list, so a model that
  // already has the same apps is not recomputed or published.
  std::vector<decl::InstalledAppValue> apps = host_.installed_apps();
  std::lock_guard lock(models_mu_);
  for (auto& [window_id, model] : models_) {
    if (!model.installed_apps) continue;
    if (*model.installed_apps == apps) continue;
    model.installed_apps = apps;
    data::PointerSet bindings;
    // Only bindings that read the apps are recomputed; the rest of the view needs no work for this
    // change.
    for (const auto& b : model.index().expression_bindings) {
      if (b.reads_apps) bindings.insert(b.pointer);
    }
    model.view = compute_view(model, &bindings);
    publish_locked(window_id, model, model.attach_count != 0);
  }
}

void DataRuntime::forget_permission(std::string_view permission) { cache_.forget(permission); }

void DataRuntime::mark_connection(std::string_view permission) { cache_.mark_stale(permission); }

void DataRuntime::reset_for_server_switch() {
  // The models are swapped out so that they are destroyed after the lock is released. They go
  // before the streams are synced, so the old windows no longer count as watching. `model_serial_`
  // runs on, so later models never share a serial with the dropped ones.
  std::map<std::string, WindowDataModel, std::less<>> dropped;
  {
    std::lock_guard lock(models_mu_);
    dropped.swap(models_);
  }
  cache_.clear();
  gates_.clear();
  sync_source_streams();
}

// ---- Worker, ticker, idle -----------------------------------------------------------------------

void DataRuntime::send(Message message) {
  {
    std::lock_guard lock(channel_mu_);
    if (channel_closed_) return;
    channel_.push_back(std::move(message));
  }
  // The worker and wait_idle wait on the same condition variable, so waking just one thread could
  // pick wait_idle and leave the message lying.
  channel_cv_.notify_all();
}

void DataRuntime::worker_main() {
  for (;;) {
    Message message;
    {
      std::unique_lock lock(channel_mu_);
      channel_cv_.wait(lock, [this] { return channel_closed_ || !channel_.empty(); });
      if (channel_.empty()) return;
      message = std::move(channel_.front());
      channel_.pop_front();
      // Counted under the same lock as the removal. Otherwise wait_idle could see an empty channel
      // while this message is still to be raised.
      ++raising_;
    }
    std::optional<HostWindow> window = host_.find_window(message.window_id);
    // A message can outlive its window. It is raised only if both the host's window and an
    // attached model still have the app version it was made for; otherwise it is dropped.
    bool current = window && window->app_version == message.app_version;
    if (current) {
      std::lock_guard lock(models_mu_);
      auto m = models_.find(message.window_id);
      current = m != models_.end() && m->second.attach_count != 0 && m->second.app_version == message.app_version;
    }
    if (current) host_.raise_data_update(message.window_id, data_view_json(message.view));
    {
      std::lock_guard lock(channel_mu_);
      --raising_;
    }
    // Also reached for dropped messages, so that wait_idle can finish.
    channel_cv_.notify_all();
  }
}

void DataRuntime::ticker_main() {
  std::unique_lock lock(ticker_mu_);
  for (;;) {
    // Returns true only when a stop was asked for; after a second without one it gives false and
    // the pass runs. The second is counted from the end of the previous pass, so passes never
    // overlap.
    if (ticker_cv_.wait_for(lock, std::chrono::seconds(1), [this] { return ticker_stop_; })) return;
    // Released during the pass so that the destructor can set the stop flag meanwhile; the next
    // wait tests the flag before it sleeps.
    lock.unlock();
    refresh_due_sources(std::nullopt);
    host_.spawn_latest_release_thread();
    lock.lock();
  }
}

void DataRuntime::task_started() {
  std::lock_guard lock(idle_mu_);
  ++running_tasks_;
}

void DataRuntime::task_ended() {
  {
    std::lock_guard lock(idle_mu_);
    --running_tasks_;
  }
  idle_cv_.notify_all();
}

void DataRuntime::wait_idle() {
  for (;;) {
    {
      std::unique_lock lock(idle_mu_);
      idle_cv_.wait(lock, [this] { return running_tasks_ == 0; });
    }
    {
      std::unique_lock lock(channel_mu_);
      channel_cv_.wait(lock, [this] { return channel_.empty() && raising_ == 0; });
    }
    // Tasks may have started while the channel was draining, so the count is checked once more and
    // the whole wait repeats if it is not 0. The two locks are never held together.
    std::lock_guard lock(idle_mu_);
    if (running_tasks_ == 0) return;
  }
}

}  // namespace qv::runtime
