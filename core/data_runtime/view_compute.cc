// The window's bindings computed into its data view, and view changes handed to the worker.

#include <chrono>

#include "contract/definition/block_walk.h"
#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "core/data_runtime/data_runtime.h"
#include "core/data_runtime/runtime_clock.h"

namespace qv::runtime {

namespace {

// Translates a source's status for the expression evaluator, carrying message, details or
// permission only for the kinds that have them. The error id is not passed on, which is why
// view_value_of fetches it from the model again.
data::SourceStatus evaluation_status(const ViewSourceStatus& s) {
  data::SourceStatus out;
  switch (s.kind) {
    case ViewSourceStatus::Kind::Idle: out.kind = data::SourceStatus::Kind::Idle; break;
    case ViewSourceStatus::Kind::Loading: out.kind = data::SourceStatus::Kind::Loading; break;
    case ViewSourceStatus::Kind::Ready: out.kind = data::SourceStatus::Kind::Ready; break;
    case ViewSourceStatus::Kind::Failed:
      out.kind = data::SourceStatus::Kind::Failed;
      out.message = s.message;
      out.details = s.details;
      break;
    case ViewSourceStatus::Kind::LoginRequired:
      out.kind = data::SourceStatus::Kind::LoginRequired;
      out.permission = s.permission;
      break;
  }
  return out;
}

SourceState state_of(const ViewSourceStatus& s) {
  switch (s.kind) {
    case ViewSourceStatus::Kind::Idle: return SourceState::Idle;
    case ViewSourceStatus::Kind::Loading: return SourceState::Loading;
    case ViewSourceStatus::Kind::Ready: return SourceState::Ready;
    case ViewSourceStatus::Kind::Failed: return SourceState::Failed;
    case ViewSourceStatus::Kind::LoginRequired: return SourceState::LoginRequired;
  }
  // Reached only by a value outside the enum, since the switch returns for each kind it lists.
  return SourceState::Idle;
}

json::Value meta_json(const SourceMeta& m) {
  json::Value out;
  codec::to_value(m, out);
  return out;
}

// Turns one evaluated binding into what the window is shown. A failure has two origins, told apart
// by failed_sources: with none listed the expression is at fault and gets a catalogue error naming
// its pointer; otherwise the sources are, and the value lists them for a retry.
ViewValue view_value_of(const WindowDataModel& model, const std::string& pointer, const data::BindingViewEntry& e) {
  ViewValue v;
  switch (e.status) {
    case data::BindingViewEntry::Status::Ready:
      v.status = ViewValue::Status::Ready;
      v.value = e.value;
      break;
    case data::BindingViewEntry::Status::Loading: v.status = ViewValue::Status::Loading; break;
    case data::BindingViewEntry::Status::LoginRequired:
      v.status = ViewValue::Status::LoginRequired;
      v.permission = e.permission;
      break;
    case data::BindingViewEntry::Status::Failed:
      v.status = ViewValue::Status::Failed;
      if (e.failed_sources.empty()) {
        // The expression itself failed.
        CoreError error = err_data_binding_expr_failed(pointer, e.message);
        v.message = error.message;
        v.id = error.id;
        v.details = error.details;
      } else {
        v.message = e.message;
        v.retry = e.failed_sources;
        // With several failed sources, all go into retry but the id is that of the first one.
        auto s = model.sources.find(e.failed_sources.front());
        if (s != model.sources.end()) v.id = s->second.status.id;
        if (!e.details.empty()) v.details = e.details;
      }
      break;
  }
  return v;
}

// Finds the "load more" state to attach to a binding's value. That works only if exactly one of
// its sources is paged: with `list` paged and `users` not, it describes `list`; with both paged
// there is no single source to continue, so it gives nothing.
std::optional<PageMore> page_more(const WindowDataModel& model, const data::ExpressionBinding& binding) {
  const std::string* paged = nullptr;
  for (const auto& id : binding.sources) {
    if (model.facts->paged_sources.count(id) == 0) continue;
    if (paged != nullptr && *paged != id) return std::nullopt;
    paged = &id;
  }
  if (paged == nullptr) return std::nullopt;
  // at() throws for an unknown id, so every paged source in the facts must also have an entry in
  // model.sources.
  const PagingState& p = model.sources.at(*paged).paging;
  PageMore more;
  more.source = *paged;
  more.retry = p.retry;
  switch (p.more) {
    case PagingState::More::None:
      // No load is running or failed, so a known next page decides: without one the list is
      // complete and nothing is offered.
      if (!p.next) return std::nullopt;
      more.state = PageMore::State::Ready;
      break;
    case PagingState::More::Loading: more.state = PageMore::State::Loading; break;
    case PagingState::More::Failed:
      more.state = PageMore::State::Failed;
      if (p.more_error) {
        more.message = p.more_error->message;
        more.id = p.more_error->id;
      }
      break;
  }
  return more;
}

}  // namespace

SourceMeta DataRuntime::source_meta(const WindowDataModel& model, const std::string& source_id,
                                    const SourceRuntime& s) const {
  // The time is passed in, which lets source_meta_of work out staleness for any given moment.
  return source_meta_of(model, source_id, s, steady_now());
}

SourceMeta source_meta_of(const WindowDataModel& model, const std::string& source_id, const SourceRuntime& s,
                          SteadyTime now) {
  SourceMeta m;
  m.state = state_of(s.status);
  if (s.status.kind == ViewSourceStatus::Kind::Failed) m.message = s.status.message;
  // Placed after the failure message so that it replaces it: while a retry time is set, the user
  // sees when the source loads again.
  if (s.retry_time) m.message = "요청 한도로 " + local_hour_minute_of(*s.retry_time) + "에 다시 받습니다";
  // Without any response so far there is no update time, and stale is left unset.
  if (s.response_wall) {
    m.updated_at = rfc3339_local(*s.response_wall);
    m.updated_time = local_hour_minute_of(*s.response_wall);
    // The values shown come from an earlier response that could not be renewed, so they are stale
    // whatever their age.
    if (s.status.kind == ViewSourceStatus::Kind::Failed || s.status.kind == ViewSourceStatus::Kind::LoginRequired ||
        s.retrying) {
      m.stale = true;
    } else {
      // Relies on the source being declared in the index; the lookup has no branch for a missing
      // one.
      const def::SourceDecl& decl = model.index().sources.find(source_id)->second;
      // The interval counts from the start of the last load, for every kind that declares one.
      const std::optional<std::uint32_t> every = declared_refresh_secs(decl);
      // Age uses the steady clock, so changes to the wall clock do not affect it. The cast drops
      // fractions: with an interval of 60, 59.9 seconds count as 59 and are fresh, 60 are stale.
      // Sources without an interval do not go stale by age.
      if (every && s.last_load_started &&
          std::chrono::duration_cast<std::chrono::seconds>(now - *s.last_load_started).count() >= *every) {
        m.stale = true;
      }
    }
  }
  return m;
}

// Selects the bindings that a change of the given sources or state keys can affect. An empty set
// means nothing of that kind changed; two empty sets select nothing. It errs on the wide side,
// since a binding left out would go on showing its old value.
data::PointerSet DataRuntime::bindings_reading(const WindowDataModel& model, const std::set<std::string>& sources,
                                               const std::set<std::string>& state_keys) const {
  data::PointerSet out;
  const auto& bindings = model.index().expression_bindings;
  for (std::size_t i = 0; i < bindings.size(); ++i) {
    const auto& b = bindings[i];
    bool hit = false;
    if (!sources.empty()) {
      // The facts are matched by position, so they must be in the same order as the index's
      // bindings.
      if (model.facts->binding_reads_all_data[i]) hit = true;
      for (const auto& id : b.sources) hit = hit || sources.count(id) != 0;
      // A binding may read only a source's metadata, such as its update time, and is still
      // affected.
      for (const auto& id : b.source_meta) hit = hit || sources.count(id) != 0;
    }
    if (!hit && !state_keys.empty()) {
      // No key set means the keys read are not known, so any state change counts as a hit.
      if (!b.state_keys) {
        hit = true;
      } else {
        for (const auto& k : *b.state_keys) hit = hit || state_keys.count(k) != 0;
      }
    }
    if (hit) out.insert(b.pointer);
  }
  return out;
}

// Computes the window's view, reusing earlier results for bindings that were not evaluated. A null
// `changed` sets no limit. Values are moved out of model.view, so the returned view has to be
// stored there before the next partial computation, or the kept values are lost.
DataView DataRuntime::compute_view(WindowDataModel& model, const data::PointerSet* changed) {
  auto start = std::chrono::steady_clock::now();
  DataView view;
  data::SourceStatuses statuses;
  data::JsonMap meta_values;
  for (const auto& [id, s] : model.sources) {
    view.sources.emplace(id, s.status);
    statuses.emplace(id, evaluation_status(s.status));
    SourceMeta m = source_meta(model, id, s);
    // The JSON form is made before `m` is moved into the view on the next line.
    meta_values.emplace(id, meta_json(m));
    view.source_meta.emplace(id, std::move(m));
  }
  auto [storage, storage_meta] = storage_context(model);
  data::ViewData input{model.window_state, model.values, storage, storage_meta, meta_values,
                       model.installed_apps ? &*model.installed_apps : nullptr, statuses};
  std::vector<RuntimeHost::BindingTime> timings;
  const data::TimingCallback timing = [&timings](const data::ExpressionBinding& b, double ms) {
    timings.push_back(RuntimeHost::BindingTime{b.pointer, b.expression, true, ms});
  };
  // The earlier binding values are moved in and come back through `computed`; until the assignment
  // below, model.binding_values must not be read.
  data::WindowBindings computed = data::compute_window_bindings(model.index(), input, changed,
                                                                std::move(model.binding_values), model.hidden_roots, timing);
  model.binding_values = std::move(computed.values);
  model.hidden_roots = std::move(computed.hidden_roots);

  // Values: recomputed ones converted again, the others kept from the last computation.
  view.values = std::move(model.view.values);
  for (const auto& pointer : computed.evaluated) {
    auto it = model.binding_values.find(pointer);
    if (it != model.binding_values.end()) view.values.insert_or_assign(pointer, view_value_of(model, pointer, it->second));
  }
  for (const auto& binding : model.index().expression_bindings) {
    auto it = view.values.find(binding.pointer);
    if (it == view.values.end()) continue;
    if (it->second.status != ViewValue::Status::Ready) {
      // A value that is not ready offers no further page; a kept entry could still carry one from
      // before.
      it->second.more.reset();
      continue;
    }
    // Skipped only if the binding was neither named in `changed` nor evaluated. One that was named
    // but not evaluated still gets its paging state renewed, as that can change while the value
    // does not.
    if (changed != nullptr && changed->find(binding.pointer) == changed->end() &&
        computed.evaluated.find(binding.pointer) == computed.evaluated.end()) {
      continue;
    }
    it->second.more = page_more(model, binding);
  }
  apply_storage_gates(model, view, changed);
  // Client inputs that are literals or state references.
  if (const auto& client = model.definition().client) {
    // Set on every call, partial ones included. A state key that is missing still gets an entry,
    // just without a value; other binding kinds are passed over.
    for (const auto& [name, binding] : client->inputs) {
      ViewValue v;
      if (const auto* literal = binding.literal()) {
        v.value = *literal;
      } else if (const auto* ref = std::get_if<def::StateRef>(&binding)) {
        auto s = model.window_state.find(ref->state);
        if (s != model.window_state.end()) v.value = s->second;
      } else {
        continue;
      }
      // Names are escaped as JSON Pointer tokens, so an input "a/b" is stored under
      // /client/inputs/a~1b.
      view.values.insert_or_assign("/client/inputs/" + def::escape_pointer_token(name), std::move(v));
    }
  }
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::uint64_t total = model.index().expression_bindings.size();
  std::uint64_t evaluated = computed.evaluated.size();
  // Bindings that were not evaluated are reported too, with false and 0 ms, so the host sees what
  // was reused.
  for (const auto& binding : model.index().expression_bindings)
    if (computed.evaluated.find(binding.pointer) == computed.evaluated.end())
      timings.push_back(RuntimeHost::BindingTime{binding.pointer, binding.expression, false, 0});
  host_.record_bindings(model.app_id, timings);
  // The comparison keeps the unsigned subtraction from wrapping: 10 bindings with 3 evaluated
  // report 7 reused.
  host_.record_sample("data.view", "바인딩 계산", model.app_id, ms, evaluated, total > evaluated ? total - evaluated : 0);
  return view;
}

void DataRuntime::publish_locked(const std::string& window_id, WindowDataModel& model, bool attached) {
  auto change = data_view_change(model.last_view, model.view);
  // Moves on even if the window is not attached, so a change seen meanwhile is not sent by a later
  // call; the next difference is taken from this view.
  model.last_view = model.view;
  if (change && attached) send(Message{window_id, model.app_version, std::move(*change)});
}

}  // namespace qv::runtime
