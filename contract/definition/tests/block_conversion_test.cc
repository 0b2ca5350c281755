// Read blocks become the blocks the system works with: older kinds are folded into current ones,
// second names leave no trace, the children of a chat are converted at any depth, and the written
// form carries only current kinds.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "contract/codec/codec.h"
#include "contract/definition/block.h"
#include "contract/definition/tests/block_test_helpers.h"

namespace qv::def {
namespace {

using testing::From;
using testing::read_from;

// Reads a block from a parsed value and returns it already converted. The check does not stop the
// test, because gtest's fatal assertions need a function returning void. After a failed read the
// caller goes on with whatever b holds.
Block read_block(const char* json) {
  Block b;
  auto err = read_from(From::Value, json, b);
  EXPECT_EQ(err, std::nullopt) << json;
  return b;
}

// Reads and writes in one step, so the text shows the block after conversion, not as it was given.
std::string written(const char* json) { return codec::to_text(read_block(json)); }

// The older kind decides what the folded block carries: textarea sets multiline, markdown_view and
// code_view set read_only, and the min_height of interactive_html is written as height.
TEST(BlockConversion, OlderKindsAreFolded) {
  struct Case {
    const char* read;
    const char* written;
  };
  // The expected texts are exact, so they also fix key order and which defaults are written. A
  // textarea's rows come after kind and multiline whatever their place in the input, a null wrap
  // disappears, and a feed writes its false flags while a markdown block leaves read_only out.
  const Case cases[] = {
      {R"({"type": "textarea", "value": {"state": "notes"}, "on_change": {"set_state": "notes"}, "rows": 4,
           "kind": "search", "placeholder": "p"})",
       R"({"type":"input","value":{"state":"notes"},"on_change":{"set_state":"notes"},)"
       R"("kind":"search","multiline":true,"rows":4,"placeholder":"p"})"},
      {R"({"type": "file_tree", "root": {"permission": "docs"}, "selected": {"state": "f"},
           "on_select": {"set_state": "f"}, "extensions": ["md"]})",
       R"({"type":"tree","root":{"permission":"docs"},"extensions":["md"],"by":"children","selected":{"state":"f"},)"
       R"("on_select":{"set_state":"f"}})"},
      {R"({"type": "markdown_editor", "file": {"permission": "docs", "path": "a.md"}})",
       R"({"type":"markdown","file":{"permission":"docs","path":"a.md"}})"},
      {R"({"type": "markdown_view", "file": {"permission": "d", "path": "a.md"}, "document": {"entry": "e"},
           "value": "v"})",
       R"({"type":"markdown","file":{"permission":"d","path":"a.md"},"document":{"entry":"e"},"value":"v",)"
       R"("read_only":true})"},
      {R"({"type": "code_editor", "file": {"permission": "d", "path": "a.py"}, "wrap": null})",
       R"({"type":"code","file":{"permission":"d","path":"a.py"}})"},
      {R"({"type": "code_view", "follow": true, "language": "json"})",
       R"({"type":"code","language":"json","read_only":true,"follow":true})"},
      {R"({"type": "agent_chat"})", R"({"type":"chat"})"},
      {R"({"type": "keypad", "columns": 3, "buttons": {"state": "keys"}, "on_press": {"set_state": "k"}})",
       R"({"type":"button_grid","columns":3,"buttons":{"state":"keys"},"on_press":{"set_state":"k"}})"},
      {R"({"type": "interactive_html", "asset": "page", "min_height": 300})",
       R"({"type":"sandbox","asset":"page","height":300})"},
      {R"({"type": "thread", "entries": []})",
       R"({"type":"feed","entries":[],"grouped":false,"format":"plain","follow":false,"columns":false,"copy":false,)"
       R"("collapsible":false})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(written(c.read), c.written) << c.read;
    // Written back and read again, the block is the same.
    EXPECT_EQ(read_block(c.written), read_block(c.read)) << c.read;
  }
}

TEST(BlockConversion, FileTreeSelectionBecomesTheSetStateForm) {
  // The positional form nests: the records inside the block are arrays too, so the select target
  // ["picked"] must end up as a SetState naming "picked".
  Block b = read_block(R"(["file_tree", ["docs"], [], ["picked"], ["picked"]])");
  const auto& tree = std::get<TreeBlock>(b);
  // These two fatal checks guard the reads after them: the optional must be filled before it is
  // dereferenced, and std::get throws if another alternative is held.
  ASSERT_TRUE(tree.on_select.has_value());
  ASSERT_TRUE(std::holds_alternative<SetState>(*tree.on_select));
  EXPECT_EQ(std::get<SetState>(*tree.on_select).set_state, "picked");
  // A file tree is given by its root, so the folded tree has no items, and its by is set to
  // Children although the input does not mention it.
  EXPECT_FALSE(tree.items.has_value());
  EXPECT_EQ(tree.by, TreeBy::Children);
}

