// The data problems a window reports for the layout report: failed sources first (by source id, their
// ids escaped into the pointer), then failed bindings in definition order outside hidden parts, at most
// ten per window, and nothing for a window no view is attached to.
#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "core/data_runtime/layout_data_errors.h"

namespace qv::runtime {
namespace {

// 20 text blocks under a stack, each with its own binding "/ui/children/<n>/value".
std::shared_ptr<const def::AppDefinition> twenty_texts() {
  std::string ui;
  for (int i = 0; i < 20; ++i) ui += std::string(i ? "," : "") + R"({"type":"text","value":{"expr":"$state.q"}})";
  const std::string text = R"({"id":"many","name":"M","requires":{"blocks":36},"state":{"q":"a"},)"
                           R"("ui":{"type":"stack","direction":"column","children":[)" + ui + "]}}";
  auto definition = codec::from_text<def::AppDefinition>(text);
  EXPECT_TRUE(definition) << (definition ? "" : definition.error().message);
  return std::make_shared<const def::AppDefinition>(std::move(*definition));
}

std::string binding(int i) { return "/ui/children/" + std::to_string(i) + "/value"; }

ViewSourceStatus failed_source(std::string message) {
  ViewSourceStatus s;
  s.kind = ViewSourceStatus::Kind::Failed;
  s.message = std::move(message);
  s.id = "DATA_SOURCE_X";
  s.details = {"d"};
  return s;
}

ViewValue failed_value(std::string message) {
  ViewValue v;
  v.status = ViewValue::Status::Failed;
  v.message = std::move(message);
  return v;
}

WindowDataModel model_with(int failing_sources, int failing_bindings) {
  WindowDataModel m;
  m.facts = make_definition_facts(twenty_texts());
  m.attach_count = 1;
  for (int i = 0; i < failing_sources; ++i) {
    char id[8];
    std::snprintf(id, sizeof id, "s%02d", i);
    m.sources[id].status = failed_source(id);
  }
  m.sources["fine"].status = ViewSourceStatus::ready("2026-01-01T00:00:00Z");
  // Bindings fail from the last one backwards, so definition order differs from insertion order.
  for (int i = 19; i >= 20 - failing_bindings; --i) m.view.values[binding(i)] = failed_value(binding(i));
  return m;
}

std::vector<std::string> pointers(const std::vector<layout::LayoutDataError>& errors) {
  std::vector<std::string> out;
  for (const auto& e : errors) out.push_back(e.pointer);
  return out;
}

TEST(LayoutDataErrors, TenPerWindowSourcesFirst) {
  struct Case {
    int sources;
    int bindings;
    std::vector<std::string> expected;
  } cases[] = {
      {12, 0, {"/sources/s00", "/sources/s01", "/sources/s02", "/sources/s03", "/sources/s04", "/sources/s05",
               "/sources/s06", "/sources/s07", "/sources/s08", "/sources/s09"}},
      {3, 20, {"/sources/s00", "/sources/s01", "/sources/s02", binding(0), binding(1), binding(2), binding(3), binding(4),
               binding(5), binding(6)}},
      {0, 2, {binding(18), binding(19)}},
  };
  for (const auto& c : cases) {
    auto errors = window_data_errors("w1", model_with(c.sources, c.bindings));
    EXPECT_EQ(pointers(errors), c.expected) << c.sources << " sources, " << c.bindings << " bindings";
  }
  auto errors = window_data_errors("w1", model_with(1, 1));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], (layout::LayoutDataError{"w1", "/sources/s00", "s00", std::string("DATA_SOURCE_X"), {"d"}}));
  // A binding error without an id or details reports none.
  EXPECT_EQ(errors[1], (layout::LayoutDataError{"w1", binding(19), binding(19), std::nullopt, {}}));
}

TEST(LayoutDataErrors, EscapedIdsHiddenPartsAndDetachedWindows) {
  WindowDataModel m = model_with(0, 20);
  m.sources["a/b~c"].status = failed_source("odd");
  // Everything under the stack's first three children is hidden (a `when` child would be).
  m.hidden_roots = {"/ui/children/0", "/ui/children/1", "/ui/children/2"};
  auto errors = window_data_errors("w1", m);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0].pointer, "/sources/a~1b~0c");
  EXPECT_EQ(errors[1].pointer, binding(3));
  // "/ui/children/1" hides "/ui/children/1/value" but not "/ui/children/10/value".
  m.hidden_roots = {"/ui/children/1"};
  EXPECT_EQ(window_data_errors("w1", m).at(2).pointer, binding(2));

  m.attach_count = 0;
  EXPECT_TRUE(window_data_errors("w1", m).empty());
}

}  // namespace
}  // namespace qv::runtime
