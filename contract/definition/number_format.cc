// Descriptions of the number format of a chart block.
#include "contract/definition/number_format.h"

#include "contract/definition/field_opts.h"

namespace qv::def {

using codec::Enumeration;
using codec::Record;
using codec::TypeDesc;
using namespace fields;

// The entries name no enumerator and stand for the values by position: "standard" is 0 and
// "compact" is 1. Reordering them without the enum would silently change what stored text means.
const TypeDesc& qv_describe(const NumberNotation*) {
  static const TypeDesc d = Enumeration<NumberNotation>("NumberNotation", {{"standard", {}, "수를 그대로 쓴다."}, {"compact", {}, "기기 언어의 짧은 표기(예: 한국어 기기에서 1.6억)."}}).build();
  return d;
}

// Matched to NumberStyle by position, so "percent" is value 2. Percent takes a fraction: 0.37 is
// shown as 37%, so callers must not multiply by 100 first.
const TypeDesc& qv_describe(const NumberStyle*) {
  static const TypeDesc d = Enumeration<NumberStyle>("NumberStyle", {{"decimal", {}, "보통 수."}, {"currency", {}, "통화. `currency`에 코드를 적는다."}, {"percent", {}, "백분율. 값 0.37은 37%로 보인다."}}).build();
  return d;
}

// An empty object is valid and gives standard notation and decimal style. That style "currency"
// needs a currency code, and that digits run from 0 to 6, is only doc text here.
const TypeDesc& qv_describe(const NumberFormat*) {
  static const TypeDesc d =
      Record<NumberFormat>("NumberFormat")
          .field<&NumberFormat::notation>("notation", dflt("수를 보이는 방법. `compact`는 1.6억처럼 짧게 줄인다."))
          .field<&NumberFormat::style>("style", dflt("수의 갈래. `currency`면 `currency`에 통화 코드가 필요하다."))
          .field<&NumberFormat::currency>("currency", opt("`style: \"currency\"`일 때 쓸 ISO 4217 통화 코드 세 글자(예: `USD`, `KRW`)."))
          .field<&NumberFormat::maximum_fraction_digits>("maximum_fraction_digits", opt("소수 아래 최대 자릿수(0~6). 생략하면 기기의 기본값을 쓴다."))
          .doc("차트의 수 표시 형식. 눈금, 값 표시, 접근 가능한 표의 수에 함께 쓴다.")
          .build();
  return d;
}

}  // namespace qv::def