TEST(BlockConversion, ChatChildrenAreConvertedAtAnyDepth) {
  // The input mixes forms and depths: a named keypad directly under the chat, and a positional
  // code_view in the footer of a chat inside the chat.
  Block b = read_block(R"({"type": "chat",
      "footer": {"type": "keypad", "columns": 1, "buttons": [], "on_press": {"set_state": "k"}},
      "input_header": {"type": "chat", "footer": ["code_view", "x"]}})");
  const auto& chat = std::get<ChatBlock>(b);
  ASSERT_TRUE(chat.footer.has_value());
  // The first star opens the optional and the second the handle inside it, which leads to the
  // child block.
  EXPECT_TRUE(std::holds_alternative<ButtonGridBlock>(**chat.footer));
  const auto& inner = std::get<ChatBlock>(**chat.input_header);
  const auto& code = std::get<CodeBlock>(**inner.footer);
  // The flag comes from the older kind, as ["code_view", "x"] gives only a value.
  EXPECT_TRUE(code.read_only);
  EXPECT_EQ(codec::to_text(b),
            R"({"type":"chat","footer":{"type":"button_grid","columns":1,"buttons":[],"on_press":{"set_state":"k"}},)"
            R"("input_header":{"type":"chat","footer":{"type":"code","value":"x","read_only":true}}})");
}

TEST(BlockConversion, ChildrenOfEveryContainerAreConverted) {
  // Older kinds sit at two places: agent_chat in the section's actions list, and textarea below
  // tabs, section, repeat and when. Both positional and named children are on the way.
  Block b = read_block(R"({"type": "tabs", "tabs": [
      {"label": "a", "child": {"type": "section", "title": "s", "actions": [["agent_chat"]],
                               "child": {"type": "repeat", "items": [], "key": "k",
                                         "template": {"type": "when", "child": ["textarea", 1, {"set_state": "v"}]}}}}]})");
  std::string text = codec::to_text(b);
  // Searching the text finds an older tag at any depth without walking the tree.
  EXPECT_EQ(text.find("textarea"), std::string::npos) << text;
  EXPECT_EQ(text.find("agent_chat"), std::string::npos) << text;
  // The two searches before this would also pass if the children had been dropped. Finding
  // multiline shows that the textarea arrived as an input.
  EXPECT_NE(text.find(R"("multiline":true)"), std::string::npos) << text;
}

// The same block in its named and positional forms.
TEST(BlockConversion, NamedAndPositionalFormsAgree) {
  // A required member behind optional ones needs a filler for each slot before it, so split has
  // two nulls ahead of its children. Slots that do not take null are filled with their default,
  // such as "inline" and true in the slider. The records compare equal only if those are the
  // values that left-out keys get.
  const std::pair<const char*, const char*> pairs[] = {
      {R"({"type": "split", "direction": "column", "children": []})", R"(["split", "column", null, null, []])"},
      {R"({"type": "anchor", "id": "a", "child": {"type": "canvas", "surface": "s"}})", R"(["anchor", "a", ["canvas", "s"]])"},
      {R"({"type": "slider", "value": 1, "on_change": {"set_state": "v"}, "min": 0, "max": 1})",
       R"(["slider", 1, {"set_state": "v"}, null, "inline", true, 0, 1])"},
      {R"({"type": "input", "value": 1, "on_change": {"set_state": "v"}})",
       R"(["input", null, null, null, null, null, null, null, null, null, null, null, null, 1, {"set_state": "v"}])"},
      {R"({"type": "section", "title": "t", "collapsed": true, "child": {"type": "metrics", "items": []}})",
       R"(["section", "t", null, false, true, null, null, null, null, null, null, ["metrics", []]])"},
      {R"({"type": "timeline", "tracks": []})", R"(["timeline", null, null, null, null, null, null, null, null, null, []])"},
  };
  for (const auto& [named, positional] : pairs) EXPECT_EQ(read_block(named), read_block(positional)) << positional;
}

