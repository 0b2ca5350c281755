// Planning of source loads: replacing a source's request, planning one load, and the due rule.

#include <algorithm>

#include "contract/error/catalogue_gen.h"
#include "contract/validation/expression_refs.h"
#include "contract/validation/definition_slots.h"
#include "contract/validation/source_reads.h"
#include "core/data_runtime/data_runtime.h"
#include "core/data_runtime/paging.h"
#include "core/data_runtime/runtime_clock.h"
#include "platform/url/url.h"

namespace qv::runtime {

namespace {

// Only request and file sources declare a format; the other kinds count as not text.
bool declared_text(const def::SourceDecl& decl) {
  if (const auto* r = std::get_if<def::RequestSource>(&decl)) return r->format != def::SourceFormat::Json;
  if (const auto* f = std::get_if<def::FileSource>(&decl)) return f->format != def::SourceFormat::Json;
  return false;
}


const def::SourceDecl& source_decl(const WindowDataModel& model, std::string_view id) {
  // The id must be in the definition's index: the lookup result is used without a check.
  return model.index().sources.find(id)->second;
}

// True when each source that this one reads has a value in the model. A source without such inputs
// passes at once.
bool has_all_inputs(const WindowDataModel& model, const std::string& id) {
  for (const auto& dep : data::expr_index_lookup(model.index(), id)) {
    if (model.values.find(dep) == model.values.end()) return false;
  }
  return true;
}

// Text that does not parse and a URL without a host both give none, so the caller has one case to
// handle.
std::optional<std::string> url_host(std::string_view text) {
  auto u = url::parse(text);
  if (!u) return std::nullopt;
  std::string host = u->hostname();
  if (host.empty()) return std::nullopt;
  return host;
}

StorageReads storage_reads_of(std::string_view expression) {
  StorageReads r;
  r.entries = validation::collect_storage_refs(expression);
  r.meta = !validation::collect_storage_meta_refs(expression).empty();
  return r;
}

// Gathers storage use in three passes: expressions of the walked definition, actions that set an
// entry, and the binding slots of each source. The first two fill the window-wide entry set, the
// last the reads per source.
void collect_storage_facts(const def::AppDefinition& definition, DefinitionFacts& facts) {
  // A collection holds documents, never one value: its name is not an entry the window reads.
  auto is_collection = [&](std::string_view id) {
    if (!definition.storage) return false;
    for (const auto& entry : definition.storage->entries)
      if (entry.id == id && entry.collection) return true;
    return false;
  };
  for (const auto& e : validation::walk_sources(definition)) {
    if (e.path.rfind("/agent/", 0) == 0) continue;
    StorageReads reads = storage_reads_of(e.expression);
    if (reads.empty()) continue;
    // The entries are copied into the window-wide set before the reads are moved into the per-path
    // map below.
    for (const auto& entry : reads.entries)
      if (!is_collection(entry)) facts.storage_entries.insert(entry);
    facts.storage_meta_wanted = facts.storage_meta_wanted || reads.meta;
    facts.expression_storage.emplace(e.path, std::move(reads));
  }
  for (const auto& slot : validation::collect_actions(definition)) {
    const auto* list = std::get_if<std::vector<def::Action>>(slot.actions);
    if (list == nullptr) continue;
    for (const auto& action : *list) {
      const auto* set = std::get_if<def::SetStorageAction>(&action);
      // An entry that is only written by an action still joins the window's entries.
      if (set != nullptr && !is_collection(set->set_storage.entry)) facts.storage_entries.insert(set->set_storage.entry);
    }
  }
  for (const auto& [id, decl] : definition.sources) {
    StorageReads reads;
    for (const auto& [slot, binding] : validation::source_binding_slots(decl)) {
      const auto* e = std::get_if<def::ExprRef>(binding);
      if (e == nullptr) continue;
      StorageReads one = storage_reads_of(e->expr);
      // The reads of a source's slots are joined without removing duplicates. Collections are not
      // filtered out here, unlike in the window-wide set.
      reads.entries.insert(reads.entries.end(), one.entries.begin(), one.entries.end());
      reads.meta = reads.meta || one.meta;
    }
    if (!reads.empty()) facts.source_storage.emplace(id, std::move(reads));
  }
}

}  // namespace

// The inner visit is for store sources, which are themselves a variant. The view points into the
// declaration and is valid only as long as that lives.
std::string_view declared_source_permission(const def::SourceDecl& decl) {
  return std::visit(
      [](const auto& s) -> std::string_view {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, def::StoreSource>) {
          return std::visit([](const auto& x) -> std::string_view { return x.permission; },
                            static_cast<const def::StoreSource::Variant&>(s));
        } else {
          return s.permission;
        }
      },
      static_cast<const def::SourceDecl::Variant&>(decl));
}

