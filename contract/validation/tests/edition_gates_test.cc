// Edition gates: the root gates that end loading, in their order, and the collected gate lines after the
// semantic check's lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "contract/error/catalogue_gen.h"
#include "contract/error/core_error.h"
#include "contract/validation/edition_gates.h"
#include "contract/validation/load.h"
#include "platform/json/reader.h"

namespace {

// Tests the edition gates at three depths: whole definitions through load_app_definition, single
// scans over small JSON values, and feature flags turned into gate lines. The scans read parsed
// JSON instead of the typed definition, so a member can count by being present, even as null or
// false. read_feature_flags combines such scans by region of the document, and
// append_collected_gates turns the flags into report lines for the edition in requires_.blocks.
// The last test loads definitions one edition below a gate and at it, with the edition taken from
// the catalogue constants.
struct Case {
  const char* name;
  const char* text;
  // The details list is part of the comparison, so for collected gates both the wording and the
  // order of the lines are fixed.
  const char* error;  // the error record as compact JSON, or "ok"
};

// Most rows stop at one root gate and have empty details. In the block and shortcut row both use
// open_url at block set 35, and the block's path is the one reported. The last row, at block set
// 13, gathers lines instead: first those of the client section and the blocks, then the feature
// gates. The latter follow a fixed order and not the edition number, since a line for 19 stands
// between lines for 18.
const Case kCases[] = {
    {"default folder with scope pc",
     R"j({"id":"app","name":"A","requires":{"blocks":71,"modules":{"files":4}},"permissions":[{"module":"files","id":"f","access":"read","label":"F","scope":"pc","default_folder":"documents"}],"ui":{"type":"text","value":"x"}})j",
     R"j({"id":"APP_FILES_DEFAULT_SCOPE_INVALID","code":"invalid_app_definition","message":"파일 권한 f의 기본 폴더는 scope가 pc일 때 쓸 수 없습니다. 앱 정의에서 scope를 folder로 바꾸거나 default_folder를 빼세요.","details":[]})j"},
    {"default folder below block set 47",
     R"j({"id":"app","name":"A","requires":{"blocks":46,"modules":{"files":4}},"permissions":[{"module":"files","id":"f","access":"read","label":"F","default_folder":"documents"}],"ui":{"type":"text","value":"x"}})j",
     R"j({"id":"APP_FILES_DEFAULT_VERSION_LOW","code":"invalid_app_definition","message":"파일 권한 f의 기본 폴더는 블록 세트 47판과 files 모듈 4판부터입니다. 앱 정의의 requires를 고치세요.","details":[]})j"},
    {"attached instructions with agent 3",
     R"j({"id":"app","name":"A","requires":{"blocks":71,"modules":{"agent":3,"connection":4,"storage":1}},"permissions":[{"module":"connection","id":"c","connection":"c","access":"readwrite","label":"C"}],"storage":{"entries":[{"id":"t","key":"t/{workspace_id}","kind":"json","schema":{"type":"array"},"default":[],"label":"T","presentation":"hidden"}]},"agent":{"protocol":"conversation-v1","permission":"c","base_path":"/a","namespace":"n","profile":"p","collection":"c","model_order":["m"],"selected_model":"m","title_template":"t","initial_instruction_template":"","instructions_template":"","attached_instructions_template":"x","thread_entry":"t"},"ui":{"type":"text","value":"x"}})j",
     R"j({"id":"APP_AGENT_ATTACHED_INSTRUCTIONS_VERSION_LOW","code":"invalid_app_definition","message":"앱 정의의 attached_instructions_template은 agent 모듈 4판부터입니다. requires.modules.agent를 그 판 이상으로 고치세요.","details":[]})j"},
    {"badge below 39",
     R"j({"id":"app","name":"A","requires":{"blocks":38,"modules":{}},"badge":3,"ui":{"type":"text","value":"x"}})j",
     R"j({"id":"APP_BADGE_VERSION_LOW","code":"invalid_app_definition","message":"앱 정의의 badge는 블록 세트 39판부터입니다. requires.blocks를 39 이상으로 고치세요.","details":[]})j"},
    {"receiving messages with client 5",
     R"j({"id":"app","name":"A","requires":{"blocks":71,"modules":{"client":5,"assets":1}},"assets":[{"id":"js","version":1}],"client":{"runtime":"javascript","entry":{"id":"js","version":1},"capabilities":["receive_message"]},"ui":{"type":"text","value":"x"}})j",
     R"j({"id":"APP_RECEIVE_MESSAGE_REQUIRES_VERSION","code":"invalid_app_definition","message":"메시지 수신 능력에 필요한 판이 선언되지 않았습니다. requires.blocks를 29, client를 6 이상으로 고치세요","details":[]})j"},
    {"open_url of a block before the shortcut's",
     R"j({"id":"app","name":"A","requires":{"blocks":35,"modules":{}},"state":{"u":""},"shortcuts":[{"code":"KeyA","modifiers":[],"action":{"set_state":"u"}},{"code":"KeyB","modifiers":[],"action":{"open_url":"https://x"}}],"ui":{"type":"stack","direction":"row","children":[{"type":"button","label":"a","on_click":{"open_url":"https://y"}}]}})j",
     R"j({"id":"APP_OPEN_URL_VERSION_REQUIRED","code":"invalid_app_definition","message":"동작 /ui/children/0/on_click의 open_url은 블록 세트 36판 이상이 필요합니다. 앱 정의의 requires.blocks를 고치세요.","details":[]})j"},
    {"open_url of a shortcut",
     R"j({"id":"app","name":"A","requires":{"blocks":35,"modules":{}},"state":{"u":""},"shortcuts":[{"code":"KeyB","modifiers":[],"action":{"open_url":"https://x"}}],"ui":{"type":"text","value":"x"}})j",
     R"j({"id":"APP_OPEN_URL_VERSION_REQUIRED","code":"invalid_app_definition","message":"동작 /shortcuts/0/action의 open_url은 블록 세트 36판 이상이 필요합니다. 앱 정의의 requires.blocks를 고치세요.","details":[]})j"},
    {"icon below block set 26",
     R"j({"id":"app","name":"A","requires":{"blocks":25,"modules":{"assets":1}},"icon":{"asset":"logo","version":1},"assets":[{"id":"logo","version":1}],"ui":{"type":"text","value":"x"}})j",
     R"j({"id":"APP_ICON_BLOCK_SET_REQUIRED","code":"invalid_app_definition","message":"앱 ID app, 아이콘 자산 logo 1판: SVG, PNG 또는 WebP 아이콘은 블록 세트 26판 이상이 필요합니다. requires.blocks를 고치세요.","details":[]})j"},
    {"icon version 0",
     R"j({"id":"app","name":"A","requires":{"blocks":71,"modules":{"assets":1}},"icon":{"asset":"logo","version":0},"ui":{"type":"text","value":"x"}})j",
     R"j({"id":"APP_ICON_VERSION_INVALID","code":"invalid_app_definition","message":"앱 ID app, 아이콘 자산 logo 0판: 자산 판은 1 이상이어야 합니다. SVG, PNG 또는 WebP 자산의 판을 고치세요.","details":[]})j"},
    {"collected gates in their fixed order after the section and block lines",
     R"j({"id":"app","name":"A","requires":{"blocks":13,"modules":{"client":1,"assets":1}},"state":{"lang":"ko","t":"a"},"settings":{"ui":{"type":"notice","message":"n"}},"window_title":{"title":"t"},"assets":[{"id":"js","version":1}],"client":{"runtime":"javascript","entry":{"id":"js","version":1},"channels":["ch"],"device_storage":{"prefixes":[],"scope":"app"}},"ui":{"type":"stack","direction":"row","children":[{"type":"dialog","open":false,"title":"d","danger":true,"child":{"type":"text","value":"x"},"on_close":{"set_state":"t"}},{"type":"when","max_width":3,"child":{"type":"text","value":"y"}},{"type":"list","items":[],"item_menu":[]},{"type":"slider","value":{"state":"lang"},"on_change":{"set_state":"lang"},"min":0,"max":1,"show_value":false},{"type":"toggle","value":{"state":"t"},"on_change":{"set_state":"t"},"label":"x","disabled":true}]}})j",
     R"j({"id":"APP_DEFINITION_CHECK_FAILED","code":"invalid_app_definition","message":"앱 정의가 검사를 통과하지 못했습니다. 함께 표시된 항목을 고친 뒤 다시 시도하세요.","details":["/client: client 모듈 2판을 requires.modules에 선언해야 합니다","/client: 새 필드는 블록 세트 14판이 필요합니다","/client/channels: 블록 세트 18판이 필요합니다","/client/channels: client 모듈 4판을 requires.modules에 선언해야 합니다","/ui/children/0: dialog 블록은 블록 세트 14판이라 requires.blocks가 14 이상이어야 합니다","/ui/children/1: when 블록은 블록 세트 14판이라 requires.blocks가 14 이상이어야 합니다","/ui/children/4: 상태나 클라이언트 출력 바인딩이 필요합니다","/settings/ui: notice 블록은 블록 세트 18판이라 requires.blocks가 18 이상이어야 합니다","client.channels, chat.client와 chat.footer는 블록 세트 18판이라 requires.blocks가 18 이상이어야 합니다","settings와 window_title은 블록 세트 19판이라 requires.blocks가 19 이상이어야 합니다","stack.place, select.disabled, toggle.disabled와 notice는 블록 세트 18판이라 requires.blocks가 18 이상이어야 합니다","client.device_storage.scope는 블록 세트 18판이라 requires.blocks가 18 이상이어야 합니다","dialog.on_confirm과 dialog.danger는 블록 세트 19판이라 requires.blocks가 19 이상이어야 합니다","stack.align, input.columns, button.preview, button.prefix, 동적 PropertyField.label, format swatches, properties.layout, canvas.loading, when.min_width, when.max_width는 블록 세트 19판이라 requires.blocks가 19 이상이어야 합니다","repeat.grid.item_width와 item_menu는 블록 세트 20판이라 requires.blocks가 20 이상이어야 합니다","input, select, slider, color의 label_position과 slider.show_value는 블록 세트 21판이 필요합니다","/client/device_storage/scope: client 모듈 4판을 requires.modules에 선언해야 합니다"]})j"},
};

// Goes through the full loader, so a row also proves that no earlier check catches its definition
// before the gate does.
TEST(EditionGates, CaseTable) {
  for (const Case& c : kCases) {
    auto r = qv::validation::load_app_definition(c.text);
    EXPECT_EQ(r ? std::string("ok") : qv::core_error_to_json(r.error()), c.error) << c.name;
  }
}

}  // namespace


