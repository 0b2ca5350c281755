// "data.act": an action slot run step by step. State writes of consecutive steps are merged into one
// commit, made before any other step, before a failure is returned and at the end. A press on a button
// grid hands its steps the pressed button as the grid holds it now.

#include <chrono>
#include <tuple>
#include <utility>

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "contract/definition/block_walk.h"
#include "contract/error/data.h"
#include "contract/validation/button_checks.h"
#include "core/data_runtime/data_runtime.h"
#include "core/data_runtime/source_load.h"
#include "data/action_steps.h"
#include "platform/json/writer.h"

namespace qv::runtime {

namespace {

struct PendingWrites {
  data::JsonMap values;
  std::uint64_t count = 0;
};

// A press on a button grid: the pressed button, rebuilt from the grid's current buttons (the page's own
// item is not trusted). None when `pointer` is not the `on_press` slot of a button grid.
Result<std::optional<json::Value>, CoreError> pressed_button(const WindowDataModel& model, const std::string& pointer,
                                                             const json::Value& event) {
  const def::ButtonGridBlock* grid = nullptr;
  std::string grid_path;
  bool matched = false;
  def::walk_blocks(model.definition().ui, "/ui", [&](const std::string& path, const def::Block& block) {
    if (matched || path + "/on_press" != pointer) return;
    matched = true;
    grid = std::get_if<def::ButtonGridBlock>(&block);
    grid_path = path;
  });
  if (grid == nullptr) return std::optional<json::Value>();
  const std::string buttons_pointer = grid_path + "/buttons";
  json::Value buttons;
  switch (grid->buttons.kind()) {
    case def::Binding::Kind::Literal:
      buttons = std::get<json::Value>(grid->buttons);
      break;
    case def::Binding::Kind::State: {
      auto it = model.window_state.find(std::get<def::StateRef>(grid->buttons).state);
      if (it != model.window_state.end()) buttons = it->second;
      break;
    }
    case def::Binding::Kind::Expr: {
      auto it = model.last_view.values.find(buttons_pointer);
      if (it == model.last_view.values.end() || it->second.status != ViewValue::Status::Ready) {
        return Err(err_data_act_button_grid_expr_not_ready(buttons_pointer));
      }
      buttons = it->second.value;
      break;
    }
    default:
      return Err(err_data_act_button_grid_binding_unsupported(buttons_pointer));
  }
  auto list = validation::button_grid_buttons(buttons, grid->columns);
  if (!list) return Err(err_data_act_button_grid_invalid(buttons_pointer, list.error()));
  if (!event.is_string()) return Err(err_data_act_button_grid_event_invalid(buttons_pointer));
  for (const def::KeypadButton& button : *list) {
    if (button.key != event.as_string()) continue;
    if (button.disabled) return Err(err_data_act_button_grid_key_disabled(button.key, buttons_pointer));
    json::Value item;
    codec::to_value(button, item);
    return std::optional<json::Value>(std::move(item));
  }
  return Err(err_data_act_button_grid_key_not_found(event.as_string(), buttons_pointer));
}

// Commits the pending writes as one state change. n merged steps saved n-1 commits: the profiler
// counts them once the commit went through.
Result<void, CoreError> commit_pending(RuntimeHost& host, const std::string& window_id, PendingWrites& pending) {
  if (pending.values.empty()) return Ok();
  data::JsonMap patch = std::move(pending.values);
  pending.values.clear();
  const std::uint64_t steps = std::exchange(pending.count, 0);
  QV_TRY(host.commit_window_state(window_id, patch));
  if (steps > 1) host.add_batched_steps(steps - 1);
  return Ok();
}

}  // namespace

Result<std::uint64_t, CoreError> DataRuntime::act(const std::string& window_id, const std::string& pointer,
                                                  json::Value event, std::optional<json::Value> item,
                                                  std::optional<data::EventModifiers> modifiers) {
  std::size_t count = 0;
  {
    std::lock_guard lock(models_mu_);
    auto m = models_.find(window_id);
    if (m == models_.end()) return Err(err_data_act_action_window_not_found(window_id));
    QV_TRY_ASSIGN(std::optional<json::Value> button, pressed_button(m->second, pointer, event));
    if (button) item = std::move(*button);
  }
  {
    std::lock_guard lock(models_mu_);
    auto m = models_.find(window_id);
    if (m == models_.end()) return Err(err_data_act_action_window_missing(window_id));
    auto steps = data::action_step_count(m->second.index(), pointer);
    if (!steps) return Err(err_data_act_action_not_found(pointer));
    count = *steps;
  }
  const auto started = std::chrono::steady_clock::now();
  PendingWrites pending;
  for (std::size_t i = 0; i < count; ++i) {
    std::shared_ptr<const DefinitionFacts> facts;
    // Resolved under the models lock. A failure is returned only once the lock is let go and the
    // pending writes are committed: a commit reaches the host, which reacts by calling the runtime.
    Result<data::CoreActionStep, CoreError> step = [&]() -> Result<data::CoreActionStep, CoreError> {
      std::lock_guard lock(models_mu_);
      auto m = models_.find(window_id);
      if (m == models_.end()) return Err(err_data_act_window_not_found(window_id));
      WindowDataModel& model = m->second;
      facts = model.facts;
      if (auto gate = action_step_storage_gate(model, pointer, i); !gate) return Err(std::move(gate).error());
      data::ActionStepContext context;
      context.state = model.window_state;
      for (const auto& [k, v] : pending.values) context.state.insert_or_assign(k, v);
      context.sources = model.values;
      std::tie(context.storage, context.storage_meta) = storage_context(model);
      for (const auto& [id, s] : model.sources) {
        json::Value meta;
        codec::to_value(source_meta(model, id, s), meta);
        context.source_meta.emplace(id, std::move(meta));
      }
      context.event = event;
      context.item = item;
      context.apps = model.installed_apps;
      context.modifiers = modifiers;
      return data::validate_action_steps(model.index(), pointer, i, context);
    }();
    if (!step) {
      (void)commit_pending(host_, window_id, pending);
      return Err(std::move(step).error());
    }
    if (options_.step_resolved) options_.step_resolved(window_id, i);
    if (auto* set = std::get_if<data::SetStateStep>(&*step)) {
      // The window may have closed since the step was resolved: look it up again; its writes go with it.
      bool declared = false;
      std::optional<CoreError> too_large;
      {
        std::lock_guard lock(models_mu_);
        auto m = models_.find(window_id);
        if (m == models_.end()) return Err(err_data_act_state_window_not_found(window_id));
        const WindowDataModel& model = m->second;
        declared = model.facts->definition->state.count(set->key) != 0;
        if (declared) {
          data::JsonMap prospective = model.window_state;
          for (const auto& [k, v] : pending.values) prospective.insert_or_assign(k, v);
          prospective.insert_or_assign(set->key, set->value);
          json::Value whole = json::Value::object();
          for (const auto& [k, v] : prospective) whole.append_member(k, v);
          too_large = window_state_size_error(json::to_string(whole).size());
        }
      }
      if (!declared) {
        (void)commit_pending(host_, window_id, pending);
        return Err(err_data_act_state_key_not_declared(set->key));
      }
      if (too_large) {
        (void)commit_pending(host_, window_id, pending);
        return Err(std::move(*too_large));
      }
      pending.values.insert_or_assign(set->key, std::move(set->value));
      ++pending.count;
      continue;
    }
    QV_TRY(commit_pending(host_, window_id, pending));
    if (auto* refresh_step = std::get_if<data::RefreshStep>(&*step)) {
      QV_TRY(refresh(window_id, refresh_step->sources, refresh_step->wait, true));
      continue;
    }
    if (auto* call = std::get_if<data::CallStep>(&*step)) {
      ConnectionAnswer answer =
          host_.connection_call(window_id, call->permission, call->method, call->path, call->query, call->body);
      if (std::holds_alternative<ConnectionLoginNeeded>(answer)) return Err(err_data_act_call_login_required(call->permission));
      if (std::holds_alternative<ConnectionRateLimited>(answer)) return Err(err_data_act_call_rate_limited(call->permission));
      if (auto* error = std::get_if<CoreError>(&answer)) return Err(std::move(*error));
      const auto& response = std::get<ConnectionResponse>(answer);
      if (response.status < 200 || response.status > 299) {
        std::string server = request_server_label(*facts->definition, call->permission).value_or("서버");
        return Err(err_conn_request_server_response_failed(server, response_error_reason(response), response.status));
      }
      mark_connection(call->permission);
      continue;
    }
    if (auto* set = std::get_if<data::SetStorageStep>(&*step)) {
      if (set->doc) {
        QV_TRY(host_.storage_write_latest(window_id, set->entry, set->doc, set->value));
        continue;
      }
      std::optional<std::string> revision;
      {
        std::lock_guard lock(models_mu_);
        auto m = models_.find(window_id);
        if (m == models_.end()) return Err(err_data_act_storage_window_not_found(window_id));
        QV_TRY_ASSIGN(revision, storage_entry_revision(m->second, set->entry));
      }
      QV_TRY_ASSIGN(std::string written, host_.storage_write(window_id, set->entry, std::nullopt, set->value, revision));
      apply_storage_write(window_id, set->entry, set->value, written);
      continue;
    }
    if (std::holds_alternative<data::ShellImportStep>(*step)) {
      QV_TRY_ASSIGN(bool imported, host_.import_app_from_file());
      if (!imported) break;  // the user chose nothing: the action ends here, and succeeds
      continue;
    }
    if (auto* allow = std::get_if<data::StoreAllowServerStep>(&*step)) {
      QV_TRY_ASSIGN(bool allowed, host_.store_allow_server(window_id, allow->permission, allow->server));
      if (!allowed) break;  // the user declined: the action ends here, and succeeds
      continue;
    }
    if (auto* install = std::get_if<data::StoreInstallStep>(&*step)) {
      QV_TRY_ASSIGN(bool installed, host_.store_install(window_id, install->permission, install->server, install->id,
                                                        install->release, install->replace));
      if (!installed) break;  // the user declined: the action ends here, and succeeds
      continue;
    }
    if (auto* remove = std::get_if<data::StoreRemoveStep>(&*step)) {
      QV_TRY(host_.store_remove(window_id, remove->permission, remove->id, remove->allow_custom));
      continue;
    }
    if (auto* open = std::get_if<data::ShellOpenStep>(&*step)) {
      QV_TRY(host_.shell_open_app(window_id, open->app_id));
      continue;
    }
    if (auto* shortcut = std::get_if<data::ShellAddShortcutStep>(&*step)) {
      QV_TRY(host_.shell_add_shortcut(window_id, shortcut->app_id));
      continue;
    }
    if (auto* worker = std::get_if<data::WorkerStep>(&*step)) {
      QV_TRY(host_.invoke_worker(window_id, worker->action, worker->args));
      continue;
    }
    // A step kind this core does not run.
    return Err(err_shell_feature_unavailable("data.act", "data"));
  }
  QV_TRY(commit_pending(host_, window_id, pending));
  {
    std::lock_guard lock(models_mu_);
    auto m = models_.find(window_id);
    if (m != models_.end()) {
      double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
      host_.record_sample("data.act", pointer, m->second.app_id, ms, count, 0);
    }
  }
  return host_.event_sequence();
}

}  // namespace qv::runtime
