// Expressions of the whole definition: syntax, the sources, storage entries and metadata they read, the
// reads allowed in a source's own slots, source cycles, the expression edition; repeated anchors.
#include <gtest/gtest.h>

#include <string>

#include "contract/error/core_error.h"
#include "contract/validation/load.h"

namespace {

// One definition and the complete outcome of loading it. The definitions are whole ones rather
// than bare expressions, because which reads are valid depends on the sources, state keys and
// storage entries declared around the expression.
struct Case {
  const char* name;
  const char* text;
  // The order and number of the detail lines are part of the expectation, so a rule that starts to
  // report twice, or in another place, fails the row.
  const char* error;  // the error record as compact JSON, or "ok"
};

// The cycle of a and b is reported once, at a, with the path closed as a -> b -> a; a source that
// reads itself gives s -> s. In the slots row $items is not taken for $item and a quoted $data is
// no read, so b and c add no line, while $data.S is refused like a bare $data. For anchors, the
// same id in two separate when blocks passes (c), but one repeated outside any when (a) or inside
// an anchor that already has it (b) does not. The blank id is listed first although it belongs to
// the last child.
const Case kCases[] = {
    {"two sources that read each other",
     R"j({"id":"app","name":"A","requires":{"blocks":71,"modules":{"connection":4}},"permissions":[{"module":"connection","id":"c","connection":"c","access":"read","label":"C"}],"sources":{"a":{"kind":"request","permission":"c","path":{"expr":"\"/x/\" & $data.b.id"}},"b":{"kind":"request","permission":"c","path":{"expr":"\"/y/\" & $data.a.id"}}},"ui":{"type":"text","value":"x"}})j",
     R"j({"id":"APP_DEFINITION_CHECK_FAILED","code":"invalid_app_definition","message":"앱 정의가 검사를 통과하지 못했습니다. 함께 표시된 항목을 고친 뒤 다시 시도하세요.","details":["/sources/a: 원천 참조가 순환합니다: a -> b -> a"]})j"},
    {"a syntax error hides the other rules of its expression",
     R"j({"id":"app","name":"A","requires":{"blocks":71,"modules":{"storage":3}},"storage":{"entries":[{"id":"docs","key":"docs","collection":true,"kind":"md","default":"","label":"D","presentation":"hidden"}]},"ui":{"type":"stack","direction":"row","children":[{"type":"text","value":{"expr":"$data.nope & (1 +"}},{"type":"text","value":{"expr":"$data.nope.x & $data_meta.gone & $storage.docs & $storage.missing & $storage_meta.size & $storage_meta.bucket_id"}}]}})j",
     R"j({"id":"APP_DEFINITION_CHECK_FAILED","code":"invalid_app_definition","message":"앱 정의가 검사를 통과하지 못했습니다. 함께 표시된 항목을 고친 뒤 다시 시도하세요.","details":["/ui/children/0/value: 식을 읽을 수 없습니다: Expected \")\" before end of expression","/ui/children/1/value: 식이 없는 원천을 읽습니다: $data.nope","/ui/children/1/value: 식이 없는 원천 메타데이터를 읽습니다: $data_meta.gone","/ui/children/1/value: 문서 모음은 $storage 식에 포함되지 않습니다: $storage.docs","/ui/children/1/value: 식이 없는 저장 항목을 읽습니다: $storage.missing","/ui/children/1/value: $storage_meta에 없는 필드입니다: size"]})j"},
    {"the same broken expression in two places is reported at each",
     R"j({"id":"app","name":"A","requires":{"blocks":71,"modules":{}},"ui":{"type":"stack","direction":"row","children":[{"type":"text","value":{"expr":"(1 +"}},{"type":"text","value":{"expr":"1"}},{"type":"text","value":{"expr":"(1 +"}}]}})j",
     R"j({"id":"APP_DEFINITION_CHECK_FAILED","code":"invalid_app_definition","message":"앱 정의가 검사를 통과하지 못했습니다. 함께 표시된 항목을 고친 뒤 다시 시도하세요.","details":["/ui/children/0/value: 식을 읽을 수 없습니다: Expected \")\" before end of expression","/ui/children/2/value: 식을 읽을 수 없습니다: Expected \")\" before end of expression"]})j"},
    {"reads allowed in a source's slots; a source reading itself",
     R"j({"id":"app","name":"A","requires":{"blocks":71,"modules":{"connection":4}},"permissions":[{"module":"connection","id":"c","connection":"c","access":"read","label":"C"}],"state":{"q":""},"sources":{"s":{"kind":"request","permission":"c","path":"/p","query":{"a":{"expr":"$item.x"},"b":{"expr":"$items"},"c":{"expr":"\"$data\" & $state.q"},"d":{"expr":"$data"},"e":{"expr":"$data.S"},"f":{"expr":"$data.s.next"}}}},"ui":{"type":"text","value":"x"}})j",
     R"j({"id":"APP_DEFINITION_CHECK_FAILED","code":"invalid_app_definition","message":"앱 정의가 검사를 통과하지 못했습니다. 함께 표시된 항목을 고친 뒤 다시 시도하세요.","details":["/sources/s/query/a: 원천의 값 자리 식은 $state, $storage, $data만 볼 수 있습니다($data_meta, $event, $item 불가)","/sources/s/query/d: 원천의 값 자리 식에서 다른 원천은 $data.이름 꼴로만 읽을 수 있습니다","/sources/s/query/e: 원천의 값 자리 식에서 다른 원천은 $data.이름 꼴로만 읽을 수 있습니다","/sources/s: 원천 참조가 순환합니다: s -> s"]})j"},
    {"expressions below block set 4",
     R"j({"id":"app","name":"A","requires":{"blocks":3,"modules":{}},"ui":{"type":"text","value":{"expr":"1"}}})j",
     R"j({"id":"APP_DEFINITION_CHECK_FAILED","code":"invalid_app_definition","message":"앱 정의가 검사를 통과하지 못했습니다. 함께 표시된 항목을 고친 뒤 다시 시도하세요.","details":["/ui: text 블록은 블록 세트 4판이라 requires.blocks가 4 이상이어야 합니다","식(expr)은 블록 세트 4판이라 requires.blocks가 4 이상이어야 합니다"]})j"},
    {"anchors repeated across when blocks",
     R"j({"id":"app","name":"A","requires":{"blocks":71,"modules":{}},"ui":{"type":"stack","direction":"row","children":[{"type":"anchor","id":"a","child":{"type":"text","value":"x"}},{"type":"when","value":true,"child":{"type":"anchor","id":"a","child":{"type":"text","value":"y"}}},{"type":"when","value":true,"child":{"type":"anchor","id":"b","child":{"type":"text","value":"y"}}},{"type":"when","value":false,"child":{"type":"anchor","id":"b","child":{"type":"when","value":true,"child":{"type":"anchor","id":"b","child":{"type":"text","value":"z"}}}}},{"type":"when","value":true,"child":{"type":"anchor","id":"c","child":{"type":"text","value":"y"}}},{"type":"when","value":true,"child":{"type":"anchor","id":"c","child":{"type":"text","value":"y"}}},{"type":"anchor","id":"   ","child":{"type":"text","value":"w"}}]}})j",
     R"j({"id":"APP_DEFINITION_CHECK_FAILED","code":"invalid_app_definition","message":"앱 정의가 검사를 통과하지 못했습니다. 함께 표시된 항목을 고친 뒤 다시 시도하세요.","details":["/ui/children/6: anchor id가 비었거나 중복됩니다:    ","/ui/children/1/child: anchor id가 비었거나 중복됩니다: a","/ui/children/3/child/child/child: anchor id가 비었거나 중복됩니다: b"]})j"},
};

