// "data.more": one further page of a paged request source, merged into the window's value.

#include <chrono>

#include "contract/error/catalogue_gen.h"
#include "core/data_runtime/data_runtime.h"
#include "core/data_runtime/paging.h"
#include "core/data_runtime/runtime_clock.h"
#include "core/data_runtime/source_load.h"

namespace qv::runtime {

// True means that a page task was submitted. A missing window or a source without a page
// declaration is an error; a state that does not permit a further page, or a closed gate, gives
// false.
Result<bool, CoreError> DataRuntime::more(const std::string& window_id, const std::string& source_id) {
  std::optional<HostWindow> window = host_.find_window(window_id);
  if (!window) return Err(err_data_runtime_more_window_not_found());
  auto definition = host_.find_definition(window->app_id, window->app_version);
  const def::RequestSource* request_decl = nullptr;
  if (definition) {
    auto it = definition->sources.find(source_id);
    if (it != definition->sources.end()) request_decl = std::get_if<def::RequestSource>(&it->second);
  }
  if (request_decl == nullptr || !request_decl->page) return Err(err_data_runtime_more_source_not_paged(source_id));

  PageTask task;
  bool limited = false;
  {
    std::lock_guard lock(models_mu_);
    auto m = models_.find(window_id);
    // The window was looked up before the lock was taken, so the model may belong to another app
    // version by now, and request_decl would not fit it.
    if (m == models_.end() || m->second.app_version != window->app_version) return false;
    WindowDataModel& model = m->second;
    auto s = model.sources.find(source_id);
    if (s == model.sources.end()) return false;
    SourceRuntime& src = s->second;
    // A page can follow only a settled value: the source is ready, no full load or other page is
    // running, and a cursor is known.
    if (src.status.kind != ViewSourceStatus::Kind::Ready || src.in_flight ||
        src.paging.more == PagingState::More::Loading || !src.paging.next) {
      return false;
    }
    if (model.attach_count == 0 || !model.visible || model.ui_reads.count(source_id) == 0) return false;
    task.gate_key = source_gate_key(model, source_id);
    std::optional<WallTime> blocked;
    if (task.gate_key) blocked = gates_.check(*task.gate_key);
    // A closed gate starts no task but still shows the failure. The cursor stays in paging.next,
    // so a later call can ask for the same page.
    if (blocked) {
      limited = true;
      src.paging.more = PagingState::More::Failed;
      src.paging.more_error = err_data_source_more_rate_limited(source_id, local_hour_minute_of(*blocked));
      src.paging.retry = true;
    } else {
      task.window_id = window_id;
      task.source_id = source_id;
      task.page = *request_decl->page;
      task.request = src.plan;
      // The cursor goes into a separate request. task.request keeps the plan without it, which
      // paged_source_task later compares with a freshly resolved one.
      task.page_request = source_plan_with_query_param(src.plan, task.page.param, *src.paging.next);
      task.generation = src.generation;
      // The raised sequence marks this page as the current one. plan_source raises it too, so a
      // full load started meanwhile makes this page's result stale.
      task.sequence = ++src.paging.sequence;
      task.text = request_decl->format != def::SourceFormat::Json;
      src.paging.more = PagingState::More::Loading;
      src.paging.more_error.reset();
    }
    data::PointerSet bindings = bindings_reading(model, {source_id}, {});
    model.view = compute_view(model, &bindings);
    publish_locked(window_id, model, true);
  }
  host_.notify_change();
  if (limited) return false;
  // Counted before the submit, so the task cannot end before it has been counted.
  task_started();
  pool_->submit([this, task = std::move(task)] {
    // The destructor balances task_started on each way out of paged_source_task, including its
    // early returns.
    struct End {
      DataRuntime* rt;
      ~End() { rt->task_ended(); }
    } end{this};
    paged_source_task(task);
  });
  return true;
}

// Loads the page without holding models_mu_, then takes the lock again and applies the result only
// if the model still expects it.
void DataRuntime::paged_source_task(const PageTask& task) {
  const SteadyTime started = steady_now();
  // The shared pointer keeps the definition alive during the load, even if the model is replaced
  // or removed.
  std::shared_ptr<const DefinitionFacts> facts;
  {
    std::lock_guard lock(models_mu_);
    auto m = models_.find(task.window_id);
    if (m != models_.end()) facts = m->second.facts;
  }
  if (!facts) return;
  SourceLoadResult outcome = load_source_plan(host_, *facts->definition, task.window_id, task.source_id,
                                              task.page_request, task.text);
  std::optional<WallTime> blocked;
  // The gate learns from the outcome before the staleness check below, so a dropped page still
  // counts. Failures other than a rate limit leave the gate as it is.
  if (task.gate_key) {
    if (auto* limited = std::get_if<LoadRateLimited>(&outcome)) {
      blocked = gates_.record_failure(*task.gate_key, limited->retry_after);
    } else if (std::holds_alternative<json::Value>(outcome)) {
      gates_.record_success(*task.gate_key);
    }
  }
  std::optional<HostWindow> window = host_.find_window(task.window_id);
  PlanList plans;
  {
    std::lock_guard lock(models_mu_);
    auto m = models_.find(task.window_id);
    if (m == models_.end()) return;
    WindowDataModel& model = m->second;
    auto s = model.sources.find(task.source_id);
    // The result is dropped when the window or source is gone, the app version differs, a newer
    // load or page has started, or the window's present state resolves to another request. Merging
    // it then would mix items of different lists.
    if (!window || window->app_version != model.app_version || s == model.sources.end() ||
        s->second.generation != task.generation || s->second.paging.sequence != task.sequence ||
        !(resolve_for_model(model, task.source_id, window->state) == task.request)) {
      return;
    }
    double ms = std::chrono::duration<double, std::milli>(steady_now() - started).count();
    host_.record_sample("data.source", task.source_id, model.app_id, ms, 0, 0);
    PagingState& paging = s->second.paging;
    if (auto* page = std::get_if<json::Value>(&outcome)) {
      auto value = model.values.find(task.source_id);
      // The value may have been erased while the page loaded; there is then no list to append to.
      if (value != model.values.end()) merge_page(task.source_id, task.page, paging, value->second, std::move(*page));
      else paging.more = PagingState::More::None;
    } else {
      paging.more = PagingState::More::Failed;
      // The cursor is untouched here, so the same page can be requested again. A failure inside
      // merge_page clears the cursor and sets retry to false instead.
      paging.retry = true;
      if (auto* login = std::get_if<LoadLoginRequired>(&outcome)) {
        // The message names the connection behind the permission id, or the id itself when no
        // connection permission has it.
        std::string connection = login->permission;
        for (const auto& p : model.definition().permissions) {
          if (const auto* c = std::get_if<def::ConnectionPermission>(&p); c != nullptr && c->id == login->permission) {
            connection = c->connection;
            break;
          }
        }
        paging.more_error = err_data_source_more_login_required(task.source_id, connection);
      } else if (std::holds_alternative<LoadRateLimited>(outcome)) {
        paging.more_error =
            err_data_source_more_rate_limited(task.source_id, local_hour_minute_of(blocked ? *blocked : gates_.now()));
      } else {
        paging.more_error = std::get<CoreError>(std::move(outcome));
      }
    }
    std::set<std::string> changed{task.source_id};
    // The longer list may feed other sources, so their requests are considered again under the
    // same lock. Their loads start after it is released.
    replan_others(task.window_id, model, task.source_id, changed, plans);
    data::PointerSet bindings = bindings_reading(model, changed, {});
    model.view = compute_view(model, &bindings);
    publish_locked(task.window_id, model, model.attach_count != 0);
  }
  start_source_tasks(std::move(plans));
  host_.notify_change();
}

}  // namespace qv::runtime
