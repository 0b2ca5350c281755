// Expressions of a whole definition, source dependencies and their order, the sources the user
// interface reads, and request rates of the default screen.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "contract/validation/source_reads.h"
#include "contract/validation/tests/test_definitions.h"
#include "contract/validation/walk_lists.h"

namespace qv::validation {
namespace {

using Names = std::vector<std::string>;

// The value goes in as raw JSON: text("1") is the number 1, which reads no source, and a binding
// is passed as an object.
std::string text(const std::string& value) { return R"({"type":"text","value":)" + value + "}"; }

// A child's position in the list is its index in the expected paths and in the excluded ones.
std::string column(const std::vector<std::string>& children) {
  std::string s = R"({"type":"stack","direction":"column","children":[)";
  for (std::size_t i = 0; i < children.size(); ++i) s += (i ? "," : "") + children[i];
  return s + "]}";
}

// Starts with a comma because it follows the ui in the definition's text. The four entries cover
// the ways a request is grouped by rate: a base address with a port, a named connection, a base
// address that cannot be read as one, and a store.
const std::string kPermissions =
    R"(,"permissions":[{"module":"http","id":"web","label":"W","base_url":"https://h.example:8443","paths":["/x"]},)"
    R"({"module":"connection","id":"crm","connection":"crm_main","access":"read","label":"C"},)"
    R"({"module":"http","id":"bad","label":"B","base_url":"not a url","paths":[]},)"
    R"({"module":"store","id":"store","label":"S"}])";

// The permission is quoted here, but the path is raw JSON: a plain path must bring its own quotes,
// and an expression is passed as an object. More members start with a comma.
std::string request(const std::string& permission, const std::string& path, const std::string& more = "") {
  return R"({"kind":"request","permission":")" + permission + R"(","path":)" + path + more + "}";
}

TEST(SourceReads, ExpressionsInWalkOrder) {
  // Expressions are placed in each part that can hold one, between values that must be skipped: an
  // item binding, a plain path, and a watch event without a "where".
  def::AppDefinition d = testing::read_definition(
      column({text(R"({"expr":"$data.a"})"), text(R"({"item":"x"})"),
              R"({"type":"button","label":{"expr":"'L'"},"on_click":[{"call":{"permission":"web","method":"GET","path":{"expr":"'/p'"},"query":{"q":{"expr":"1"}}}},{"refresh":[]}]})",
              R"({"type":"button","label":"b","on_click":[{"set_state":"k","value":{"expr":"2"}},{"copy_text":{"expr":"3"}}]})"}),
      kPermissions +
          R"(,"badge":{"expr":"$count"},"sources":{"z/1":)" +
          request("web", R"({"expr":"$data.a"})",
                  R"(,"query":{"k~":{"expr":"q"}},"watch":{"stream":"s","on":[{"event":"e"},{"event":"f","where":{"w":{"expr":"w"}}}]})") +
          R"(,"a":)" + request("web", R"("/x")") +
          R"(},"streams":{"s":{"permission":"web","path":"/s","query":{}}})");
  Names paths;
  // Path and expression are joined into one string, so an expression reported under the wrong path
  // fails the comparison.
  for (const ExpressionEntry& e : walk_sources(d)) paths.push_back(e.path + " " + std::string(e.expression));
  // The second button's list holds copy_text: the page runs it, so neither its set_state value nor
  // its copy_text (not a one-step list) is among the expressions.
  EXPECT_EQ(paths, (Names{"/badge $count", "/sources/z~11/path $data.a", "/sources/z~11/query/k~0 q",
                          "/sources/z~11/watch/on/1/where/w w", "/ui/children/0/value $data.a",
                          "/ui/children/2/label 'L'", "/ui/children/2/on_click/0/call/path '/p'",
                          "/ui/children/2/on_click/0/call/query/q 1"}));
}

TEST(SourceReads, OrderAndCycles) {
  // The user interface is a constant that reads nothing, so the result depends only on the sources
  // passed in.
  auto order = [](const std::string& sources) {
    return order_sources(testing::read_definition(text("1"), kPermissions + R"(,"sources":{)" + sources + "}"));
  };
  // Source a is written first but reads b, so b has to be loaded before it.
  SourceOrder plain = order(R"("a":)" + request("web", R"({"expr":"'/'&$data.b"})") + R"(,"b":)" + request("web", R"("/x")"));
  EXPECT_EQ(plain.order, (Names{"b", "a"}));
  EXPECT_TRUE(plain.cycle.empty());
  // The two sources read each other. The undeclared "ghost" must neither stop the search nor
  // appear in the cycle.
  SourceOrder loop = order(R"("a":)" + request("web", R"({"expr":"$data.b"})") + R"(,"b":)" +
                           request("web", R"({"expr":"$data.a & $data.ghost"})"));
  // The cycle is given closed, with its first source repeated at the end. A source that reads
  // itself therefore gives two entries.
  EXPECT_EQ(loop.cycle, (Names{"a", "b", "a"}));
  SourceOrder self = order(R"("a":)" + request("web", R"({"expr":"$data.a"})"));
  EXPECT_EQ(self.cycle, (Names{"a", "a"}));
}

// The order and the cycle found are those of the dependency visit run over the sources one by one,
// on graphs with shared reads, reads in several places of one source, cycles met late and cycles
// that do not start at the first source.
TEST(SourceReads, OrderIsTheDependencyVisitOverEverySource) {
  // Puts reads in two places of one source, the path and a query value. The default query "1"
  // reads nothing.
  auto src = [](const std::string& id, const std::string& path, const std::string& query = "1") {
    return "\"" + id + "\":" +
           request("web", R"({"expr":")" + path + R"("})", R"(,"query":{"k":{"expr":")" + query + R"("}})");
  };
  // A name that starts with "cycle" declares that its graph has one, and a check below relies on
  // that. In the fourth case a and b are finished before c, d and e close a loop, and e also reads
  // the finished a. In the fifth, a leads into the loop b, c, d without being part of it.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"diamond", src("a", "$data.b & $data.c") + "," + src("b", "$data.d") + "," + src("c", "$data.d") + "," + src("d", "1")},
      {"read in the query too", src("a", "1", "$data.c & $data.b") + "," + src("b", "$data.c") + "," + src("c", "1")},
      {"repeated and unknown reads", src("a", "$data.b & $data.x & $data.b", "$data.b") + "," + src("b", "$data.y")},
      {"cycle after a finished part", src("a", "$data.b") + "," + src("b", "1") + "," + src("c", "$data.d") + "," +
                                            src("d", "$data.e") + "," + src("e", "$data.c & $data.a")},
      {"cycle away from the first", src("a", "$data.b") + "," + src("b", "$data.c") + "," + src("c", "$data.d") + "," +
                                          src("d", "$data.b")},
      {"long chain", src("a", "$data.b") + "," + src("b", "$data.c") + "," + src("c", "$data.d") + "," +
                         src("d", "$data.e") + "," + src("e", "$data.f") + "," + src("f", "1")},
  };
  for (const auto& [name, sources] : cases) {
    def::AppDefinition d = testing::read_definition(text("1"), kPermissions + R"(,"sources":{)" + sources + "}");
    // Shared by all visits of one case, so a source already reached through an earlier one is not
    // ordered twice. Each case needs fresh ones.
    std::set<std::string> visited;
    Names path, order, cycle;
    // Every source is a starting point, since some are not reachable from the first.
    for (const auto& [id, s] : d.sources) {
      // The visit ends at the first cycle and leaves the order as far as it got, which is compared
      // below as well.
      if (auto found = visit_source_dependencies(id, d.sources, visited, path, order)) {
        cycle = *found;
        break;
      }
    }
    SourceOrder got = order_sources(d);
    EXPECT_EQ(got.cycle, cycle) << name;
    EXPECT_EQ(got.order, order) << name;
    // Keeps both sides honest: if the visit and order_sources missed the same cycle, they would
    // still agree with each other.
    EXPECT_EQ(cycle.empty(), std::string_view(name).substr(0, 5) != "cycle") << name;
    if (cycle.empty()) {
      // Without a cycle each source appears exactly once, also the d that two sources of the
      // diamond read.
      EXPECT_EQ(got.order.size(), d.sources.size()) << name;
    }
  }
}

TEST(SourceReads, UiReads) {
  // Source a reads b, and c stands alone, so a result shows whether indirect reads were followed
  // and whether c came in only through a read of all data.
  const std::string sources = R"(,"sources":{"a":)" + request("web", R"({"expr":"'/'&$data.b"})") + R"(,"b":)" +
                              request("web", R"("/x")") + R"(,"c":)" + request("web", R"("/x")") + "}";
  struct Case {
    const char* name;
    std::string ui, extra;
    std::vector<std::string> excluded;
    std::set<std::string> reads;
  };
  // A bare $data reads every declared source. Excluding that block leaves $data.a, which brings in
  // b. An undeclared name is still returned. A client input that reads any data counts as reading
  // all of it: $data.a alone gives a, b and c.
  const std::vector<Case> cases = {
      {"all data", column({text(R"({"expr":"$data"})"), text(R"({"expr":"$data.a"})")}), "", {}, {"a", "b", "c"}},
      {"all data, excluded", column({text(R"({"expr":"$data"})"), text(R"({"expr":"$data.a"})")}), "",
       {"/ui/children/0"}, {"a", "b"}},
      {"one source and what it reads", text(R"({"expr":"$data.a"})"), "", {}, {"a", "b"}},
      {"meta reads", text(R"({"expr":"$data_meta.c"})"), "", {}, {"c"}},
      {"undeclared", text(R"({"expr":"$data.ghost"})"), "", {}, {"ghost"}},
      {"client input reads data", text("1"),
       R"(,"client":{"runtime":"javascript","entry":{"id":"c","version":1},"inputs":{"x":{"expr":"$data.a"}}})", {},
       {"a", "b", "c"}},
      {"agent expressions are not UI reads", text("1"), R"(,"agent":{"protocol":"conversation-v1","permission":"crm","base_path":"/","namespace":{"expr":"$data.c"},)"
       R"("profile":"p","collection":"c","model_order":[],"selected_model":"m","title_template":"t",)"
       R"("initial_instruction_template":"i","instructions_template":"i","thread_entry":"t"})", {}, {}},
  };
  for (const Case& c : cases) {
    def::AppDefinition d = testing::read_definition(c.ui, kPermissions + sources + c.extra);
    EXPECT_EQ(collect_ui_source_reads(d, c.excluded), c.reads) << c.name;
  }
}

TEST(SourceReads, RequestRates) {
  // The state starts at tab 1. Rates follow from 60 / refresh_secs: h1 gives 12 a minute, h2 3, s1
  // 2 and s2 1. The sources c1 and s3 have no refresh and add nothing.
  const std::string sources =
      R"(,"state":{"tab":1},"sources":{)"
      R"("h1":)" + request("web", R"("/x")", R"(,"refresh_secs":5)") +
      R"(,"h2":)" + request("web", R"("/x")", R"(,"refresh_secs":20)") +
      R"(,"c1":)" + request("crm", R"("/x")") +
      R"(,"bad":)" + request("bad", R"("/x")", R"(,"refresh_secs":1)") +
      R"(,"s1":{"kind":"store","store":"index","permission":"store","server":"main","refresh_secs":30})" +
      R"(,"s2":{"kind":"store","store":"app","permission":"store","server":"main","id":"x","refresh_secs":60})" +
      R"(,"s3":{"kind":"store","store":"indexes","permission":"store","servers":["main"]})" + "}";
  // h1 shows in the selected tab (1), h2 only in tab 0, s1 in a collapsed section.
  const std::string ui =
      R"({"type":"tabs","selected":{"state":"tab"},"tabs":[{"label":"0","child":)" + text(R"({"expr":"$data.h2"})") +
      R"(},{"label":"1","child":)" +
      column({text(R"({"expr":"$data.h1 & $data.s2"})"),
              R"({"type":"section","title":"t","collapsible":true,"collapsed":true,"child":)" +
                  text(R"({"expr":"$data.s1"})") + "}"}) +
      "}]}";
  def::AppDefinition d = testing::read_definition(ui, kPermissions + sources);
  // Each entry has the rate of what the first screen shows, then that of all sources. The host has
  // 12 from h1 and 15 with h2; the store has 1 from s2 and 3 with the collapsed s1. The host is
  // named without its port, the connection is listed even at 0, and the source whose base address
  // cannot be read has no entry.
  EXPECT_EQ(estimate_request_rates(d), (std::vector<RequestRate>{{"crm_main", 0, 0},
                                                                  {"h.example", 12, 15},
                                                                  {"store:main", 1, 3}}));
  // An initial tab out of range falls back to tab 0.
  std::string out_of_range = sources;
  // The 7 is the length of the text being replaced, quotes included. If the text were not found,
  // replace would throw.
  out_of_range.replace(out_of_range.find(R"("tab":1)"), 7, R"("tab":5)");
  def::AppDefinition d5 = testing::read_definition(ui, kPermissions + out_of_range);
  // Tab 0 shows only h2, so the shown rate falls from 12 to 3. The total stays at 15 because it
  // does not depend on the tab.
  EXPECT_EQ(estimate_request_rates(d5)[1], (RequestRate{"h.example", 3, 15}));
}

}  // namespace
}  // namespace qv::validation
