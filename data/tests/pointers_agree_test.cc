// The pointers under which steps and sources evaluate their bindings are those under which the
// definition index holds their expressions: every expression of a whole definition is found.
#include <gtest/gtest.h>

#include "contract/definition/definition_parse.h"
#include "data/action_steps.h"
#include "data/source_request.h"
#include "data/tests/index_fixture.h"
#include "platform/json/writer.h"

namespace qv::data {
namespace {

using testing::json_of;

// Runs the steps and sources of a complete definition against the index collected from it, to show
// that both sides spell pointers the same way. Nearly every bindable field is an expression, so a
// pointer built differently on one side would make the lookup fail and the step or source with it.
// Steps are validated by slot and position, sources are resolved by id, and both read the same
// state. Ids and query names containing "/" or "~" are included because they must be escaped
// inside a pointer.
constexpr std::string_view kDefinition = R"({
  "id": "t", "name": "t", "requires": {"blocks": 36, "modules": {"storage": 1, "worker": 1, "store": 4, "shell": 2}},
  "state": {"name": "doc"},
  "sources": {
    "r/1": {"kind": "request", "permission": "api", "path": {"expr": "'/r/' & $state.name"},
            "query": {"a/b": {"expr": "$state.name"}, "n": {"expr": "1 + 1"}}},
    "f": {"kind": "file", "permission": "files", "path": {"expr": "$state.name & '.md'"}},
    "d": {"kind": "folder", "permission": "files", "dir": {"expr": "'notes'"}},
    "si": {"kind": "store", "store": "index", "permission": "st", "server": {"expr": "'https://s'"}},
    "sa": {"kind": "store", "store": "app", "permission": "st", "server": {"expr": "'https://s'"},
           "id": {"expr": "'wx'"}},
    "ss": {"kind": "store", "store": "indexes", "permission": "st", "servers": {"expr": "['https://s']"}}
  },
  "ui": {"type": "button", "label": "Go", "on_click": [
    {"set_state": "x", "value": {"expr": "$event & '!'"}},
    {"call": {"permission": "api", "method": "POST", "path": {"expr": "'/c'"},
              "query": {"a/b": {"expr": "'q'"}, "~t": {"expr": "'t'"}}, "body": {"expr": "{'k': 1}"}}},
    {"set_storage": {"entry": "memo", "value": {"expr": "$event"}}},
    {"worker": {"action": "sync", "args": {"expr": "[1]"}}},
    {"store.allow_server": {"permission": "st", "server": {"expr": "'https://s'"}}},
    {"store.install": {"permission": "st", "server": {"expr": "'https://s'"}, "id": {"expr": "'wx'"},
                       "release": {"expr": "3"}}},
    {"store.remove": {"permission": "st", "id": {"expr": "'wx'"}}},
    {"shell.open": {"app_id": {"expr": "'notes'"}}},
    {"shell.add_shortcut": {"app_id": {"expr": "'notes'"}}}
  ]}
})";

TEST(PointersAgree, EveryStepAndSourceFindsItsExpressions) {
  auto definition = def::parse_app_definition(kDefinition);
  ASSERT_TRUE(definition) << definition.error().message;
  DefinitionIndex index = collect_definition_expressions(*definition);

  ActionStepContext context;
  context.state = {{"name", json_of("\"doc\"")}};
  // The set_state and set_storage steps read $event, so the context needs one.
  context.event = json_of("\"e\"");
  auto count = action_step_count(index, "/ui/on_click");
  // Stops the test if the slot is unknown, since the loop dereferences the count; it also ensures
  // that the loop covers the nine steps.
  ASSERT_EQ(count, 9u);
  for (std::uint64_t i = 0; i < *count; ++i) {
    auto step = validate_action_steps(index, "/ui/on_click", i, context);
    EXPECT_TRUE(step.ok()) << i << ": " << (step ? "" : step.error().message);
  }
  auto call = validate_action_steps(index, "/ui/on_click", 1, context);
  ASSERT_TRUE(call);
  // The names come back unescaped: escaping belongs to the pointer used for lookup, not to the
  // query that is sent.
  EXPECT_EQ(std::get<CallStep>(*call).query, (std::map<std::string, std::string>{{"a/b", "q"}, {"~t", "t"}}));

  JsonMap empty;
  SourceWindowData data{context.state, empty, empty, empty, nullptr};
  for (const auto& [id, decl] : definition->sources) {
    auto fetch = resolve_source_request(index, id, data);
    ASSERT_TRUE(fetch.ok()) << id;
    // Resolving without an error is not enough, because NoFetch is also a successful result and
    // would hide an expression that gave nothing to fetch.
    EXPECT_FALSE(std::holds_alternative<NoFetch>(*fetch)) << id;
  }
  auto request = resolve_source_request(index, "r/1", data);
  // '/r/' joined with the state name doc gives "/r/doc". The query value from 1 + 1 becomes the
  // text "2.0", since the evaluator returns doubles.
  EXPECT_EQ(std::get<RequestFetch>(*request), (RequestFetch{"api", "/r/doc", {{"a/b", "doc"}, {"n", "2.0"}}}));
}

}  // namespace
}  // namespace qv::data