// Derives once what planning and view updates need from a definition, so they need not parse its
// expressions again for these facts. The result is shared as const.
std::shared_ptr<const DefinitionFacts> make_definition_facts(std::shared_ptr<const def::AppDefinition> definition) {
  auto facts = std::make_shared<DefinitionFacts>();
  facts->index = std::make_shared<const data::DefinitionIndex>(data::collect_definition_expressions(*definition));
  for (const auto& b : facts->index->expression_bindings) {
    // Kept in step with expression_bindings: the flag at position i belongs to the binding at
    // position i.
    facts->binding_reads_all_data.push_back(validation::refers_to_whole_data(b.expression));
  }
  for (const auto& [id, decl] : definition->sources) {
    // An empty set means the source reads no state key. No set at all means the keys cannot be
    // listed, and later slots do not bring it back.
    std::optional<std::set<std::string>> keys(std::in_place);
    for (const auto& [slot, binding] : validation::source_binding_slots(decl)) {
      if (const auto* s = std::get_if<def::StateRef>(binding)) {
        if (keys) keys->insert(s->state);
      } else if (const auto* e = std::get_if<def::ExprRef>(binding)) {
        auto read = validation::collect_state_refs(e->expr);
        if (!read) keys.reset();
        else if (keys) keys->insert(read->begin(), read->end());
      }
    }
    facts->source_state_keys.emplace(id, std::move(keys));
    if (const auto* r = std::get_if<def::RequestSource>(&decl); r != nullptr && r->page) facts->paged_sources.insert(id);
  }
  for (const auto& p : definition->permissions) {
    if (std::holds_alternative<def::StorePermission>(p)) facts->declares_store = true;
  }
  collect_storage_facts(*definition, *facts);
  // Moved last, because the steps above still read the definition through this pointer.
  facts->definition = std::move(definition);
  return facts;
}

// Gives the request that the source should make for the given state, without changing the model.
// paged_source_task calls it again after a load to see whether the request is still the same.
SourceRequest DataRuntime::resolve_for_model(const WindowDataModel& model, const std::string& source_id,
                                             const data::JsonMap& state) const {
  // A source whose inputs have no value yet, or whose storage is not loaded, has nothing to fetch.
  if (source_storage_gate(model, source_id).kind != StorageGate::Kind::Ready) return data::NoFetch{};
  if (!has_all_inputs(model, source_id)) return data::NoFetch{};
  auto [storage, storage_meta] = storage_context(model);
  data::SourceWindowData window{state, model.values, storage, storage_meta,
                                model.installed_apps ? &*model.installed_apps : nullptr};
  return resolve_request(model.index(), source_id, window);
}

