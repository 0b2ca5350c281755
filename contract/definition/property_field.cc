// Descriptions of one line of a properties block.
#include "contract/definition/property_field.h"

#include "contract/definition/field_opts.h"

namespace qv::def {

using codec::Enumeration;
using codec::Record;
using codec::TypeDesc;
using namespace fields;

// The entries carry no enumerator, so they pair with FieldFormat by position, from "text" for Text
// to "swatches" for Swatches; keep both lists in the same order.
const TypeDesc& qv_describe(const FieldFormat*) {
  static const TypeDesc d =
      Enumeration<FieldFormat>("FieldFormat", {{"text", {}, "글(줄바꿈 지킴)."}, {"markdown", {}, "마크다운(HTML은 그리지 않는다)."}, {"badge", {}, "[`data::Badge`] 하나나 배열."}, {"date", {}, "RFC 3339 시각을 이 기기의 날짜와 시각으로."}, {"code", {}, "고정폭 글(식별자, 경로)."}, {"swatches", {}, "색 문자열 배열을 읽기 전용 색 견본으로 표시한다."}})
          .doc("속성 값을 보이는 방법.")
          .build();
  return d;
}

// Only format may be left out. The field order also fits the short array form that
// generated_definition.cc writes, where ["상태","ok","badge"] gives label, value and format.
const TypeDesc& qv_describe(const PropertyField*) {
  static const TypeDesc d = Record<PropertyField>("PropertyField")
                                .field<&PropertyField::label>("label", req())
                                .field<&PropertyField::value>("value", req())
                                .field<&PropertyField::format>("format", dflt())
                                .doc("속성 한 줄.")
                                .build();
  return d;
}

}  // namespace qv::def
