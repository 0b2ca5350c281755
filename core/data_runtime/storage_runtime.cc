// The storage runtime: the storage entries and metadata a window reads, loaded on threads of their own and kept
// current, what `$storage` and `$storage_meta` see, and the gates that hold back sources, bindings and
// action steps while an entry they read is not loaded (or failed). Every load and local write takes a
// new generation; a result is applied only while its record still holds the generation it started with.

#include <algorithm>

#include "contract/error/catalogue_gen.h"
#include "contract/error/storage_runtime.h"
#include "core/data_runtime/data_runtime.h"
#include "platform/base/thread_start.h"

namespace qv::runtime {

namespace {

struct TaskScope {
  std::function<void()> end;
  ~TaskScope() { end(); }
};

// Keeps both the text and the id of the error, because the gates later build a CoreError or a view
// status from these two fields alone.
StorageLoadStatus failed_load(const CoreError& e) {
  StorageLoadStatus s;
  s.kind = StorageLoadStatus::Kind::Failed;
  s.message = e.message;
  s.error_id = e.id;
  return s;
}

// The gate must not be Ready: every kind but Pending is turned into a failure here. Both callers
// make sure of that before they ask.
CoreError gate_error(const StorageGate& gate) {
  if (gate.kind == StorageGate::Kind::Pending) return err_storage_runtime_not_ready();
  return storage_runtime_error(StorageRuntimeFailureText{gate.message, gate.error_id});
}

// Picks the one app and entry whose content is also handed to the host's store_remember_invite,
// after a load as well as after a local write.
bool is_store_invites(const WindowDataModel& model, std::string_view entry) {
  return model.app_id == "store" && entry == "invites";
}

}  // namespace

// The first map holds entry contents by id, the second the metadata. An entry without a read is
// left out rather than set to null, and so is a bucket id that is not known.
std::pair<data::JsonMap, data::JsonMap> DataRuntime::storage_context(const WindowDataModel& model) const {
  std::pair<data::JsonMap, data::JsonMap> out;
  for (const auto& [id, e] : model.storage_entries) {
    if (e.read) out.first.emplace(id, e.read->content);
  }
  if (model.storage_meta.bucket_id) out.second.emplace("bucket_id", json::Value(*model.storage_meta.bucket_id));
  return out;
}

// Folds several load states into one gate. A failure wins over a pending load and ends the search
// at once; entries are tried in list order, the metadata last. With `a` pending and `b` failed,
// the loop notes the pending `a`, then returns Failed with the message of `b`. Ids the model has
// no record of are skipped and hold nothing back, and an empty list without metadata gives Ready.
StorageGate DataRuntime::storage_entries_gate(const WindowDataModel& model, const std::vector<std::string>& entries,
                                              bool meta) const {
  bool pending = false;
  auto examine = [&](const StorageLoadStatus& s) -> std::optional<StorageGate> {
    if (s.kind == StorageLoadStatus::Kind::Pending) pending = true;
    if (s.kind != StorageLoadStatus::Kind::Failed) return std::nullopt;
    StorageGate g;
    g.kind = StorageGate::Kind::Failed;
    g.message = s.message;
    g.error_id = s.error_id;
    return g;
  };
  for (const auto& id : entries) {
    auto it = model.storage_entries.find(id);
    if (it == model.storage_entries.end()) continue;
    if (auto failed = examine(it->second.status)) return *failed;
  }
  if (meta) {
    if (auto failed = examine(model.storage_meta.status)) return *failed;
  }
  StorageGate g;
  g.kind = pending ? StorageGate::Kind::Pending : StorageGate::Kind::Ready;
  return g;
}

StorageGate DataRuntime::source_storage_gate(const WindowDataModel& model, const std::string& source_id) const {
  auto it = model.facts->source_storage.find(source_id);
  if (it == model.facts->source_storage.end()) return StorageGate{};
  return storage_entries_gate(model, it->second.entries, it->second.meta);
}

// Gates one action step by all that the expressions below its pointer read. Nothing waits here: a
// pending entry is answered at once with the not-ready error, a failed one with its own message
// and id.
Result<void, CoreError> DataRuntime::action_step_storage_gate(const WindowDataModel& model, const std::string& pointer,
                                                              std::size_t step) const {
  // The closing slash keeps step 1 apart from step 10: for pointer "/a" the prefix "/a/1/" matches
  // "/a/1/x" but not "/a/10/x".
  const std::string prefix = pointer + "/" + std::to_string(step) + "/";
  std::vector<std::string> entries;
  bool meta = false;
  const auto& reads = model.facts->expression_storage;
  // The keys are ordered, so those with the prefix stand side by side: lower_bound finds the first
  // and the loop ends at the first key without it. An entry collected twice is merely examined
  // twice.
  for (auto it = reads.lower_bound(prefix); it != reads.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
    entries.insert(entries.end(), it->second.entries.begin(), it->second.entries.end());
    meta = meta || it->second.meta;
  }
  StorageGate gate = storage_entries_gate(model, entries, meta);
  if (gate.kind == StorageGate::Kind::Ready) return Ok();
  return Err(gate_error(gate));
}

// Tells how the sources this one depends on hold it back, or nullopt when each of them already has
// a value. Only dependencies without a value count, and the worst status among them decides: with
// one Loading and one Failed the levels are 1 and 2, so the failure is returned. Level 0, which
// includes a dependency that is no known source, gives idle.
std::optional<ViewSourceStatus> DataRuntime::source_dependency_gate(const WindowDataModel& model,
                                                                    const std::string& source_id) const {
  auto severity = [](const ViewSourceStatus* s) {
    if (s == nullptr) return 0;
    switch (s->kind) {
      case ViewSourceStatus::Kind::Loading: return 1;
      case ViewSourceStatus::Kind::Failed: return 2;
      case ViewSourceStatus::Kind::LoginRequired: return 3;
      default: return 0;
    }
  };
  bool any = false;
  int worst = 0;
  const ViewSourceStatus* candidate = nullptr;
  for (const auto& dep : data::expr_index_lookup(model.index(), source_id)) {
    if (model.values.count(dep) != 0) continue;
    auto it = model.sources.find(dep);
    const ViewSourceStatus* status = it == model.sources.end() ? nullptr : &it->second.status;
    int level = severity(status);
    // The first dependency is taken even at level 0; after that only a strictly worse one replaces
    // it, so among equals the earliest keeps its message. The candidate is null only at level 0,
    // which is why cases 2 and 3 may dereference it.
    if (!any || level > worst) {
      candidate = status;
      worst = level;
    }
    any = true;
  }
  if (!any) return std::nullopt;
  const bool has_value = model.values.count(source_id) != 0;
  switch (worst) {
    case 1: return ViewSourceStatus::loading(has_value);
    case 2: {
      ViewSourceStatus s = *candidate;
      // The copied failure belongs to the dependency, but whether a value is at hand is a matter
      // of this source.
      s.has_value = has_value;
      return s;
    }
    case 3: return *candidate;
    default: return ViewSourceStatus::idle();
  }
}

// Storage is judged before dependencies: a pending or failed entry sets the status whatever the
// dependencies say. The source must exist in the model, since at() throws otherwise.
void DataRuntime::update_source_gate_status(WindowDataModel& model, const std::string& source_id) {
  StorageGate storage = source_storage_gate(model, source_id);
  std::optional<ViewSourceStatus> dependency = source_dependency_gate(model, source_id);
  SourceRuntime& s = model.sources.at(source_id);
  switch (storage.kind) {
    case StorageGate::Kind::Ready:
      // With storage ready, no dependency in the way and something to fetch, the status stays
      // untouched, so a refresh does not wipe out what an earlier load left there.
      if (dependency) s.status = std::move(*dependency);
      else if (std::holds_alternative<data::NoFetch>(s.plan)) s.status = ViewSourceStatus::idle();
      break;
    case StorageGate::Kind::Pending:
      s.status = ViewSourceStatus::loading(false);
      break;
    case StorageGate::Kind::Failed: {
      ViewSourceStatus f;
      f.kind = ViewSourceStatus::Kind::Failed;
      f.message = storage.message;
      f.id = storage.error_id;
      s.status = std::move(f);
      break;
    }
  }
}

// Keeps three refusals apart: an entry the model does not have, a failed load with its own error,
// and one not loaded yet. The check of `read` also guards the dereference in the last line.
Result<std::optional<std::string>, CoreError> DataRuntime::storage_entry_revision(const WindowDataModel& model,
                                                                                  const std::string& entry) const {
  auto it = model.storage_entries.find(entry);
  if (it == model.storage_entries.end()) return Err(err_storage_runtime_entry_missing(entry));
  const StorageEntryState& e = it->second;
  if (e.status.kind == StorageLoadStatus::Kind::Failed) {
    StorageGate g;
    g.kind = StorageGate::Kind::Failed;
    g.message = e.status.message;
    g.error_id = e.status.error_id;
    return Err(gate_error(g));
  }
  if (e.status.kind == StorageLoadStatus::Kind::Pending || !e.read) return Err(err_storage_runtime_not_ready());
  return e.read->revision;
}

// Replaces the values of bindings whose storage is not ready with a loading or failed status, even
// where the view already holds a value. The pointer set is ignored: all bindings that read storage
// are checked on each call.
void DataRuntime::apply_storage_gates(const WindowDataModel& model, DataView& view, const data::PointerSet*) const {
  for (const auto& b : model.index().expression_bindings) {
    if (b.storage.empty() && b.storage_meta.empty()) continue;
    StorageGate gate = storage_entries_gate(model, b.storage, !b.storage_meta.empty());
    if (gate.kind == StorageGate::Kind::Ready) continue;
    ViewValue v;
    if (gate.kind == StorageGate::Kind::Pending) {
      v.status = ViewValue::Status::Loading;
    } else {
      v.status = ViewValue::Status::Failed;
      v.message = gate.message;
      v.id = gate.error_id;
    }
    view.values.insert_or_assign(b.pointer, std::move(v));
  }
}

// Brings sources and view in line after storage records changed; without an entry, all storage and
// metadata readers count as touched. The callers hold models_mu_ throughout and start the returned
// plans only after releasing it. The records must be updated before the call, because plans, gates
// and view are worked out from them.
DataRuntime::PlanList DataRuntime::refresh_storage_dependents(const std::string& window_id, WindowDataModel& model,
                                                              const std::optional<std::string>& entry) {
  PlanList plans;
  std::set<std::string> changed;
  for (const std::string& id : model.index().source_order) {
    ViewSourceStatus before = model.sources.at(id).status;
    bool request_changed = replace_source_plan(model, id, resolve_for_model(model, id, model.window_state));
    update_source_gate_status(model, id);
    if (source_wants_load(model, id, request_changed, false)) {
      if (auto plan = plan_source(model, window_id, id, false)) plans.push_back(std::move(*plan));
    }
    // Compared only after planning, so a status set by the gate or by plan_source counts as a
    // change too and the bindings of that source are computed again.
    if (request_changed || !(model.sources.at(id).status == before)) changed.insert(id);
  }
  data::PointerSet bindings = bindings_reading(model, changed, {});
  for (const auto& b : model.index().expression_bindings) {
    // For a named entry only bindings that list it are added; one that reads just the metadata
    // joins only when no entry is named.
    bool reads = entry ? std::find(b.storage.begin(), b.storage.end(), *entry) != b.storage.end()
                       : !b.storage.empty() || !b.storage_meta.empty();
    if (reads) bindings.insert(b.pointer);
  }
  model.view = compute_view(model, &bindings);
  publish_locked(window_id, model, model.attach_count != 0);
  return plans;
}

// Starts loads for one entry, or for all entries and the wanted metadata when none is named; a
// window that nobody is attached to is left alone. The records are reset and their dependents
// refreshed under the lock, then the threads start outside it. While the host asks to wait, the
// records are reset all the same, but no thread starts and the window is only marked.
void DataRuntime::start_storage_loads(const std::string& window_id, const std::optional<std::string>& entry) {
  std::vector<std::pair<std::string, std::uint64_t>> entries;
  std::optional<std::uint64_t> meta;
  PlanList plans;
  {
    std::lock_guard lock(models_mu_);
    auto m = models_.find(window_id);
    if (m == models_.end() || m->second.attach_count == 0) return;
    WindowDataModel& model = m->second;
    // Decided while the models lock is held, so that start-up readiness reached meanwhile is either
    // seen here or finds the window marked waiting: the reaction that ends the wait reads it after
    // readiness changed, under this lock.
    const bool wait = host_.storage_loads_wait();
    model.storage_pending = wait;
    for (auto& [id, e] : model.storage_entries) {
      if (entry && id != *entry) continue;
      e.generation = ++generation_;
      e.loading = !wait;
      e.status = StorageLoadStatus{};
      // Dropping the old read takes the entry out of storage_context until a new result is
      // applied.
      e.read.reset();
      // Id and generation are noted for use after the lock is released, since the failure path
      // below takes models_mu_ itself.
      if (!wait) entries.emplace_back(id, e.generation);
    }
    if (!entry && model.storage_meta.wanted) {
      StorageMetaState& s = model.storage_meta;
      s.generation = ++generation_;
      s.loading = !wait;
      s.status = StorageLoadStatus{};
      s.bucket_id.reset();
      if (!wait) meta = s.generation;
    }
    plans = refresh_storage_dependents(window_id, model, entry);
  }
  start_source_tasks(std::move(plans));
  // Each load on a thread of its own, never on the load pool: storage reads that a linked server stalls
  // must not hold any window's source loads behind them. Without a thread the load fails as storage
  // does, and the next attach of the window tries again.
  for (auto& [id, generation] : entries) {
    // The captures are copies because the thread can outlive both this call and the list it walks.
    const bool started = start_storage_thread([this, window_id, id = id, generation = generation] {
      storage_entry_load(window_id, id, generation);
    });
    // Applied under the same generation as a real result would be, so the loading flag is cleared
    // and the dependents learn of the failure.
    if (!started) apply_storage_entry_load(window_id, id, generation, Err(err_storage_runtime_failed()));
  }
  if (meta) {
    const bool started =
        start_storage_thread([this, window_id, generation = *meta] { storage_meta_load(window_id, generation); });
    if (!started) apply_storage_meta_load(window_id, *meta, Err(err_storage_runtime_failed()));
  }
}

// Runs the body on a detached thread and returns false when the runtime is closed to new ones or
// the thread cannot start; the body has then not run, and the caller must settle the load itself.
bool DataRuntime::start_storage_thread(std::function<void()> body) {
  {
    std::lock_guard lock(storage_threads_mu_);
    if (storage_threads_closed_) return false;
    // Counted in the same locked section as the closed check and before the thread exists, so no
    // thread can slip in uncounted after closing.
    ++storage_threads_;
  }
  task_started();
  auto started = start_thread([this, body = std::move(body)] {
    body();
    // Has to come before the count drops, as it still uses the runtime.
    task_ended();
    // Told under the lock: once it is released the runtime may be gone.
    std::lock_guard lock(storage_threads_mu_);
    --storage_threads_;
    storage_threads_cv_.notify_all();
  });
  if (started) {
    // Nothing joins these threads; the count and its condition variable are what tells that they
    // have ended.
    started->detach();
    return true;
  }
  // The thread never ran, so the task and the count taken above are given back here.
  task_ended();
  std::lock_guard lock(storage_threads_mu_);
  --storage_threads_;
  storage_threads_cv_.notify_all();
  return false;
}

// The host is read without models_mu_ held, so a slow read does not block the other users of the
// models.
void DataRuntime::storage_entry_load(const std::string& window_id, const std::string& entry, std::uint64_t generation) {
  apply_storage_entry_load(window_id, entry, generation, host_.storage_read(window_id, entry));
}

void DataRuntime::apply_storage_entry_load(const std::string& window_id, const std::string& entry,
                                           std::uint64_t generation,
                                           const Result<storage::StorageReadReply, CoreError>& read) {
  std::optional<json::Value> invites;
  PlanList plans;
  {
    std::lock_guard lock(models_mu_);
    auto m = models_.find(window_id);
    if (m == models_.end()) return;
    WindowDataModel& model = m->second;
    auto e = model.storage_entries.find(entry);
    // If a load started with generation 7 and a local write has since taken 8, the late result
    // finds 8 in the record and is dropped without a refresh or a notice.
    if (e == model.storage_entries.end() || e->second.generation != generation) return;
    StorageEntryState& state = e->second;
    state.loading = false;
    if (read) {
      state.read = *read;
      state.status.kind = StorageLoadStatus::Kind::Ready;
      // Copied under the lock but passed on only after it is released, so the host is not called
      // with the models locked.
      if (is_store_invites(model, entry)) invites = read->content;
    } else {
      state.read.reset();
      state.status = failed_load(read.error());
    }
    plans = refresh_storage_dependents(window_id, model, entry);
  }
  start_source_tasks(std::move(plans));
  if (invites) host_.store_remember_invite(*invites);
  host_.notify_change();
}

// Gives a copy made under the lock. Nullopt covers an unknown window, an unknown entry and one
// that is pending or failed, without telling them apart.
std::optional<json::Value> DataRuntime::loaded_storage_value(const std::string& window_id,
                                                             const std::string& entry) const {
  std::lock_guard lock(models_mu_);
  auto m = models_.find(window_id);
  if (m == models_.end()) return std::nullopt;
  auto e = m->second.storage_entries.find(entry);
  if (e == m->second.storage_entries.end() || !e->second.read) return std::nullopt;
  return e->second.read->content;
}

void DataRuntime::storage_meta_load(const std::string& window_id, std::uint64_t generation) {
  apply_storage_meta_load(window_id, generation, host_.storage_bucket(window_id));
}

// Success without a bucket is still Ready: the gate opens, and storage_context simply has no
// bucket_id. A result for an older generation is dropped, as with entries.
void DataRuntime::apply_storage_meta_load(const std::string& window_id, std::uint64_t generation,
                                          const Result<std::optional<std::string>, CoreError>& bucket) {
  PlanList plans;
  {
    std::lock_guard lock(models_mu_);
    auto m = models_.find(window_id);
    if (m == models_.end() || m->second.storage_meta.generation != generation) return;
    WindowDataModel& model = m->second;
    StorageMetaState& s = model.storage_meta;
    s.loading = false;
    if (bucket) {
      s.bucket_id = *bucket;
      s.status = StorageLoadStatus{StorageLoadStatus::Kind::Ready, {}, {}};
    } else {
      s.bucket_id.reset();
      s.status = failed_load(bucket.error());
    }
    plans = refresh_storage_dependents(window_id, model, std::nullopt);
  }
  start_source_tasks(std::move(plans));
  host_.notify_change();
}

// A snapshot loads everything again, a change only its own entry. The lock is released before
// start_storage_loads, which takes it itself.
void DataRuntime::apply_storage_update(const std::string& window_id, const storage::StorageChange& change) {
  if (std::holds_alternative<storage::StorageSnapshot>(change)) {
    start_storage_loads(window_id, std::nullopt);
    return;
  }
  const auto* changed = std::get_if<storage::StorageChanged>(&change);
  if (!changed) return;  // a moved document: nothing to load again
  const storage::StorageItemMeta& item = changed->item;
  {
    std::lock_guard lock(models_mu_);
    auto m = models_.find(window_id);
    if (m != models_.end()) {
      auto e = m->second.storage_entries.find(item.entry_id);
      // Revision and existence must both match: a deletion reported under the revision already
      // held is loaded again. A record without a read never matches, so a change that arrives
      // during a load starts a newer one.
      if (e != m->second.storage_entries.end() && e->second.read && e->second.read->revision == item.revision &&
          e->second.read->exists == item.exists) {
        return;  // the echo of what the window holds
      }
    }
  }
  start_storage_loads(window_id, item.entry_id);
}

// Puts a written value straight into the record, without a load. The entry must be both declared
// in the definition and present in the model; otherwise the call does nothing.
void DataRuntime::apply_storage_write(const std::string& window_id, const std::string& entry, const json::Value& value,
                                      const std::string& revision) {
  std::optional<json::Value> invites;
  PlanList plans;
  {
    std::lock_guard lock(models_mu_);
    auto m = models_.find(window_id);
    if (m == models_.end()) return;
    WindowDataModel& model = m->second;
    const def::StorageEntryDecl* decl = nullptr;
    if (const auto& storage = model.definition().storage) {
      for (const auto& e : storage->entries)
        if (e.id == entry) decl = &e;
    }
    auto record = model.storage_entries.find(entry);
    if (decl == nullptr || record == model.storage_entries.end()) return;
    if (is_store_invites(model, entry)) invites = value;
    StorageEntryState& s = record->second;
    // A load still under way may have read the content from before the write; the new generation
    // keeps it from overwriting the value. Its result will not clear the loading flag either, so
    // that is done here.
    s.generation = ++generation_;
    s.loading = false;
    storage::StorageReadReply read;
    read.kind = decl->kind;
    read.content = value;
    // This is the revision apply_storage_update compares, so the change notice for this very write
    // is recognised and not loaded again.
    read.revision = revision;
    read.exists = true;
    s.read = std::move(read);
    s.status = StorageLoadStatus{StorageLoadStatus::Kind::Ready, {}, {}};
    plans = refresh_storage_dependents(window_id, model, entry);
  }
  start_source_tasks(std::move(plans));
  if (invites) host_.store_remember_invite(*invites);
  host_.notify_change();
}

}  // namespace qv::runtime
