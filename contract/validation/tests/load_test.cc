// Loading a definition text: the steps that stop at their first problem with their own error, and the
// collected lines of the semantic check and the edition gates in one error whose id the flags choose.
#include <gtest/gtest.h>

#include <string>

#include "contract/error/core_error.h"
#include "contract/validation/load.h"

namespace {

// Turns a load into one string, either ok or the error as JSON, so that a single comparison covers
// success and failure alike. The standard loader is the default; builtin selects the one that asks
// less of a chat block.
std::string load(const std::string& text, bool builtin = false) {
  auto r = builtin ? qv::validation::load_builtin_app_definition(text) : qv::validation::load_app_definition(text);
  // The error exists only after a failed load, so the result is tested before it is read.
  return r ? std::string("ok") : qv::core_error_to_json(r.error());
}

// Where a limit exists, rows stand close to it. Blocks 71 with client 7 and shell 2 passes, and
// blocks 72 is refused. single_window passes at 54 and fails at 53 even when its value is false,
// because the presence of the field is what counts. A width of 359 fails by one against the
// minimum of 360, while the height of 240 meets its own minimum. An unknown module is refused even
// at edition 0.
struct Case {
  const char* name;
  // Handed to the loader unparsed, so a row can also hold a text that is no definition at all,
  // such as an empty one or the number 7.
  const char* text;
  // Steps that stop at once leave details empty and put the facts into the message; the collected
  // checks list their lines in details. The id shows which kind it was: when a missing webhook
  // secret and a when without a condition occur together, the webhook's id is chosen, yet both
  // lines are kept. With the when alone, its own id appears.
  const char* error;  // the error record as compact JSON, or "ok"
};

// Members that many rows share, joined to the other pieces by the compiler, which merges
// neighbouring string literals. This one brings its own trailing comma, so whatever follows it
// must be another member.
#define APP R"("id":"app","name":"A",)"
// The smallest interface that loads, used where a row is about something else. It has no comma on
// either side: the piece before it has to end in one, and it comes last before the closing brace.
#define TEXT_UI R"("ui":{"type":"text","value":"x"})"

// Several rows break more than one rule to fix which step speaks first. The removed module is
// reported although id, name and ui are absent as well. Blocks 72 is refused before the unknown
// field bogus is noticed, while blocks given as the string "20" passes the edition comparison and
// then fails on its type. At blocks 41 both the list's current (edition 50) and the button's row
// variant (edition 42) are too new, and the button is named although it is the second child. At 49
// the current of the second list comes before the selection rule of the first.
const Case kCases[] = {
    {"empty text", "",
     R"({"id":"APP_DEFINITION_JSON_INVALID","code":"invalid_app_definition","message":"앱 정의 JSON의 문법이 틀렸습니다. 문법을 고친 뒤 다시 시도하세요. 원인: EOF while parsing a value at line 1 column 0","details":[]})"},
    {"removed module with null value wins even without ui",
     R"({"requires":{"blocks":1,"modules":{"local_agent":null}}})",
     R"({"id":"APP_DEFINITION_REMOVED_LOCAL_AGENT_MODULE","code":"invalid_app_definition","message":"requires.modules.local_agent는 제거되었습니다. 실행은 process 모듈로 선언하고 대화 화면은 chat.client 모드로 바꾸세요.","details":[]})"},
    {"newer shell before the unknown root field",
     "{" APP R"("requires":{"blocks":72,"modules":{}},"bogus":1,)" TEXT_UI "}",
     R"({"id":"APP_DEFINITION_REQUIRES_NEWER_SHELL","code":"unsupported_app","message":"앱 정의의 requires가 이 쉘이나 서버보다 새 판을 요구합니다. 쉘에서 가져왔다면 쉘을, 서버에 올렸다면 서버를 업데이트하세요. 또는 앱 정의의 requires를 낮추세요.","details":[]})"},
    {"unknown module at edition 0", "{" APP R"("requires":{"blocks":1,"modules":{"foo":0}},)" TEXT_UI "}",
     R"({"id":"APP_DEFINITION_REQUIRES_NEWER_SHELL","code":"unsupported_app","message":"앱 정의의 requires가 이 쉘이나 서버보다 새 판을 요구합니다. 쉘에서 가져왔다면 쉘을, 서버에 올렸다면 서버를 업데이트하세요. 또는 앱 정의의 requires를 낮추세요.","details":[]})"},
    {"the shell's own editions pass", "{" APP R"("requires":{"blocks":71,"modules":{"client":7,"shell":2}},)" TEXT_UI "}", "ok"},
    {"blocks as a string passes the shell gate", "{" APP R"("requires":{"blocks":"20","modules":{}},)" TEXT_UI "}",
     R"({"id":"APP_DEFINITION_FORMAT_INVALID","code":"invalid_app_definition","message":"앱 정의의 필드나 값이 형식에 맞지 않습니다. 원인에 나온 필드를 고친 뒤 다시 시도하세요. 원인: invalid type: string \"20\", expected u32","details":[]})"},
    {"a root number", "7",
     R"({"id":"APP_DEFINITION_FORMAT_INVALID","code":"invalid_app_definition","message":"앱 정의의 필드나 값이 형식에 맞지 않습니다. 원인에 나온 필드를 고친 뒤 다시 시도하세요. 원인: invalid type: integer `7`, expected struct AppDefinition","details":[]})"},
    {"single_window false below 54", "{" APP R"("requires":{"blocks":53,"modules":{}},"single_window":false,)" TEXT_UI "}",
     R"({"id":"APP_SINGLE_WINDOW_VERSION_LOW","code":"invalid_app_definition","message":"앱 정의의 single_window는 블록 세트 54판부터입니다. requires.blocks를 고치세요.","details":[]})"},
    {"single_window at 54", "{" APP R"("requires":{"blocks":54,"modules":{}},"single_window":true,)" TEXT_UI "}", "ok"},
    {"window below the shell minimum",
     "{" APP R"("requires":{"blocks":42,"modules":{}},"window_size":{"width":359,"height":240},)" TEXT_UI "}",
     R"({"id":"APP_WINDOW_SIZE_TOO_SMALL","code":"invalid_app_definition","message":"앱 정의의 window_size 359×240는 쉘 최소 크기 360×240보다 작습니다. width와 height를 각각 최소 360과 240으로 고치세요.","details":[]})"},
    {"badge reading state", "{" APP R"j("requires":{"blocks":39,"modules":{}},"badge":{"expr":"$count($apps) + $state.x"},)j" TEXT_UI "}",
     R"({"id":"APP_BADGE_VARIABLE_FORBIDDEN","code":"invalid_app_definition","message":"앱 정의의 badge 식에서 $state 변수를 읽을 수 없습니다. $apps만 사용하도록 식을 고치세요.","details":[]})"},
    {"badge counting apps", "{" APP R"j("requires":{"blocks":39,"modules":{}},"badge":{"expr":"$count($apps)"},)j" TEXT_UI "}", "ok"},
    {"icon version differs from the declared asset",
     "{" APP R"("requires":{"blocks":30,"modules":{"assets":1}},"icon":{"asset":"logo","version":2},"assets":[{"id":"logo","version":1}],)" TEXT_UI "}",
     R"({"id":"APP_ICON_VERSION_MISMATCH","code":"invalid_app_definition","message":"앱 ID app, 아이콘 자산 logo 2판: assets에는 1판이 선언되어 있습니다. SVG, PNG 또는 WebP 자산의 두 판을 같게 고치세요.","details":[]})"},
    {"store permission alone needs the store module",
     "{" APP R"("requires":{"blocks":71,"modules":{}},"permissions":[{"module":"store","id":"st","label":"S"}],)" TEXT_UI "}",
     R"({"id":"APP_STORE_MODULE_REQUIRED","code":"invalid_app_definition","message":"앱 ID app: 스토어를 사용하려면 requires.modules.store를 1 이상으로 선언하세요.","details":[]})"},
    {"release given as a text",
     "{" APP R"("requires":{"blocks":71,"modules":{"store":2}},"permissions":[{"module":"store","id":"st","label":"S"}],"ui":{"type":"button","label":"i","on_click":[{"store.install":{"permission":"st","server":"s","id":"a","release":"2"}}]}})",
     R"({"id":"APP_STORE_RELEASE_INVALID","code":"invalid_app_definition","message":"앱 정의 /ui/on_click/0/store.install/release: 설치 판 \"2\"은 1 이상의 정수여야 합니다. release 값을 고치세요.","details":[]})"},
    {"import with shell 1",
     "{" APP R"("requires":{"blocks":71,"modules":{"shell":1}},"ui":{"type":"button","label":"i","on_click":[{"shell.import_app":{}}]}})",
     R"({"id":"APP_SHELL_IMPORT_VERSION_LOW","code":"invalid_app_definition","message":"앱 정의 가져오기는 shell 모듈 2판이 필요합니다. requires.modules.shell을 올려 주세요.","details":[]})"},
    {"button rows come before the block set 50 fields",
     R"j({"id":"app","name":"A","requires":{"blocks":41,"modules":{}},"ui":{"type":"stack","direction":"row","children":[{"type":"list","items":[],"current":{"state":"c"}},{"type":"button","label":"b","variant":"row","on_click":{"set_state":"x"}}]}})j",
     R"j({"id":"APP_BUTTON_ROW_VERSION_LOW","code":"invalid_app_definition","message":"단추 /ui/children/1의 row 변형은 블록 세트 42판부터입니다. 앱 정의의 requires.blocks를 고치세요.","details":[]})j"},
    {"file drop without a client section",
     R"j({"id":"app","name":"A","requires":{"blocks":45,"modules":{"client":7}},"file_drop":{"accept":[],"client":"drop"},"ui":{"type":"text","value":"x"}})j",
     R"j({"id":"APP_FILE_DROP_CLIENT_REQUIRED","code":"invalid_app_definition","message":"앱 정의의 file_drop에 파일을 받을 client가 없습니다. client를 선언하세요.","details":[]})j"},
    {"block set 50 fields come before the list rules",
     R"j({"id":"app","name":"A","requires":{"blocks":49,"modules":{}},"ui":{"type":"stack","direction":"row","children":[{"type":"list","items":[],"selection":"multiple"},{"type":"list","items":[],"current":{"state":"c"}}]}})j",
     R"j({"id":"APP_LIST_CURRENT_VERSION_LOW","code":"invalid_app_definition","message":"/ui/children/1: 목록의 current는 블록 세트 50판부터입니다. 앱 정의의 requires.blocks를 고치세요.","details":[]})j"},
    {"webhook flag wins over the when flag; lines in section order",
     "{" APP R"("requires":{"blocks":71,"modules":{"worker":1}},"worker":{"runtime":"python3","code":"x","webhook":{"token_secret":" "}},"ui":{"type":"when","child":{"type":"text","value":"x"}}})",
     R"({"id":"APP_DEFINITION_WEBHOOK_TOKEN_SECRET_REQUIRED","code":"invalid_app_definition","message":"/worker/webhook/token_secret: 웹훅에는 호출 토큰을 담을 워커 시크릿을 반드시 지정해야 합니다. worker.secrets에 시크릿을 선언하고 /worker/webhook/token_secret에 그 id를 지정하세요.","details":["/worker/webhook/token_secret: 호출 토큰을 담을 워커 시크릿을 반드시 지정해야 합니다","/ui: when에는 value, min_width, max_width 중 하나 이상이 필요합니다"]})"},
    {"when flag alone", "{" APP R"("requires":{"blocks":71,"modules":{}},"ui":{"type":"when","child":{"type":"text","value":"x"}}})",
     R"({"id":"APP_DEFINITION_WHEN_CONDITION_MISSING","code":"invalid_app_definition","message":"when 블록에는 value, min_width, max_width 중 하나 이상이 필요합니다. 조건을 추가한 뒤 다시 시도하세요.","details":["/ui: when에는 value, min_width, max_width 중 하나 이상이 필요합니다"]})"},
    {"root lines, then collected gates in their order",
     R"({"id":"Bad_id","name":" ","requires":{"blocks":14,"modules":{}},"state":{"k":1},"state_migrate":{"k":"1 +","z":"1"},"ui":{"type":"tabs","header":false,"tabs":[{"label":{"state":"k"},"child":{"type":"text","value":"x"}}]}})",
     R"({"id":"APP_DEFINITION_CHECK_FAILED","code":"invalid_app_definition","message":"앱 정의가 검사를 통과하지 못했습니다. 함께 표시된 항목을 고친 뒤 다시 시도하세요.","details":["앱 id가 올바르지 않습니다: Bad_id","앱 이름이 비어 있습니다","state_migrate.k: JSONata 식을 읽을 수 없습니다: Unexpected end of expression","state_migrate: 선언되지 않은 상태 키를 가리킵니다: z","tabs.header, tabs.keep_mounted, tabs.collapsible, folder.header, state_migrate와 opens.set_state는 블록 세트 15판이라 requires.blocks가 15 이상이어야 합니다","탭·입력 블록 라벨, dialog.close_label, dialog.cancel_label, tour.labels의 바인딩은 블록 세트 16판이라 requires.blocks가 16 이상이어야 합니다"]})"},
    {"action lists of both trees, then the value slots in their order, then the expressions",
     R"({"id":"a","name":"A","requires":{"blocks":40},"state":{"k":1},"ui":{"type":"stack","direction":"column","children":[{"type":"text","value":{"state":"missing_a"}},{"type":"button","label":"b","on_click":{"set_state":"missing_b"}},{"type":"text","value":{"expr":"1 +"}},{"type":"text","value":{"state":"missing_c"}}]},"settings":{"available":{"state":"missing_f"},"ui":{"type":"button","label":{"state":"missing_d"},"on_click":{"set_state":"missing_e"}}}})",
     R"({"id":"APP_DEFINITION_CHECK_FAILED","code":"invalid_app_definition","message":"앱 정의가 검사를 통과하지 못했습니다. 함께 표시된 항목을 고친 뒤 다시 시도하세요.","details":["/ui/children/1/on_click: 선언되지 않은 상태 키를 가리킵니다: missing_b","/settings/ui/on_click: 선언되지 않은 상태 키를 가리킵니다: missing_e","/ui/children/0/value: 선언되지 않은 상태 키를 가리킵니다: missing_a","/ui/children/3/value: 선언되지 않은 상태 키를 가리킵니다: missing_c","/settings/available: 선언되지 않은 상태 키를 가리킵니다: missing_f","/settings/ui/label: 선언되지 않은 상태 키를 가리킵니다: missing_d","/ui/children/2/value: 식을 읽을 수 없습니다: Unexpected end of expression"]})"},
    {"expressions: value slots of both trees and the settings, then single actions, then action lists",
     R"({"id":"a","name":"A","requires":{"blocks":40},"state":{"k":1},"ui":{"type":"stack","direction":"column","children":[{"type":"text","value":{"expr":"1 +"}},{"type":"button","label":"b","icon":"copy","on_click":{"copy_text":{"expr":"2 +"}}},{"type":"button","label":"c","on_click":[{"set_state":"k","value":{"expr":"4 +"}}]},{"type":"text","value":{"expr":"5 +"}}]},"settings":{"available":{"expr":"3 +"},"ui":{"type":"text","value":{"expr":"6 +"}}}})",
     R"({"id":"APP_DEFINITION_CHECK_FAILED","code":"invalid_app_definition","message":"앱 정의가 검사를 통과하지 못했습니다. 함께 표시된 항목을 고친 뒤 다시 시도하세요.","details":["/ui/children/0/value: 식을 읽을 수 없습니다: Unexpected end of expression","/ui/children/3/value: 식을 읽을 수 없습니다: Unexpected end of expression","/settings/available: 식을 읽을 수 없습니다: Unexpected end of expression","/settings/ui/value: 식을 읽을 수 없습니다: Unexpected end of expression","/ui/children/1/on_click/copy_text: 식을 읽을 수 없습니다: Unexpected end of expression","/ui/children/2/on_click/0/value: 식을 읽을 수 없습니다: Unexpected end of expression"]})"},
    {"chat without a provider in standard mode", "{" APP R"("requires":{"blocks":71,"modules":{"agent":1}},"ui":{"type":"chat"}})",
     R"({"id":"APP_DEFINITION_CHECK_FAILED","code":"invalid_app_definition","message":"앱 정의가 검사를 통과하지 못했습니다. 함께 표시된 항목을 고친 뒤 다시 시도하세요.","details":["/ui: chat에는 대화 제공자가 필요합니다"]})"},
    {"sections mixed: permissions, sources, client",
     "{" APP R"("requires":{"blocks":71,"modules":{"http":1}},"permissions":[{"module":"http","id":"web","label":"W","base_url":"https://example.com","paths":["/api/"]},{"module":"files","id":"Web","label":"F","scope":"pc","access":"readwrite"}],"sources":{"a/b":{"kind":"request","permission":"web","path":"/other","refresh_secs":9}},"client":{"runtime":"javascript","entry":{"id":"c","version":1}},)" TEXT_UI "}",
     R"({"id":"APP_DEFINITION_CHECK_FAILED","code":"invalid_app_definition","message":"앱 정의가 검사를 통과하지 못했습니다. 함께 표시된 항목을 고친 뒤 다시 시도하세요.","details":["권한 id가 올바르지 않습니다: Web","권한 Web가 사용하는 files 모듈을 requires.modules에 선언해야 합니다","권한 Web의 scope는 files 모듈 2판이라 requires.modules.files가 2 이상이어야 합니다","권한 Web는 scope가 pc라 access가 read여야 합니다","/sources/a~1b: 원천 이름은 소문자로 시작하고 소문자, 숫자, _ 1~32자여야 합니다: a/b","/sources/a~1b: refresh_secs는 10 이상이어야 합니다","/sources/a~1b/path: 공개 HTTPS 권한에 선언되지 않은 경로입니다","/client: client 모듈 1판을 requires.modules에 선언해야 합니다","/client/entry: 선언된 자산과 판이 일치해야 합니다"]})"},
};

