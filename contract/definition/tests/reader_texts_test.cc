// What the definition's readers expect, as their messages name it, and the small services over
// definition records: the agent section's value slots by name, the button's default look and the
// display names of shortcut modifiers.
#include <gtest/gtest.h>

#include <string>

#include "contract/codec/codec.h"
#include "contract/definition/agent_fields.h"
#include "contract/definition/app_definition.h"
#include "contract/definition/block.h"
#include "contract/definition/permission.h"
#include "contract/definition/actions.h"
#include "contract/definition/file_ref.h"
#include "contract/definition/folder_ref.h"
#include "contract/definition/items.h"
#include "contract/definition/number_format.h"
#include "contract/definition/sort_order.h"
#include "contract/definition/item_menu_entry.h"
#include "contract/definition/confirm.h"
#include "contract/definition/property_field.h"
#include "contract/definition/notice_action.h"
#include "contract/definition/tab.h"
#include "contract/definition/tour_step.h"
#include "contract/definition/input_format.h"
#include "contract/definition/repeat_grid.h"
#include "contract/definition/document_ref.h"

namespace qv::def {
namespace {

// Reads texts that mostly must fail and looks for the expected part in the message, then checks a
// few functions over definition records directly. `failure` returns the reader's message, or the
// word "read" when the text was accepted; that word contains none of the wanted parts, so an
// unexpected success fails its case. `contains` does the matching, which lets the tables leave out
// positions and the first half of a message. The tables call `failure` while they are being built,
// so every read is finished before the first check runs.
template <class T>
std::string failure(const char* text) {
  T v;
  auto r = codec::from_text(text, v);
  return r ? std::string("read") : r.error().text();
}

bool contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

TEST(ReaderTexts, StructuresNameWhatTheyExpect) {
  // `got` owns its string because `failure` returns a temporary; a const char* to it would dangle
  // once the table is built.
  struct Case {
    std::string got;
    const char* want;
  };
  // A bare number is neither an object nor an array, so the reader stops at once and names the
  // structure it wanted. The first case alone pins the complete wording. In the AppDefinition case
  // the fault sits in the nested `requires`, and the message names Requires and not the outer
  // type. For blocks and permissions given as arrays, the first element picks the variant, and the
  // elements missing after it are reported under that variant's name. A numeric `module` fails
  // earlier, while the variant is still being identified.
  const Case cases[] = {
      {failure<Requires>(R"("x")"), "invalid type: string \"x\", expected struct Requires"},
      {failure<AgentProvider>("1"), "expected struct AgentProvider"},
      {failure<DocumentRef>("true"), "expected struct DocumentRef"},
      {failure<RepeatGrid>("1"), "expected struct RepeatGrid"},
      {failure<TourStep>("1"), "expected struct TourStep"},
      {failure<TourLabels>("1"), "expected struct TourLabels"},
      {failure<InputFormat>("1"), "expected struct InputFormat"},
      {failure<OpensDecl>("1"), "expected struct OpensDecl"},
      {failure<NoticeAction>("1"), "expected struct NoticeAction"},
      {failure<Tab>("1"), "expected struct Tab"},
      {failure<Column>("1"), "expected struct Column"},
      {failure<NumberFormat>("1"), "expected struct NumberFormat"},
      {failure<SortSpec>("1"), "expected struct SortSpec"},
      {failure<ItemMenuEntry>("1"), "expected struct ItemMenuEntry"},
      {failure<Confirm>("1"), "expected struct Confirm"},
      {failure<PropertyField>("1"), "expected struct PropertyField"},
      {failure<StateRef>("1"), "expected struct StateRef"},
      {failure<SetState>("1"), "expected struct SetState"},
      {failure<FolderRef>("1"), "expected struct FolderRef"},
      {failure<FileRef>("1"), "expected struct FileRef"},
      {failure<WindowSize>("1"), "expected struct WindowSize"},
      {failure<SettingsDecl>("1"), "expected struct SettingsDecl"},
      {failure<WindowTitleDecl>("1"), "expected struct WindowTitleDecl"},
      {failure<Shortcut>("1"), "expected struct Shortcut"},
      {failure<AppDefinition>(R"({"id":"a","name":"A","requires":"x","ui":{"type":"chat"}})"),
       "invalid type: string \"x\", expected struct Requires"},
      // Block kinds name the kind they are read as, older kinds included.
      {failure<Block>(R"({"type":"list","items":[],"layout":{"x":1}})"), "expected"},
      {failure<Block>(R"(["list"])"),
       "expected struct variant RawBlock::List"},
      {failure<Block>(R"(["textarea"])"),
       "expected struct variant RawBlock::Textarea"},
      {failure<PermissionDecl>(R"(["http", "h"])"),
       "expected struct variant PermissionDecl::Http"},
      {failure<PermissionDecl>(R"({"module":1,"id":"x","label":"L"})"), "expected variant identifier"},
  };
  for (const auto& c : cases) EXPECT_TRUE(contains(c.got, c.want)) << c.got << "\n  wants: " << c.want;
}

TEST(AgentFields, EightSlotsThenTheOptionalOne) {
  AgentProvider a;
  // Each entry pairs a slot's name with a pointer to the field inside `a`, not to a copy, so the
  // entries must not outlive `a`.
  auto fields = agent_binding_fields(a);
  // Has to stop the test on failure, since front() and back() on an empty list are undefined.
  ASSERT_EQ(fields.size(), 8u);
  EXPECT_EQ(fields.front().first, "namespace");
  EXPECT_EQ(fields.front().second, &a.namespace_);
  EXPECT_EQ(fields.back().first, "instructions_template");
  a.attached_instructions_template = Binding{};
  // The list is built per call, so it must be fetched again after the optional slot is set; the
  // new entry goes last and the first eight keep their places.
  fields = agent_binding_fields(a);
  ASSERT_EQ(fields.size(), 9u);
  EXPECT_EQ(fields.back().first, "attached_instructions_template");
  // The pointer leads to the Binding held inside the optional, so resetting the optional would
  // leave it dangling.
  EXPECT_EQ(fields.back().second, &*a.attached_instructions_template);
}

TEST(SmallServices, ButtonVariantDefaultAndModifierNames) {
  Block b;
  ASSERT_TRUE(codec::from_text(R"({"type":"button","label":"b","on_click":[]})", b));
  // The input gives no variant, yet the written text has one: this default is written out, unlike
  // defaults that are dropped, such as a permission's folder scope.
  EXPECT_TRUE(contains(codec::to_text(b), R"("variant":"default")")) << codec::to_text(b);
  // Display names are capitalised, while the JSON spellings are lower case, as in `ctrl`. Primary
  // keeps its own name and is not turned into Ctrl or Meta.
  const std::pair<ShortcutModifier, const char*> names[] = {{ShortcutModifier::Shift, "Shift"},
                                                             {ShortcutModifier::Alt, "Alt"},
                                                             {ShortcutModifier::Ctrl, "Ctrl"},
                                                             {ShortcutModifier::Meta, "Meta"},
                                                             {ShortcutModifier::Primary, "Primary"}};
  for (const auto& [m, name] : names) EXPECT_EQ(shortcut_modifier_display_name(m), name);
}

}  // namespace
}  // namespace qv::def

