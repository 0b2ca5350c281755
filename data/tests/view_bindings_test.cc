// Window view bindings: sources not yet there, and `when` blocks decided level by level.
#include "data/view_bindings.h"

#include <gtest/gtest.h>

#include "data/tests/index_fixture.h"
#include "platform/json/writer.h"

namespace qv::data {
namespace {

using testing::add_binding;
using testing::add_when;
using testing::json_of;

using Status = BindingViewEntry::Status;

// Owns the values and source statuses of one window, and records which bindings were evaluated.
// Tests change the maps between calls and call data() again for each evaluation.
struct Window {
  JsonMap state;
  JsonMap sources;
  JsonMap storage;
  JsonMap storage_meta;
  JsonMap source_meta;
  SourceStatuses statuses;
  std::vector<std::string> timed;  // pointers in the order they were evaluated

  ViewData data() const { return ViewData{state, sources, storage, storage_meta, source_meta, nullptr, statuses}; }
  // The callback keeps a pointer to this object, so it must not be used after the Window is gone.
  // It appends to `timed` without clearing it; tests that look at one call alone clear it first.
  TimingCallback timing() {
    return [this](const ExpressionBinding& b, double ms) {
      EXPECT_GE(ms, 0.0);
      timed.push_back(b.pointer);
    };
  }
};

// The text goes where its kind needs it: into the message and one detail line for Failed, into the
// permission for LoginRequired. For the other kinds it is dropped.
SourceStatus status(SourceStatus::Kind kind, std::string text = {}) {
  SourceStatus s;
  s.kind = kind;
  if (kind == SourceStatus::Kind::Failed) {
    s.message = text;
    s.details = {"detail of " + text};
  }
  if (kind == SourceStatus::Kind::LoginRequired) s.permission = text;
  return s;
}

// The two uses differ only in `optional`, which decides whether a binding waits for the source.
def::SourceDecl request_source(bool optional) {
  def::RequestSource r;
  r.permission = "api";
  r.path = def::Binding(json::Value("/items"));
  r.optional = optional;
  return def::SourceDecl(r);
}

TEST(ViewBindings, PointerSetNamingNoBindingEvaluatesNothing) {
  DefinitionIndex index;
  add_binding(index, "/ui/value", "1");
  Window w;
  // A set that names no binding selects nothing, whereas a null pointer, as in the second call,
  // selects all bindings; there the index itself is empty.
  PointerSet pointers{"/ui/other"};
  EXPECT_TRUE(evaluate_view_bindings(index, w.data(), &pointers, w.timing()).empty());
  EXPECT_TRUE(evaluate_view_bindings(DefinitionIndex{}, w.data(), nullptr, w.timing()).empty());
  EXPECT_TRUE(w.timed.empty());
}

TEST(ViewBindings, SourcesThatAreNotThereYet) {
  DefinitionIndex index;
  index.sources.emplace("opt", request_source(true));
  index.sources.emplace("req", request_source(false));
  // The last argument lists the sources a binding depends on. That list decides whether it has to
  // wait, not the expression text: `/c` is just `1`, yet its sources hold it back.
  add_binding(index, "/a", "$data.req.n", {"req"});
  add_binding(index, "/b", "$exists($data.opt)", {"opt"});
  add_binding(index, "/c", "1", {"login", "bad"});
  add_binding(index, "/d", "1", {"bad", "bad2"});
  add_binding(index, "/e", "1", {"idle"});
  add_binding(index, "/f", "$data.store", {"store"});
  add_binding(index, "/g", "2");
  index.expressions.erase("/g");  // a binding whose expression the index lacks

  Window w;
  w.statuses = {{"req", status(SourceStatus::Kind::Loading)},
                {"opt", status(SourceStatus::Kind::Loading)},
                {"login", status(SourceStatus::Kind::LoginRequired, "drive")},
                {"bad", status(SourceStatus::Kind::Failed, "first")},
                {"bad2", status(SourceStatus::Kind::Failed, "second")},
                {"idle", status(SourceStatus::Kind::Idle)},
                {"store", status(SourceStatus::Kind::Loading)}};
  ViewValues values = evaluate_view_bindings(index, w.data(), nullptr, w.timing());
  EXPECT_EQ(values.at("/a").status, Status::Loading);
  EXPECT_EQ(values.at("/b").status, Status::Ready);  // optional request source: evaluated anyway
  // The expression did run, and saw no data for `opt`.
  EXPECT_EQ(values.at("/b").value, json::Value(false));
  // `/c` has one source waiting for login and one that failed. The entry reports the login, with
  // the permission to ask for.
  EXPECT_EQ(values.at("/c").status, Status::LoginRequired);
  EXPECT_EQ(values.at("/c").permission, "drive");
  // With two failed sources the message and details come from the first, while `failed_sources`
  // names both.
  EXPECT_EQ(values.at("/d").status, Status::Failed);
  EXPECT_EQ(values.at("/d").message, "first");
  EXPECT_EQ(values.at("/d").details, std::vector<std::string>{"detail of first"});
  EXPECT_EQ(values.at("/d").failed_sources, (std::vector<std::string>{"bad", "bad2"}));
  EXPECT_EQ(values.at("/e").status, Status::Ready);  // idle is neither loading nor failed
  EXPECT_EQ(values.at("/f").status, Status::Loading);
  EXPECT_EQ(values.at("/g").status, Status::Failed);
  // The message says that there is no such expression.
  EXPECT_EQ(values.at("/g").message, "없는 식입니다");
  // Bindings held back by a source are never evaluated and so do not show up here. `/g` does,
  // although it had no expression to run.
  EXPECT_EQ(w.timed, (std::vector<std::string>{"/b", "/e", "/g"}));

  // The status of `req` is still Loading, but its data is now there, and that is enough for `/a`
  // to be evaluated.
  w.sources["req"] = json_of("{\"n\":5}");
  PointerSet only{"/a"};
  values = evaluate_view_bindings(index, w.data(), &only, w.timing());
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values.at("/a").status, Status::Ready);
  EXPECT_EQ(json::to_string(values.at("/a").value), "5.0");
}

// A when block at /ui/children/<i> with a text binding at .../child/value.
TEST(WindowBindings, OnlyTheBooleanTrueShowsASubtree) {
  struct Case {
    const char* condition;
    bool shown;
  } cases[] = {
      {"true", true},
      {"1", false},
      {"\"true\"", false},
      {"null", false},
      {R"({"state":"on"})", true},
      {R"({"state":"off"})", false},
      {R"({"state":"absent"})", false},
      {R"({"expr":"$state.on"})", true},
      {R"({"expr":"1"})", false},
      {R"j({"expr":"$error('x')"})j", false},
  };
  // Each condition gets a fresh index with one block, whose subtree is rooted at `/ui/child`.
  // Numbers, the text `true`, null, an absent state key and a failing expression all hide it. The
  // last row uses the raw string delimiter `j` because its text contains a bracket followed by a
  // quote, which would end a plain raw string.
  for (const auto& c : cases) {
    DefinitionIndex index;
    add_when(index, "/ui", c.condition, 0);
    add_binding(index, "/ui/child/value", "42");
    Window w;
    w.state = {{"on", json_of("true")}, {"off", json_of("false")}};
    // No pointer set, no previous values and no previous hidden roots: this is a first
    // computation, which takes in all bindings.
    WindowBindings r = compute_window_bindings(index, w.data(), nullptr, {}, {}, w.timing());
    // Both effects are checked: a hidden subtree is listed by its root, and the bindings inside it
    // get no value.
    EXPECT_EQ(r.hidden_roots.count("/ui/child") == 0, c.shown) << c.condition;
    EXPECT_EQ(r.values.count("/ui/child/value") == 1, c.shown) << c.condition;
  }
}

TEST(WindowBindings, OuterConditionsFirstAndNestedHiddenSubtrees) {
  DefinitionIndex index;
  // The outer condition is filed at `/ui/value` and guards `/ui/child`. The inner one is at
  // `/ui/child/value`, inside that subtree, and guards `/ui/child/child`.
  add_when(index, "/ui", R"({"expr":"$state.outer"})", 0);
  add_when(index, "/ui/child", R"({"expr":"$state.inner"})", 1);
  add_binding(index, "/ui/child/child/value", "\"deep\"");
  add_binding(index, "/ui/childx", "\"sibling\"");  // continues the root's text without "/"

  Window w;
  w.state = {{"outer", json_of("true")}, {"inner", json_of("true")}};
  WindowBindings shown = compute_window_bindings(index, w.data(), nullptr, {}, {}, w.timing());
  // Conditions come first, outer before inner, since an inner one may turn out to be hidden. The
  // remaining bindings follow.
  EXPECT_EQ(w.timed, (std::vector<std::string>{"/ui/value", "/ui/child/value", "/ui/child/child/value", "/ui/childx"}));
  EXPECT_TRUE(shown.hidden_roots.empty());
  EXPECT_EQ(shown.evaluated.size(), 4u);

  // Outer false: the inner block is hidden whatever its own condition, and is not evaluated.
  w.state["outer"] = json_of("false");
  w.timed.clear();
  WindowBindings hidden = compute_window_bindings(index, w.data(), nullptr, {}, {}, w.timing());
  EXPECT_EQ(w.timed, (std::vector<std::string>{"/ui/value", "/ui/childx"}));
  // The inner root is listed too, though its own condition would be true.
  EXPECT_EQ(hidden.hidden_roots, (PointerSet{"/ui/child", "/ui/child/child"}));
  EXPECT_EQ(hidden.values.count("/ui/child/value"), 0u);

  // Requesting only the deep binding while hidden: it stays as it was.
  w.timed.clear();
  PointerSet requested{"/ui/child/child/value"};
  // The deep value from the first call is put into the previous values, so that the checks can
  // tell a value kept from one that is missing or computed anew.
  ViewValues previous = hidden.values;
  previous.insert_or_assign("/ui/child/child/value", shown.values.at("/ui/child/child/value"));
  WindowBindings again =
      compute_window_bindings(index, w.data(), &requested, previous, hidden.hidden_roots, w.timing());
  EXPECT_TRUE(w.timed.empty());
  EXPECT_EQ(again.values.at("/ui/child/child/value").value, json::Value("deep"));
  EXPECT_TRUE(again.evaluated.empty());

  // The outer condition turns true: the reopened subtree is evaluated in full, unrequested.
  w.state["outer"] = json_of("true");
  w.timed.clear();
  // Only the outer condition is requested. `/ui/child` was hidden before and is not now, so
  // everything under it is evaluated as well. `/ui/childx` lies outside that root and is not
  // evaluated again.
  PointerSet outer{"/ui/value"};
  WindowBindings reopened =
      compute_window_bindings(index, w.data(), &outer, again.values, again.hidden_roots, w.timing());
  EXPECT_EQ(w.timed, (std::vector<std::string>{"/ui/value", "/ui/child/value", "/ui/child/child/value"}));
  EXPECT_TRUE(reopened.hidden_roots.empty());
  EXPECT_EQ(reopened.evaluated, (PointerSet{"/ui/child/child/value", "/ui/child/value", "/ui/value"}));
  EXPECT_EQ(reopened.values.count("/ui/childx"), 1u);  // kept from before
}

TEST(WindowBindings, UncomputedConditionDoesNotHideAndIsTakenOnce) {
  DefinitionIndex index;
  add_when(index, "/ui", R"({"expr":"$data.s"})", 0);
  add_binding(index, "/ui/child/value", "1");
  // Makes the condition depend on `s`, which is loading, so its entry exists but is not Ready.
  index.expression_bindings[0].sources = {"s"};
  Window w;
  w.statuses = {{"s", status(SourceStatus::Kind::Loading)}};
  WindowBindings r = compute_window_bindings(index, w.data(), nullptr, {}, {}, w.timing());
  EXPECT_EQ(r.values.at("/ui/value").status, Status::Loading);  // not ready: hidden
  EXPECT_EQ(r.hidden_roots, PointerSet{"/ui/child"});

  // A condition whose pointer holds no expression binding ends the loop without an entry.
  DefinitionIndex orphan;
  // The condition stays in the index while its expression binding is removed, so evaluating it can
  // never yield an entry. Having no entry counts as shown, and the binding below is evaluated; an
  // entry that is not Ready, as above, hides.
  add_when(orphan, "/ui", R"({"expr":"true"})", 0);
  orphan.expression_bindings.clear();
  add_binding(orphan, "/ui/child/value", "1");
  WindowBindings o = compute_window_bindings(orphan, w.data(), nullptr, {}, {}, w.timing());
  EXPECT_TRUE(o.hidden_roots.empty());
  EXPECT_EQ(o.values.count("/ui/value"), 0u);
  EXPECT_EQ(o.values.count("/ui/child/value"), 1u);
}

TEST(WindowBindings, RequestedPointersAndUnchangedConditions) {
  DefinitionIndex index;
  add_when(index, "/ui", R"({"expr":"$state.show"})", 0);
  add_binding(index, "/ui/child/a", "$state.a");
  add_binding(index, "/ui/child/b", "$state.b");
  Window w;
  w.state = {{"show", json_of("true")}, {"a", json_of("1")}, {"b", json_of("2")}};
  WindowBindings first = compute_window_bindings(index, w.data(), nullptr, {}, {}, w.timing());
  w.timed.clear();
  // Only `a` changes and only `/ui/child/a` is requested. The value 2.0 of `/ui/child/b` is
  // carried over from the first result.
  w.state["a"] = json_of("10");
  PointerSet requested{"/ui/child/a"};
  WindowBindings next =
      compute_window_bindings(index, w.data(), &requested, first.values, first.hidden_roots, w.timing());
  // The condition already has an entry and was not requested: it is not recomputed.
  EXPECT_EQ(w.timed, std::vector<std::string>{"/ui/child/a"});
  EXPECT_EQ(json::to_string(next.values.at("/ui/child/a").value), "10.0");
  EXPECT_EQ(json::to_string(next.values.at("/ui/child/b").value), "2.0");
}

TEST(WindowBindings, LiesWithin) {
  // A root contains itself and whatever continues it after a `/`. `/ui/children/01` shares the
  // text of the first root but is a different path, and the parent `/ui/children` is not inside
  // its own child.
  PointerSet roots{"/ui/children/0", "/settings/ui/child"};
  EXPECT_TRUE(lies_within_any("/ui/children/0", roots));
  EXPECT_TRUE(lies_within_any("/ui/children/0/child/value", roots));
  EXPECT_FALSE(lies_within_any("/ui/children/01", roots));
  EXPECT_FALSE(lies_within_any("/ui/children", roots));
  EXPECT_TRUE(lies_within_any("/settings/ui/child/x", roots));
  EXPECT_FALSE(lies_within_any("/x", PointerSet{}));
}

}  // namespace
}  // namespace qv::data
