/*
 * Resolves one step of an action slot into a record that holds values instead of bindings. The
 * entry point finds the slot by its path, builds the expression input from the context, picks the
 * step and hands it to a chain of type tests with one branch for each kind the core runs. Every
 * binding is evaluated under the JSON Pointer of its own place in the definition. Failures travel
 * as a CheckFailure: a plain reason is wrapped with the action path at the very end, while a
 * finished error passes through as it is.
 */
#include "data/action_steps.h"

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "contract/definition/block_walk.h"
#include "contract/error/catalogue_gen.h"
#include "data/expression_eval.h"
#include "contract/validation/path_safety.h"
#include "platform/json/writer.h"

namespace qv::data {

namespace {

// Evaluates `binding` under `step_path` + `suffix`.
EvalOutcome evaluate_at(const DefinitionIndex& index, const def::Binding& binding, std::string_view step_path,
                        std::string_view suffix, const JsonMap& state, const ExpressionInput& input) {
  // The suffix has to spell the binding's place inside the step exactly, because the index files
  // compiled expressions by pointer. Step path "/a/actions/2" with "/call/path" gives
  // "/a/actions/2/call/path".
  std::string pointer(step_path);
  pointer += suffix;
  return evaluate_binding_in_core(index, binding, pointer, state, input);
}

// Separates two kinds of failure. A binding that could not be evaluated keeps its reason text, to
// be wrapped later; a value that is no string or is empty becomes the finished error built by
// `invalid`, which receives the value as JSON text, so the number 5 is reported as 5.
Result<std::string, CheckFailure> app_id_from(EvalOutcome value, CoreError (*invalid)(std::string_view)) {
  if (!value) return Err(CheckFailure(std::move(value).error()));
  if (value->is_string() && !value->as_string().empty()) return std::string(value->as_string());
  return Err(CheckFailure(invalid(json::to_string(*value))));
}

// A number that an expression computed is a double even when it has no fraction (1 + 1 gives 2.0); a
// stored value holds it as the integer it is, as the same number written in JSON would be read, so that
// an entry whose schema wants an integer takes it. Numbers with a fraction or outside the 64-bit range
// stay as they are.
json::Value whole_numbers_as_integers(json::Value v) {
  if (v.is_double()) {
    const double d = v.as_double();
    // The bounds keep both casts below defined: -2^63 is itself a valid signed value, while 2^64
    // is one past the largest unsigned one and is left out. The finite test drops NaN and the
    // infinities, and trunc drops fractions such as 2.5.
    if (std::isfinite(d) && std::trunc(d) == d && d >= -0x1p63 && d < 0x1p64) {
      // Non-negative numbers go through the unsigned type so that values from 2^63 up to 2^64 fit
      // as well; 2.0 becomes 2 here and -3.0 becomes -3 on the next line. Negative zero compares
      // equal to zero and becomes plain 0.
      if (d >= 0) return json::Value::from_uint(static_cast<std::uint64_t>(d));
      return json::Value(static_cast<std::int64_t>(d));
    }
    return v;
  }
  // Containers are rebuilt with the rule applied at every depth, keeping the order of items and
  // members: [1.0, 2.5] becomes [1, 2.5].
  if (v.is_array()) {
    json::Value out = json::Value::array();
    out.reserve(v.size());
    for (const json::Value& item : v.items()) out.push_back(whole_numbers_as_integers(item));
    return out;
  }
  if (v.is_object()) {
    json::Value out = json::Value::object();
    out.reserve(v.size());
    for (const auto& m : v.members()) out.append_member(m.key(), whole_numbers_as_integers(m.value));
    return out;
  }
  return v;
}

// One list step, resolved; a reason text or a finished error on failure.
Result<CoreActionStep, CheckFailure> resolve_step(const DefinitionIndex& index, const def::Action& action,
                                                  std::string_view step_path, const ActionStepContext& context,
                                                  const ExpressionInput& input) {
  const JsonMap& state = context.state;
  // Each suffix passed to this helper starts with the step's own key, as the definition writes it.
  auto at = [&](const def::Binding& b, std::string_view suffix) {
    return evaluate_at(index, b, step_path, suffix, state, input);
  };
  // For results whose error is a plain text. The app id helpers already return a CheckFailure, so
  // their branches forward the error directly and a finished error keeps its type.
  auto reason_of = [](auto&& r) { return Err(CheckFailure(std::move(r).error())); };

  if (const auto* a = std::get_if<def::SetStateAction>(&action)) {
    // The event's payload is the default value, as in the short form; a value binding replaces it.
    SetStateStep step{a->set_state, context.event};
    if (a->value) {
      auto value = at(*a->value, "/value");
      if (!value) return reason_of(value);
      step.value = std::move(*value);
    }
    return CoreActionStep(std::move(step));
  }
  if (const auto* a = std::get_if<def::RefreshAction>(&action)) {
    // A step that does not say whether to wait is treated as waiting.
    return CoreActionStep(RefreshStep{a->refresh, a->wait.value_or(true)});
  }
  if (const auto* a = std::get_if<def::CallAction>(&action)) {
    const def::CallSpec& spec = a->call;
    // Path, query and body are resolved in this order and the first failure ends the step, so a
    // bad path is reported before any query or body expression is evaluated.
    auto path_value = at(spec.path, "/call/path");
    if (!path_value) return reason_of(path_value);
    auto path = path_string_from_value(std::move(*path_value));
    if (!path) return reason_of(path);
    // The check runs on the evaluated text, since the path may come from the state or an
    // expression and is not known from the definition alone.
    if (!validation::is_safe_request_path(*path)) return Err(CheckFailure(std::string(reason::kBadRequestPath)));
    std::string query_prefix(step_path);
    query_prefix += "/call/query";
    auto query = evaluate_binding_texts(index, spec.query, query_prefix, state, input);
    if (!query) return reason_of(query);
    CallStep step{spec.permission, spec.method, std::move(*path), std::move(*query), std::nullopt};
    // The body stays unset when the definition has none, which is different from a body binding
    // that evaluates to JSON null.
    if (spec.body) {
      auto body = evaluate_call_body(index, *spec.body, step_path, state, input);
      if (!body) return reason_of(body);
      step.body = std::move(*body);
    }
    return CoreActionStep(std::move(step));
  }
  if (const auto* a = std::get_if<def::SetStorageAction>(&action)) {
    const def::SetStorageSpec& spec = a->set_storage;
    SetStorageStep step{spec.entry, std::nullopt, json::Value()};
    // The doc is either written out as text or names a state key; without one the field stays
    // unset.
    if (spec.doc) {
      if (const auto* text = std::get_if<std::string>(&*spec.doc)) {
        step.doc = *text;
      } else {
        // A key absent from the state and a key holding something other than a string give the
        // same reason.
        auto it = state.find(std::get<def::StateRef>(*spec.doc).state);
        if (it == state.end() || !it->second.is_string())
          return Err(CheckFailure(std::string(reason::kDocStateNotString)));
        step.doc = std::string(it->second.as_string());
      }
    }
    if (spec.value) {
      auto value = at(*spec.value, "/set_storage/value");
      if (!value) return reason_of(value);
      // Computed values (by an expression, or kept in the state by one); a literal stays as written.
      const bool computed =
          std::holds_alternative<def::ExprRef>(*spec.value) || std::holds_alternative<def::StateRef>(*spec.value);
      step.value = computed ? whole_numbers_as_integers(std::move(*value)) : std::move(*value);
    } else {
      // Without a value binding the event's payload is stored as it came, without the whole number
      // conversion.
      step.value = context.event;
    }
    return CoreActionStep(std::move(step));
  }
  if (const auto* a = std::get_if<def::WorkerAction>(&action)) {
    WorkerStep step{a->worker.action, std::nullopt};
    if (a->worker.args) {
      auto args = evaluate_worker_args(index, *a->worker.args, step_path, state, input);
      if (!args) return reason_of(args);
      step.args = std::move(*args);
    }
    return CoreActionStep(std::move(step));
  }
  // The store steps carry their values just as evaluated; no type or form is checked in these
  // branches.
  if (const auto* a = std::get_if<def::StoreAllowServerAction>(&action)) {
    auto server = at(a->spec.server, "/store.allow_server/server");
    if (!server) return reason_of(server);
    return CoreActionStep(StoreAllowServerStep{a->spec.permission, std::move(*server)});
  }
  if (const auto* a = std::get_if<def::StoreInstallAction>(&action)) {
    // Server, id and release are evaluated in turn, and the first one that fails gives the reason.
    auto server = at(a->spec.server, "/store.install/server");
    if (!server) return reason_of(server);
    auto id = at(a->spec.id, "/store.install/id");
    if (!id) return reason_of(id);
    auto release = at(a->spec.release, "/store.install/release");
    if (!release) return reason_of(release);
    return CoreActionStep(
        StoreInstallStep{a->spec.permission, std::move(*server), std::move(*id), std::move(*release), a->spec.replace});
  }
  if (const auto* a = std::get_if<def::StoreRemoveAction>(&action)) {
    auto id = at(a->spec.id, "/store.remove/id");
    if (!id) return reason_of(id);
    return CoreActionStep(StoreRemoveStep{a->spec.permission, std::move(*id), a->spec.allow_custom});
  }
  if (const auto* a = std::get_if<def::ShellOpenAction>(&action)) {
    auto app_id = evaluate_shell_open_app_id(index, a->spec.app_id, step_path, state, input);
    if (!app_id) return Err(std::move(app_id).error());
    return CoreActionStep(ShellOpenStep{std::move(*app_id)});
  }
  if (const auto* a = std::get_if<def::ShellAddShortcutAction>(&action)) {
    auto app_id = evaluate_shell_shortcut_app_id(index, a->spec.app_id, step_path, state, input);
    if (!app_id) return Err(std::move(app_id).error());
    return CoreActionStep(ShellAddShortcutStep{std::move(*app_id)});
  }
  if (std::holds_alternative<def::ShellImportAction>(action)) return CoreActionStep(ShellImportStep{});
  // Any action kind without a branch above ends here, so a new kind the core should run needs its
  // own branch and its own record in CoreActionStep.
  return Err(CheckFailure(std::string(reason::kClientStep)));
}

}  // namespace

// Nothing is converted to text: a number such as 5 fails instead of becoming "5".
Result<std::string, std::string> path_string_from_value(json::Value value) {
  if (!value.is_string()) return Err(std::string(reason::kPathNotString));
  return std::string(value.as_string());
}

Result<std::string, CheckFailure> evaluate_shell_open_app_id(const DefinitionIndex& index, const def::Binding& app_id,
                                                             std::string_view step_path, const JsonMap& state,
                                                             const ExpressionInput& input) {
  return app_id_from(evaluate_at(index, app_id, step_path, "/shell.open/app_id", state, input),
                     &err_data_shell_open_app_id_invalid);
}

Result<std::string, CheckFailure> evaluate_shell_shortcut_app_id(const DefinitionIndex& index,
                                                                 const def::Binding& app_id,
                                                                 std::string_view step_path, const JsonMap& state,
                                                                 const ExpressionInput& input) {
  return app_id_from(evaluate_at(index, app_id, step_path, "/shell.add_shortcut/app_id", state, input),
                     &err_data_shell_shortcut_app_id_invalid);
}

// The arguments may be any JSON value, null included; only a failed evaluation gives an error, as
// a plain reason.
Result<json::Value, std::string> evaluate_worker_args(const DefinitionIndex& index, const def::Binding& args,
                                                      std::string_view step_path, const JsonMap& state,
                                                      const ExpressionInput& input) {
  return evaluate_at(index, args, step_path, "/worker/args", state, input);
}

Result<json::Value, std::string> evaluate_call_body(const DefinitionIndex& index, const def::Binding& body,
                                                    std::string_view step_path, const JsonMap& state,
                                                    const ExpressionInput& input) {
  return evaluate_at(index, body, step_path, "/call/body", state, input);
}

Result<CoreActionStep, CoreError> validate_action_steps(const DefinitionIndex& index, std::string_view action_path,
                                                       std::uint64_t step, const ActionStepContext& context) {
  // Names the action path without the step number, whichever step failed.
  auto wrap = [&](std::string_view why) { return Err(err_data_act_step_invalid(action_path, why)); };
  auto slot = index.action_slots.find(action_path);
  if (slot == index.action_slots.end()) return wrap(reason::kNoAction);

  // The input is built in stages: each setter takes the previous input and returns the extended
  // one, so its result must be assigned back. An absent item or app list is passed as a null
  // pointer, and absent modifiers become a default EventModifiers.
  ExpressionInput input = build_expr_input(context.state, context.sources, context.storage, context.storage_meta,
                                           &context.event, context.item ? &*context.item : nullptr);
  input = set_expr_input_source_meta(std::move(input), context.source_meta);
  input = set_expr_input_apps(std::move(input), context.apps ? &*context.apps : nullptr);
  input = set_expr_input_modifiers(std::move(input), context.modifiers.value_or(EventModifiers{}));

  const def::Actions& actions = slot->second;
  if (const auto* short_form = std::get_if<def::SetState>(&actions)) {
    // The short form is a single step, so only number 0 exists.
    if (step != 0) return wrap(reason::kNoStep);
    return CoreActionStep(SetStateStep{short_form->set_state, context.event});
  }
  const auto* list = std::get_if<std::vector<def::Action>>(&actions);
  // The list is null for the client-side kinds of slot, which therefore have no step at any
  // number, in line with the count of 0 from action_step_count.
  if (list == nullptr || step >= list->size()) return wrap(reason::kNoStep);

  std::string step_path(action_path);
  step_path += '/';
  step_path += std::to_string(step);
  auto resolved = resolve_step(index, (*list)[step], step_path, context, input);
  if (resolved) return std::move(*resolved);
  CheckFailure failure = std::move(resolved).error();
  // An error that is already finished, such as an invalid app id, keeps its own code; only a
  // reason text is wrapped.
  if (auto* error = std::get_if<CoreError>(&failure)) return Err(std::move(*error));
  return wrap(std::get<std::string>(failure));
}

}  // namespace qv::data