// The later rows fix the order of collected lines, which is by kind of check before position in
// the tree. Undeclared keys in action lists of the interface and the settings come first
// (missing_b, missing_e), then those in value slots (missing_a, missing_c, missing_f, missing_d),
// then expressions that cannot be read. Among expressions, value slots lead again, followed by the
// single action at children/1 and then the action list at children/2, even though the value slot
// at children/3 stands after both. Moving a check to another pass changes these rows.
TEST(LoadAppDefinition, CaseTable) {
  // Compares the complete JSON, wording included, so a changed message has to be changed here too.
  // In the row with mixed sections the source a/b appears as a~1b in the paths, since a slash
  // inside a name is written ~1 in a JSON Pointer, but the message quotes the name as it was
  // declared. The loop goes on after a mismatch, and one run shows each row that fails.
  for (const Case& c : kCases) EXPECT_EQ(load(c.text), c.error) << c.name;
}

// The counterpart of the table row in which a chat without a provider is refused: the definition
// is the same and only the loader differs, so the result depends on the mode alone.
TEST(LoadAppDefinition, BuiltinModeNeedsNoConversationProvider) {
  // The agent module stays declared, which leaves the absent provider as the one thing the two
  // modes judge differently.
  const char* text = "{" APP R"("requires":{"blocks":71,"modules":{"agent":1}},"ui":{"type":"chat"}})";
  EXPECT_EQ(load(text, true), "ok");
}

}  // namespace
