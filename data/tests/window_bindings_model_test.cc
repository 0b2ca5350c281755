// compute_window_bindings against a plain model of the same steps (linear scans of every root, no
// prefix lookups), on random trees of `when` blocks, random states and random requests.
#include <gtest/gtest.h>

#include <random>

#include "contract/definition/block_walk.h"
#include "data/tests/index_fixture.h"
#include "data/view_bindings.h"

namespace qv::data {
namespace {

using testing::add_binding;
using testing::add_when;

// Compares the path with each root in turn; it is the slow but obvious form of lies_within_any.
bool within_any_plain(const std::string& p, const PointerSet& roots) {
  for (const auto& r : roots)
    if (def::path_is_within(p, r)) return true;
  return false;
}

// The type is tested first, so as_bool is reached only for a boolean. Numbers and texts are never
// true.
bool is_true(const json::Value& v) { return v.is_bool() && v.as_bool(); }

// Works out the hidden roots from conditions and values alone. It needs outer conditions to come
// before inner ones in the index, because a condition is hidden by a root that the same walk has
// already added.
PointerSet hidden_plain(const DefinitionIndex& index, const ViewData& data, const ViewValues& values) {
  PointerSet hidden;
  for (const WhenCondition& c : index.conditions) {
    bool shown;
    if (within_any_plain(c.value_pointer, hidden)) {
      shown = false;
    } else if (c.condition.kind() == def::Binding::Kind::Expr) {
      auto it = values.find(c.value_pointer);
      // A condition without an entry has not been computed and does not hide. One with an entry
      // shows its subtree only when it is Ready and true, so loading or failed conditions hide.
      shown = it == values.end() || (it->second.status == BindingViewEntry::Status::Ready && is_true(it->second.value));
    } else if (c.condition.kind() == def::Binding::Kind::State) {
      auto it = data.state.find(std::get<def::StateRef>(c.condition).state);
      // A missing state key hides the subtree, just as false does.
      shown = it != data.state.end() && is_true(it->second);
    } else {
      shown = c.condition.literal() != nullptr && is_true(*c.condition.literal());
    }
    if (!shown) hidden.insert(c.child_pointer);
  }
  return hidden;
}

// The reference for compute_window_bindings in three stages: settle the conditions level by level,
// derive the hidden roots from them, then evaluate the wanted bindings outside those roots. Values
// that are not evaluated stay as they were in `previous`.
WindowBindings compute_plain(const DefinitionIndex& index, const ViewData& data, const PointerSet* requested,
                             ViewValues previous, const PointerSet& previous_hidden) {
  WindowBindings r;
  r.values = std::move(previous);
  // Merges one batch of results, replacing older entries and noting each pointer as evaluated.
  auto put = [&](const ViewValues& got) {
    for (const auto& [p, e] : got) {
      r.evaluated.insert(p);
      r.values.insert_or_assign(p, e);
    }
  };
  // Conditions already asked for, whether or not an entry came back. Each pass adds at least one
  // pointer, so the loop ends even when a condition never gets a value.
  PointerSet tried;
  for (;;) {
    // Computed again in each pass, since the results of the last one may have hidden or opened
    // further conditions.
    PointerSet hidden = hidden_plain(index, data, r.values);
    std::vector<const WhenCondition*> pending;
    for (const WhenCondition& c : index.conditions) {
      if (c.condition.kind() != def::Binding::Kind::Expr || within_any_plain(c.value_pointer, hidden) ||
          tried.count(c.value_pointer))
        continue;
      bool reopened = false;
      // Reopened means that a root which was hidden before is no longer hidden and contains this
      // pointer; any value kept for it may be out of date.
      for (const auto& root : previous_hidden)
        if (!hidden.count(root) && def::path_is_within(c.value_pointer, root)) reopened = true;
      // A condition is due when its subtree reopened, when everything is requested, when it is
      // named itself, or when it has no value yet.
      if (reopened || requested == nullptr || requested->count(c.value_pointer) || !r.values.count(c.value_pointer))
        pending.push_back(&c);
    }
    if (pending.empty()) break;
    // Only the lowest pending level is evaluated in one pass. Deeper conditions wait, because an
    // outer result may hide them and they must then not be evaluated.
    std::size_t level = SIZE_MAX;
    for (const auto* c : pending) level = std::min(level, c->level);
    PointerSet now;
    for (const auto* c : pending)
      if (c->level == level) now.insert(c->value_pointer);
    put(evaluate_view_bindings(index, data, &now, {}));
    tried.insert(now.begin(), now.end());
  }
  r.hidden_roots = hidden_plain(index, data, r.values);
  PointerSet wanted;
  for (const auto& b : index.expression_bindings) {
    bool reopened = false;
    for (const auto& root : previous_hidden)
      if (!r.hidden_roots.count(root) && def::path_is_within(b.pointer, root)) reopened = true;
    if (requested == nullptr || reopened) wanted.insert(b.pointer);
  }
  // The request may also name pointers that match no binding; evaluation gives no entry for those.
  if (requested != nullptr) wanted.insert(requested->begin(), requested->end());
  PointerSet todo;
  // Conditions settled in the loop are not evaluated twice, and pointers under a hidden root are
  // left out even when requested.
  for (const auto& p : wanted)
    if (!r.evaluated.count(p) && !within_any_plain(p, r.hidden_roots)) todo.insert(p);
  if (!todo.empty()) put(evaluate_view_bindings(index, data, &todo, {}));
  return r;
}

// A random tree: containers with children; some children are `when` blocks.
void grow(std::mt19937& rng, DefinitionIndex& index, const std::string& path, std::size_t level, int depth,
          std::vector<std::string>& pointers) {
  // One to three children at each node.
  int children = 1 + static_cast<int>(rng() % 3);
  for (int i = 0; i < children; ++i) {
    std::string child = path + "/children/" + std::to_string(i);
    // Two of the four draws make a plain binding, the other two a `when` block.
    switch (rng() % 4) {
      case 0:
      case 1: {
        std::string p = child + "/value";
        add_binding(index, p, "$state.v" + std::to_string(rng() % 4));
        pointers.push_back(p);
        break;
      }
      default: {
        // At depth 0 a block draw adds nothing, which bounds the recursion. Starting from depth 4,
        // blocks can nest four deep, at levels 0 to 3.
        if (depth == 0) break;
        // The conditions mix literals, state keys and expressions. The state key `missing` is
        // never set by random_state, and `1` is a literal that is not true.
        static const char* conditions[] = {"true",  "false",         "1",   R"({"state":"b0"})",
                                           R"({"state":"b1"})", R"({"state":"missing"})",
                                           R"({"expr":"$state.b0"})", R"({"expr":"$state.b1 and $state.b2"})",
                                           R"j({"expr":"$not($state.b2)"})j", R"({"expr":"$state.v0"})"};
        // Added before the recursion below, so that an outer condition is filed ahead of the ones
        // inside it.
        add_when(index, child, conditions[rng() % 10], level);
        pointers.push_back(child + "/value");
        grow(rng, index, child + "/child", level + 1, depth - 1, pointers);
      }
    }
  }
}

JsonMap random_state(std::mt19937& rng) {
  JsonMap state;
  for (int i = 0; i < 3; ++i) state["b" + std::to_string(i)] = json::Value(rng() % 2 == 0);
  for (int i = 0; i < 4; ++i) state["v" + std::to_string(i)] = json::Value(static_cast<std::uint64_t>(rng() % 3));
  // `v0` is otherwise a number from 0 to 2, which never shows a subtree. Making it true about one
  // time in three lets the condition on `$state.v0` go both ways.
  if (rng() % 3 == 0) state["v0"] = json::Value(true);
  return state;
}

TEST(WindowBindingsModel, AgreesWithThePlainStepsOnRandomTrees) {
  // The fixed seed makes a failing round number reproducible.
  std::mt19937 rng(20261217);
  JsonMap empty;
  SourceStatuses statuses;
  int hidden_rounds = 0, reopened_rounds = 0, nested_rounds = 0;
  for (int round = 0; round < 300; ++round) {
    DefinitionIndex index;
    std::vector<std::string> pointers;
    grow(rng, index, "/ui", 0, 4, pointers);
    JsonMap first_state = random_state(rng);
    ViewData first{first_state, empty, empty, empty, empty, nullptr, statuses};
    // The first computation has no history: all bindings are wanted and nothing was hidden before.
    WindowBindings before = compute_window_bindings(index, first, nullptr, {}, {}, {});
    WindowBindings before_plain = compute_plain(index, first, nullptr, {}, {});
    // ASSERT ends the test at the first difference, so later rounds do not bury it.
    ASSERT_EQ(before.hidden_roots, before_plain.hidden_roots) << round;
    ASSERT_EQ(before.evaluated, before_plain.evaluated) << round;
    ASSERT_EQ(before.values, before_plain.values) << round;

    JsonMap next_state = random_state(rng);
    ViewData next{next_state, empty, empty, empty, empty, nullptr, statuses};
    PointerSet requested;
    // About a third of the known pointers are requested, sometimes along with one that names no
    // binding.
    for (const auto& p : pointers)
      if (rng() % 3 == 0) requested.insert(p);
    if (rng() % 4 == 0) requested.insert("/ui/not/a/binding");
    // One round in five passes null and recomputes everything in spite of the earlier values.
    const PointerSet* req = rng() % 5 == 0 ? nullptr : &requested;
    WindowBindings after = compute_window_bindings(index, next, req, before.values, before.hidden_roots, {});
    // The model gets the same previous values and hidden roots as the real function, so a
    // difference can come only from this second step.
    WindowBindings after_plain = compute_plain(index, next, req, before.values, before.hidden_roots);
    ASSERT_EQ(after.hidden_roots, after_plain.hidden_roots) << round;
    ASSERT_EQ(after.evaluated, after_plain.evaluated) << round;
    ASSERT_EQ(after.values, after_plain.values) << round;
    hidden_rounds += !after.hidden_roots.empty();
    // Counts roots, not rounds: each one hidden under the first state but not under the second
    // adds one.
    for (const auto& root : before.hidden_roots) reopened_rounds += after.hidden_roots.count(root) == 0;
    for (const auto& c : index.conditions) nested_rounds += c.level >= 2;
  }
  // The random trees reach the cases that matter: hidden subtrees, reopened ones, nesting.
  EXPECT_GT(hidden_rounds, 0);
  // Two computations that both hid nothing would agree as well, so these counts keep the
  // comparison from passing on trees that never test it.
  EXPECT_GT(reopened_rounds, 0);
  EXPECT_GT(nested_rounds, 0);
  std::printf("rounds with hidden subtrees %d, reopened roots %d, conditions nested twice or more %d\n",
              hidden_rounds, reopened_rounds, nested_rounds);
}

}  // namespace
}  // namespace qv::data
