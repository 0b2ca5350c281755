// Action lists, value slots and references at their places: empty and mixed lists, refresh, calls by
// permission module, storage writes, workers, copy text, client values, messages, items, media and files.
#include <gtest/gtest.h>

#include <string>

#include "contract/error/core_error.h"
#include "contract/validation/load.h"

namespace {

// One row of the table: a definition handed to the loader as it stands, and the whole outcome
// expected from it. To add a case, add a row; the test body needs no change.
struct Case {
  const char* name;
  const char* text;
  // The full record is compared, so the id, the code, the message and the order of `details` all
  // count. Rewording one message or running two checks in another order breaks a row even when the
  // same faults are found.
  const char* error;  // the error record as compact JSON, or "ok"
};

// Both rows are refused, each for many faults at once, which shows that loading gathers them.
// Module faults come first, then the tree in order. One action can give several lines: in the
// first row on_click/6 of the third button lacks the storage module, names the missing entry
// "gone" and has a malformed value. The query key "a/b" appears as "a~1b", its JSON Pointer form.
// In the second row "logo" is declared at version 1, so version 2 is refused, while the image that
// names no version adds no line.
const Case kCases[] = {
    {"action elements, then the slots of the tree",
     R"j({"id":"app","name":"A","requires":{"blocks":17,"modules":{"connection":1,"http":1,"process":1}},"state":{"s":0},"permissions":[{"module":"connection","id":"c","connection":"c","access":"read","label":"C"},{"module":"http","id":"h","label":"H","base_url":"https://example.com","paths":["/"],"access":"read"},{"module":"process","id":"p","label":"P"}],"storage":{"entries":[{"id":"fixed","key":"fixed","kind":"json","schema":{"type":"number"},"default":0,"label":"F","presentation":"hidden"},{"id":"docs","key":"docs","collection":true,"kind":"md","default":"","label":"D","presentation":"hidden"}]},"ui":{"type":"stack","direction":"row","children":[{"type":"button","label":"a","on_click":[]},{"type":"button","label":"b","on_click":[{"set_state":"s"},{"client":"go"}]},{"type":"button","label":"c","on_click":[{"refresh":["x","y"],"wait":false},{"call":{"permission":"c","method":"POST","path":"api/items","query":{"a/b":{"state":"q"}}}},{"call":{"permission":"h","method":"PUT","path":"/x","body":1}},{"call":{"permission":"p","method":"DELETE","path":"/x"}},{"set_storage":{"entry":"docs"}},{"set_storage":{"entry":"fixed","doc":"a"}},{"set_storage":{"entry":"gone","value":{"state":"s","x":1}}},{"worker":{"action":"w"}}]},{"type":"button","label":"d","on_click":{"copy_text":"t"}},{"type":"text","value":{"client":"out"}},{"type":"text","value":{"message":"hello"}},{"type":"text","value":{"item":"x"}},{"type":"text","value":{"parent_item":"x"}},{"type":"repeat","items":[],"key":"k","template":{"type":"text","value":{"message":{"item":"k"}}}}]}})j",
     R"j({"id":"APP_DEFINITION_CHECK_FAILED","code":"invalid_app_definition","message":"앱 정의가 검사를 통과하지 못했습니다. 함께 표시된 항목을 고친 뒤 다시 시도하세요.","details":["/storage: storage 모듈 3판을 requires.modules에 선언해야 합니다","/worker: worker 모듈 1판을 requires.modules에 선언해야 합니다","/ui/children/0/on_click: 동작 목록이 비어 있습니다","/ui/children/1/on_click/1: 클라이언트 동작은 단독으로 써야 합니다","/ui/children/1/on_click/1: 선언되지 않았거나 사용할 수 없는 클라이언트 동작입니다: go","/ui/children/2/on_click/0: 없는 원천을 다시 받으려 합니다: x","/ui/children/2/on_click/0: 없는 원천을 다시 받으려 합니다: y","/ui/children/2/on_click/0: refresh의 wait는 블록 세트 69판이라 requires.blocks가 69 이상이어야 합니다","/ui/children/2/on_click/1: POST 부르기는 권한 c가 readwrite여야 합니다","/ui/children/2/on_click/1/call/path: 연결 경로는 /로 시작하고 .. 이나 \\ 없이 연결 주소 아래를 가리켜야 합니다: api/items","/ui/children/2/on_click/1/call/query/a~1b: 선언되지 않은 상태 키를 가리킵니다: q","/ui/children/2/on_click/2: 공개 HTTPS 권한 h의 부르기 동작은 GET만 됩니다. 쓰기는 client의 http.request로 하세요","/ui/children/2/on_click/2: 공개 HTTPS 요청에는 본문을 사용할 수 없습니다","/ui/children/2/on_click/3: 권한 p는 connection 권한이어야 합니다(지금 process)","/ui/children/2/on_click/3: DELETE 부르기는 권한 p가 readwrite여야 합니다","/ui/children/2/on_click/4: set_storage가 사용하는 storage 모듈을 requires.modules에 선언해야 합니다","/ui/children/2/on_click/4: 문서 모음에 쓰려면 doc이 필요합니다: docs","/ui/children/2/on_click/5: set_storage가 사용하는 storage 모듈을 requires.modules에 선언해야 합니다","/ui/children/2/on_click/5: 고정 저장 항목에는 doc을 쓸 수 없습니다: fixed","/ui/children/2/on_click/6: set_storage가 사용하는 storage 모듈을 requires.modules에 선언해야 합니다","/ui/children/2/on_click/6: 없는 저장 항목에 씁니다: gone","/ui/children/2/on_click/6/set_storage/value: 바인딩 모양이 틀렸습니다. 상태는 {\"state\": \"키\"}, 식은 {\"expr\": \"식\"} 하나만 씁니다","/ui/children/2/on_click/7: 선언되지 않은 워커 동작입니다: w","/ui/children/3/on_click: copy_text는 아이콘이 있는 단추의 on_click 또는 항목 메뉴의 on_select에만 쓸 수 있습니다","글 복사 동작은 블록 세트 18판이라 requires.blocks가 18 이상이어야 합니다","/ui/children/4/value: 선언되지 않은 클라이언트 출력입니다: out","/ui/children/5/value: 모든 언어에 메시지 키가 필요합니다: hello","/ui/children/6/value: item은 해당 repeat.template 범위에서만 쓸 수 있습니다","/ui/children/7/value: parent_item은 해당 repeat.template 범위에서만 쓸 수 있습니다","/ui/children/8/template/value: message.item은 블록 세트 19판이 필요합니다","/messages: message.item에는 언어별 messages 사전이 필요합니다","/locale: message.item에는 기본 언어 상태가 필요합니다","message.item은 블록 세트 19판이라 requires.blocks가 19 이상이어야 합니다"]})j"},
    {"media and file references",
     R"j({"id":"app","name":"A","requires":{"blocks":63,"modules":{"files":1}},"state":{},"permissions":[{"module":"files","id":"f","access":"read","label":"F"},{"module":"connection","id":"c","connection":"c","access":"read","label":"C"}],"assets":[{"id":"logo","version":1}],"ui":{"type":"stack","direction":"row","children":[{"type":"image","src":{"asset":"logo","version":2}},{"type":"image","src":{"asset":"logo"}},{"type":"image","src":{"blob":"b1"}},{"type":"image","src":{"app_icon":"other","app_version":1}},{"type":"code","file":{"permission":"c","path":"reports/../x"},"read_only":true},{"type":"code","file":{"permission":"f","path":{"state":"nope"}},"read_only":true}]}})j",
     R"j({"id":"APP_DEFINITION_CHECK_FAILED","code":"invalid_app_definition","message":"앱 정의가 검사를 통과하지 못했습니다. 함께 표시된 항목을 고친 뒤 다시 시도하세요.","details":["/assets: assets 모듈 1판을 requires.modules에 선언해야 합니다","권한 c가 사용하는 connection 모듈을 requires.modules에 선언해야 합니다","/ui/children/0: 선언되지 않은 자산 또는 판입니다: logo","/ui/children/2: 기기 저장소 미디어(blob)를 쓰려면 client.device_storage를 선언해야 합니다: b1","/ui/children/3: 다른 앱의 아이콘(app_icon)을 그리려면 store 권한을 선언해야 합니다: other","/ui/children/4: 권한 c는 files 권한이어야 합니다(지금 connection)","/ui/children/4: 고른 폴더 밖 경로를 요구합니다: reports/../x","/ui/children/5: 선언되지 않은 상태 키를 가리킵니다: nope"]})j"},
};

// Covers the path from JSON text to error record, so a failure may come from parsing, from any
// check, or from the way the error is written out.
TEST(ActionsAndBindings, CaseTable) {
  for (const Case& c : kCases) {
    // Every row is loaded on its own, so no row depends on the one before it.
    auto r = qv::validation::load_app_definition(c.text);
    // A definition that loads counts as "ok", so a row can also expect success. EXPECT_EQ lets the
    // loop go on after a mismatch, and the row's name is printed to tell which one differed.
    EXPECT_EQ(r ? std::string("ok") : qv::core_error_to_json(r.error()), c.error) << c.name;
  }
}

}  // namespace