TEST(BlockConversion, DefaultsOfTheWrittenForm) {
  // A button whose variant is absent holds the literal "default"; an explicit null stays null.
  Block absent = read_block(R"({"type": "button", "label": "b", "on_click": {"set_state": "s"}})");
  // The default is stored as a literal slot, so code using the block finds a value there and need
  // not treat an absent variant apart.
  EXPECT_EQ(std::get<ButtonBlock>(absent).variant, Binding(json::Value("default")));
  Block null_variant = read_block(R"({"type": "button", "label": "b", "on_click": {"set_state": "s"}, "variant": null})");
  EXPECT_EQ(std::get<ButtonBlock>(null_variant).variant, Binding(json::Value()));
  // A when block's present null value is a literal null; an absent one sets no condition.
  Block when_null = read_block(R"({"type": "when", "value": null, "child": ["agent_chat"]})");
  ASSERT_TRUE(std::get<WhenBlock>(when_null).value.has_value());
  // A default-built json::Value is null, so this compares with a literal null slot.
  EXPECT_EQ(*std::get<WhenBlock>(when_null).value, Binding(json::Value()));
  Block when_absent = read_block(R"({"type": "when", "child": ["agent_chat"]})");
  EXPECT_FALSE(std::get<WhenBlock>(when_absent).value.has_value());
  EXPECT_NE(when_null, when_absent);
  // The null has to survive writing. If it were left out, reading the text again would give the
  // block without a condition, which was just shown to be different.
  EXPECT_EQ(read_block(codec::to_text(when_null).c_str()), when_null);
}

// Every current kind is written under the tag by which the checks name it, and that tag reads the
// same kind back.
TEST(BlockConversion, EveryKindIsWrittenUnderTheNameItIsCalledBy) {
  // A lambda returning void may use fatal assertions. One that fails leaves only this call, and
  // the remaining kinds are still checked.
  auto check = [](const Block& block) {
    std::string name(block_type_name(block));
    std::string text = codec::to_text(block);
    // Ten is the nine characters of {"type":" plus the closing quote, so chat compares 14
    // characters. Including the closing quote keeps a longer tag that merely begins with the name
    // from passing.
    EXPECT_EQ(text.substr(0, name.size() + 10), "{\"type\":\"" + name + "\"") << text;
    Block back;
    // The block was built without arguments, so this also requires that a default-built record of
    // the kind writes text that the reader accepts.
    ASSERT_EQ(read_from(From::Value, text, back), std::nullopt) << text;
    EXPECT_EQ(back.index(), block.index()) << name;
  };
  // Expands to one check for each index below kBlockKinds, so a kind added to the variant is
  // covered without touching this test. Each alternative must be constructible without arguments.
  [&]<std::size_t... B>(std::index_sequence<B...>) {
    (check(Block(std::in_place_index<B>)), ...);
  }(std::make_index_sequence<kBlockKinds>{});
}

// The table of tag names names the kinds that the reader reads under them, in the order in which
// the reader lists them for an unknown tag, and the kinds' names are those of their records.
TEST(BlockTagNames, NameTheKindsTheReaderReads) {
  // The null pointer only carries the type that selects the description; no block is built.
  const codec::TypeDesc& d = qv_describe(static_cast<const RawBlock*>(nullptr));
  std::string listed;
  for (const BlockTagName& tag : kBlockTagNames) {
    int v = d.find_variant(tag.name);
    // A negative result means the name is unknown, so this must stop the test before v is used as
    // an index.
    ASSERT_GE(v, 0) << tag.name;
    // Two indexes are in play: v is the position among the reader's variants, and tag.kind is the
    // alternative that the variant reads into. The name tables below are indexed by the kind, the
    // description by v.
    EXPECT_EQ(d.variants[v].alt, tag.kind) << tag.name;
    // This is the name that length errors show, as in "struct variant RawBlock::CodeEditor with 3
    // elements".
    EXPECT_EQ(d.variants[v].body()->name, "RawBlock::" + std::string(kRawBlockKindNames[tag.kind])) << tag.name;
    EXPECT_EQ(kRawBlockTags[tag.kind], d.variants[v].name) << tag.name;
    // Rebuilds the list in the reader's wording, with "one of " before the first name and a comma
    // before each later one, so a different order fails as well as a missing name.
    listed += std::string(listed.empty() ? "one of " : ", ") + "`" + std::string(tag.name) + "`";
  }
  EXPECT_EQ(d.variant_list, listed);
  // A kind with two tags already fails the kRawBlockTags comparison, so equal counts leave no kind
  // without a tag.
  EXPECT_EQ(d.variants.size(), kRawBlockKinds);
}

}  // namespace
}  // namespace qv::def