namespace qv::def {
namespace {

// In the positional form a missing element counts at the first required field that is missing:
// optional and defaulted fields before it are passed over.
TEST(ReaderTexts, ShortPositionalFormsCountAtTheMissingRequiredField) {
  struct Case {
    std::string got;
    const char* want;
  };
  // For AppDefinition, two elements and seven both give 7, because indices 2 to 6 may be missing
  // and index 7 may not. Once an eighth element fills index 7, the next required field is index
  // 25, the last of 26. AgentProvider works alike: eleven elements leave index 11 open, which is
  // passed over, so the count is 12, the same as when null is given there.
  const Case cases[] = {
      {failure<AppDefinition>("[]"), "invalid length 0, expected struct AppDefinition with 26 elements"},
      {failure<AppDefinition>(R"(["a"])"), "invalid length 1, expected struct AppDefinition with 26 elements"},
      {failure<AppDefinition>(R"(["a","A"])"), "invalid length 7, expected struct AppDefinition with 26 elements"},
      {failure<AppDefinition>(R"(["a","A",null,null,null,null,false])"),
       "invalid length 7, expected struct AppDefinition with 26 elements"},
      {failure<AppDefinition>(R"(["a","A",null,null,null,null,false,{"blocks":1}])"),
       "invalid length 25, expected struct AppDefinition with 26 elements"},
      {failure<AgentProvider>(R"(["conversation-v1","p","/b",1,2,3,4,5,6,7,8])"),
       "invalid length 12, expected struct AgentProvider with 13 elements"},
      {failure<AgentProvider>(R"(["conversation-v1","p","/b",1,2,3,4,5,6,7,8,null])"),
       "invalid length 12, expected struct AgentProvider with 13 elements"},
  };
  for (const auto& c : cases) EXPECT_TRUE(contains(c.got, c.want)) << c.got << "\n  wants: " << c.want;
}

}  // namespace
}  // namespace qv::def
