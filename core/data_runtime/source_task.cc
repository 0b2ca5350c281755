// Source tasks: one planned load of one source, from the request's turn and the gate to the outcome
// written into the window's model and the loads that became due.

#include <chrono>

#include "core/data_runtime/data_runtime.h"
#include "core/data_runtime/paging.h"
#include "core/data_runtime/runtime_clock.h"
#include "core/data_runtime/source_load.h"

namespace qv::runtime {

namespace {

// has_value tells whether the window still holds a value to show beside the failure.
ViewSourceStatus failed_status(const CoreError& error, bool has_value) {
  ViewSourceStatus s;
  s.kind = ViewSourceStatus::Kind::Failed;
  s.message = error.message;
  s.id = error.id;
  s.details = error.details;
  s.has_value = has_value;
  return s;
}

// Runs its function on every way out of the scope, exceptions included, so each task_started gets
// its task_ended.
struct TaskScope {
  std::function<void()> end;
  ~TaskScope() { end(); }
};

}  // namespace

std::vector<TaskPool::Handle> DataRuntime::start_source_tasks(PlanList plans) {
  std::vector<TaskPool::Handle> handles;
  handles.reserve(plans.size());
  for (auto& plan : plans) {
    // Counted before the submit: a quick task could otherwise end before it was counted.
    task_started();
    handles.push_back(pool_->submit([this, plan = std::move(plan)] {
      TaskScope scope{[this] { task_ended(); }};
      evaluate_data_source(plan);
    }));
  }
  return handles;
}

// Works through the other sources in source_order after one source's value or status changed. It
// only collects: ids whose plan or status moved go into changed, due loads into plans, and the
// caller starts those later. The caller holds models_mu_, since the model is rewritten here.
void DataRuntime::replan_others(const std::string& window_id, WindowDataModel& model, const std::string& except,
                                std::set<std::string>& changed, PlanList& plans) {
  for (const std::string& id : model.index().source_order) {
    if (id == except) continue;
    // A copy, because the steps below may rewrite the status it is compared with.
    ViewSourceStatus before = model.sources.at(id).status;
    bool plan_changed = replace_source_plan(model, id, resolve_for_model(model, id, model.window_state));
    update_source_gate_status(model, id);  // a reader of a failed input shows that failure, not "loading"
    if (source_wants_load(model, id, plan_changed, false)) {
      if (auto plan = plan_source(model, window_id, id, false)) plans.push_back(std::move(*plan));
    }
    if (plan_changed || !(model.sources.at(id).status == before)) changed.insert(id);
  }
}

// Extends the first page in value in place until plan.pages is reached or no next page is named. A
// further page that fails to load only ends the loop: the pages merged so far stay, and the source
// still becomes ready.
void DataRuntime::evaluate_paged_source(const SourceLoadPlan& plan, const def::AppDefinition& definition,
                                        json::Value& value, PagingState& paging) {
  paging = first_page_state(plan.source_id, *plan.page, value);
  while (paging.pages < plan.pages && paging.next) {
    SourceRequest request = source_plan_with_query_param(plan.request, plan.page->param, *paging.next);
    SourceLoadResult r = load_source_plan(host_, definition, plan.window_id, plan.source_id, request, plan.text);
    if (auto* page = std::get_if<json::Value>(&r)) {
      merge_page(plan.source_id, *plan.page, paging, value, std::move(*page));
      if (paging.more == PagingState::More::Failed) break;
      continue;
    }
    // The limit is recorded at the gate although the merged pages are kept.
    if (auto* limited = std::get_if<LoadRateLimited>(&r); limited != nullptr && plan.gate_key) {
      gates_.record_failure(*plan.gate_key, limited->retry_after);
    }
    break;
  }
}

// Runs one load from start to finish: take the turn, ask the gate, check that the plan is still
// the source's, use the cache or load, then write the outcome under models_mu_ and start what
// became due. The lock is not held during the load, so the model may change meanwhile; the plan is
// therefore checked again before anything is written.
void DataRuntime::evaluate_data_source(const SourceLoadPlan& plan) {
  const SteadyTime started = steady_now();
  RequestsInFlight::Turn turn;
  // Taken before the cache lookup and kept past cache_.put, so a later task with the same key can
  // find this response instead of loading it again.
  if (plan.cache_key) turn = in_flight_.acquire(*plan.cache_key);
  // Covers the early returns and exceptions. It holds the turn by reference, so after the release
  // and reset near the end it sees an empty turn.
  struct TurnRelease {
    RequestsInFlight& list;
    RequestsInFlight::Turn& turn;
    ~TurnRelease() { list.release(turn); }
  } release_turn{in_flight_, turn};

  std::optional<WallTime> blocked;
  if (plan.gate_key) blocked = gates_.check(*plan.gate_key);

  // Doubles as the sign that the generation still matches, and its shared ownership keeps the
  // definition alive once the lock is gone.
  std::shared_ptr<const DefinitionFacts> facts;
  std::optional<SteadyTime> last_started;
  std::optional<SteadyTime> retry_response;
  bool retrying = false;
  {
    std::lock_guard lock(models_mu_);
    auto m = models_.find(plan.window_id);
    if (m != models_.end()) {
      auto s = m->second.sources.find(plan.source_id);
      if (s != m->second.sources.end() && s->second.generation == plan.generation) {
        facts = m->second.facts;
        last_started = s->second.last_load_started;
        retrying = s->second.retrying;
        retry_response = s->second.response_steady;
      }
    }
  }
  // A load that is no longer the source's would be dropped: it is not made at all.
  if (!facts) return;

  std::optional<CachedResponse> cached;
  if (plan.cache_key) {
    cached = cache_.lookup(*plan.cache_key);
    // Age is cut to whole seconds and must be below the maximum: with a maximum of 10, a response
    // 9.9 seconds old counts as 9 and passes, one 10.2 seconds old does not.
    bool usable = cached && !cached->stale &&
                  std::chrono::duration_cast<std::chrono::seconds>(steady_now() - cached->stored).count() <
                      plan.cache_max_age_secs;
    // A requested refresh takes only a response stored after this source's last load: with that at
    // 100 s, one stored at 90 s is refused and one at 105 s is used. With no earlier load the
    // cache is passed over.
    if (usable && plan.requested) usable = last_started && cached->stored > *last_started;
    // A retry after a rate limit likewise needs a response newer than the one the source already
    // has.
    if (usable && retrying) usable = retry_response && cached->stored > *retry_response;
    if (!usable) cached.reset();
  }

  SourceLoadResult outcome;
  bool loaded = false;
  // A blocked gate comes first: no request is made, and a usable cached response is not taken
  // either.
  if (blocked) {
    outcome = LoadRateLimited{};
  } else if (cached) {
    outcome = cached->value;
  } else {
    outcome = load_source_plan(host_, *facts->definition, plan.window_id, plan.source_id, plan.request, plan.text,
                               store_.get());
    loaded = true;
  }
  // Only a real load reports to the gate: a cached value proves nothing about the server, and a
  // block found above is already known there. The time from record_failure becomes the retry time
  // below.
  if (plan.gate_key && !blocked) {
    if (auto* limited = std::get_if<LoadRateLimited>(&outcome)) {
      blocked = gates_.record_failure(*plan.gate_key, limited->retry_after);
    } else if (loaded && std::holds_alternative<json::Value>(outcome)) {
      gates_.record_success(*plan.gate_key);
    }
  }
  std::optional<PagingState> paging;
  if (plan.page) {
    if (auto* value = std::get_if<json::Value>(&outcome)) {
      paging.emplace();
      evaluate_paged_source(plan, *facts->definition, *value, *paging);
    }
  }
  const SteadyTime loaded_at = steady_now();
  const WallTime loaded_wall = gates_.now();

  std::optional<HostWindow> window = host_.find_window(plan.window_id);
  PlanList plans;
  bool applied = false;
  {
    std::lock_guard lock(models_mu_);
    auto m = models_.find(plan.window_id);
    if (m != models_.end()) {
      WindowDataModel& model = m->second;
      // Recorded even when the response is then dropped; the time includes waiting for the turn
      // and loading further pages.
      if (loaded) {
        double ms = std::chrono::duration<double, std::milli>(steady_now() - started).count();
        host_.record_sample("data.source", plan.source_id, model.app_id, ms, 0, 0);
      }
      auto s = model.sources.find(plan.source_id);
      // The request is resolved again from the present window state. If that state changed during
      // the load so that the request differs, the response answers an old question and is not
      // written.
      bool current = window && window->app_version == model.app_version && s != model.sources.end() &&
                     s->second.generation == plan.generation &&
                     resolve_for_model(model, plan.source_id, model.window_state) == plan.request;
      if (current) {
        applied = true;
        SourceRuntime& src = s->second;
        src.in_flight = false;
        if (auto* value = std::get_if<json::Value>(&outcome)) {
          // A cached response brings its own times: one stored 40 seconds ago counts as 40 seconds
          // old, not as new.
          SteadyTime at = cached ? cached->stored : loaded_at;
          WallTime wall = cached ? cached->response_time : loaded_wall;
          std::string updated_at = cached && cached->updated_at ? *cached->updated_at : rfc3339_utc(wall);
          if (paging) src.paging = std::move(*paging);
          // Copied, because cache_.put below moves the original away.
          model.values.insert_or_assign(plan.source_id, *value);
          src.status = ViewSourceStatus::ready(updated_at);
          src.last_load_started = at;
          src.response_steady = at;
          src.response_wall = wall;
          src.retry_time.reset();
          src.retrying = false;
          if (plan.cache_key) {
            // A reused response goes back with its old stored time, so reuse does not lengthen its
            // life.
            cache_.put(*plan.cache_key, CachedResponse{std::move(*value), updated_at, at, wall, false});
          }
        } else if (auto* login = std::get_if<LoadLoginRequired>(&outcome)) {
          src.status = ViewSourceStatus::login_required(std::string(request_permission(plan.request)));
        } else if (std::holds_alternative<LoadRateLimited>(outcome)) {
          // Holds the gate's time, from the check or from the failure just recorded; a plan
          // without a gate key has none. The status is loading, not failed, since a retry is
          // expected.
          if (blocked) src.retry_time = *blocked;
          else src.retry_time.reset();
          src.retrying = true;
          src.status = ViewSourceStatus::loading(model.values.count(plan.source_id) != 0);
        } else {
          const CoreError& error = std::get<CoreError>(outcome);
          // With nothing to show, a cached response of whatever age is better than none; the
          // status is still failed, now with a value.
          if (model.values.count(plan.source_id) == 0 && plan.cache_key) {
            if (auto fallback = cache_.lookup(*plan.cache_key)) {
              // Must come before the next line moves the value out.
              if (plan.page) src.paging = first_page_state(plan.source_id, *plan.page, fallback->value);
              model.values.insert_or_assign(plan.source_id, std::move(fallback->value));
              src.response_steady = fallback->stored;
              src.response_wall = fallback->response_time;
            }
          }
          src.status = failed_status(error, model.values.count(plan.source_id) != 0);
        }
        // Only bindings that read a changed source are computed again, and the view is published
        // under the same lock that covered the change.
        std::set<std::string> changed{plan.source_id};
        replan_others(plan.window_id, model, plan.source_id, changed, plans);
        data::PointerSet bindings = bindings_reading(model, changed, {});
        model.view = compute_view(model, &bindings);
        publish_locked(plan.window_id, model, model.attach_count != 0);
      }
    }
  }
  if (!applied) return;
  // Released before the waits below: a started task with the same cache key would wait for this
  // turn while this task waits for it.
  release_turn.list.release(turn);
  turn.reset();
  // Started outside models_mu_, which each task takes itself.
  auto started_now = start_source_tasks(std::move(plans));
  auto due = refresh_due_sources(plan.window_id);
  sync_source_streams();
  // Waiting here makes this task's handle cover the loads it set off as well.
  pool_->wait_all(started_now);
  pool_->wait_all(due);
}

}  // namespace qv::runtime
