// Descriptions of the UI block kinds. Collections: tree, folder, explorer, list, table, properties, feed.

#include "contract/definition/block.h"
#include "contract/definition/block_field_opts.h"
#include "contract/definition/box_codec.h"

namespace qv::def {

using namespace block_fields;

namespace {

// A tree of the app's data items (not a folder's files): its item slots are checked.
bool lists_items(const TreeBlock& b) { return b.items.has_value(); }

}  // namespace

// The pointer parameter has no name and is not read. It only selects the overload for TreeBlock,
// so a null pointer of that type is enough. The description is a function-local static: the first
// call builds it, C++ makes that initialization thread-safe, and later calls return a reference to
// the same object.
const codec::TypeDesc& qv_describe(const TreeBlock*) {
  // One record serves two modes, told apart by lists_items, which is true once items holds a
  // value. The fields wrapped in slots_when depend on that test. For a tree with root set and
  // items unset it returns false, so the slots of on_select, on_check, on_edit, on_edit_cancel,
  // on_move and empty_text are not checked as they are for a data tree. item_menu and
  // default_expanded carry no such condition. walk_order puts empty_text right after items,
  // although it is declared last, and does not name root, selected or item_menu.
  static const codec::TypeDesc d = codec::Record<TreeBlock>::variant_of("RawBlock", TreeBlock::kKind.name)
      .field<&TreeBlock::items>("items", kOptNullKept)
      .field<&TreeBlock::root>("root", kOpt)
      .field<&TreeBlock::extensions>("extensions", with_doc(kDefaultOmitEmpty, "보일 파일 확장자(점 없이, 소문자). 비어 있으면 모든 파일. 폴더는 늘 보인다."))
      .field<&TreeBlock::by>("by", kDefault)
      .field<&TreeBlock::image_shape>("image_shape", since(67, with_doc(kOptOmitInitial, "줄 앞 그림의 모양. `square`(기본)는 지금 모습 그대로이고 `circle`은 원으로 그린다.\n그림이 없는 줄은 어느 쪽이든 지금과 같다.")))
      .field<&TreeBlock::selected>("selected", kOpt)
      .field<&TreeBlock::on_select>("on_select", slots_when<&lists_items>(kOpt))
      .field<&TreeBlock::on_check>("on_check", since_checked_apart(55, slots_when<&lists_items>(with_doc(kOpt, "항목의 확인 상자를 누르거나 초점을 둔 행에서 Space를 누를 때 실행한다.\n`$event`는 새 확인 값(참/거짓), `$item`은 그 항목이다. 동작 문맥은 `on_select`와 같다.\n없으면 확인 상자는 보이기만 한다. 폴더 트리 모드와 함께 쓰지 않는다."))))
      .field<&TreeBlock::default_expanded>("default_expanded", since_checked_apart(55, with_doc(kDefaultOmitDefault, "참이면 자식이 있는 항목을 처음부터 펼친다. 거짓이면 지금처럼 접힌 채로 시작한다.\n폴더 트리 모드와 함께 쓰지 않는다.")))
      .field<&TreeBlock::item_menu>("item_menu", since_checked_apart(20, with_doc(kOpt, "데이터 항목의 메뉴. 동작 문맥은 `on_select`와 같다.")))
      .field<&TreeBlock::on_edit>("on_edit", since_checked_apart(60, slots_when<&lists_items>(with_doc(kOpt, "바로 입력을 확정할 때 실행한다. `$event`는 앞뒤 공백을 뺀 글, `$item`은 그 항목이다.\n항목의 `editing`이 참이고 이 동작이 있을 때만 그 행을 글칸으로 그린다."))))
      .field<&TreeBlock::on_edit_cancel>("on_edit_cancel", since_checked_apart(60, slots_when<&lists_items>(with_doc(kOpt, "바로 입력을 취소할 때 실행한다. `$event`는 null, `$item`은 그 항목이다."))))
      .field<&TreeBlock::on_move>("on_move", since_checked_apart(60, slots_when<&lists_items>(with_doc(kOpt, "항목을 끌어 놓을 때 실행한다. `$event`는 `{key, target, position}`, `$item`은 놓은 자리 항목(없으면 null)이다."))))
      .field<&TreeBlock::empty_text>("empty_text", since_checked_apart(61, slots_when<&lists_items>(with_doc(kOpt, "항목이 없을 때 그릴 한 줄의 글. 없으면 지금처럼 빈 상태 상자를 그린다.\n빈 문자열이면 글 없는 한 줄을 그리고, 값을 계산해 문자열이 아니면 빈 문자열로 본다."))))
      .walk_order({"items", "empty_text", "on_select", "on_check", "on_edit", "on_edit_cancel", "on_move"})
      .doc("`items`면 앱 데이터 항목의 트리, `root`면 폴더의 파일 트리다. 둘 중 하나를 둔다.\n데이터 모드의 항목은 [`data::TreeItem`]이고 `by`가 `path`면 항목의 경로를 나눠 가상 폴더를 만든다.\n`by: \"children\"`에서 자식이 있는 항목은 펼치고 접으며, 항목이 있으면 같은 동작에서 `on_select`도 실행한다.\n`by: \"path\"`의 가상 중간 폴더는 펼치고 접기만 하고, 자식이 없는 데이터 항목은 `on_select`를 실행한다.\n(59판) 확인 모드(`on_check`가 있는 데이터 트리)에서 `checked`가 있는 항목은 펼침 화살표 다음 열에 확인 상자를 그린다.\n그 행의 본문 클릭과 Enter는 `on_select`만 실행하고 펼치고 접기는 화살표와 방향키가 맡는다.\n`checked`가 없는 항목은 확인 상자를 그리지 않는다. 자식이 있는 항목은 확인 모드가 아닐 때처럼 본문 클릭과 Enter로\n펼치고 접으며, 항목이 있으면 같은 동작에서 `on_select`도 실행한다.\n`selected` 항목의 상위 노드는 펼쳐지며 편 상태는 저장하지 않는다. 폴더 모드에서는 파일을 누르면 `on_select` 상태 키에\n경로를 쓰고 폴더는 펼치고 접기만 한다. 쉘 창이 포커스를 다시 얻으면 폴더 모드의 트리를 다시 읽는다.")
      .edition(4)
      .build();
  return d;
}

// Unlike TreeBlock, this block has no items field and so no second mode. That is why on_select is
// plain kOpt here, without a slots_when condition.
const codec::TypeDesc& qv_describe(const FolderBlock*) {
  // header carries edition 15 because it is newer than the block, whose own edition is 13. The
  // unmarked fields have just the block's edition to go by. A field added later needs its own mark
  // in the same way, or nothing here would tell it from those of edition 13.
  static const codec::TypeDesc d = codec::Record<FolderBlock>::variant_of("RawBlock", FolderBlock::kKind.name)
      .field<&FolderBlock::root>("root")
      .field<&FolderBlock::header>("header", since_checked_apart(15, with_doc(kDefaultOmitDefault, "거짓이면 폴더 머리 줄을 숨긴다.")))
      .field<&FolderBlock::extensions>("extensions", kDefaultOmitEmpty)
      .field<&FolderBlock::selected>("selected", kOpt)
      .field<&FolderBlock::on_select>("on_select", kOpt)
      .field<&FolderBlock::read_only>("read_only", kDefaultOmitDefault)
      .doc("(13판) 파일 폴더 또는 선언된 저장소 문서 모음을 읽고 항목을 고른다.\nPC 전체 권한은 탐색기만 받는다. `read_only`는 쓰기 UI를 보이지 않게 한다.")
      .edition(13)
      .build();
  return d;
}

// The block has two read and write pairs, folder with on_folder and view with on_view. Each half
// names a window state key, one to read from and one to write to, so giving both halves the same
// key brings the user back to the same place when the window reopens. Without them the shell holds
// the values and does not store them.
const codec::TypeDesc& qv_describe(const ExplorerBlock*) {
  // A folder value is relative to the chosen folder: if that is docs, then a/b means docs/a/b and
  // the empty string means docs itself. Empty is therefore a real place and must not be treated as
  // unset. The four state key fields are of edition 5 and the block is of edition 3, so at edition
  // 3 or 4 root is the only field.
  static const codec::TypeDesc d = codec::Record<ExplorerBlock>::variant_of("RawBlock", ExplorerBlock::kKind.name)
      .field<&ExplorerBlock::root>("root")
      .field<&ExplorerBlock::folder>("folder", since_checked_apart(5, with_doc(kOpt, "지금 보는 폴더를 읽을 상태 키. 값은 고른 폴더 기준 상대 경로이고 빈 문자열이 고른 폴더 자체다.")))
      .field<&ExplorerBlock::on_folder>("on_folder", since_checked_apart(5, with_doc(kOpt, "보는 폴더가 바뀌면 그 경로를 쓸 상태 키.")))
      .field<&ExplorerBlock::view>("view", since_checked_apart(5, with_doc(kOpt, "보기 방식([`ExplorerView`]의 문자열)을 읽을 상태 키.")))
      .field<&ExplorerBlock::on_view>("on_view", since_checked_apart(5, with_doc(kOpt, "보기 방식을 바꾸면 그 값을 쓸 상태 키.")))
      .doc("(블록 세트 3판, 5판에서 두 칸으로) 고른 폴더를 보는 탐색기. 폴더를 아직 안 골랐으면 폴더 고르기를 보인다.\n\n- 왼쪽 칸은 폴더 트리(폴더만), 오른쪽 칸은 지금 보는 폴더의 내용이다. 처음에는 고른 폴더 자체를 본다.\n  왼쪽 칸은 `split`의 첫 칸처럼 접을 수 있고, 두 칸 사이를 끌어 폭을 바꾼다(저장하지 않음).\n- 왼쪽에서 폴더를 누르면 그 폴더를 보고 그 폴더를 편다. 오른쪽에서 폴더를 두 번 누르거나 고른 채 Enter를\n  누르면 그 폴더로 들어가고, 왼쪽 트리도 그 폴더까지 펴서 고른다. 오른쪽 위에는 위 폴더로 가는 단추와\n  지금 경로가 있고, 경로의 마디를 누르면 그 폴더로 간다.\n- 오른쪽 보기는 [`ExplorerView`]의 둘이다. 「아이콘」은 파일 종류 아이콘과 이름의 격자, 「자세히」는 이름,\n  수정한 날짜, 종류, 크기의 표이고 머리를 누르면 그 열로 정렬한다(오름차순, 내림차순, 처음 순서, 저장하지\n  않음). 어느 보기든 폴더가 파일보다 앞이다.\n- 파일을 누르면 고르기만 한다(창 상태에 쓰지 않는다). 파일을 두 번 누르거나 고른 채 Enter를 누르면 그\n  확장자를 여는 앱(지금 버전 정의의 `opens`)으로 연다(`files.open`). 여는 앱이 하나면 바로 열고, 여럿이면 앱\n  이름순 메뉴로 고르게 하고, 없으면 그 메뉴에 열 수 있는 앱이 없다고 보인다. 파일의 오른쪽 클릭 메뉴도 같은\n  앱 목록이다.\n- 쉘 창이 포커스를 다시 얻으면 지금 보는 폴더와 왼쪽에서 편 폴더를 다시 읽는다.\n- `folder`와 `on_folder`, `view`와 `on_view`(5판)를 주면 보는 폴더와 보기 방식을 창 상태에서 읽고 바뀔 때 쓴다\n  (창을 다시 열거나 다른 기기에서 열어도 그 자리). 없으면 쉘이 들고 저장하지 않는다. 읽은 폴더가 경로 규칙\n  ([`FileRef`])에 맞지 않거나 읽을 수 없으면 고른 폴더 자체를 보고 그것을 쓴다. 보기 값이 [`ExplorerView`]가\n  아니면 「아이콘」으로 본다. 고른 폴더를 바꾸면 고른 폴더 자체로 돌아간다.")
      .edition(3)
      .build();
  return d;
}

// Three fields describe what is picked. selection sets how many items may be chosen, selected
// gives the chosen keys, and current names the present cell in a multiple selection. current
// counts only inside the selected keys: with a and b selected, b is usable as current and c is
// not.
const codec::TypeDesc& qv_describe(const ListBlock*) {
  // The field calls and write_order hold the same fifteen names, but disabled comes before
  // on_select in the calls and last in write_order. Written order is therefore not declaration
  // order, and a new field should get a place in both. walk_order names just items and selected.
  // Among the fields with an edition, disabled and on_remove also pass EditionNote::BlockSet.
  static const codec::TypeDesc d = codec::Record<ListBlock>::variant_of("RawBlock", ListBlock::kKind.name)
      .field<&ListBlock::items>("items")
      .field<&ListBlock::layout>("layout", kDefault)
      .field<&ListBlock::item_width>("item_width", with_doc(kOpt, "격자 칸의 최소 폭. 생략하면 medium이다."))
      .field<&ListBlock::image_shape>("image_shape", since(67, with_doc(kOptOmitInitial, "줄 앞 그림의 모양. `square`(기본)는 지금 모습 그대로이고 `circle`은 원으로 그린다.\n그림이 없는 항목은 어느 쪽이든 지금과 같다.")))
      .field<&ListBlock::grouped>("grouped", kDefault)
      .field<&ListBlock::select_on_focus>("select_on_focus", since(44, with_doc(kDefaultOmitDefault, "키보드로 다른 항목에 초점을 옮길 때 on_select를 실행한다.")))
      .field<&ListBlock::selection>("selection", since(49, kDefaultOmitDefault))
      .field<&ListBlock::current>("current", since(50, with_doc(kOpt, "다중 선택에서 현재 칸의 키. 선택된 키 안에서만 쓴다.")))
      .field<&ListBlock::selected>("selected", kOpt)
      .field<&ListBlock::disabled>("disabled", since(40, with_doc(kOpt, "chat.loading처럼 리터럴 boolean, state, expr, client를 받는다. 참이면 행 선택, 빼기와 메뉴를 잠근다."), codec::EditionNote::BlockSet))
      .field<&ListBlock::on_select>("on_select", kOpt)
      .field<&ListBlock::on_activate>("on_activate", since(49, kOpt))
      .field<&ListBlock::on_remove>("on_remove", since_checked_apart(36, with_doc(kOpt, "항목 끝의 빼기 단추가 실행하는 동작."), codec::EditionNote::BlockSet))
      .field<&ListBlock::group_actions>("group_actions", since(43, with_doc(kOpt, "묶음 자료의 action이 고를 수 있는 정적 동작 자리.")))
      .field<&ListBlock::item_menu>("item_menu", kOpt)
      .write_order({"items", "layout", "item_width", "image_shape", "grouped", "select_on_focus", "selection", "current",
                    "selected", "on_select", "on_activate", "on_remove", "group_actions", "item_menu", "disabled"})
      .walk_order({"items", "selected"})
      .doc("(4판) 목록. `items`는 [`data::ListItem`] 배열이고, `grouped`면 [`data::ListGroup`]`<ListItem>` 배열이다.\n`layout`이 `grid`면 그림 칸의 격자다(그림이 없는 항목은 빈 칸에 제목만). 항목을 누르면 `on_select`가\n`$event`(항목의 `key`)와 `$item`(항목)으로 돈다. `selected`의 값과 `key`가 같은 항목을 고른 것으로 보인다.\n화살표 키로 옮겨 다니고 Enter로 고른다. 긴 목록은 보이는 줄만 그린다.")
      .edition(4)
      .build();
  return d;
}

// Cells are found by name: a column's field says which member of the row object to read. Rows also
// need a string key, because selection works as in the list block, where the value of selected is
// compared with the key.
const codec::TypeDesc& qv_describe(const TableBlock*) {
  // No field has an edition mark, so all eight go by the block's edition 4. sort gives only the
  // first order. Clicks on a header then cycle through ascending, descending and the original
  // order, and that choice is not stored.
  static const codec::TypeDesc d = codec::Record<TableBlock>::variant_of("RawBlock", TableBlock::kKind.name)
      .field<&TableBlock::rows>("rows")
      .field<&TableBlock::columns>("columns")
      .field<&TableBlock::selection>("selection", kDefaultOmitDefault)
      .field<&TableBlock::row_header>("row_header", kOpt)
      .field<&TableBlock::sort>("sort", kOpt)
      .field<&TableBlock::selected>("selected", kOpt)
      .field<&TableBlock::on_select>("on_select", kOpt)
      .field<&TableBlock::item_menu>("item_menu", kOpt)
      .doc("(4판) 표. `rows`는 객체 배열이고 각 행에 `key`(문자열)가 있다. 칸은 `columns`의 `field`로 행에서 읽는다.\n열 머리를 누르면 오름차순, 내림차순, 처음 순서로 돈다(저장하지 않음, `sort`가 처음 모습). 머리는 위에\n붙어 있고 긴 표는 보이는 줄만 그린다. 고르기는 `list`와 같다.")
      .edition(4)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const PropertiesBlock*) {
  // The list can be shorter than fields, since a null value or empty text drops its line: three
  // fields with one null show two lines. rows is the one layout the text names, and it keeps name
  // and value in two columns at narrow widths too. Leaving layout out keeps the usual arrangement.
  static const codec::TypeDesc d = codec::Record<PropertiesBlock>::variant_of("RawBlock", PropertiesBlock::kKind.name)
      .field<&PropertiesBlock::fields>("fields")
      .field<&PropertiesBlock::layout>("layout", kOpt)
      .doc("(4판) 속성 이름과 값의 목록(상세 보기). 값이 null이거나 빈 글이면 그 줄을 뺀다. 값을 고르고 복사할 수 있다.\n(19판) `layout: \"rows\"`는 좁은 폭에서도 이름과 값을 두 열로 둔다.")
      .edition(4)
      .build();
  return d;
}

// grouped decides the shape of entries: a flat array of entries when false, an array of groups
// that hold entries when true. The two have to change together, or the data no longer fits what
// the block expects.
const codec::TypeDesc& qv_describe(const FeedBlock*) {
  // columns and copy are of edition 7 and collapsible of edition 10, against 4 for the block, and
  // the three pass EditionNote::BlockSet. columns matters when a body is an array: three
  // paragraphs stand side by side, or are stacked when the window is too narrow. follow acts only
  // while the view is already at the end, so a reader who scrolled up stays in place.
  static const codec::TypeDesc d = codec::Record<FeedBlock>::variant_of("RawBlock", FeedBlock::kKind.name)
      .field<&FeedBlock::entries>("entries")
      .field<&FeedBlock::grouped>("grouped", kDefault)
      .field<&FeedBlock::format>("format", kDefault)
      .field<&FeedBlock::follow>("follow", kDefault)
      .field<&FeedBlock::columns>("columns", since_checked_apart(7, with_doc(kDefault, "본문 문단(`body`가 배열일 때)을 같은 너비의 칸으로 나란히 놓는다. 창이 좁아 칸마다\n최소 너비를 지킬 수 없으면 위아래로 쌓는다. 예: 여러 문단 비교."), codec::EditionNote::BlockSet))
      .field<&FeedBlock::copy>("copy", since_checked_apart(7, with_doc(kDefault, "항목의 `meta`와 본문 문단마다 복사 단추를 붙인다. 누르면 그 글을 그대로(줄바꿈 포함)\n클립보드에 쓴다. 단추를 눌러도 항목 고르기는 돌지 않는다."), codec::EditionNote::BlockSet))
      .field<&FeedBlock::collapsible>("collapsible", since_checked_apart(10, with_doc(kDefault, "대댓글과 긴 항목의 접기·펴기를 켠다."), codec::EditionNote::BlockSet))
      .field<&FeedBlock::selected>("selected", kOpt)
      .field<&FeedBlock::on_select>("on_select", kOpt)
      .field<&FeedBlock::item_menu>("item_menu", kOpt)
      .doc("(4판) 흐름. 대화 기록, 대사, 로그처럼 이름과 본문이 이어지는 것. `entries`는 [`data::FeedEntry`] 배열이고,\n`grouped`면 [`data::Group`]`<FeedEntry>` 배열이다(묶음 머리에 제목과 부가 정보). 본문은 줄바꿈을 지키고\n글을 고르고 복사할 수 있다. `format`이 `markdown`이면 본문을 마크다운으로 그린다(HTML은 그리지 않는다).\n`follow`면 끝에 붙어 있을 때 새 항목이 오면 끝을 따라간다. `on_select`가 있으면 항목을 누를 수 있다\n(글을 고르는 중의 누르기는 고르기가 아니다).")
      .edition(4)
      .build();
  return d;
}

}  // namespace qv::def