namespace qv::validation {
namespace {

// Takes the scan as a plain function pointer, so the scans tested must share this signature. The
// parsed value is a temporary that lives until the call has returned, which is enough because only
// a bool comes out. The text has to be valid JSON.
bool scan(bool (*fn)(const json::Value&), const char* text) { return fn(json::parse(text).value()); }

// Pairs fragments that carry a sign with near misses that do not, to pin down how narrow each scan
// is.
TEST(EditionGates, RawScans) {
  EXPECT_TRUE(scan(has_tabs_or_folder_header, R"({"type":"tabs","header":null})"));
  // The type name is matched with its case: "Tabs" is not a tabs block, and a header on it is not
  // enough.
  EXPECT_FALSE(scan(has_tabs_or_folder_header, R"({"type":"Tabs","header":true})"));
  // An empty menu still counts, as does the null one on a thread below: presence is the sign, not
  // content.
  EXPECT_TRUE(scan(uses_edition20_block_fields, R"({"type":"list","item_menu":[]})"));
  // A grid alone is no sign; with only columns it gives false, and item_width in the next line
  // turns it to true.
  EXPECT_FALSE(scan(uses_edition20_block_fields, R"({"type":"repeat","grid":{"columns":2}})"));
  EXPECT_TRUE(scan(uses_edition20_block_fields, R"({"type":"repeat","grid":{"item_width":120}})"));
  EXPECT_TRUE(scan(uses_edition20_block_fields, R"({"type":"thread","item_menu":null})"));
  // A label given as plain text is no sign. The two lines after it show that a state binding and a
  // null label both are.
  EXPECT_FALSE(scan(uses_edition19_block_fields, R"({"type":"properties","fields":[{"label":"Name"}]})"));
  EXPECT_TRUE(scan(uses_edition19_block_fields, R"({"type":"properties","fields":[{"label":{"state":"title"}}]})"));
  EXPECT_TRUE(scan(uses_edition19_block_fields, R"({"type":"properties","fields":[{"label":null}]})"));
  // The label is plain text here, so the swatches format alone has to trigger the scan.
  EXPECT_TRUE(scan(uses_edition19_block_fields, R"({"type":"properties","fields":[{"label":"a","format":"swatches"}]})"));
  EXPECT_TRUE(scan(has_message_item_binding, R"({"message":{"item":"k"}})"));
  // The same binding with a fallback no longer counts, so the scan looks at more than the item
  // member.
  EXPECT_FALSE(scan(has_message_item_binding, R"({"message":{"item":"k","fallback":"x"}})"));
  EXPECT_FALSE(scan(has_message_item_binding, R"({"message":"ready"})"));
  // The chat sits inside a dialog's child, so the scan must descend into nested blocks, and its
  // footer counts although it is null.
  EXPECT_TRUE(scan(has_chat_client_or_footer, R"({"type":"dialog","child":{"type":"chat","footer":null}})"));
  // The root may be an array, and show_value counts even when false.
  EXPECT_TRUE(scan(uses_edition21_block_fields, R"([{"type":"slider","show_value":false}])"));
  // label_position is a sign only on certain block types, and toggle is not one of them.
  EXPECT_FALSE(scan(uses_edition21_block_fields, R"([{"type":"toggle","label_position":"top"}])"));
  // The edition-19 scan looks at the settings tree when the main tree gives nothing.
  RawFeatureFlags f = read_feature_flags(
      json::parse(R"({"ui":{"type":"text","value":"x"},"settings":{"ui":{"type":"when","min_width":3,"child":{"type":"text","value":"y"}}}})").value());
  EXPECT_TRUE(f.edition_19_fields);
  // The settings member alone sets this flag; the document has no window_title.
  EXPECT_TRUE(f.settings_or_title);
  EXPECT_FALSE(f.tabs_folder_or_migrate);
}

// Each sign counts only in its region: the whole document for tabs and folder headers; "ui" for the
// chat, message and dialog signs; "ui" and "settings"."ui" for the block fields of editions 19 to 21.
TEST(EditionGates, FeatureFlagsLookOnlyInTheirRegions) {
  // Each fragment below carries the sign of one flag, so a wrong result points to one scan. They
  // are JSON snippets for the raw scans, not definitions the loader would have to accept.
  const char* chat = R"({"type":"chat","footer":null})";
  const char* message = R"({"type":"text","value":{"message":{"item":"k"}}})";
  const char* dialog = R"({"type":"dialog","danger":true,"child":{"type":"text","value":"x"}})";
  const char* when = R"({"type":"when","min_width":3,"child":{"type":"text","value":"y"}})";
  const char* list = R"({"type":"list","items":[],"item_menu":[]})";
  const char* slider = R"({"type":"slider","show_value":true})";
  const char* tabs = R"({"type":"tabs","keep_mounted":true,"tabs":[]})";
  struct Where {
    // Not only a label: the loop compares it with "ui" and "settings ui" to choose the expected
    // flags, so renaming a place changes what the test expects.
    std::string name;
    // A plain function pointer works because the lambdas below capture nothing.
    std::string (*place)(const std::string& block);
  };
  // Each entry wraps the same fragment in a different region. Outside the tested spot the wrappers
  // hold only plain text blocks or a stack, so a flag that is set must come from the fragment.
  const Where places[] = {
      {"ui", [](const std::string& b) { return R"({"ui":{"type":"stack","direction":"row","children":[)" + b + "]}}"; }},
      {"settings ui", [](const std::string& b) { return R"({"ui":{"type":"text","value":"x"},"settings":{"ui":)" + b + "}}"; }},
      {"settings other", [](const std::string& b) {
         // Places the block in settings but beside its ui, which separates a scan of
         // "settings"."ui" from a scan of all settings.
         return R"({"ui":{"type":"text","value":"x"},"settings":{"ui":{"type":"text","value":"x"},"extra":)" + b + "}}";
       }},
      {"state", [](const std::string& b) { return R"({"ui":{"type":"text","value":"x"},"state":{"s":)" + b + "}}"; }},
  };
  for (const Where& w : places) {
    const bool ui = w.name == "ui";
    // For the place "settings ui", ui is false and this is true: the chat footer must then be
    // ignored while min_width on a when block must still be found.
    const bool ui_or_settings = ui || w.name == "settings ui";
    // Wraps the fragment for the current place, parses it and reads all flags, with no edition
    // given.
    auto flags = [&](const char* block) { return read_feature_flags(json::parse(w.place(block)).value()); };
    EXPECT_EQ(flags(chat).chat_channels, ui) << w.name;
    EXPECT_EQ(flags(message).message_item, ui) << w.name;
    EXPECT_EQ(flags(dialog).dialog_confirm, ui) << w.name;
    EXPECT_EQ(flags(when).edition_19_fields, ui_or_settings) << w.name;
    EXPECT_EQ(flags(list).edition_20_fields, ui_or_settings) << w.name;
    EXPECT_EQ(flags(slider).edition_21_fields, ui_or_settings) << w.name;
    // Expected in all the places, even in state, where the tabs object is only data.
    EXPECT_TRUE(flags(tabs).tabs_folder_or_migrate) << w.name;
    const RawFeatureFlags none = flags(R"({"type":"text","value":"x"})");
    // A control with no sign in it, showing that the wrappers themselves set none of these flags.
    // settings_or_title is left out because two of the wrappers do have a settings member.
    EXPECT_FALSE(none.chat_channels || none.message_item || none.dialog_confirm || none.edition_19_fields ||
                 none.edition_20_fields || none.edition_21_fields || none.tabs_folder_or_migrate)
        << w.name;
  }
}

// Looking only for the flags an edition gates gives the same gate lines as reading every flag, at
// each edition around the gates (the signs lie in the order the walk meets them, the last gate's last).
TEST(EditionGates, FlagsForAnEditionGiveTheSameLines) {
  // Holds signs for many gates at once, so that stopping a search too early would lose a line. The
  // slider, whose sign belongs to the last gate, comes last in the tree. Only raw flags are read
  // from it, so it needs no id or requires.
  const json::Value root = json::parse(R"j({"window_title":{"title":"t"},"opens":{"set_state":"s"},
    "client":{"channels":["c"],"device_storage":{"scope":"app"}},
    "ui":{"type":"stack","direction":"row","children":[
      {"type":"text","value":{"message":{"item":"k"}}},
      {"type":"tabs","header":true,"tabs":[]},
      {"type":"chat","footer":null},
      {"type":"dialog","danger":true,"child":{"type":"text","value":"x"}},
      {"type":"when","min_width":3,"child":{"type":"text","value":"y"}},
      {"type":"list","items":[],"item_menu":[]},
      {"type":"slider","show_value":true}]}})j")
                               .value();
  // Has none of the signs, so the comparison also covers searches that reach the end and find
  // nothing.
  const json::Value plain = json::parse(R"({"ui":{"type":"text","value":"x"}})").value();
  for (const json::Value* doc : {&root, &plain}) {
    // Read once for each document without an edition, as the reference for all editions in the
    // inner loop.
    const RawFeatureFlags all = read_feature_flags(*doc);
    // The block set numbers in the collected lines of the table above run from 14 to 21, so this
    // range starts below the first of them and ends above the last.
    for (std::uint32_t blocks = 12; blocks <= 23; ++blocks) {
      def::AppDefinition d;
      // Everything else in the definition keeps its default, so the two reports can differ only
      // through the flags passed in.
      d.requires_.blocks = blocks;
      // Two separate reports, because the gates append to the one their context was given; sharing
      // it would mix both runs.
      DefinitionCheckReport every, edition;
      {
        CheckContext cx(d, every);
        append_collected_gates(cx, all);
      }
      {
        CheckContext cx(d, edition);
        // The number passed here must match d.requires_.blocks. Flags read for a different edition
        // could leave out one that a gate at this edition asks for.
        append_collected_gates(cx, read_feature_flags(*doc, blocks));
      }
      // Compares the full lists, so a missing line, an extra one or a changed order fails, and the
      // edition printed tells where.
      EXPECT_EQ(edition.messages, every.messages) << blocks;
    }
  }
}

}  // namespace
}  // namespace qv::validation

