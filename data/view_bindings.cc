/*
 * Turns a definition's expression bindings into view entries, each holding a value, an error or
 * the state of the sources it waits for. Both entry points build one expression input from the
 * view data and pass each chosen binding through the same source check before evaluating it. The
 * window computation settles the expression conditions first, because an outer result decides
 * which inner ones can be reached. It then fixes the hidden subtrees and evaluates the wanted
 * bindings outside them, over the values carried in from the previous call.
 */
#include "data/view_bindings.h"

#include <chrono>

#include "data/expression_eval.h"

namespace qv::data {

// Looks up each prefix that ends before a slash, then the whole pointer, so the cost follows the
// pointer's length and not the number of roots. With the root "/a/b", the pointer "/a/b/c" matches
// at its last slash, while "/a/bc" does not.
bool lies_within_any(std::string_view pointer, const PointerSet& roots) {
  if (roots.empty()) return false;
  // Every root that holds `pointer` is `pointer` itself or one of its prefixes ending before a "/".
  for (std::size_t i = 0; i < pointer.size(); ++i) {
    if (pointer[i] == '/' && roots.find(pointer.substr(0, i)) != roots.end()) return true;
  }
  return roots.find(pointer) != roots.end();
}

namespace {

ExpressionInput build_view_input(const ViewData& data) {
  ExpressionInput input = build_expr_input(data.state, data.sources, data.storage, data.storage_meta);
  input = set_expr_input_source_meta(std::move(input), data.source_meta);
  return set_expr_input_apps(std::move(input), data.apps);
}

// A value counts as ready whatever the source's status says, so a binding keeps working from a
// value that is present while its source reloads or has failed. An optional request source counts
// as ready even without a value.
bool source_ready(const DefinitionIndex& index, const ViewData& data, const std::string& id) {
  if (data.sources.find(id) != data.sources.end()) return true;
  auto decl = index.sources.find(id);
  if (decl == index.sources.end()) return false;
  const auto* request = std::get_if<def::RequestSource>(&decl->second);
  return request != nullptr && request->optional;
}

BindingViewEntry binding_entry(const DefinitionIndex& index, const ViewData& data, const ExpressionInput& input,
                               const ExpressionBinding& binding, const TimingCallback& timing) {
  const SourceStatus* login = nullptr;
  const SourceStatus* failed = nullptr;
  std::vector<std::string> failed_sources;
  bool loading = false;
  for (const std::string& id : binding.sources) {
    if (source_ready(index, data, id)) continue;
    auto status = data.statuses.find(id);
    // A source with no status does not hold the binding back, and neither does Idle or Ready
    // without a value: evaluation goes ahead.
    if (status == data.statuses.end()) continue;
    switch (status->second.kind) {
      case SourceStatus::Kind::LoginRequired:
        if (login == nullptr) login = &status->second;
        break;
      case SourceStatus::Kind::Failed:
        if (failed == nullptr) failed = &status->second;
        // Every failed id is collected, although message and details come from the first failure
        // in the order of binding.sources.
        failed_sources.push_back(id);
        break;
      case SourceStatus::Kind::Loading: loading = true; break;
      default: break;
    }
  }
  BindingViewEntry entry;
  // The order of these checks is the precedence: a missing login beats a failure, and a failure
  // beats loading. With one source loading and another failed, the entry is Failed. These returns
  // also skip the timing callback, which sees real evaluations only.
  if (login != nullptr) {
    entry.status = BindingViewEntry::Status::LoginRequired;
    entry.permission = login->permission;
    return entry;
  }
  if (failed != nullptr) {
    entry.status = BindingViewEntry::Status::Failed;
    entry.message = failed->message;
    entry.details = failed->details;
    entry.failed_sources = std::move(failed_sources);
    return entry;
  }
  if (loading) {
    entry.status = BindingViewEntry::Status::Loading;
    return entry;
  }
  auto start = std::chrono::steady_clock::now();
  auto value = evaluate_expression(index, binding.pointer, input);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (value) {
    entry.value = std::move(*value);
  } else {
    entry.status = BindingViewEntry::Status::Failed;
    entry.message = std::move(value).error();
  }
  if (timing) timing(binding, ms);
  return entry;
}

bool names_any_binding(const DefinitionIndex& index, const PointerSet& pointers) {
  for (const auto& binding : index.expression_bindings) {
    if (pointers.find(binding.pointer) != pointers.end()) return true;
  }
  return false;
}

// Evaluates the bindings named in `pointers` (all when none) into `out`.
template <class Put>
void evaluate_into(const DefinitionIndex& index, const ViewData& data, const ExpressionInput& input,
                   const PointerSet* pointers, const TimingCallback& timing, Put&& put) {
  // Entries are produced in index order, and a pointer that names no expression binding is passed
  // over silently.
  for (const auto& binding : index.expression_bindings) {
    if (pointers != nullptr && pointers->find(binding.pointer) == pointers->end()) continue;
    put(binding.pointer, binding_entry(index, data, input, binding, timing));
  }
}

// Only the boolean true shows a block; a number such as 1 or the text "true" hides it.
bool is_true(const json::Value& v) { return v.is_bool() && v.as_bool(); }

// The child pointers of the `when` blocks hidden under `values`.
PointerSet hidden_subtrees(const DefinitionIndex& index, const ViewData& data, const ExpressionInput& input,
                           const ViewValues& values) {
  PointerSet hidden;
  for (const WhenCondition& c : index.conditions) {
    bool shown;
    // A condition inside a hidden block hides its own child without being evaluated. This needs
    // outer conditions to stand before inner ones in index.conditions, since only roots already
    // inserted are seen.
    if (lies_within_any(c.value_pointer, hidden)) {
      shown = false;
    } else if (c.condition.kind() == def::Binding::Kind::Expr) {
      auto it = values.find(c.value_pointer);
      // A condition not evaluated yet counts as shown, so the caller's loop can still reach it.
      // Once it has an entry, anything but Ready with true hides the block, including Loading and
      // Failed.
      if (it == values.end()) shown = true;
      else shown = it->second.status == BindingViewEntry::Status::Ready && is_true(it->second.value);
    } else {
      auto value = evaluate_binding_in_core(index, c.condition, c.value_pointer, data.state, input);
      shown = value && is_true(*value);
    }
    if (!shown) hidden.insert(c.child_pointer);
  }
  return hidden;
}

PointerSet difference(const PointerSet& a, const PointerSet& b) {
  PointerSet out;
  for (const auto& p : a) {
    if (b.find(p) == b.end()) out.insert(p);
  }
  return out;
}

}  // namespace

ViewValues evaluate_view_bindings(const DefinitionIndex& index, const ViewData& data, const PointerSet* pointers,
                                  const TimingCallback& timing) {
  ViewValues out;
  // Returns before the expression input is built when no binding would be evaluated.
  if (pointers != nullptr ? !names_any_binding(index, *pointers) : index.expression_bindings.empty()) return out;
  ExpressionInput input = build_view_input(data);
  evaluate_into(index, data, input, pointers, timing,
                [&](const std::string& pointer, BindingViewEntry entry) { out.insert_or_assign(pointer, std::move(entry)); });
  return out;
}

WindowBindings compute_window_bindings(const DefinitionIndex& index, const ViewData& data, const PointerSet* requested,
                                       ViewValues previous_values, const PointerSet& previous_hidden_roots,
                                       const TimingCallback& timing) {
  WindowBindings result;
  result.values = std::move(previous_values);
  ExpressionInput input = build_view_input(data);
  auto put = [&](const std::string& pointer, BindingViewEntry entry) {
    result.evaluated.insert(pointer);
    result.values.insert_or_assign(pointer, std::move(entry));
  };

  // Conditions, level by level.
  PointerSet tried;
  // Each pass evaluates one level and then derives the hidden set again. It ends because every
  // pass adds at least one new pointer to tried, and tried conditions are never pending again.
  for (;;) {
    PointerSet hidden = hidden_subtrees(index, data, input, result.values);
    PointerSet reopened = difference(previous_hidden_roots, hidden);
    std::vector<const WhenCondition*> pending;
    for (const WhenCondition& c : index.conditions) {
      if (c.condition.kind() != def::Binding::Kind::Expr) continue;
      if (lies_within_any(c.value_pointer, hidden)) continue;
      if (tried.find(c.value_pointer) != tried.end()) continue;
      // A condition in a reopened subtree is taken even if not requested, since its carried-over
      // entry may date from before the subtree was hidden. One without an entry is taken too.
      bool wanted = requested == nullptr || lies_within_any(c.value_pointer, reopened) ||
                    requested->find(c.value_pointer) != requested->end() ||
                    result.values.find(c.value_pointer) == result.values.end();
      if (wanted) pending.push_back(&c);
    }
    if (pending.empty()) break;
    // With levels 1 and 2 pending, only level 1 runs now; its result may hide the level 2
    // conditions, which then drop out of the next pass.
    std::size_t level = pending.front()->level;
    for (const WhenCondition* c : pending) level = std::min(level, c->level);
    PointerSet now;
    for (const WhenCondition* c : pending) {
      if (c->level == level) now.insert(c->value_pointer);
    }
    evaluate_into(index, data, input, &now, timing, put);
    // Each condition is taken at most once, even one whose pointer holds no expression binding.
    tried.insert(now.begin(), now.end());
  }

  result.hidden_roots = hidden_subtrees(index, data, input, result.values);
  PointerSet reopened = difference(previous_hidden_roots, result.hidden_roots);

  PointerSet wanted;
  if (requested != nullptr) {
    wanted = *requested;
  } else {
    for (const auto& binding : index.expression_bindings) wanted.insert(binding.pointer);
  }
  if (!reopened.empty()) {
    for (const auto& binding : index.expression_bindings) {
      if (lies_within_any(binding.pointer, reopened)) wanted.insert(binding.pointer);
    }
  }
  for (auto it = wanted.begin(); it != wanted.end();) {
    // Conditions evaluated in the loop are dropped so that they do not run twice. Hidden bindings
    // are dropped as well, but a previous entry of theirs stays in values, so hidden_roots must be
    // consulted to tell which entries are current.
    if (result.evaluated.find(*it) != result.evaluated.end() || lies_within_any(*it, result.hidden_roots)) {
      it = wanted.erase(it);
    } else {
      ++it;
    }
  }
  if (!wanted.empty()) evaluate_into(index, data, input, &wanted, timing, put);
  return result;
}

}  // namespace qv::data