// Sources that share a key share one rate limit. The key is the store server for a planned store
// fetch, the connection name for a connection permission, or the host name of an HTTP permission's
// base URL.
std::optional<std::string> DataRuntime::source_gate_key(const WindowDataModel& model,
                                                        const std::string& source_id) const {
  auto it = model.sources.find(source_id);
  if (it != model.sources.end()) {
    const std::string* server = nullptr;
    // The server is read from the resolved plan, not from the declaration, so the key follows the
    // plan currently in place.
    if (const auto* s = std::get_if<data::StoreIndexFetch>(&it->second.plan)) server = &s->server;
    if (const auto* s = std::get_if<data::StoreAppFetch>(&it->second.plan)) server = &s->server;
    if (server != nullptr) {
      // One gate per store server however a window writes its address (the store client's
      // normalizing touches nothing of the host's state). An address that does not normalize has none.
      StoreClient* client = host_.store_client();
      if (client == nullptr) return "store:" + *server;
      auto normalized = client->normalize(*server);
      if (!normalized) return std::nullopt;
      return "store:" + *normalized;
    }
  }
  const def::SourceDecl& decl = source_decl(model, source_id);
  // A store source whose plan names no server, such as one with nothing to fetch, has no gate.
  if (std::holds_alternative<def::StoreSource>(decl)) return std::nullopt;
  std::string_view permission = declared_source_permission(decl);
  for (const auto& p : model.definition().permissions) {
    if (const auto* c = std::get_if<def::ConnectionPermission>(&p); c != nullptr && c->id == permission) {
      return c->connection;
    }
    if (const auto* h = std::get_if<def::HttpPermission>(&p); h != nullptr && h->id == permission) {
      if (auto host = url_host(h->base_url)) return host;
    }
  }
  return std::nullopt;
}

// Puts a new request in place and sets the value, status and paging to match it, from the cache
// when possible. It starts no load. An equal request returns false and leaves a running load
// valid.
bool DataRuntime::replace_source_plan(WindowDataModel& model, const std::string& source_id, SourceRequest request) {
  SourceRuntime& s = model.sources.at(source_id);
  if (s.plan == request) return false;
  const def::SourceDecl& decl = source_decl(model, source_id);
  bool text = declared_text(decl);
  std::uint32_t max_age = declared_refresh_secs(decl).value_or(300);
  std::optional<CachedResponse> cached;
  if (auto key = response_cache_key(model.app_id, request, text)) {
    cached = cache_.lookup(*key);
    // Whole seconds are compared: with a limit of 300, a response aged 299.9 seconds counts as 299
    // and is used, and at 300 it is dropped.
    if (cached && std::chrono::duration_cast<std::chrono::seconds>(steady_now() - cached->stored).count() >= max_age) {
      cached.reset();
    }
  }
  // A load that is still running carries the old generation, so its result can be told apart. That
  // is why in_flight can be cleared at once.
  s.generation = ++generation_;
  s.in_flight = false;
  s.retrying = false;
  s.startup_phase = 2;
  s.last_load_started.reset();
  s.retry_time.reset();
  s.refresh_requested.reset();
  s.paging = PagingState{};
  if (cached) {
    if (const auto* r = std::get_if<def::RequestSource>(&decl); r != nullptr && r->page) {
      s.paging = first_page_state(source_id, *r->page, cached->value);  // its cursor, so more pages can follow
    }
    model.values.insert_or_assign(source_id, cached->value);
    // The age of the cached response counts towards the refresh interval: with a refresh of 60
    // seconds, a response stored 40 seconds ago is due in 20.
    s.last_load_started = cached->stored;
    s.response_steady = cached->stored;
    s.response_wall = cached->response_time;
    // A stale response is shown at once and is also marked for reloading at the next due check.
    if (cached->stale) s.refresh_requested = steady_now();
    s.status = ViewSourceStatus::ready(cached->updated_at ? *cached->updated_at : rfc3339_utc(gates_.now()));
  } else {
    // The old value answers another request. Erasing it also keeps sources that read it from
    // loading with outdated input.
    model.values.erase(source_id);
    s.response_steady.reset();
    s.response_wall.reset();
    // A request that could not be built shows its error right away, with no load needed.
    if (const auto* failed = std::get_if<FailedFetch>(&request)) {
      ViewSourceStatus st;
      st.kind = ViewSourceStatus::Kind::Failed;
      st.message = failed->error.message;
      st.id = failed->error.id;
      st.details = failed->error.details;
      s.status = std::move(st);
    } else if (const auto* invalid = std::get_if<InvalidFetch>(&request)) {
      CoreError e = err_data_source_plan_invalid(source_id, invalid->reason);
      ViewSourceStatus st;
      st.kind = ViewSourceStatus::Kind::Failed;
      st.message = e.message;
      st.id = e.id;
      st.details = e.details;
      s.status = std::move(st);
    } else {
      s.status = ViewSourceStatus::idle();
    }
  }
  // Moved last, because `failed` and `invalid` point into the request.
  s.plan = std::move(request);
  return true;
}

