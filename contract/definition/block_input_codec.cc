// Descriptions of the UI block kinds. Inputs and controls: slider, color, input, select, toggle, button, button grid.

#include "contract/definition/block.h"
#include "contract/definition/block_field_opts.h"
#include "contract/definition/box_codec.h"

namespace qv::def {

using namespace block_fields;

namespace {

// A variant given by a binding (not the literal name): it is checked as a slot.
bool variant_bound(const ButtonBlock& b) { return !b.variant.is_literal(); }

}  // namespace

// The description is built on the first call and kept in a function-local static, whose
// initialisation C++ makes thread-safe. Later calls return the same object, so the reference stays
// valid until the statics are destroyed at exit. The other descriptions in this file follow the
// same pattern.
const codec::TypeDesc& qv_describe(const SliderBlock*) {
  // The order of the field calls follows the members of SliderBlock, so a new member belongs at
  // the same place in both lists. With kDefaultOmitDefault a slider with an Inline label position
  // and show_value true writes neither key, while show_value false is written. min, max, value and
  // on_change are given no options.
  static const codec::TypeDesc d = codec::Record<SliderBlock>::variant_of("RawBlock", SliderBlock::kKind.name)
      .field<&SliderBlock::value>("value")
      .field<&SliderBlock::on_change>("on_change")
      .field<&SliderBlock::label>("label", kOpt)
      .field<&SliderBlock::label_position>("label_position", kDefaultOmitDefault)
      .field<&SliderBlock::show_value>("show_value", kDefaultOmitDefault)
      .field<&SliderBlock::min>("min")
      .field<&SliderBlock::max>("max")
      .field<&SliderBlock::step>("step", kOpt)
      .doc("(11판) 수치 범위를 선택한다.")
      .edition(11)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ColorBlock*) {
  // The kind carries edition 11 and its disabled field edition 12, since the field joined a kind
  // that already existed. The walk order names value first and then disabled, so the two slots are
  // checked in that order.
  static const codec::TypeDesc d = codec::Record<ColorBlock>::variant_of("RawBlock", ColorBlock::kKind.name)
      .field<&ColorBlock::value>("value")
      .field<&ColorBlock::on_change>("on_change")
      .field<&ColorBlock::label>("label", kOpt)
      .field<&ColorBlock::label_position>("label_position", kDefaultOmitDefault)
      .field<&ColorBlock::disabled>("disabled", since_checked_apart(12, kOpt))
      .walk_order({"value", "disabled"})
      .doc("(11판) 색상을 선택한다.")
      .edition(11)
      .build();
  return d;
}

// The one description in this file with a write order of its own. Fields are registered in member
// order, with spin first, but written with options, options_only, read_only and disabled ahead of
// spin.
const codec::TypeDesc& qv_describe(const InputBlock*) {
  // The write order names all 23 registered fields, so a field that is added, renamed or removed
  // has to be changed in both lists. The names are plain strings, which the compiler does not
  // compare with the members. Most fields carry a later edition than the kind's own 4, for example
  // 14 for min and 51 for max_rows. kind and multiline use kDefault, without the rule that leaves
  // a default out of the written form, while label_position has that rule.
  static const codec::TypeDesc d = codec::Record<InputBlock>::variant_of("RawBlock", InputBlock::kKind.name)
      .field<&InputBlock::spin>("spin", kOpt)
      .field<&InputBlock::options>("options", since_checked_apart(33, with_doc(kOpt, "입력하면서 거를 문자열 선택지 바인딩.")))
      .field<&InputBlock::options_only>("options_only", since_checked_apart(33, with_doc(kOpt, "참이면 선택지 값만 확정한다.")))
      .field<&InputBlock::read_only>("read_only", since_checked_apart(25, with_doc(kOpt, "참이면 편집을 막고 글 선택과 복사는 허용한다.")))
      .field<&InputBlock::disabled>("disabled", since(48, with_doc(kOpt, "참이면 입력과 부속 조작을 잠근다.")))
      .field<&InputBlock::min>("min", since(14, kOpt))
      .field<&InputBlock::max>("max", since(14, kOpt))
      .field<&InputBlock::step>("step", since(14, kOpt))
      .field<&InputBlock::format>("format", since(14, kOpt))
      .field<&InputBlock::commit>("commit", since(14, kOpt))
      .field<&InputBlock::focus>("focus", since(14, kOpt))
      .field<&InputBlock::on_cancel>("on_cancel", since(14, kOpt))
      .field<&InputBlock::value>("value")
      .field<&InputBlock::on_change>("on_change")
      .field<&InputBlock::label>("label", since_checked_apart(12, kOpt))
      .field<&InputBlock::label_position>("label_position", kDefaultOmitDefault)
      .field<&InputBlock::kind>("kind", kDefault)
      .field<&InputBlock::multiline>("multiline", kDefault)
      .field<&InputBlock::rows>("rows", kOpt)
      .field<&InputBlock::max_rows>("max_rows", since(51, with_doc(kOpt, "자동으로 늘어나는 여러 줄 입력의 최대 줄 수(기본 8, 1~20). `multiline`이 아니거나 `rows`가 2 이상이면 효과가 없다.")))
      .field<&InputBlock::columns>("columns", kOpt)
      .field<&InputBlock::placeholder>("placeholder", kOpt)
      .field<&InputBlock::on_submit>("on_submit", kOpt)
      .write_order({"options", "options_only", "read_only", "disabled", "spin", "min", "max", "step", "format", "commit",
                    "focus", "on_cancel", "value", "on_change", "label", "label_position", "kind", "multiline", "rows",
                    "max_rows", "columns", "placeholder", "on_submit"})
      .doc("(4판) 글 입력. `value`의 상태를 보이고, 입력이 멈추고 0.3초 뒤와 포커스를 잃을 때 `on_change`가 `$event`\n(입력한 글, `number`면 숫자나 null)로 돈다. 입력 중에는 상태가 바뀌어도 글을 덮지 않는다. `search`는 앞에\n돋보기, 글이 있으면 끝에 지우기 단추가 붙는다. `multiline`이면 한 줄로 시작해 글을 따라 자란다.\nEnter는 `on_submit`이 있으면 그것을 부른다(`multiline`에서는 Ctrl+Enter). 한글 조합 중의 Enter는 보내지 않는다.\n(19판) `columns`는 보일 문자 수로 폭을 정하며, 양수여야 하고 지정한 폭보다 줄어들지 않는다.\n(31판) `spin`은 숫자 입력에 위아래 단추를 보인다.")
      .edition(4)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const SelectBlock*) {
  // options has no field options, unlike the optional options list of an input. Absent style
  // becomes Dropdown through kDefault; label_position differs in that Inline is also left out when
  // written. The walk order checks the value's slot before the options' slot.
  static const codec::TypeDesc d = codec::Record<SelectBlock>::variant_of("RawBlock", SelectBlock::kKind.name)
      .field<&SelectBlock::value>("value")
      .field<&SelectBlock::on_change>("on_change")
      .field<&SelectBlock::options>("options")
      .field<&SelectBlock::label>("label", kOpt)
      .field<&SelectBlock::label_position>("label_position", kDefaultOmitDefault)
      .field<&SelectBlock::style>("style", kDefault)
      .field<&SelectBlock::placeholder>("placeholder", kOpt)
      .field<&SelectBlock::disabled>("disabled", since_checked_apart(18, with_doc(kOpt, "참이면 이 고르기를 사용할 수 없다.")))
      .walk_order({"value", "options"})
      .doc("(4판) 고르기. `options`는 [`data::SelectOption`] 배열이다. 고르면 `on_change`가 `$event`(고른 값)로 돈다.\n`segmented`는 선택지가 한 줄에 다 보이는 모양이다(선택지 2~5개에 쓴다).")
      .edition(4)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ToggleBlock*) {
  // label is given no options here, whereas slider, color, input and select mark theirs kOpt.
  // disabled carries edition 18, later than the kind's edition 4.
  static const codec::TypeDesc d = codec::Record<ToggleBlock>::variant_of("RawBlock", ToggleBlock::kKind.name)
      .field<&ToggleBlock::value>("value")
      .field<&ToggleBlock::on_change>("on_change")
      .field<&ToggleBlock::label>("label")
      .field<&ToggleBlock::disabled>("disabled", since_checked_apart(18, with_doc(kOpt, "참이면 이 켜고 끄기를 사용할 수 없다.")))
      .doc("(4판) 켜고 끄기. 바꾸면 `on_change`가 `$event`(참이나 거짓)로 돈다.")
      .edition(4)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ButtonBlock*) {
  // The variant is visited by the checks only when variant_bound holds: a button with a literal
  // variant name skips that slot, one whose variant is a binding has it checked. slots_when takes
  // the block type from the signature of variant_bound, so the predicate must keep taking a const
  // ButtonBlock&. The walk order puts variant before description and icon, although it is
  // registered after them.
  static const codec::TypeDesc d = codec::Record<ButtonBlock>::variant_of("RawBlock", ButtonBlock::kKind.name)
      .field<&ButtonBlock::pressed>("pressed", since(14, kOpt))
      .field<&ButtonBlock::label>("label")
      .field<&ButtonBlock::description>("description", kOpt)
      .field<&ButtonBlock::icon>("icon", kOpt)
      .field<&ButtonBlock::icon_only>("icon_only", kDefault)
      .field<&ButtonBlock::variant>("variant", slots_when<&variant_bound>(kDefault))
      .field<&ButtonBlock::on_click>("on_click")
      .field<&ButtonBlock::confirm>("confirm", kOpt)
      .field<&ButtonBlock::disabled>("disabled", kOpt)
      .field<&ButtonBlock::preview>("preview", with_doc(kOpt, "읽기 전용 그림. preview 안 블록의 조작부는 그리지 않는다."))
      .field<&ButtonBlock::prefix>("prefix", kOpt)
      .walk_order({"pressed", "label", "variant", "description", "icon", "prefix"})
      .doc("(4판) 단추. 누르면 `on_click`이 돈다(`$event`는 null). 도는 동안 단추는 쉬고, 실패하면 창 아래에 오류\n한 줄이 보인다. `confirm`이 있으면 확인 대화상자에서 확인했을 때만 돈다. `icon_only`면 아이콘만 보이고\n`label`은 도움말과 읽어 주기에 쓴다. `disabled`가 참이면 누를 수 없다. (19판) `preview`는 canvas 또는\nimage 미리보기고 조작하지 않는다. `prefix`는 label 앞에 둘 보조 바인딩이다.")
      .edition(4)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ButtonGridBlock*) {
  // None of the three fields is given options. Their names and types match those of the older
  // KeypadBlock, so a change to one of them also concerns the code that reads that kind.
  static const codec::TypeDesc d = codec::Record<ButtonGridBlock>::variant_of("RawBlock", ButtonGridBlock::kKind.name)
      .field<&ButtonGridBlock::columns>("columns")
      .field<&ButtonGridBlock::buttons>("buttons")
      .field<&ButtonGridBlock::on_press>("on_press")
      .doc("(9판) 키와 단축키를 가진 단추를 격자로 표시한다.")
      .edition(9)
      .build();
  return d;
}

}  // namespace qv::def