// The second row pairs two expressions that both read the undeclared source nope. The one that
// cannot be parsed gives only its syntax line, the other gives a line for each bad read. There
// docs is declared but is a collection, which has its own message, and bucket_id is a known
// metadata field, so it adds nothing.
TEST(Expressions, CaseTable) {
  for (const Case& c : kCases) {
    // The whole load runs here, so a definition must also satisfy the rules this table is not
    // about, or their lines would join the expected ones. The row with blocks 3 shows it: the text
    // block itself needs edition 4, so its line stands beside the one for expressions.
    auto r = qv::validation::load_app_definition(c.text);
    // The error may be read only when the load failed, hence the test of r first. The row name
    // goes into the failure message because the JSON alone does not tell which row broke.
    EXPECT_EQ(r ? std::string("ok") : qv::core_error_to_json(r.error()), c.error) << c.name;
  }
}

// Expressions nested past the evaluator's limit are refused with their error, not a crash; nesting
// within it is an ordinary expression.
TEST(Expressions, DeeplyNestedExpressions) {
  // Builds a definition whose only expression is the number 1 in depth pairs of parentheses; depth
  // 2 gives ((1)). The parentheses are balanced, so depth is the only thing that can make the text
  // fail.
  auto definition = [](int depth) {
    return R"j({"id":"app","name":"A","requires":{"blocks":71,"modules":{}},"ui":{"type":"text","value":{"expr":")j" +
           std::string(depth, '(') + "1" + std::string(depth, ')') + R"j("}}})j";
  };
  // 2000 levels, an expression of 4001 characters, must still load without any error.
  EXPECT_TRUE(qv::validation::load_app_definition(definition(2000)));
  auto r = qv::validation::load_app_definition(definition(20000));
  // An assertion that ends the test, because the next statement reads the error and there is none
  // if the load succeeded.
  ASSERT_FALSE(r);
  // The depth error arrives as an ordinary detail line with the path of the slot, under the same
  // heading as a syntax error, so the caller needs no separate handling for it.
  EXPECT_EQ(qv::core_error_to_json(r.error()),
            R"j({"id":"APP_DEFINITION_CHECK_FAILED","code":"invalid_app_definition","message":"앱 정의가 검사를 통과하지 못했습니다. 함께 표시된 항목을 고친 뒤 다시 시도하세요.","details":["/ui/value: 식을 읽을 수 없습니다: Stack overflow error: Check for non-terminating recursive function.  Consider rewriting as tail-recursive."]})j");
}

}  // namespace
