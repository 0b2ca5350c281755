// Request paths, candlestick points, the worker-less definition for a shell, the button grid
// that owns an action path, and the set of names the check looks declarations up in.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "contract/validation/block_tree.h"
#include "contract/validation/check_context.h"
#include "contract/validation/candlestick.h"
#include "contract/validation/definition_helpers.h"
#include "contract/validation/path_safety.h"
#include "contract/validation/tests/test_definitions.h"

namespace qv::validation {
namespace {

// Names added with or without room reserved, the empty name and repeats among them, are found
// after the set has grown; names only close to them are not.
TEST(NameSet, FindsWhatWasAddedAfterGrowing) {
  // The empty name is a real member here, and a is added twice, then once more by the prefixes
  // below; a repeat must not disturb the lookup of other names.
  std::vector<std::string> names{"", "a", "a", "state.key", "b/c"};
  // 300 names that share a start and differ only in their digits, enough to make an unreserved set
  // grow while it is being filled.
  for (int i = 0; i < 300; ++i) names.push_back("key_" + std::to_string(i));
  // every length up to a few words, each also with its last byte changed
  const std::string longest = "abcdefghijklmnopqrstuvwxyz0123456789_ABCDEFG";
  // Lengths run from 1 to 44 bytes. Each step adds a pair of equal length that differs in its last
  // byte only, such as abc and ab!, so a comparison that drops trailing bytes at some length would
  // confuse names.
  for (std::size_t n = 1; n <= longest.size(); ++n) {
    names.push_back(longest.substr(0, n));
    names.push_back(longest.substr(0, n - 1) + "!");
  }
  // Both ways of filling must answer alike: growing step by step, and with room for the full list
  // from the start.
  for (bool reserved : {false, true}) {
    NameSet set;
    if (reserved) set.reserve(names.size());
    for (const std::string& n : names) set.insert(n);
    for (const std::string& n : names) EXPECT_TRUE(set.contains(n)) << n << " reserved " << reserved;
    // Near misses: a shared start (key_), another case (A), one byte more (b/c/), and a last byte
    // just past the first 8 or 16 that matches no stored name.
    for (std::string_view absent : {"key_300", "key_", "A", "state", "b/c/", " ", "abcdefgh?", "abcdefghijklmnop?"})
      EXPECT_FALSE(set.contains(absent)) << absent << " reserved " << reserved;
  }
  // In a set with nothing in it the empty name is absent; it was found above only because it had
  // been inserted.
  EXPECT_FALSE(NameSet().contains(""));
}

// Dot segments are recognised after percent-decoding, with an encoded slash or backslash taken as
// a separator: /a/a%2f..%2fb is refused, while /a/a%2fb passes since no segment is a dot pair.
// Names that merely start with dots, as in /.a/..b, are fine. A double slash is refused at the
// start but allowed later.
TEST(RequestPath, SafePaths) {
  // The no-break space literal is split in two because a hex escape takes as many hex digits as
  // follow, and the b would become part of it.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"/", true},
      {"", false},
      {"a/b", false},
      {"//", false},
      {"/a?b", false},
      {"/a#b", false},
      {"/a\\b", false},
      {"/a b", false},
      {"/a\xC2\xA0" "b", false},
      {"/a%00", false},
      {"/a/%2E%2E/b", false},
      {"/a/%2e./b", false},
      {"/a/a%2f..%2fb", false},
      {"/a/a%5C..", false},
      {"/a/a%2fb", true},
      {"/a//b", true},
      {"/a%20b", true},
      {"/a/", true},
      {"/a/./", false},
      {"/..", false},
      {"/.a/..b", true},
      {"/a/.", false},
  };
  for (const auto& [path, ok] : cases) EXPECT_EQ(is_safe_request_path(path), ok) << path;
}

// Sets the four prices and leaves the other fields of the point at their defaults; nullopt stands
// for a price that is not given.
def::ChartPoint point(std::optional<double> open, std::optional<double> high, std::optional<double> low,
                      std::optional<double> close) {
  def::ChartPoint p;
  p.open = open;
  p.high = high;
  p.low = low;
  p.close = close;
  return p;
}

TEST(Candlestick, InvalidPoints) {
  const double inf = std::numeric_limits<double>::infinity();
  // The flag is true for an invalid point. High must not be below open or close, nor low above
  // them: high 10.5 under close 11 fails, and so does low 10.5 over open 10. Four equal prices are
  // valid; a missing or infinite price is not.
  const std::vector<std::pair<def::ChartPoint, bool>> cases = {
      {point(10, 12, 9, 11), false}, {point(10, 10.5, 9, 11), true}, {point(10, 12, 10.5, 11), true},
      {point(5, 5, 5, 5), false},    {point(10, 12, 9, std::nullopt), true}, {point(10, inf, 9, 11), true},
      {point(10, 8, 9, 9), true},
  };
  for (const auto& [p, invalid] : cases) {
    def::ChartSeries s;
    // A valid point goes first, so a check that looked only at the start of the series would miss
    // the bad one.
    s.points = {point(1, 2, 0, 1), p};
    EXPECT_EQ(candlestick_points_invalid({s}), invalid) << *p.open << " " << (p.high ? *p.high : -1);
  }
  // Nothing to draw is not an error, whether there is no series or a series without points.
  EXPECT_FALSE(candlestick_points_invalid({}));
  EXPECT_FALSE(candlestick_points_invalid({def::ChartSeries{}}));
}

// The worker section goes only if the device lacks the module and the interface never runs a
// worker action. Edition 0 counts as lacking it, and so does a null pointer for the device's
// support. With worker_ui the definition stays unchanged even on a device at edition 0.
TEST(DefinitionHelpers, WorkerForDevices) {
  const std::string worker =
      R"j(,"worker":{"runtime":"python3","code":"print(1)","actions":["run"]},"requires":{"blocks":40,"modules":{"worker":1,"storage":1}})j";
  const std::string plain_ui = R"({"type":"text","value":"x"})";
  const std::string worker_ui = R"({"type":"button","label":"b","on_click":[{"worker":{"action":"run"}}]})";
  const Supported with_worker{60, {{"worker", 2}}, {}};
  const Supported worker_zero{60, {{"worker", 0}}, {}};
  const Supported without{60, {{"storage", 1}}, {}};
  struct Case {
    std::string ui;
    const Supported* supported;
    bool kept;
  };
  const std::vector<Case> cases = {
      {plain_ui, &with_worker, true}, {worker_ui, &with_worker, true}, {plain_ui, &worker_zero, false},
      {plain_ui, &without, false},    {plain_ui, nullptr, false},      {worker_ui, &worker_zero, true},
  };
  for (const Case& c : cases) {
    def::AppDefinition d = testing::read_definition_raw(c.ui, worker);
    // The copy has to be taken before the call, which receives d by move.
    def::AppDefinition before = d;
    def::AppDefinition after = strip_worker_for_device(std::move(d), c.supported);
    if (c.kept) {
      EXPECT_EQ(after, before) << c.ui;
    } else {
      EXPECT_FALSE(after.worker.has_value());
      EXPECT_EQ(after.requires_.modules, (std::map<std::string, std::uint32_t>{{"storage", 1}}));
      // The removed parts are put back from the copy, after they were checked, so that one
      // comparison of whole definitions shows that the other sections were left alone.
      after.worker = before.worker;
      after.requires_ = before.requires_;
      EXPECT_EQ(after, before) << "only the worker section and its module go";
    }
  }
}

// The finder is given the path of an action and yields the grid that owns it. The path must end in
// the on_press of a button_grid: the plain button at children/0 does not match, and neither does
// the grid's own path or its on_click.
TEST(DefinitionHelpers, ButtonGridByActionPath) {
  def::AppDefinition d = testing::read_definition(
      R"({"type":"stack","direction":"column","children":[)"
      R"({"type":"button","label":"b","on_click":{"set_state":"x"}},)"
      R"({"type":"button_grid","columns":3,"buttons":{"expr":"$keys"},"on_press":{"set_state":"k"}}]})");
  struct Case {
    std::string wanted;
    bool found;
  };
  for (const Case& c : std::vector<Case>{{"/ui/children/1/on_press", true},
                                         {"/ui/children/0/on_press", false},
                                         {"/ui/children/1/on_click", false},
                                         {"/ui/children/1", false}}) {
    ButtonGridFinder finder = find_button_grid_visitor(c.wanted);
    // The lambda refers to the local finder instead of handing it over, so the match made during
    // the walk can be read from the same object afterwards.
    walk_ui_trees(d, [&](const std::string& p, const def::Block& b) { finder(p, b); });
    ASSERT_EQ(finder.match().has_value(), c.found) << c.wanted;
    if (!c.found) continue;
    // The path in the match is that of the buttons slot, not of the grid or of the action that was
    // asked for.
    EXPECT_EQ(finder.match()->path, "/ui/children/1/buttons");
    EXPECT_EQ(finder.match()->columns, 3);
    // The binding comes back as written, with $keys unevaluated.
    EXPECT_EQ(finder.match()->buttons, def::Binding(def::ExprRef{"$keys"}));
  }
}

}  // namespace
}  // namespace qv::validation
