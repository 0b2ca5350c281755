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
#include "contract/error/server_rules.h"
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

// One run of an action slot: the step being resolved, the state writes waiting for their commit, and one
// function per step kind. Step kinds are the alternatives of data::CoreActionStep, so a kind added there
// without a runner here does not compile.
class ActionRun {
 public:
  enum class Next { go_on, stop };

  ActionRun(DataRuntime& runtime, const std::string& window_id, const std::string& pointer, json::Value event,
            std::optional<json::Value> item, std::optional<data::EventModifiers> modifiers)
      : rt_(runtime), window_id_(window_id), pointer_(pointer), event_(std::move(event)), item_(std::move(item)),
        modifiers_(modifiers) {}

  // A press on a button grid hands the steps the pressed button; then the number of steps.
  Result<std::size_t, CoreError> prepare() {
    {
      std::lock_guard lock(rt_.models_mu_);
      auto m = rt_.models_.find(window_id_);
      if (m == rt_.models_.end()) return Err(err_data_act_action_window_not_found(window_id_));
      QV_TRY_ASSIGN(std::optional<json::Value> button, pressed_button(m->second, pointer_, event_));
      if (button) item_ = std::move(*button);
    }
    std::lock_guard lock(rt_.models_mu_);
    auto m = rt_.models_.find(window_id_);
    if (m == rt_.models_.end()) return Err(err_data_act_action_window_missing(window_id_));
    auto steps = data::action_step_count(m->second.index(), pointer_);
    if (!steps) return Err(err_data_act_action_not_found(pointer_));
    return *steps;
  }

  // Step `i` resolved against the window as it is now, with the state writes still waiting.
  Result<data::CoreActionStep, CoreError> resolve(std::size_t i) {
    std::lock_guard lock(rt_.models_mu_);
    auto m = rt_.models_.find(window_id_);
    if (m == rt_.models_.end()) return Err(err_data_act_window_not_found(window_id_));
    WindowDataModel& model = m->second;
    facts_ = model.facts;
    if (auto gate = rt_.action_step_storage_gate(model, pointer_, i); !gate) return Err(std::move(gate).error());
    data::ActionStepContext context;
    context.state = model.window_state;
    for (const auto& [k, v] : pending_.values) context.state.insert_or_assign(k, v);
    context.sources = model.values;
    std::tie(context.storage, context.storage_meta) = rt_.storage_context(model);
    for (const auto& [id, s] : model.sources) {
      json::Value meta;
      codec::to_value(rt_.source_meta(model, id, s), meta);
      context.source_meta.emplace(id, std::move(meta));
    }
    context.event = event_;
    context.item = item_;
    context.apps = model.installed_apps;
    context.modifiers = modifiers_;
    return data::validate_action_steps(model.index(), pointer_, i, context);
  }

  // Runs a resolved step. State writes wait to be merged with the next ones; every other step first
  // commits what waits.
  Result<Next, CoreError> run(data::CoreActionStep& step) {
    if (auto* set = std::get_if<data::SetStateStep>(&step)) {
      QV_TRY(stage(*set));
      return Next::go_on;
    }
    QV_TRY(commit());
    return std::visit([this](auto& s) { return (*this)(s); }, step);
  }

  Result<void, CoreError> commit() { return commit_pending(rt_.host_, window_id_, pending_); }

  Result<Next, CoreError> operator()(data::SetStateStep&) { return Next::go_on; }  // staged by run()

  Result<Next, CoreError> operator()(data::RefreshStep& step) {
    QV_TRY(rt_.refresh(window_id_, step.sources, step.wait, true));
    return Next::go_on;
  }

  Result<Next, CoreError> operator()(data::CallStep& call) {
    ConnectionAnswer answer =
        rt_.host_.connection_call(window_id_, call.permission, call.method, call.path, call.query, call.body);
    if (std::holds_alternative<ConnectionLoginNeeded>(answer)) return Err(err_data_act_call_login_required(call.permission));
    if (std::holds_alternative<ConnectionRateLimited>(answer)) return Err(err_data_act_call_rate_limited(call.permission));
    if (auto* error = std::get_if<CoreError>(&answer)) return Err(std::move(*error));
    const auto& response = std::get<ConnectionResponse>(answer);
    if (response.status < 200 || response.status > 299) {
      std::string server = request_server_label(*facts_->definition, call.permission).value_or(default_server_name());
      return Err(err_conn_request_server_response_failed(server, response_error_reason(response), response.status));
    }
    rt_.mark_connection(call.permission);
    return Next::go_on;
  }

