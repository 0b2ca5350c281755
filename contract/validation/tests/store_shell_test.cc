// Store and shell requirements: module editions, store permissions of sources before actions, install
// releases, shell modules.
#include <gtest/gtest.h>

#include <string>

#include "contract/error/core_error.h"
#include "contract/validation/load.h"

namespace {

// Loads whole app definitions from JSON text and compares the complete error record with the
// expected one. Each row pairs a small definition with the record it must give, so id, code,
// message and details are pinned together. The rows cover the editions that store features need,
// permissions that are missing or belong to another module, install releases and the shell module.
// A load reports one error, so rows with more than one fault also fix the order in which the
// checks run.
struct Case {
  const char* name;
  const char* text;
  const char* error;  // the error record as compact JSON, or "ok"
};

// The second row has two faults, the undeclared permission "nope" in a source and a connection
// permission in an action, and the source is the one reported. In the first row the source id a/b
// appears as a~1b, the JSON Pointer escape that keeps its slash from reading as a path step. The
// last row binds the release to state, so there is no number to hold against the minimum of 1; the
// load gets past the install and stops at the missing shell module. The edition rows declare
// exactly one edition less than the feature needs.
const Case kCases[] = {
    {"indexes below store 3, with an escaped source id",
     R"j({"id":"app","name":"A","requires":{"blocks":71,"modules":{"store":2,"connection":1}},"permissions":[{"module":"store","id":"st","label":"S"},{"module":"connection","id":"c","connection":"c","access":"read","label":"C"}],"sources":{"a/b":{"kind":"store","store":"indexes","permission":"st","servers":[]}},"ui":{"type":"text","value":"x"}})j",
     R"j({"id":"APP_STORE_INDEXES_VERSION_LOW","code":"invalid_app_definition","message":"/sources/a~1b의 여러 스토어 목록은 store 모듈 3판부터입니다. 앱 작성자가 requires.modules.store를 3 이상으로 고쳐야 합니다.","details":[]})j"},
    {"sources are judged before actions",
     R"j({"id":"app","name":"A","requires":{"blocks":71,"modules":{"store":4,"connection":1}},"permissions":[{"module":"store","id":"st","label":"S"},{"module":"connection","id":"c","connection":"c","access":"read","label":"C"}],"sources":{"s":{"kind":"store","store":"index","permission":"nope","server":"x"}},"ui":{"type":"button","label":"b","on_click":[{"store.remove":{"permission":"c","id":"x"}}]}})j",
     R"j({"id":"APP_STORE_PERMISSION_UNDECLARED","code":"invalid_app_definition","message":"앱 정의 /sources/s: 스토어 권한 nope이 선언되지 않았습니다. permissions에 이 권한을 추가하세요.","details":[]})j"},
    {"an action through a connection permission",
     R"j({"id":"app","name":"A","requires":{"blocks":71,"modules":{"store":4,"connection":1}},"permissions":[{"module":"store","id":"st","label":"S"},{"module":"connection","id":"c","connection":"c","access":"read","label":"C"}],"ui":{"type":"button","label":"b","on_click":[{"store.remove":{"permission":"c","id":"x"}}]}})j",
     R"j({"id":"APP_STORE_PERMISSION_MISMATCH","code":"invalid_app_definition","message":"앱 정의 /ui/on_click/0: 권한 c의 모듈이 connection입니다. 스토어 권한 ID를 지정하세요.","details":[]})j"},
    {"allow_server below store 3",
     R"j({"id":"app","name":"A","requires":{"blocks":71,"modules":{"store":2,"connection":1}},"permissions":[{"module":"store","id":"st","label":"S"},{"module":"connection","id":"c","connection":"c","access":"read","label":"C"}],"ui":{"type":"button","label":"b","on_click":[{"store.allow_server":{"permission":"st","server":"x"}}]}})j",
     R"j({"id":"APP_STORE_ALLOW_SERVER_VERSION_LOW","code":"invalid_app_definition","message":"/ui/on_click/0의 스토어 서버 허용은 store 모듈 3판부터입니다. 앱 작성자가 requires.modules.store를 3 이상으로 고쳐야 합니다.","details":[]})j"},
    {"replace below store 4",
     R"j({"id":"app","name":"A","requires":{"blocks":71,"modules":{"store":3,"connection":1}},"permissions":[{"module":"store","id":"st","label":"S"},{"module":"connection","id":"c","connection":"c","access":"read","label":"C"}],"ui":{"type":"button","label":"b","on_click":[{"store.install":{"permission":"st","server":"x","id":"a","release":1,"replace":true}}]}})j",
     R"j({"id":"APP_STORE_REPLACE_VERSION_LOW","code":"invalid_app_definition","message":"스토어 판 전환은 store 모듈 4판이 필요합니다. requires.modules.store를 올려 주세요.","details":[]})j"},
    {"release 0",
     R"j({"id":"app","name":"A","requires":{"blocks":71,"modules":{"store":4,"connection":1}},"permissions":[{"module":"store","id":"st","label":"S"},{"module":"connection","id":"c","connection":"c","access":"read","label":"C"}],"ui":{"type":"button","label":"b","on_click":[{"store.install":{"permission":"st","server":"x","id":"a","release":0}}]}})j",
     R"j({"id":"APP_STORE_RELEASE_INVALID","code":"invalid_app_definition","message":"앱 정의 /ui/on_click/0/store.install/release: 설치 판 0은 1 이상의 정수여야 합니다. release 값을 고치세요.","details":[]})j"},
    {"allow_custom below store 4",
     R"j({"id":"app","name":"A","requires":{"blocks":71,"modules":{"store":3,"connection":1}},"permissions":[{"module":"store","id":"st","label":"S"},{"module":"connection","id":"c","connection":"c","access":"read","label":"C"}],"ui":{"type":"button","label":"b","on_click":[{"store.remove":{"permission":"st","id":"a","allow_custom":true}}]}})j",
     R"j({"id":"APP_STORE_REMOVE_CUSTOM_VERSION_LOW","code":"invalid_app_definition","message":"커스텀 앱 지우기는 store 모듈 4판이 필요합니다. requires.modules.store를 올려 주세요.","details":[]})j"},
    {"shell action without the shell module",
     R"j({"id":"app","name":"A","requires":{"blocks":71,"modules":{}},"ui":{"type":"button","label":"b","on_click":[{"shell.import_app":{}}]}})j",
     R"j({"id":"APP_SHELL_MODULE_REQUIRED","code":"invalid_app_definition","message":"앱 ID app: 쉘 동작을 사용하려면 requires.modules.shell을 1 이상으로 선언하세요.","details":[]})j"},
    {"a bound release passes; the shell module is still needed",
     R"j({"id":"app","name":"A","requires":{"blocks":71,"modules":{"store":2,"connection":1}},"permissions":[{"module":"store","id":"st","label":"S"},{"module":"connection","id":"c","connection":"c","access":"read","label":"C"}],"state":{"r":2},"ui":{"type":"button","label":"b","on_click":[{"store.install":{"permission":"st","server":"x","id":"a","release":{"state":"r"}}},{"shell.open":{"app_id":"a"}}]}})j",
     R"j({"id":"APP_SHELL_MODULE_REQUIRED","code":"invalid_app_definition","message":"앱 ID app: 쉘 동작을 사용하려면 requires.modules.shell을 1 이상으로 선언하세요.","details":[]})j"},
};

// One test walks the whole table. A new rule needs only a new row, but a row must be free of
// faults that are judged earlier than the one it is about, or it will report those instead.
TEST(StoreShell, CaseTable) {
  // A mismatch is recorded with EXPECT and the loop goes on, so a single run shows each row that
  // changed; the row's name in the output tells which one it was.
  for (const Case& c : kCases) {
    auto r = qv::validation::load_app_definition(c.text);
    // The record is compared as text, so the order of its members, the empty details list and the
    // Korean wording all matter. The rows in this table each expect an error; "ok" appears here
    // only when a definition that should be refused has loaded.
    EXPECT_EQ(r ? std::string("ok") : qv::core_error_to_json(r.error()), c.error) << c.name;
  }
}

}  // namespace