// Claims the source for one load and returns what the load needs, or none when it must not start.
// Even then the status, retry time and paging may have changed, so callers have to compare the
// status and not just the result. The model is changed in place, under the caller's lock.
std::optional<SourceLoadPlan> DataRuntime::plan_source(WindowDataModel& model, const std::string& window_id,
                                                       const std::string& source_id, bool force) {
  std::optional<std::string> gate_key = source_gate_key(model, source_id);
  std::optional<WallTime> blocked;
  if (gate_key) blocked = gates_.check(*gate_key);
  const def::SourceDecl& decl = source_decl(model, source_id);

  // Connection readiness: relay connections and connections the core does not list wait for start-up.
  std::uint8_t phase = 2;
  if (const auto* r = std::get_if<def::RequestSource>(&decl)) {
    for (const auto& p : model.definition().permissions) {
      const auto* c = std::get_if<def::ConnectionPermission>(&p);
      if (c == nullptr || c->id != r->permission) continue;
      auto listed = std::find_if(model.readiness.connections.begin(), model.readiness.connections.end(),
                                 [&](const ConnectionInfo& info) { return info.name == c->connection; });
      if (listed == model.readiness.connections.end()) phase = model.readiness.other_phase;
      else if (listed->kind == ConnectionInfo::Kind::Relay) phase = model.readiness.relay_phase;
      break;
    }
  }

  auto it = model.sources.find(source_id);
  if (it == model.sources.end()) return std::nullopt;
  SourceRuntime& s = it->second;
  // A forced load may overtake a running one; the new generation below makes the older result
  // stale.
  if (!force && s.in_flight) return std::nullopt;
  if (!is_loadable(s.plan)) return std::nullopt;
  bool has_value = model.values.find(source_id) != model.values.end();
  // The source shows as loading while its connection is not ready, but nothing is marked in
  // flight, so a later due check tries again.
  if (phase < 2) {
    s.startup_phase = phase;
    s.status = ViewSourceStatus::loading(has_value);
    return std::nullopt;
  }
  s.startup_phase = 2;
  // Taken as at least 1, so a source that has not loaded yet asks for one page, and one with three
  // pages loaded passes on 3.
  std::uint32_t pages = std::max<std::uint32_t>(s.paging.pages, 1);
  // Makes the result of a page still being fetched stale, since paged_source_task compares the
  // sequence. Otherwise that page could be appended to a list that is being reloaded.
  ++s.paging.sequence;
  s.paging.more = PagingState::More::None;
  s.paging.more_error.reset();
  if (blocked) {
    // The time at which the gate opens again; collect_due_locked skips the source until then.
    s.retry_time = *blocked;
    s.retrying = true;
    s.status = ViewSourceStatus::loading(has_value);
    return std::nullopt;
  }
  s.retry_time.reset();
  // Read before the status is overwritten below, as this is the last place where the earlier
  // failure is visible.
  if (s.status.kind == ViewSourceStatus::Kind::Failed || s.status.kind == ViewSourceStatus::Kind::LoginRequired) {
    s.retrying = true;
  }
  bool requested = force;
  if (!force && s.refresh_requested) {
    requested = true;
  }
  // The request is used up by this load; left in place, it would make the source due again as soon
  // as the load ended.
  s.refresh_requested.reset();
  s.generation = ++generation_;
  s.in_flight = true;
  s.last_load_started = steady_now();
  s.status = ViewSourceStatus::loading(has_value);

  SourceLoadPlan plan;
  plan.window_id = window_id;
  plan.source_id = source_id;
  // The plan gets its own copy of the request, so the task does not depend on the model after the
  // lock is released.
  plan.request = s.plan;
  plan.text = declared_text(decl);
  plan.cache_key = response_cache_key(model.app_id, s.plan, plan.text);
  plan.gate_key = std::move(gate_key);
  if (const auto* r = std::get_if<def::RequestSource>(&decl)) plan.page = r->page;
  plan.cache_max_age_secs = declared_refresh_secs(decl).value_or(300);
  plan.generation = s.generation;
  plan.pages = pages;
  plan.requested = requested;
  return plan;
}