  Result<Next, CoreError> operator()(data::SetStorageStep& set) {
    if (set.doc) {
      QV_TRY(rt_.host_.storage_write_latest(window_id_, set.entry, set.doc, set.value));
      return Next::go_on;
    }
    std::optional<std::string> revision;
    {
      std::lock_guard lock(rt_.models_mu_);
      auto m = rt_.models_.find(window_id_);
      if (m == rt_.models_.end()) return Err(err_data_act_storage_window_not_found(window_id_));
      QV_TRY_ASSIGN(revision, rt_.storage_entry_revision(m->second, set.entry));
    }
    QV_TRY_ASSIGN(std::string written, rt_.host_.storage_write(window_id_, set.entry, std::nullopt, set.value, revision));
    rt_.apply_storage_write(window_id_, set.entry, set.value, written);
    return Next::go_on;
  }

  // The three steps below ask the user; a choice of nothing or a refusal ends the action, which succeeds.
  Result<Next, CoreError> operator()(data::ShellImportStep&) {
    QV_TRY_ASSIGN(bool imported, rt_.host_.import_app_from_file());
    return imported ? Next::go_on : Next::stop;
  }

  Result<Next, CoreError> operator()(data::StoreAllowServerStep& allow) {
    QV_TRY_ASSIGN(bool allowed, rt_.host_.store_allow_server(window_id_, allow.permission, allow.server));
    return allowed ? Next::go_on : Next::stop;
  }

  Result<Next, CoreError> operator()(data::StoreInstallStep& install) {
    QV_TRY_ASSIGN(bool installed, rt_.host_.store_install(window_id_, install.permission, install.server, install.id,
                                                          install.release, install.replace));
    return installed ? Next::go_on : Next::stop;
  }

  Result<Next, CoreError> operator()(data::StoreRemoveStep& remove) {
    QV_TRY(rt_.host_.store_remove(window_id_, remove.permission, remove.id, remove.allow_custom));
    return Next::go_on;
  }

  Result<Next, CoreError> operator()(data::ShellOpenStep& open) {
    QV_TRY(rt_.host_.shell_open_app(window_id_, open.app_id));
    return Next::go_on;
  }

  Result<Next, CoreError> operator()(data::ShellAddShortcutStep& shortcut) {
    QV_TRY(rt_.host_.shell_add_shortcut(window_id_, shortcut.app_id));
    return Next::go_on;
  }

  Result<Next, CoreError> operator()(data::WorkerStep& worker) {
    QV_TRY(rt_.host_.invoke_worker(window_id_, worker.action, worker.args));
    return Next::go_on;
  }

 private:
  // A state write joins the waiting ones once the key is declared and the whole state stays within its
  // size limit. The window may have closed since the step was resolved: its writes go with it.
  Result<void, CoreError> stage(data::SetStateStep& set) {
    bool declared = false;
    Result<void, CoreError> fits = Ok();
    {
      std::lock_guard lock(rt_.models_mu_);
      auto m = rt_.models_.find(window_id_);
      if (m == rt_.models_.end()) return Err(err_data_act_state_window_not_found(window_id_));
      const WindowDataModel& model = m->second;
      declared = model.facts->definition->state.count(set.key) != 0;
      if (declared) {
        data::JsonMap prospective = model.window_state;
        for (const auto& [k, v] : pending_.values) prospective.insert_or_assign(k, v);
        prospective.insert_or_assign(set.key, set.value);
        json::Value whole = json::Value::object();
        for (const auto& [k, v] : prospective) whole.append_member(k, v);
        fits = window_state_size_error(json::to_string(whole).size());
      }
    }
    if (!declared) {
      (void)commit();
      return Err(err_data_act_state_key_not_declared(set.key));
    }
    if (!fits) {
      (void)commit();
      return fits;
    }
    pending_.values.insert_or_assign(set.key, std::move(set.value));
    ++pending_.count;
    return Ok();
  }

  DataRuntime& rt_;
  const std::string& window_id_;
  const std::string& pointer_;
  json::Value event_;
  std::optional<json::Value> item_;
  std::optional<data::EventModifiers> modifiers_;
  PendingWrites pending_;
  std::shared_ptr<const DefinitionFacts> facts_;
};

Result<std::uint64_t, CoreError> DataRuntime::act(const std::string& window_id, const std::string& pointer,
                                                  json::Value event, std::optional<json::Value> item,
                                                  std::optional<data::EventModifiers> modifiers) {
  ActionRun run(*this, window_id, pointer, std::move(event), std::move(item), modifiers);
  QV_TRY_ASSIGN(const std::size_t count, run.prepare());
  const auto started = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < count; ++i) {
    // Resolved under the models lock. A failure is returned only once the lock is let go and the
    // pending writes are committed: a commit reaches the host, which reacts by calling the runtime.
    Result<data::CoreActionStep, CoreError> step = run.resolve(i);
    if (!step) {
      (void)run.commit();
      return Err(std::move(step).error());
    }
    if (options_.step_resolved) options_.step_resolved(window_id, i);
    QV_TRY_ASSIGN(ActionRun::Next next, run.run(*step));
    if (next == ActionRun::Next::stop) break;
  }
  QV_TRY(run.commit());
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
