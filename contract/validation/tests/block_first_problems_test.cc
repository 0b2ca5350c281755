// The block checks of loading that end it at their first problem: timelines, block set 50 fields, stack fill
// lists, split column_below, repeat gap and grids, list on_remove.
#include <gtest/gtest.h>

#include <string>

#include "contract/error/core_error.h"
#include "contract/validation/load.h"

namespace {

// Feeds small app definitions as JSON text to load_app_definition and compares the whole outcome
// with an expected record. Each row of the table pairs one text with either "ok" or the exact
// error JSON, and a single loop runs them all. The error rows expect one record with an empty
// details list, since these checks end loading at their first problem instead of gathering lines.
// Several rows therefore hold more than one problem on purpose, and the expected id shows which
// check speaks first. Rows share no state, so their order in the table does not matter.
struct Case {
  // Shown only when the row's comparison fails. All rows run inside one test, so this label is the
  // quickest way to tell which one broke; keep it distinct and descriptive.
  const char* name;
  // The complete definition, parsed afresh for its row. The raw string delimiter j lets the JSON
  // keep its quotes unescaped. A new row needs a definition whose earlier checks pass, or another
  // error will be reported in place of the one being tested.
  const char* text;
  // Compared character by character, so member order, spacing, the Korean message and the empty
  // details list all count. A backslash inside the raw string is a real character of the JSON
  // text: a message that quotes a date holds \" here, just as the serializer writes it.
  const char* error;  // the error record as compact JSON, or "ok"
};

// Rows that hold several problems fix the order of the checks. The fill list [2,0,0] over two
// children reports 2 as out of range, not the repeated 0. A column_below of 0 with direction
// column at block set 20 reports the zero; with 600 the direction is reported, and only a row
// split at 26 reaches the edition error. For the grid and on_remove rows both children are wrong
// and /ui/children/1 is named, so there the last offender is reported, not the first.
const Case kCases[] = {
    {"edition 33 with lanes single",
     R"j({"id":"app","name":"A","requires":{"blocks":33,"modules":{}},"ui":{"type":"timeline","tracks":[],"lanes":"single","duration":10,"position":0}})j",
     R"j({"id":"APP_TIMELINE_VERSION_REQUIRED","code":"invalid_app_definition","message":"/ui: 블록 세트 33판은 시간축 날짜 필드를 지원하지 않습니다. requires.blocks를 34 이상으로 고치세요.","details":[]})j"},
    {"edition 34 on the seconds scale with lanes single",
     R"j({"id":"app","name":"A","requires":{"blocks":34,"modules":{}},"ui":{"type":"timeline","tracks":[],"lanes":"single","duration":10,"position":0}})j",
     R"j(ok)j"},
    {"lanes pack on the seconds scale",
     R"j({"id":"app","name":"A","requires":{"blocks":34,"modules":{}},"ui":{"type":"timeline","tracks":[],"lanes":"pack","duration":10,"position":0}})j",
     R"j({"id":"APP_TIMELINE_SECONDS_FIELD_FORBIDDEN","code":"invalid_app_definition","message":"/ui: seconds 시간축에 lanes 값 Pack를 쓸 수 없습니다. 날짜 전용 필드를 제거하세요.","details":[]})j"},
    {"no duration below edition 34",
     R"j({"id":"app","name":"A","requires":{"blocks":20,"modules":{}},"ui":{"type":"timeline","tracks":[],"position":0}})j",
     R"j({"id":"APP_TIMELINE_FIELD_REQUIRED","code":"invalid_app_definition","message":"/ui: seconds 시간축에 duration가 없습니다. 앱 정의에 빠진 필드를 지정하세요.","details":[]})j"},
    {"a track key with null counts as a date feature",
     R"j({"id":"app","name":"A","requires":{"blocks":20,"modules":{}},"ui":{"type":"timeline","tracks":[{"id":"a","image":null}],"duration":1,"position":0}})j",
     R"j({"id":"APP_TIMELINE_VERSION_REQUIRED","code":"invalid_app_definition","message":"/ui: 블록 세트 20판은 시간축 날짜 필드를 지원하지 않습니다. requires.blocks를 34 이상으로 고치세요.","details":[]})j"},
    {"tracks bound to state are not looked into",
     R"j({"id":"app","name":"A","requires":{"blocks":20,"modules":{}},"state":{"t":[]},"ui":{"type":"timeline","tracks":{"state":"t"},"duration":1,"position":0}})j",
     R"j(ok)j"},
    {"dates scale names duration before snap",
     R"j({"id":"app","name":"A","requires":{"blocks":34,"modules":{}},"ui":{"type":"timeline","scale":"dates","tracks":[],"snap":1,"duration":{"state":"d"}}})j",
     R"j({"id":"APP_TIMELINE_DATES_FIELD_FORBIDDEN","code":"invalid_app_definition","message":"/ui: dates 시간축에 duration 값 {\"state\":\"d\"}를 쓸 수 없습니다. 초 전용 필드를 제거하세요.","details":[]})j"},
    {"a date item with a null end",
     R"j({"id":"app","name":"A","requires":{"blocks":34,"modules":{}},"ui":{"type":"timeline","scale":"dates","tracks":[{"id":"a","items":[{"id":"i1","start":"2024-03-01","end":null}]}]}})j",
     R"j({"id":"APP_TIMELINE_ITEM_DATE_PAIR_INCOMPLETE","code":"invalid_app_definition","message":"/ui: 항목 i1에 end이 없습니다. 시작일과 끝날을 둘 다 지정하거나 둘 다 비우세요.","details":[]})j"},
    {"equal dates pass, a later start is reversed",
     R"j({"id":"app","name":"A","requires":{"blocks":34,"modules":{}},"ui":{"type":"timeline","scale":"dates","tracks":[{"id":"a","items":[{"id":"i1","start":"2024-03-05","end":"2024-03-05"},{"id":"i2","start":"2024-03-06","end":"2024-03-05"}]}]}})j",
     R"j({"id":"APP_TIMELINE_ITEM_DATE_REVERSED","code":"invalid_app_definition","message":"/ui: 항목 i2의 시작일 \"2024-03-06\"이 끝날 \"2024-03-05\"보다 늦습니다. 날짜 순서를 고치세요.","details":[]})j"},
    {"off_days as one text",
     R"j({"id":"app","name":"A","requires":{"blocks":34,"modules":{}},"ui":{"type":"timeline","scale":"dates","tracks":[],"off_days":"2024-01-01"}})j",
     R"j({"id":"APP_TIMELINE_OFF_DAY_INVALID","code":"invalid_app_definition","message":"/ui: off_days 값 \"2024-01-01\"가 올바르지 않습니다. YYYY-MM-DD 형식의 실제 날짜 목록으로 고치세요.","details":[]})j"},
    {"viewport without start",
     R"j({"id":"app","name":"A","requires":{"blocks":34,"modules":{}},"ui":{"type":"timeline","scale":"dates","tracks":[],"viewport":{"end":"2024-01-01"}}})j",
     R"j({"id":"APP_TIMELINE_VIEWPORT_DATE_INVALID","code":"invalid_app_definition","message":"/ui: viewport.start 값 null가 올바르지 않습니다. YYYY-MM-DD 형식의 실제 날짜로 고치세요.","details":[]})j"},
    {"seconds item with a text end",
     R"j({"id":"app","name":"A","requires":{"blocks":34,"modules":{}},"ui":{"type":"timeline","tracks":[{"id":"a","items":[{"id":"x","start":0,"end":"10"}]}],"duration":1,"position":0}})j",
     R"j({"id":"APP_TIMELINE_ITEM_SECONDS_INVALID","code":"invalid_app_definition","message":"/ui: 항목 x의 start 0, end \"10\"는 초 단위 숫자여야 합니다. start와 end를 숫자로 고치세요.","details":[]})j"},
    {"29 February 2023",
     R"j({"id":"app","name":"A","requires":{"blocks":34,"modules":{}},"ui":{"type":"timeline","scale":"dates","tracks":[{"id":"a","items":[{"id":"x","start":"2023-02-29","end":"2024-01-01"}]}]}})j",
     R"j({"id":"APP_TIMELINE_ITEM_DATE_INVALID","code":"invalid_app_definition","message":"/ui: 항목 start 값 \"2023-02-29\"는 올바른 날짜가 아닙니다. YYYY-MM-DD 형식의 실제 날짜로 고치세요.","details":[]})j"},
    {"year 0000 marker",
     R"j({"id":"app","name":"A","requires":{"blocks":34,"modules":{}},"ui":{"type":"timeline","scale":"dates","tracks":[],"markers":[{"id":"m","time":"0000-01-01"}]}})j",
     R"j({"id":"APP_TIMELINE_MARKER_DATE_INVALID","code":"invalid_app_definition","message":"/ui: 마커 날짜 \"0000-01-01\"가 올바르지 않습니다. YYYY-MM-DD 형식의 실제 날짜로 고치세요.","details":[]})j"},
    {"seconds marker given as text",
     R"j({"id":"app","name":"A","requires":{"blocks":34,"modules":{}},"ui":{"type":"timeline","tracks":[],"markers":[{"id":"m","time":"5"}],"duration":1,"position":0}})j",
     R"j({"id":"APP_TIMELINE_MARKER_SECONDS_INVALID","code":"invalid_app_definition","message":"/ui: 마커 시간 \"5\"는 초 단위 숫자가 아닙니다. time을 숫자로 고치세요.","details":[]})j"},
    {"the /ui timeline is reported before the settings one",
     R"j({"id":"app","name":"A","requires":{"blocks":20,"modules":{}},"ui":{"type":"timeline","tracks":[],"position":0},"settings":{"ui":{"type":"timeline","tracks":[]}}})j",
     R"j({"id":"APP_TIMELINE_FIELD_REQUIRED","code":"invalid_app_definition","message":"/ui: seconds 시간축에 duration가 없습니다. 앱 정의에 빠진 필드를 지정하세요.","details":[]})j"},
    {"list current below 50",
     R"j({"id":"app","name":"A","requires":{"blocks":49,"modules":{}},"ui":{"type":"list","items":[],"current":{"state":"c"}}})j",
     R"j({"id":"APP_LIST_CURRENT_VERSION_LOW","code":"invalid_app_definition","message":"/ui: 목록의 current는 블록 세트 50판부터입니다. 앱 정의의 requires.blocks를 고치세요.","details":[]})j"},
    {"fill list below 37",
     R"j({"id":"app","name":"A","requires":{"blocks":36,"modules":{}},"ui":{"type":"stack","direction":"row","fill":[0],"children":[{"type":"text","value":"a"}]}})j",
     R"j({"id":"APP_STACK_FILL_VERSION_LOW","code":"invalid_app_definition","message":"/ui의 stack.fill 목록은 블록 세트 37판부터입니다. requires.blocks를 필요한 판 이상으로 고치세요.","details":[]})j"},
    {"empty fill list",
     R"j({"id":"app","name":"A","requires":{"blocks":37,"modules":{}},"ui":{"type":"stack","direction":"row","fill":[],"children":[]}})j",
     R"j({"id":"APP_STACK_FILL_EMPTY","code":"invalid_app_definition","message":"/ui의 stack.fill 목록이 비었습니다. 채울 자식의 번호를 하나 이상 넣으세요.","details":[]})j"},
    {"range before repeats",
     R"j({"id":"app","name":"A","requires":{"blocks":37,"modules":{}},"ui":{"type":"stack","direction":"row","fill":[2,0,0],"children":[{"type":"text","value":"a"},{"type":"text","value":"b"}]}})j",
     R"j({"id":"APP_STACK_FILL_INDEX_OUT_OF_RANGE","code":"invalid_app_definition","message":"/ui의 stack.fill 번호 2는 자식 2개의 범위를 벗어납니다. 0부터 시작하는 자식 번호로 고치세요.","details":[]})j"},
    {"repeated fill number",
     R"j({"id":"app","name":"A","requires":{"blocks":37,"modules":{}},"ui":{"type":"stack","direction":"row","fill":[1,0,1],"children":[{"type":"text","value":"a"},{"type":"text","value":"b"}]}})j",
     R"j({"id":"APP_STACK_FILL_DUPLICATE","code":"invalid_app_definition","message":"/ui의 stack.fill 목록에 번호 1가 중복됩니다. 같은 번호는 한 번만 넣으세요.","details":[]})j"},
    {"column_below zero first",
     R"j({"id":"app","name":"A","requires":{"blocks":20,"modules":{}},"ui":{"type":"split","direction":"column","column_below":0,"children":[]}})j",
     R"j({"id":"APP_SPLIT_COLUMN_BELOW_ZERO","code":"invalid_app_definition","message":"/ui: split.column_below는 0보다 커야 합니다. 앱 정의에서 양수로 바꾸세요.","details":[]})j"},
    {"column_below with column direction",
     R"j({"id":"app","name":"A","requires":{"blocks":20,"modules":{}},"ui":{"type":"split","direction":"column","column_below":600,"children":[]}})j",
     R"j({"id":"APP_SPLIT_COLUMN_BELOW_DIRECTION_INVALID","code":"invalid_app_definition","message":"/ui: split.column_below는 direction이 row인 split에만 씁니다. 앱 정의의 direction을 row로 바꾸거나 column_below를 지우세요.","details":[]})j"},
    {"column_below below 27",
     R"j({"id":"app","name":"A","requires":{"blocks":26,"modules":{}},"ui":{"type":"split","direction":"row","column_below":600,"children":[]}})j",
     R"j({"id":"APP_SPLIT_COLUMN_BELOW_VERSION_REQUIRED","code":"invalid_app_definition","message":"/ui: split.column_below에는 블록 세트 27판 이상이 필요합니다. 앱 정의의 requires.blocks를 올리세요.","details":[]})j"},
    {"the last fixed-column grid with an item width",
     R"j({"id":"app","name":"A","requires":{"blocks":71,"modules":{}},"ui":{"type":"stack","direction":"row","children":[{"type":"repeat","items":[],"key":"k","grid":{"columns":3,"item_width":"small"},"template":{"type":"text","value":"x"}},{"type":"repeat","items":[],"key":"k","grid":{"columns":2,"item_width":"small"},"template":{"type":"text","value":"x"}}]}})j",
     R"j({"id":"APP_REPEAT_GRID_ITEM_WIDTH_FIXED_COLUMNS","code":"invalid_app_definition","message":"/ui/children/1: repeat.grid.item_width는 grid.columns가 auto일 때만 쓸 수 있습니다. 고정 열 수를 유지하려면 item_width를 지우세요.","details":[]})j"},
    {"the last list with on_remove below 36",
     R"j({"id":"app","name":"A","requires":{"blocks":35,"modules":{}},"ui":{"type":"stack","direction":"row","children":[{"type":"list","items":[],"on_remove":{"set_state":"a"}},{"type":"list","items":[],"on_remove":{"set_state":"a"}}]}})j",
     R"j({"id":"APP_LIST_ON_REMOVE_VERSION_REQUIRED","code":"invalid_app_definition","message":"목록 /ui/children/1의 on_remove는 블록 세트 36판 이상이 필요합니다. 앱 정의의 requires.blocks를 고치세요.","details":[]})j"},
    {"repeat gap below 27",
     R"j({"id":"app","name":"A","requires":{"blocks":26,"modules":{}},"ui":{"type":"repeat","items":[],"key":"k","gap":"small","template":{"type":"text","value":"x"}}})j",
     R"j({"id":"APP_REPEAT_GAP_VERSION_REQUIRED","code":"invalid_app_definition","message":"/ui: repeat.gap에는 블록 세트 27판 이상이 필요합니다. 앱 정의의 requires.blocks를 올리세요.","details":[]})j"},
};

// Covers both sides of a limit where the table has a pair: lanes single fails at block set 33 and
// loads at 34. A row expecting "ok" guards against a check that rejects too much, such as tracks
// bound to state at block set 20.
TEST(BlockFirstProblems, CaseTable) {
  // A mismatch is recorded without leaving the loop, so one run lists each row that differs, which
  // helps when a change to a shared message breaks several at once.
  for (const Case& c : kCases) {
    // The result is true when the definition loaded and otherwise carries the error. Nothing looks
    // at the loaded definition itself here; success is reduced to the word "ok".
    auto r = qv::validation::load_app_definition(c.text);
    // error() is read only in the branch where loading failed. The success branch builds a
    // std::string so that the comparison with the row's C string is by content and not by pointer.
    // If a row expects an error but the text loads, the failure shows "ok" against the expected
    // record.
    EXPECT_EQ(r ? std::string("ok") : qv::core_error_to_json(r.error()), c.error) << c.name;
  }
}

}  // namespace