// Decides whether a source should load now, after a plan change or because its value is missing.
// Hidden or detached windows and sources that the interface does not read are left alone.
bool DataRuntime::source_wants_load(const WindowDataModel& model, const std::string& source_id, bool plan_changed,
                                    bool load_if_missing) const {
  bool has_value = model.values.find(source_id) != model.values.end();
  if (!(plan_changed || (load_if_missing && !has_value))) return false;
  if (model.attach_count == 0 || !model.visible) return false;
  if (model.ui_reads.find(source_id) == model.ui_reads.end()) return false;
  if (!has_all_inputs(model, source_id)) return false;
  auto it = model.sources.find(source_id);
  if (it == model.sources.end() || it->second.in_flight) return false;
  // After a plan change that was answered from the cache, the value is present and the status is
  // Ready, so no load is wanted.
  return !has_value || it->second.status.kind != ViewSourceStatus::Kind::Ready;
}

// Plans a load for each due source of one window and republishes the view if a status changed. The
// caller must hold models_mu_.
void DataRuntime::collect_due_locked(const std::string& window_id, WindowDataModel& model, PlanList& plans) {
  if (model.attach_count == 0 || !model.visible) return;
  SteadyTime now = steady_now();
  WallTime wall = gates_.now();
  std::map<std::string, ViewSourceStatus> before;
  // The statuses are saved first because plan_source can change one without returning a plan, as
  // when a gate is closed. Looking at the plans alone would miss that change.
  for (const auto& [id, s] : model.sources) before.emplace(id, s.status);
  for (const std::string& id : model.index().source_order) {
    if (model.ui_reads.find(id) == model.ui_reads.end()) continue;
    if (!has_all_inputs(model, id)) continue;
    SourceRuntime& s = model.sources.at(id);
    if (s.in_flight || !is_loadable(s.plan)) continue;
    // Retry times are wall-clock times from the gates, while refresh intervals use the steady
    // clock, so each is compared with its own clock.
    if (s.retry_time && wall < *s.retry_time) continue;
    bool due = false;
    // Refreshes wait while more than one page is loaded, both requested ones and those by
    // interval.
    if (s.refresh_requested && *s.refresh_requested <= now && s.paging.pages <= 1) {
      due = true;
    } else if (!s.last_load_started || s.retry_time) {
      // Either the source has not been loaded under this plan, or its retry time has passed, since
      // an earlier check skips those still waiting.
      due = true;
    } else if (auto every = declared_refresh_secs(source_decl(model, id)); every && s.paging.pages <= 1) {
      // With an interval of 60 seconds, a load started 59.9 seconds ago counts as 59 and is not
      // due; at 60 it is.
      due = std::chrono::duration_cast<std::chrono::seconds>(now - *s.last_load_started).count() >= *every;
    }
    if (!due) continue;
    if (auto plan = plan_source(model, window_id, id, false)) plans.push_back(std::move(*plan));
  }
  std::set<std::string> changed;
  for (const auto& [id, s] : model.sources) {
    auto b = before.find(id);
    if (b == before.end() || !(b->second == s.status)) changed.insert(id);
  }
  // With no status changed there is nothing new to show, so the view is neither computed nor
  // published again.
  if (changed.empty()) return;
  data::PointerSet bindings = bindings_reading(model, changed, {});
  model.view = compute_view(model, &bindings);
  publish_locked(window_id, model, model.attach_count != 0);
}

// Checks one window, or all of them when no id is given; an unknown id plans nothing. Loads are
// started after models_mu_ is released, so planning is complete for the checked windows before the
// first one begins.
std::vector<TaskPool::Handle> DataRuntime::refresh_due_sources(const std::optional<std::string>& window_id) {
  PlanList plans;
  {
    std::lock_guard lock(models_mu_);
    if (window_id) {
      auto it = models_.find(*window_id);
      if (it != models_.end()) collect_due_locked(it->first, it->second, plans);
    } else {
      for (auto& [id, model] : models_) collect_due_locked(id, model, plans);
    }
  }
  return start_source_tasks(std::move(plans));
}

}  // namespace qv::runtime
