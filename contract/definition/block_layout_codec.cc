// Descriptions of the UI block kinds. Containers and layout: repeat, when, dialog, tour, anchor, split, stack, tabs, toolbar, section.

#include "contract/definition/block.h"
#include "contract/definition/block_field_opts.h"
#include "contract/definition/box_codec.h"

namespace qv::def {

using namespace block_fields;

// The parameter is unnamed and never read: its type alone picks this overload, so a null pointer
// of that type is enough to ask for the description. The string beside each member is the
// described name, which lets `template_` and `virtual_` avoid C++ keywords yet appear as
// "template" and "virtual".
const codec::TypeDesc& qv_describe(const RepeatBlock*) {
  // Built on the first call, with the thread-safe initialization C++ gives local statics, then
  // shared by later calls, so the returned reference outlives the call.
  static const codec::TypeDesc d = codec::Record<RepeatBlock>::variant_of("RawBlock", RepeatBlock::kKind.name)
      .field<&RepeatBlock::items>("items")
      .field<&RepeatBlock::key>("key")
      .field<&RepeatBlock::gap>("gap", with_doc(kOpt, "항목 사이 간격. 생략하면 기존 배치의 간격을 쓴다."))
      .field<&RepeatBlock::layout>("layout", kDefault)
      .field<&RepeatBlock::grid>("grid", kOpt)
      .field<&RepeatBlock::virtual_>("virtual", kDefault)
      .field<&RepeatBlock::follow_key>("follow_key", kOpt)
      .field<&RepeatBlock::follow_pause_ms>("follow_pause_ms", kOpt)
      .field<&RepeatBlock::template_>("template", with_doc({}, "템플릿 안 블록이 자기 행을 넘기는 동작(트리, 목록, 표의 행)에서는 `$item`이 그 행이다. repeat 항목은 클라이언트 동작 context의 `parent_item`으로 받는다(56판)."))
      .edition(14)
      .build();
  return d;
}

// The documented width bounds are inclusive: at exactly 600 CSS px, a `min_width` of 600 and a
// `max_width` of 600 both hold, so two `when` blocks split at 600 would both draw there. The name
// "child" must stay in step with the "/child" suffix that the tree walk and attach_when_parents
// add to paths.
const codec::TypeDesc& qv_describe(const WhenBlock*) {
  static const codec::TypeDesc d = codec::Record<WhenBlock>::variant_of("RawBlock", WhenBlock::kKind.name)
      .field<&WhenBlock::value>("value", kOptNullKept)
      .field<&WhenBlock::min_width>("min_width", since_checked_apart(19, with_doc(kOpt, "창 본문 너비가 CSS px 기준으로 이 값 이상일 때 자식을 그린다.")))
      .field<&WhenBlock::max_width>("max_width", since_checked_apart(19, with_doc(kOpt, "창 본문 너비가 CSS px 기준으로 이 값 이하일 때 자식을 그린다.")))
      .field<&WhenBlock::width_scope>("width_scope", since(68, kOpt))
      .field<&WhenBlock::child>("child")
      .edition(14)
      .build();
  return d;
}

// `confirm_disabled` carries its own edition, 67, while the kind stays at 14: a field added to an
// existing kind gets its own number instead of raising that of the block. By its doc it locks the
// confirm button and Enter, but leaves cancel, close and Esc working.
const codec::TypeDesc& qv_describe(const DialogBlock*) {
  static const codec::TypeDesc d = codec::Record<DialogBlock>::variant_of("RawBlock", DialogBlock::kKind.name)
      .field<&DialogBlock::open>("open")
      .field<&DialogBlock::title>("title")
      .field<&DialogBlock::close_label>("close_label", kOpt)
      .field<&DialogBlock::cancel_label>("cancel_label", kOpt)
      .field<&DialogBlock::on_confirm>("on_confirm", kOpt)
      .field<&DialogBlock::confirm_disabled>("confirm_disabled", since(67, with_doc(kOpt, "참이면 확정 단추가 잠기고 Enter로도 확정되지 않는다. 취소, 닫기, Esc는 그대로다. `button.disabled`와 같은 바인딩이다.")))
      .field<&DialogBlock::danger>("danger", kDefaultOmitDefault)
      .field<&DialogBlock::child>("child")
      .field<&DialogBlock::on_close>("on_close")
      .edition(14)
      .build();
  return d;
}

// A tour is a leaf to the tree walk: each_child_part has no branch for it, so nothing in `steps`
// is visited as a block. If steps ever hold blocks, that walk needs a branch too.
const codec::TypeDesc& qv_describe(const TourBlock*) {
  static const codec::TypeDesc d = codec::Record<TourBlock>::variant_of("RawBlock", TourBlock::kKind.name)
      .field<&TourBlock::open>("open")
      .field<&TourBlock::step>("step")
      .field<&TourBlock::steps>("steps")
      .field<&TourBlock::labels>("labels", kOpt)
      .field<&TourBlock::on_step>("on_step")
      .field<&TourBlock::on_close>("on_close")
      .edition(14)
      .build();
  return d;
}

// A wrapper around one block, which the walk reaches at "/child" as it does for `when` and
// `dialog`. The stack's doc looks through it: when a stack works out which child fills, an anchor
// counts as the block it wraps.
const codec::TypeDesc& qv_describe(const AnchorBlock*) {
  static const codec::TypeDesc d = codec::Record<AnchorBlock>::variant_of("RawBlock", AnchorBlock::kKind.name)
      .field<&AnchorBlock::id>("id")
      .field<&AnchorBlock::child>("child")
      .edition(14)
      .build();
  return d;
}

// `column_below` is compared with the split's own width, not the window's, and matters only for a
// row: at 480, a width of 479 gives a column and 480 stays a row. `sizes` are relative, so 1 and 3
// mean a quarter and three quarters.
const codec::TypeDesc& qv_describe(const SplitBlock*) {
  static const codec::TypeDesc d = codec::Record<SplitBlock>::variant_of("RawBlock", SplitBlock::kKind.name)
      .field<&SplitBlock::direction>("direction")
      .field<&SplitBlock::column_below>("column_below", with_doc(kOpt, "row 분할의 자기 폭이 이 값보다 작으면 column으로 놓는다. 0은 쓸 수 없다."))
      .field<&SplitBlock::sizes>("sizes", with_doc(kOpt, "자식마다의 상대 크기. 없으면 똑같이 나눈다."))
      .field<&SplitBlock::children>("children")
      .doc("자식 블록을 나란히 놓는다. 경계를 끌어 크기를 바꿀 수 있다(바꾼 크기는 저장하지 않는다).")
      .edition(1)
      .build();
  return d;
}

// The options on `fill` do not express the rules for its list form; only the doc states them. The
// list must be non-empty, within the range of children and free of duplicates, so [1, 1] and []
// both break it. Centre placement takes precedence over both `align` and `fill`.
const codec::TypeDesc& qv_describe(const StackBlock*) {
  // The kind belongs to edition 4, as its doc also says, while `wrap`, `place`, `align` and
  // `scroll_reset` came later and carry 14, 18, 19 and 50. Keep the number in the doc text equal
  // to the one given to edition().
  static const codec::TypeDesc d = codec::Record<StackBlock>::variant_of("RawBlock", StackBlock::kKind.name)
      .field<&StackBlock::direction>("direction")
      .field<&StackBlock::scroll_reset>("scroll_reset", since(50, with_doc(kOpt, "값이 바뀌면 가장 가까운 세로 스크롤을 처음으로 돌린다.")))
      .field<&StackBlock::gap>("gap", kDefault)
      .field<&StackBlock::fill>("fill", kOpt)
      .field<&StackBlock::wrap>("wrap", since(14, kOpt))
      .field<&StackBlock::place>("place", since_checked_apart(18, with_doc(kOpt, "창 가운데 세로 기둥에 자식을 놓는다. 폭과 넘침 처리는 쉘이 정한다.")))
      .field<&StackBlock::align>("align", since_checked_apart(19, with_doc(kOpt, "교차축 정렬. `place:\"center\"`이면 가운데 배치가 정렬보다 우선한다.")))
      .field<&StackBlock::children>("children")
      .doc("(4판) 자식을 한 줄로 쌓는다. 끌어서 크기를 바꾸지 않는다(그건 `split`). `fill`번째 자식이 남은\n자리를 모두 차지하며 넘치면 그 칸 안에서 스크롤한다. 앞 칸이 길면 채우는 칸이 먼저 0까지 줄어드니,\n길어질 수 있는 목록과 문서를 `fill`로 둔다. `fill`을 생략하면 마지막 자식이 채운다. 다만 마지막 자식이\n쌓는 방향으로 크기가 정해진 조작이면 채우는 칸 없이 모두 제 크기를 갖는다. 세로에서는 단추, 한 줄 입력,\n고르기, 켜기, 슬라이더, 색, 도구 막대, 가로에서는 단추, 켜기, 색이고 이것들만 담은 스택도 같다.\n`when`과 `anchor`는 감싼 자식으로 본다. 세로 스택이 넘치면 창 몸통이 스크롤한다.\n`fill`이 `min_width`나 `max_width`를 가진 `when`을 가리키면, 바로 이웃한 폭 조건 `when`들도\n채움 자리가 되어 창 폭으로 배치를 바꿔 끼울 때 보이는 쪽이 남은 공간을 채운다.\n목록 형태의 `fill`은 지정한 칸들이 남은 공간을 똑같이 나눈다. 목록은 중복 없이 자식 범위 안의 번호를 하나 이상 담는다.\n`place:\"center\"`는 `fill`을 무시하고 가운데 배치한다.")
      .edition(4)
      .build();
  return d;
}

// `selected` counts from 0, so a state value of 2 means the third tab, and `on_change` is what
// writes a new choice back. Only the chosen tab's child is drawn, but the tree walk visits the
// child of each tab, at paths such as "/tabs/2/child".
const codec::TypeDesc& qv_describe(const TabsBlock*) {
  static const codec::TypeDesc d = codec::Record<TabsBlock>::variant_of("RawBlock", TabsBlock::kKind.name)
      .field<&TabsBlock::tabs>("tabs")
      .field<&TabsBlock::header>("header", kDefaultOmitDefault)
      .field<&TabsBlock::keep_mounted>("keep_mounted", kDefaultOmitDefault)
      .field<&TabsBlock::collapsible>("collapsible", since_checked_apart(15, with_doc(kDefaultOmitDefault, "참이면 분할 칸의 접기와 펼치기를 탭이 맡는다.")))
      .field<&TabsBlock::selected>("selected", kOpt)
      .field<&TabsBlock::on_change>("on_change", kOpt)
      .doc("(4판) 탭. 고른 탭의 자식만 그린다. `selected`를 주면 고른 탭의 순서(0부터)를 창 상태에서 읽고 바꿀 때\n`on_change`로 쓴다(다시 열어도 그 탭). 없으면 쉘이 들고 저장하지 않는다.")
      .edition(4)
      .build();
  return d;
}

// Both lists hold plain Block values, so the five child kinds named in the doc are a rule the
// member types do not express. The walk visits `start` before `end`, with a separate index for
// each list: "/start/0", then "/end/0".
const codec::TypeDesc& qv_describe(const ToolbarBlock*) {
  static const codec::TypeDesc d = codec::Record<ToolbarBlock>::variant_of("RawBlock", ToolbarBlock::kKind.name)
      .field<&ToolbarBlock::start>("start")
      .field<&ToolbarBlock::end>("end", kDefaultOmitEmpty)
      .doc("(4판) 도구 막대. 한 줄의 컨트롤을 앞(`start`)과 끝(`end`)으로 나눠 놓는다. 자식은 `input`, `select`,\n`toggle`, `button`, `text`뿐이다. 높이와 여백, 아래 구분은 쉘이 정한다. `input`은 남은 폭을 차지한다.")
      .edition(4)
      .build();
  return d;
}

// The three actions receive different `$event` values: `on_edit` gets the trimmed name, so " Notes
// " arrives as "Notes", `on_edit_cancel` gets null, and `on_move` gets an object. `editing` is
// meant to be used only together with `on_edit`. `collapsed` sets just the first appearance, since
// later folding is not stored.
const codec::TypeDesc& qv_describe(const SectionBlock*) {
  static const codec::TypeDesc d = codec::Record<SectionBlock>::variant_of("RawBlock", SectionBlock::kKind.name)
      .field<&SectionBlock::title>("title")
      .field<&SectionBlock::meta>("meta", with_doc(kOpt, "제목 옆에 작게 보일 부가 정보(개수 등)."))
      .field<&SectionBlock::collapsible>("collapsible", kDefault)
      .field<&SectionBlock::collapsed>("collapsed", kDefault)
      .field<&SectionBlock::actions>("actions", since(14, kOpt))
      .field<&SectionBlock::menu>("menu", since_checked_apart(60, with_doc(kOpt, "구역 머리의 메뉴. 1~4개이고 항목 모양은 `item_menu`와 같다. 동작의 범위는 구역을 둘러싼 범위이며\n`$event`는 null이다. 있으면 머리 우클릭과 접기 단추의 Shift+F10으로 열고, 앱 항목 뒤에 쉘 기본 「제목 복사」를 붙인다.")))
      .field<&SectionBlock::editing>("editing", since_checked_apart(60, with_doc(kOpt, "참이면 구역 제목 자리가 글칸이 된다. `on_edit`이 있을 때만 쓴다.")))
      .field<&SectionBlock::on_edit>("on_edit", since_checked_apart(60, with_doc(kOpt, "구역 이름을 확정할 때 실행한다. `$event`는 앞뒤 공백을 뺀 새 이름이다.")))
      .field<&SectionBlock::on_edit_cancel>("on_edit_cancel", since_checked_apart(60, with_doc(kOpt, "구역 이름 바꾸기를 취소할 때 실행한다. `$event`는 null이다.")))
      .field<&SectionBlock::on_move>("on_move", since(66, with_doc(kOpt, "구역을 끌어 놓으면 실행한다. `$event`는 {key, target, position}이고 position은 before 또는 after다.\n`$item`은 놓은 자리의 반복 항목이다.")))
      .field<&SectionBlock::child>("child")
      .doc("(4판) 제목이 있는 구역. `collapsible`이면 머리를 눌러 접고 편다(저장하지 않음). `collapsed`는 처음 모습이다.")
      .edition(4)
      .build();
  return d;
}

}  // namespace qv::def
