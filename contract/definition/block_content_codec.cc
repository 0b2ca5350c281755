// Descriptions of the UI block kinds. Content and media: progress, canvas, timeline, sandbox, markdown, html view, chat, web view, text,
// notice, code, image, media, metrics, chart, map.

#include "contract/definition/block.h"
#include "contract/definition/block_field_opts.h"
#include "contract/definition/box_codec.h"

namespace qv::def {

using namespace block_fields;

// value, marker, warning_at and danger_at share one scale that runs from 0 to max, so a change of
// max moves them all. With max 200 a marker of 50 stands a quarter of the way along; with max 100
// it stands at half.
const codec::TypeDesc& qv_describe(const ProgressBlock*) {
  // segments counts equal parts, so 4 gives three dividers, and below 2 there would be nothing to
  // divide. That is the reason for the lower bound in its text. Leaving label_position out puts
  // the label above the bar, whereas the LabelPosition description names inline as the default for
  // controls.
  static const codec::TypeDesc d = codec::Record<ProgressBlock>::variant_of("RawBlock", ProgressBlock::kKind.name)
      .field<&ProgressBlock::value>("value")
      .field<&ProgressBlock::max>("max")
      .field<&ProgressBlock::label>("label", kOpt)
      .field<&ProgressBlock::label_position>("label_position", since(68, with_doc(kOpt, "이름표 위치. 생략하면 막대 위에, inline은 옆에 메타 글로, hidden은 접근 이름에만 둔다.")))
      .field<&ProgressBlock::segments>("segments", since(64, with_doc(kOpt, "바를 같은 폭의 이 수만큼 나누는 칸막이를 그린다. 2 이상이어야 한다.")))
      .field<&ProgressBlock::marker>("marker", since(64, with_doc(kOpt, "`value`와 같은 0..`max` 눈금에서 한 지점을 가리키는 세로 커서의 값.")))
      .field<&ProgressBlock::warning_at>("warning_at", since(65, with_doc(kOpt, "`value`와 같은 눈금의 경고 색 기준.")))
      .field<&ProgressBlock::danger_at>("danger_at", since(65, with_doc(kOpt, "`value`와 같은 눈금의 위험 색 기준.")))
      .edition(14)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const CanvasBlock*) {
  // loading is the one field newer than the block, edition 19 against 12. It goes through
  // since_checked_apart, while the later fields of TimelineBlock use plain since, so choose
  // between the two helpers on purpose when adding a field.
  static const codec::TypeDesc d = codec::Record<CanvasBlock>::variant_of("RawBlock", CanvasBlock::kKind.name)
      .field<&CanvasBlock::surface>("surface")
      .field<&CanvasBlock::loading>("loading", since_checked_apart(19, with_doc(kOpt, "참이면 표준 로딩 표현을 보인다.")))
      .field<&CanvasBlock::aspect_ratio>("aspect_ratio", kOpt)
      .field<&CanvasBlock::fit>("fit", kDefault)
      .field<&CanvasBlock::description>("description", kOpt)
      .field<&CanvasBlock::on_pointer>("on_pointer", kOpt)
      .doc("(12판) 클라이언트가 그리는 픽셀 표면.")
      .edition(12)
      .build();
  return d;
}

// tracks is the only field given without options. Dates and seconds share this record: scale
// selects the unit, and the other settings stay optional so that either kind of timeline can leave
// out what it does not use.
const codec::TypeDesc& qv_describe(const TimelineBlock*) {
  // walk_order names nine of the eighteen fields and starts with viewport and on_viewport, which
  // are declared after scale, lanes, today and off_days. Those four are not in it, nor are
  // controls, read_only, on_seek, on_select and on_edit. A new field that must be visited at a set
  // place has to be added there as well as here.
  static const codec::TypeDesc d = codec::Record<TimelineBlock>::variant_of("RawBlock", TimelineBlock::kKind.name)
      .field<&TimelineBlock::scale>("scale", kOpt)
      .field<&TimelineBlock::lanes>("lanes", kOpt)
      .field<&TimelineBlock::today>("today", kOpt)
      .field<&TimelineBlock::off_days>("off_days", kOpt)
      .field<&TimelineBlock::viewport>("viewport", since(14, kOpt))
      .field<&TimelineBlock::on_viewport>("on_viewport", since(14, kOpt))
      .field<&TimelineBlock::controls>("controls", since(14, kOpt))
      .field<&TimelineBlock::duration>("duration", kOpt)
      .field<&TimelineBlock::position>("position", kOpt)
      .field<&TimelineBlock::tracks>("tracks")
      .field<&TimelineBlock::markers>("markers", kOpt)
      .field<&TimelineBlock::ticks>("ticks", kOpt)
      .field<&TimelineBlock::selection>("selection", kOpt)
      .field<&TimelineBlock::snap>("snap", kOpt)
      .field<&TimelineBlock::read_only>("read_only", kDefault)
      .field<&TimelineBlock::on_seek>("on_seek", kOpt)
      .field<&TimelineBlock::on_select>("on_select", kOpt)
      .field<&TimelineBlock::on_edit>("on_edit", kOpt)
      .walk_order({"viewport", "on_viewport", "duration", "position", "tracks", "markers", "ticks", "selection", "snap"})
      .doc("(12판) 구간과 마커를 표시하고 시간축 편집 의도를 전달한다.")
      .edition(12)
      .build();
  return d;
}

// asset, file, document and value are each optional on their own, so the field options do not say
// which source a definition has to give.
const codec::TypeDesc& qv_describe(const SandboxBlock*) {
  // height spells out its options because it needs an alias: min_height is a second name for the
  // same member, and removing it would strand definitions that still use it. Designated
  // initializers must follow the order in which the struct declares its members, so keep presence,
  // aliases and omit in this sequence.
  static const codec::TypeDesc d = codec::Record<SandboxBlock>::variant_of("RawBlock", SandboxBlock::kKind.name)
      .field<&SandboxBlock::asset>("asset", kOpt)
      .field<&SandboxBlock::file>("file", kOpt)
      .field<&SandboxBlock::document>("document", kOpt)
      .field<&SandboxBlock::value>("value", kOpt)
      .field<&SandboxBlock::title>("title", kOpt)
      .field<&SandboxBlock::height>("height", {.presence = codec::Presence::Defaulted, .aliases = {"min_height"}, .omit = codec::Omit::IfNone})
      .field<&SandboxBlock::state_keys>("state_keys", kDefaultOmitEmpty)
      .field<&SandboxBlock::storage_entries>("storage_entries", kDefaultOmitEmpty)
      .doc("(11판) 선언한 HTML을 격리된 프레임에서 실행한다.")
      .edition(11)
      .build();
  return d;
}

// read_only matters for file and document, which can be edited and saved when it is false. value
// is shown read-only whatever that flag says.
const codec::TypeDesc& qv_describe(const MarkdownBlock*) {
  // The three sources came at different editions: file with the block at 1, value at 4 and
  // document at 6. A definition at edition 5 can thus use file or value but not document. Each
  // source is kOpt by itself, so the rule that exactly one is given stands in the text and not in
  // the field options.
  static const codec::TypeDesc d = codec::Record<MarkdownBlock>::variant_of("RawBlock", MarkdownBlock::kKind.name)
      .field<&MarkdownBlock::file>("file", kOpt)
      .field<&MarkdownBlock::document>("document", since(6, kOpt))
      .field<&MarkdownBlock::value>("value", since(4, kOpt))
      .field<&MarkdownBlock::read_only>("read_only", kDefaultOmitDefault)
      .doc("`file`, `document`, `value` 가운데 하나의 마크다운을 표시한다. `value`는 읽기 전용이다.\n`read_only`가 거짓이면 `file`이나 `document`를 편집하고 저장한다. 파일은 원문 줄바꿈을 보존하며 자동 저장,\n충돌 안내, 포커스 때 다시 읽기를 한다. (블록 세트 6판) `document`는 선언된 md 저장 항목을 쓰며,\n`file` 및 `value`와 함께 쓰지 않는다.")
      .edition(1)
      .build();
  return d;
}

// The source decides the mode. With document the block works on revisions and comments, and the
// two pairs selected_doc with on_select_doc and selected_revision with on_select_revision track
// what is open. With file or value it only displays HTML, so those four have nothing to act on.
const codec::TypeDesc& qv_describe(const HtmlViewBlock*) {
  static const codec::TypeDesc d = codec::Record<HtmlViewBlock>::variant_of("RawBlock", HtmlViewBlock::kKind.name)
      .field<&HtmlViewBlock::document>("document", kOpt)
      .field<&HtmlViewBlock::file>("file", kOpt)
      .field<&HtmlViewBlock::value>("value", kOpt)
      .field<&HtmlViewBlock::selected_doc>("selected_doc", kOpt)
      .field<&HtmlViewBlock::on_select_doc>("on_select_doc", kOpt)
      .field<&HtmlViewBlock::selected_revision>("selected_revision", kOpt)
      .field<&HtmlViewBlock::on_select_revision>("on_select_revision", kOpt)
      .doc("HTML을 격리된 프레임으로 본다. document 모드는 storage 3판의 md 문서 모음에서 리비전과 코멘트를 다루고 file/value 모드는 HTML을 읽기만 한다.")
      .edition(6)
      .build();
  return d;
}

// client decides who runs the conversation. When it is given, the app supplies the channel and the
// actions; otherwise the block uses the conversation of the workspace that holds the window.
// loading replaces only the history with a skeleton but also locks the input, and leaving it out
// counts as false.
const codec::TypeDesc& qv_describe(const ChatBlock*) {
  // Every field is newer than the block, which is of edition 2: client and footer are of 18,
  // loading of 38 and input_header of 68. From edition 2 to 17 a chat block therefore has no
  // fields at all. input_header needs client to be present as well, a rule its text states and
  // kOpt does not express.
  static const codec::TypeDesc d = codec::Record<ChatBlock>::variant_of("RawBlock", ChatBlock::kKind.name)
      .field<&ChatBlock::loading>("loading", since(38, with_doc(kOpt, "true면 기록만 뼈대로 표시하고 입력을 잠근다. 생략하면 false다."), codec::EditionNote::BlockSet))
      .field<&ChatBlock::client>("client", since(18, with_doc(kOpt, "대화 기록과 입력을 클라이언트 채널 및 동작에 연결한다."), codec::EditionNote::BlockSet))
      .field<&ChatBlock::footer>("footer", since_checked_apart(18, with_doc(kOpt, "기록과 입력 사이에 그릴 앱 정의 블록."), codec::EditionNote::BlockSet))
      .field<&ChatBlock::input_header>("input_header", since(68, with_doc(kOpt, "입력창 바로 위에 고정해 그릴 앱 정의 블록. 기록과 함께 스크롤되지 않고 늘 보인다.\n`chat.client`가 있어야 한다."), codec::EditionNote::BlockSet))
      .doc("(블록 세트 2판) 이 창이 있는 워크스페이스의 YRM와 나누는 대화다. `requires.modules`에 `agent`가 있어야 한다.\n`client`를 지정하면 앱이 대화 채널과 동작을 제공한다.\n제공자 모드에서 앱 정의에 `agent` provider가 있으면 `agent` 3판의 대화 제공자를 사용한다. provider가 없으면 빈 상태다.\n- 서버에 연결하지 않았으면 연결하라는 빈 상태를 보인다.\n- 대화가 없으면 모델을 고르고 시작하는 판을 보인다(`conversation.create`).\n- 대화가 있으면 기록과 진행 중인 답을 보이고 입력창으로 보낸다(`conversation.send`).\n  Enter는 보내기, Shift+Enter는 줄바꿈이다. 한글 조합 중의 Enter는 보내지 않는다.\n- 답은 마크다운으로 렌더한다. HTML은 그리지 않고 링크를 눌러도 쉘이 다른 곳으로 가지 않는다.\n- (모듈 `agent` 2판) 입력 줄의 첨부 단추로 파일을 고르거나 입력창에 클립보드 이미지를 붙여 넣으면\n  보낼 첨부로 쌓인다. 첨부가 있으면 글 없이도 보낸다. 기록의 사용자 말에 첨부가 보이고, 이미지는\n  눌러 크게 보고 다른 파일은 눌러 기기의 기본 앱으로 연다.")
      .edition(2)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const RawChatBlock*) {
  // These are the four field names of ChatBlock in the same order, but each is bare kOpt, with no
  // editions or texts and no block edition. The edition rules are found in the ChatBlock
  // description alone, so keep the two field lists in step when one changes.
  static const codec::TypeDesc d = codec::Record<RawChatBlock>::variant_of("RawBlock", RawChatBlock::kKind.name)
      .field<&RawChatBlock::loading>("loading", kOpt)
      .field<&RawChatBlock::client>("client", kOpt)
      .field<&RawChatBlock::footer>("footer", kOpt)
      .field<&RawChatBlock::input_header>("input_header", kOpt)
      .build();
  return d;
}

// url and on_navigate form a loop when both use the same state key. A page change writes the new
// address to the key, and url then reads it back. The loop ends there because the block moves only
// when the value differs from the page already shown.
const codec::TypeDesc& qv_describe(const WebViewBlock*) {
  static const codec::TypeDesc d = codec::Record<WebViewBlock>::variant_of("RawBlock", WebViewBlock::kKind.name)
      .field<&WebViewBlock::url>("url", {.doc = "열 주소. 상태에서 읽거나(`{ \"state\": \"url\" }`) 정의에 적는다(`\"https://example.com\"`)."})
      .field<&WebViewBlock::on_navigate>("on_navigate", with_doc(kOpt, "페이지가 다른 주소로 가면 그 주소를 쓸 상태 키."))
      .field<&WebViewBlock::address_bar>("address_bar", with_doc(kDefault, "주소창을 보일지. 거짓이면 그 자리에 페이지 제목만 보인다(정해진 사이트를 띄우는 앱)."))
      .doc("(블록 세트 3판) 웹 페이지 하나를 띄우는 웹 화면. `requires.modules`에 `web`이 있어야 하고 정의에\n하나까지 둘 수 있다. 위에 뒤로, 앞으로, 새로고침 단추와 페이지 제목 줄이 있고, `address_bar`면 제목 자리에\n주소창이 온다(Enter로 이동, scheme이 없으면 `https://`를 붙이고 주소로 보이지 않는 글은 검색한다).\n\n- 처음 열 때 `url`의 주소를 연다(`web.attach`). 그 뒤 `url`이 가리키는 값이 바뀌어 지금 페이지와 다르면\n  그 주소로 간다. 값이 `http://`나 `https://` 주소가 아니면 빈 상태를 보인다.\n- 페이지가 다른 주소로 가면 코어가 그 주소를 `on_navigate`의 상태 키에 쓴다. 창을 다시 열거나 다른 기기에서\n  열어도 보던 곳에서 이어 보게 하려는 것이다.\n- 웹 화면은 쉘이 그린 화면 위에 따로 뜨는 화면이라, 쉘이 그린 것(위에 있는 다른 창, 메뉴, 팝오버)을 그 위에\n  그릴 수 없다. 그래서 그런 것이 웹 화면에 조금이라도 겹치면 화면은 그 순간을 찍은 정지 화면으로 바꿔 보이고\n  (`web.capture`, 웹 화면은 숨김), 겹친 것이 사라지면 다시 살아 있는 웹 화면을 보인다. 정지 화면을 누르면\n  창이 맨 위로 올라와 살아난다. 자기 창을 끌거나 크기를 바꾸는 동안에는 살아 있는 채로 따라간다.\n  보이지 않는 데스크톱의 웹 화면은 숨기되 닫지 않는다(돌아오면 보던 페이지 그대로다).\n- 웹 화면은 `http`와 `https`만 연다. 다른 scheme(쉘 자신의 주소, `file`, `javascript` 등)으로 가는 이동은\n  막는다. 새 창을 여는 링크와 `window.open`은 같은 웹 화면에서 연다. 웹 화면의 페이지는 코어 명령에 닿지 않는다.\n- 이 쉘이 웹 화면을 띄울 수 없으면(개발용 HTTP 다리 등, `unavailable`) 그렇다는 빈 상태를 보인다.")
      .edition(3)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const TextBlock*) {
  // walk_order names value alone, although the two click fields are declared before it. Those are
  // of edition 14 and the block is of edition 4. A value that is not a string is shown as JSON, so
  // an object appears as its JSON text and does not fail.
  static const codec::TypeDesc d = codec::Record<TextBlock>::variant_of("RawBlock", TextBlock::kKind.name)
      .field<&TextBlock::on_click>("on_click", since(14, kOpt))
      .field<&TextBlock::on_double_click>("on_double_click", since(14, kOpt))
      .field<&TextBlock::value>("value")
      .field<&TextBlock::format>("format", kDefault)
      .field<&TextBlock::style>("style", kDefault)
      .walk_order({"value"})
      .doc("(4판) 글. 값이 문자열이 아니면 JSON으로 보인다. `format`이 `markdown`이면 마크다운으로 그린다(HTML은\n그리지 않는다). 글을 고르고 복사할 수 있다. 넘치면 그 칸 안에서 스크롤한다.")
      .edition(4)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const NoticeBlock*) {
  // message is the one field without options, so the shortest notice is a message alone. kind and
  // actions are defaulted, and error_id is optional because info and loading notices have no error
  // to point to.
  static const codec::TypeDesc d = codec::Record<NoticeBlock>::variant_of("RawBlock", NoticeBlock::kKind.name)
      .field<&NoticeBlock::message>("message")
      .field<&NoticeBlock::error_id>("error_id", kOpt)
      .field<&NoticeBlock::kind>("kind", kDefault)
      .field<&NoticeBlock::actions>("actions", kDefault)
      .doc("(18판) 일반 상태, 오류, 로딩 안내와 선택 동작을 보여준다.")
      .edition(18)
      .build();
  return d;
}

// As in the markdown block, the source limits editing: file can be edited unless read_only is set,
// and value cannot be edited at all.
const codec::TypeDesc& qv_describe(const CodeBlock*) {
  // wrap is kOpt while its neighbours read_only and follow are defaulted, which keeps an omitted
  // value apart from false: omitted wraps at the window width and false does not wrap. Without
  // language the file extension decides, so a file ending in yml is coloured as yaml.
  static const codec::TypeDesc d = codec::Record<CodeBlock>::variant_of("RawBlock", CodeBlock::kKind.name)
      .field<&CodeBlock::value>("value", kOpt)
      .field<&CodeBlock::file>("file", kOpt)
      .field<&CodeBlock::language>("language", kOpt)
      .field<&CodeBlock::read_only>("read_only", kDefaultOmitDefault)
      .field<&CodeBlock::follow>("follow", kDefaultOmitDefault)
      .field<&CodeBlock::wrap>("wrap", kOpt)
      .doc("코드와 설정 파일의 편집기 또는 읽기 전용 보기다. `file`과 `value` 가운데 하나를 쓴다.\n`file`은 기본으로 편집하고 `read_only`면 읽기 전용이다. `value`는 읽기 전용이다.\n`language`가 없으면 확장자로 정하며 `follow`는 따라가기를 고른다. `wrap`을 생략하면 창 폭에서 줄바꿈하고,\n`false`면 줄바꿈하지 않는다.")
      .edition(4)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ImageBlock*) {
  // zoom adds enlarging and dragging on top of fit, and a double click returns to the fitted view.
  // Cropping is not a field here because it comes with src, through the crop of the media
  // reference.
  static const codec::TypeDesc d = codec::Record<ImageBlock>::variant_of("RawBlock", ImageBlock::kKind.name)
      .field<&ImageBlock::src>("src")
      .field<&ImageBlock::fit>("fit", kDefault)
      .field<&ImageBlock::zoom>("zoom", kDefault)
      .doc("(4판) 이미지 하나. `src`는 [`data::MediaRef`]이고 그 `crop`대로 자른다. `zoom`이면 Ctrl(⌘)+휠, 오므리기와 단추로 확대하고\n끌어서 옮기며, 두 번 누르면 맞춤으로 돌아간다. 이미지가 없으면 빈 상태를 보인다.")
      .edition(4)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const MediaBlock*) {
  // kind is optional because the received MIME type settles audio or video when it is left out.
  // autoplay reacts to a change of src, so when src follows a list selection, picking another item
  // starts it at once.
  static const codec::TypeDesc d = codec::Record<MediaBlock>::variant_of("RawBlock", MediaBlock::kKind.name)
      .field<&MediaBlock::src>("src")
      .field<&MediaBlock::kind>("kind", kOpt)
      .field<&MediaBlock::autoplay>("autoplay", kDefault)
      .doc("(4판) 소리나 영상 재생기. `src`는 [`data::MediaRef`]다. `kind`가 없으면 받은 MIME으로 정한다. 재생, 멈춤,\n위치 끌기, 시간, 소리 크기를 쉘이 그린다. `autoplay`면 `src`가 바뀔 때 바로 재생한다(목록에서 고르면 듣기).")
      .edition(4)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const MetricsBlock*) {
  static const codec::TypeDesc d = codec::Record<MetricsBlock>::variant_of("RawBlock", MetricsBlock::kKind.name)
      .field<&MetricsBlock::items>("items")
      .field<&MetricsBlock::columns>("columns", kOpt)
      .doc("(9판) 수치와 보조 정보를 타일로 표시한다.")
      .edition(9)
      .build();
  return d;
}

// selected is only read, and picking a cell is reported through on_select. When selected is given,
// the chart returns to that cell after the pointer or keyboard leaves; when it is left out, the
// chart remembers the last cell pressed.
const codec::TypeDesc& qv_describe(const ChartBlock*) {
  // stacked has a meaning for bar charts only. For bar and area the vertical axis includes 0, so
  // values between 90 and 100 are drawn from 0 up and small differences look small. The fields
  // stacked, number_format and selected are of edition 62, the block of edition 9.
  static const codec::TypeDesc d = codec::Record<ChartBlock>::variant_of("RawBlock", ChartBlock::kKind.name)
      .field<&ChartBlock::kind>("kind", kDefault)
      .field<&ChartBlock::series>("series")
      .field<&ChartBlock::y_unit>("y_unit", kOpt)
      .field<&ChartBlock::height>("height", kDefault)
      .field<&ChartBlock::stacked>("stacked", since(62, with_doc(kDefaultOmitDefault, "`kind: \"bar\"`일 때 계열을 한 막대에 쌓는지. 기본은 거짓이다.")))
      .field<&ChartBlock::number_format>("number_format", since(62, with_doc(kOpt, "눈금, 값 표시, 접근 가능한 표의 수 표시 형식.")))
      .field<&ChartBlock::selected>("selected", since(62, with_doc(kOpt, "처음 고른 칸의 시점 값. 읽기 전용이며 칸 고르기는 `on_select`가 한다.\n포인터나 키보드가 떠나면 이 칸으로 돌아온다. 생략하면 마지막으로 누른 칸을 기억한다.")))
      .field<&ChartBlock::on_select>("on_select", kOpt)
      .doc("(9판) 순서가 있는 수치 시리즈를 표시한다.\n(62판) `stacked`면 막대를 계열끼리 쌓고, `number_format`이 눈금과 값의 수 표시를 정하며,\n`selected`가 처음 고른 칸을 읽는다. 계열 색은 계열 값의 `color`로 정한다.\n막대와 면적의 세로축은 0을 포함하고 자료를 담는 보기 좋은 끝으로 올린다.\n면적은 각 선과 0 사이를 칠한다.")
      .edition(9)
      .build();
  return d;
}

const codec::TypeDesc& qv_describe(const MapBlock*) {
  // points writes its options out to add the alias markers, so both names lead to the same member,
  // and it states Presence::Required because none of the named options used here combines the two.
  // A pick passes the key as the event and the whole point as the item.
  static const codec::TypeDesc d = codec::Record<MapBlock>::variant_of("RawBlock", MapBlock::kKind.name)
      .field<&MapBlock::points>("points", {.presence = codec::Presence::Required, .aliases = {"markers"}})
      .field<&MapBlock::selected>("selected", kOpt)
      .field<&MapBlock::on_select>("on_select", kOpt)
      .field<&MapBlock::height>("height", kDefault)
      .doc("(10판) 세계 지도 위에 위도·경도 지점을 표시한다. 고르면 `$event`는 키, `$item`은 지점이다.")
      .edition(10)
      .build();
  return d;
}

}  // namespace qv::def