namespace {

// A gate whose failure is a catalogue entry turns at the edition the entry's message names: one
// below it the entry is the failure, at it the same definition passes that gate.
struct Boundary {
  // The expected error id, matched below against the start of the result string.
  const char* id;
  // Filled from the catalogue constants and not typed in by hand, so the test follows when an
  // entry's edition changes.
  std::int64_t edition;  // the edition the entry's message names
  // Must contain the marker: without it find returns npos and replace throws. Only the first
  // marker is replaced.
  const char* text;      // "@B" stands for requires.blocks
};

TEST(EditionGates, EachCatalogueGateTurnsAtTheEditionItsMessageNames) {
  namespace fixed = qv::catalogue_fixed;
  // Each definition uses one gated feature and supplies what that feature refers to, such as the
  // asset listed for the icon or the state behind a binding. Otherwise an error about the missing
  // piece could hide the gate.
  const Boundary kBoundaries[] = {
      {"APP_BADGE_VERSION_LOW", fixed::app_badge_version_low_blocks,
       R"j({"id":"app","name":"A","requires":{"blocks":@B,"modules":{}},"badge":3,"ui":{"type":"text","value":"x"}})j"},
      {"APP_WINDOW_SIZE_VERSION_LOW", fixed::app_window_size_version_low_blocks,
       R"j({"id":"app","name":"A","requires":{"blocks":@B,"modules":{}},"window_size":{"width":400,"height":300},"ui":{"type":"text","value":"x"}})j"},
      {"APP_SINGLE_WINDOW_VERSION_LOW", fixed::app_single_window_version_low_blocks,
       R"j({"id":"app","name":"A","requires":{"blocks":@B,"modules":{}},"single_window":true,"ui":{"type":"text","value":"x"}})j"},
      {"APP_ICON_BLOCK_SET_REQUIRED", fixed::app_icon_block_set_required_blocks,
       R"j({"id":"app","name":"A","requires":{"blocks":@B,"modules":{"assets":1}},"icon":{"asset":"logo","version":1},"assets":[{"id":"logo","version":1}],"ui":{"type":"text","value":"x"}})j"},
      {"APP_OPEN_URL_VERSION_REQUIRED", fixed::app_open_url_version_required_blocks,
       R"j({"id":"app","name":"A","requires":{"blocks":@B,"modules":{}},"ui":{"type":"button","label":"a","on_click":{"open_url":"https://y"}}})j"},
      {"APP_BUTTON_VARIANT_VERSION_LOW", fixed::app_button_variant_version_low_blocks,
       R"j({"id":"app","name":"A","requires":{"blocks":@B,"modules":{}},"state":{"v":"primary"},"ui":{"type":"button","label":"a","variant":{"state":"v"},"on_click":{"set_state":"v"}}})j"},
      {"APP_INPUT_SPIN_VERSION_LOW", fixed::app_input_spin_version_low_blocks,
       R"j({"id":"app","name":"A","requires":{"blocks":@B,"modules":{}},"state":{"n":1},"ui":{"type":"input","kind":"number","spin":true,"value":{"state":"n"},"on_change":{"set_state":"n"}}})j"},
      {"APP_LIST_CURRENT_VERSION_LOW", fixed::app_list_current_version_low_blocks,
       R"j({"id":"app","name":"A","requires":{"blocks":@B,"modules":{}},"state":{"c":""},"ui":{"type":"list","items":[],"current":{"state":"c"}}})j"},
  };
  for (const Boundary& b : kBoundaries) {
    const std::string text(b.text);
    // Loads the definition at the given edition and returns "ok", or the error id, a space and the
    // full record. The id is optional; when absent the string starts with the space, so the id cut
    // out below is empty and cannot match.
    const auto at = [&](std::int64_t blocks) {
      std::string t = text;
      t.replace(t.find("@B"), 2, std::to_string(blocks));
      auto r = qv::validation::load_app_definition(t);
      return r ? std::string("ok") : r.error().id.value_or("") + " " + qv::core_error_to_json(r.error());
    };
    // For a badge edition of 39 this loads the same text with blocks 38 and then 39.
    const std::string below = at(b.edition - 1), from = at(b.edition);
    // Cuts the result at the first space to get the id. "ok" has no space, so it stays whole and
    // fails the comparison, which means loading successfully below the edition is an error too.
    EXPECT_EQ(below.substr(0, below.find(' ')), b.id) << below;
    // Asks only that this entry is gone. The definition may still fail at its edition for another
    // reason, so this does not prove that it loads.
    EXPECT_EQ(from.find(b.id), std::string::npos) << from;
  }
}

}  // namespace
