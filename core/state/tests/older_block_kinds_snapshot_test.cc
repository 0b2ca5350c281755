// A definition written with older block kinds or second names reaches the page with current kinds
// only: read as an upload reads it, stored and read back, and put in the state snapshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/definition/block.h"
#include "contract/definition/definition_parse.h"
#include "core/state/core_state.h"
#include "core/state/snapshot.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::core {
namespace {

// Every "type" text anywhere under the value.
void types_under(const json::Value& v, std::vector<std::string>& out) {
  if (v.is_array()) {
    for (const json::Value& e : v.items()) types_under(e, out);
  } else if (v.is_object()) {
    for (const json::Member& m : v.members()) {
      if (m.key() == "type" && m.value.is_string()) out.emplace_back(m.value.as_string());
      types_under(m.value, out);
    }
  }
}

std::set<std::string_view> current_tags() {
  std::set<std::string_view> out;
  for (std::size_t k = 0; k < def::kRawBlockKinds; ++k) {
    if (!def::kRawBlockKindFacts[k].older) out.insert(def::kRawBlockTags[k]);
  }
  return out;
}

// The tags that name no current kind as written: the older kinds' and the second names.
std::set<std::string_view> older_tags() {
  std::set<std::string_view> out;
  for (const def::BlockKindFacts& k : def::kRawBlockKindFacts) {
    if (k.older) out.insert(k.tag);
    if (!k.second_tag.empty()) out.insert(k.second_tag);
  }
  return out;
}

struct OlderForm {
  std::string_view tag;
  const char* block;
  // the kind the page receives
  std::string_view current;
};

const OlderForm kOlderForms[] = {
    {"textarea", R"({"type":"textarea","value":{"state":"n"},"on_change":{"set_state":"n"}})", "input"},
    {"file_tree",
     R"({"type":"file_tree","root":{"permission":"docs"},"selected":{"state":"f"},"on_select":{"set_state":"f"}})",
     "tree"},
    {"markdown_editor", R"({"type":"markdown_editor","file":{"permission":"docs","path":"a.md"}})", "markdown"},
    {"markdown_view", R"({"type":"markdown_view","value":"v"})", "markdown"},
    {"code_editor", R"({"type":"code_editor","file":{"permission":"docs","path":"a.py"}})", "code"},
    {"code_view", R"({"type":"code_view","value":"x"})", "code"},
    {"agent_chat", R"({"type":"agent_chat"})", "chat"},
    {"keypad", R"({"type":"keypad","columns":3,"buttons":[],"on_press":{"set_state":"k"}})", "button_grid"},
    {"interactive_html", R"({"type":"interactive_html","asset":"page"})", "sandbox"},
    {"thread", R"({"type":"thread","entries":[]})", "feed"},
};

// The block at the root, in a stack, and as a chat's footer (children a read chat converts itself).
std::string definition_with(const char* block) {
  const std::string b(block);
  return R"({"id":"a","name":"A","requires":{"blocks":1},"ui":{"type":"stack","direction":"column","children":[)" + b +
         R"(,{"type":"stack","direction":"column","children":[)" + b + R"(]},{"type":"chat","client":{"channel":"c","on_send":"s","on_cancel":"x","on_attachment":"t"},"footer":)" + b +
         "}]}}";
}

CoreState state_with(def::AppDefinition definition) {
  CoreState s;
  registry::AppVersion v;
  v.app_id = "a";
  v.version = 1;
  v.definition = std::move(definition);
  v.created_at = "c";
  s.shared.app_versions.push_back(std::move(v));
  return s;
}

TEST(OlderBlockKinds, NeverReachThePageSnapshot) {
  const std::set<std::string_view> current = current_tags();
  std::set<std::string_view> covered;
  for (const OlderForm& c : kOlderForms) {
    SCOPED_TRACE(std::string(c.tag));
    covered.insert(c.tag);
    auto read = def::parse_app_definition(definition_with(c.block));
    ASSERT_TRUE(read) << read.error().message;

    // stored as written and read back, as a stored version is
    const std::string stored = codec::to_text(*read);
    auto again = def::parse_app_definition(stored);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(codec::to_text(*again), stored);

    const json::Value snap = build_state_snapshot(state_with(std::move(*again)));
    const json::Value& ui = snap.at("shared").at("app_versions").items()[0].at("definition").at("ui");
    std::vector<std::string> types;
    types_under(ui, types);
    EXPECT_GE(std::count(types.begin(), types.end(), std::string(c.current)), 3) << json::to_string(ui);
    for (const std::string& t : types) EXPECT_TRUE(current.contains(t)) << t << " in " << json::to_string(ui);
    EXPECT_EQ(stored.find("\"" + std::string(c.tag) + "\""), std::string::npos) << stored;
  }
  EXPECT_EQ(covered, older_tags());
}

}  // namespace
}  // namespace qv::core
