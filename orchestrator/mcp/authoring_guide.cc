/*
 * Builds one long Korean text out of a table of string literals and hands out a view of it.
 * join_lines glues the entries together in table order, and authoring_guide runs it on the first
 * call and keeps the result in a static string. Later calls return a view of that same string, so
 * the text is built once and does not change while the process runs. Version numbers, limits and
 * tool names in the table are plain text that nothing here computes, so they have to be edited by
 * hand when the server's own values change.
 */
#include "orchestrator/mcp/authoring_guide.h"

#include <string>

namespace qv::mcp_tools {

namespace {

// One entry per line; blank entries separate the sections.
constexpr std::string_view kLines[] = {
    "quorvellanta 앱 제작 지침",
    "quorvellanta 쉘은 서버 레지스트리의 앱 정의를 창으로 보여 주는 데스크톱입니다. 이 지침은 이 서버에서 앱을 만들고 고치는 순서와 한계를 알려 주며, 정확한 형식의 정본은 upload_app의 입력 스키마입니다.",
    "",
    "앱이란",
    "앱은 JSON 앱 정의 하나입니다. upload_app으로 서버 레지스트리에 올리면 사용자의 쉘이 다시 빌드하지 않고 창으로 보여 줍니다.",
    "화면은 쉘 블록으로 이루어진 \"ui\" 트리입니다. 코어는 창 상태, 앱 저장소, 원천(파일, 폴더, HTTP)에서 JSONata로 값을 계산하고, 블록 이벤트는 동작(action)에 묶입니다.",
    "",
    "갈래 고르기",
    "앱을 만드는 갈래는 넷이며 한 앱에서 섞어도 됩니다.",
    "1. 블록만: 기본 블록과 식으로 화면을 짭니다. 처음에는 이 갈래에서 시작하세요.",
    "2. client와 canvas: 창마다 격리된 프레임에서 JavaScript 자산을 돌립니다. 게임, 그리기, 실시간 화면에 씁니다.",
    "3. sandbox: 이미 있는 HTML을 통째로 보여 줄 때 씁니다.",
    "4. worker: 서버에서 Python 코드를 돌립니다. 일정 실행, 웹훅, 시크릿이 필요한 호출, 앱 사이 호출에 씁니다. 실행 한 번은 60초까지입니다.",
    "",
    "할 수 있는 것",
    "1. 앱 올리기, 바꾸기, 지우기, 열기: upload_app, open_app, delete_app. 같은 id로 다시 올리면 새 판이 되고 열린 창은 새 판으로 옮겨 갑니다.",
    "2. 사용자가 고른 폴더의 파일 읽고 쓰기: files 권한.",
    "3. 사용자가 허락한 프로그램 실행: process 권한. 프로그램은 사용자 계정의 권한으로 돕니다.",
    "4. 공개 HTTPS 읽기와 client 쓰기 요청(http 판 3). 로그인이나 비밀 헤더가 필요한 서비스는 set_connection으로 연결을 등록합니다.",
    "5. 계정과 앱마다 설정과 문서 저장: 항목이나 문서 하나에 1MiB까지입니다. 기기에만 둘 큰 파일은 client blob에 둡니다.",
    "6. 불변 자산 등록: upload_asset. 아이콘, 그림, 글꼴, HTML, JavaScript를 판마다 올립니다.",
    "7. 웹 페이지 보여 주기: web_view 블록.",
    "8. 사용자의 커멘트 읽고 답하기: list_app_comments, get_app_comment, reply_app_comment, resolve_app_comment.",
    "9. 미리 보기와 확인: preview_app, get_workspace, get_shared_view, read_window, act_window.",
    "",
    "할 수 없는 것",
    "1. 쉘, 블록, 코어 코드는 바꿀 수 없습니다. 스키마에 없는 블록이나 필드는 올릴 때 거절됩니다.",
    "2. 자유 CSS는 없습니다. 블록의 선택지와 색 토큰만 씁니다.",
    "3. 기본 앱은 바꾸거나 지울 수 없고, get_app은 기본 앱의 판과 requires만 알려 주며 정의는 주지 않습니다(definition_available false). 다만 기본 앱의 저장소 값은 write_app_storage로 쓸 수 있습니다.",
    "4. 블록과 client는 허락된 폴더만 다룹니다. \"pc\" 범위는 기기마다 처음 허락한 뒤에도 읽기만 합니다.",
    "5. 프레임 안 코드는 직접 네트워크에 닿지 못합니다. 선언한 경로의 공개 HTTPS만 쓰며, 사설 주소와 리디렉션은 거절됩니다.",
    "6. 정의에 시크릿 값을 넣지 않습니다. set_app_secret과 set_connection을 쓰세요.",
    "7. 에이전트는 사용자 대신 폴더를 고르거나 로그인하지 못합니다. 사용자에게 부탁하세요.",
    "",
    "확인 순서",
    "1. list_apps와 get_app으로 지금 앱과 판을 확인합니다.",
    "2. preview_app으로 식이 내는 값과 경고를 봅니다. 화면이 아니라 값입니다. 기기 원천(폴더, 파일, oauth 연결)은 data로 표본 값을 줍니다.",
    "3. upload_app으로 올립니다. open을 빼면 창을 열라고 요청하며 open_app으로 다시 엽니다. 응답의 open_sent_to는 창을 열라는 요청을 받은 쉘 수이고, 0이면 창이 열리지 않은 것이니 note가 있으면 그 까닭을 읽으세요(예: \"연결된 쉘이 없어 창은 열리지 않았습니다\"). 이 MCP 연결이 기기에서 왔는데 그 기기에서 열 수 없으면 open_reason이 \"origin_device_unavailable\"입니다. warnings가 있으면 고칠 거리입니다.",
    "4. get_workspace로 기기마다의 창 상태, data_errors, device_name을 봅니다.",
    "5. 사용자에게 같이 보기를 켜 달라고 한 뒤 get_shared_view, read_window(view_id와 번호 붙은 요소), act_window(click, type, select, key, scroll)를 씁니다. 늘 가장 새 view_id를 쓰며, 응답 방식은 diff, full, unchanged입니다.",
    "6. 눈으로 볼 확인과 canvas나 격리 프레임 안의 좌표가 필요할 때만 \"image: true\"를 요청합니다. 그림에는 css_width, css_height, pixel_width, pixel_height가 붙습니다. \"settled: false\"나 \"applied: true\" 오류 뒤에는 다시 읽습니다.",
    "7. 시험으로 만든 앱은 delete_app으로 지웁니다.",
    "",
    "앱을 올릴 수 없는 세션",
    "도구 목록에 upload_app이 없으면 앱을 올릴 수 없습니다. 쉘이 서버에 연결되지 않았거나 에이전트가 HTTP MCP를 쓸 수 없는 경우입니다. 앱을 만들었다고 말하지 말고 사용자에게 그대로 알리세요.",
    "",
    "참조",
    "앱 창의 커멘트: list_app_comments로 목록을 보고 get_app_comment에 image true를 주어 저장된 그림과 함께 읽은 뒤, 고치고 reply_app_comment로 답하고 resolve_app_comment에 resolved true와 fixed_app_version을 주어 닫습니다. 고칠 곳은 앱 출처에 따라 다릅니다. 개인 앱은 get_app으로 읽어 upload_app으로 고치고, 스토어 앱은 스토어 원본을 고쳐 새 판을 설치하며, 기본 앱은 정의를 고칠 수 없으니 답글로 알립니다. 앱은 커멘트를 읽거나 쓰지 못합니다.",
    "도구의 workspace_id를 빼면 이 MCP 연결의 작업을 씁니다.",
    "정의의 최상위 필드는 이 순서입니다: id, name, description, icon, badge, window_size, single_window, requires, permissions, state, state_migrate, sources, streams, assets, storage, agent, client, worker, opens, file_drop, shortcuts, messages, locale, settings, window_title, ui. 꼭 있어야 하는 것은 id, name, requires, ui입니다. 판(version)은 서버가 정하고, upload_app의 입력 스키마가 정본이며, 스키마에 없는 필드는 넣지 않습니다. 모르는 필드, 모르는 블록 type, 빠진 필드는 APP_DEFINITION_FORMAT_INVALID로, 의미 검사에 걸린 것은 APP_DEFINITION_CHECK_FAILED로 거절되며 details에 걸린 것이 모두 적힙니다.",
    "id와 권한 id는 소문자, 숫자, -로 1~64자이고 권한 id는 겹치지 않으며 name은 비어 있지 않습니다. 같은 id로 다시 올리면 그 앱의 새 판이 되고, 정의가 지금 판과 같으면 unchanged true로 판을 늘리지 않습니다.",
    "requires는 {\"blocks\": 판, \"modules\": {\"모듈\": 판}} 모양이고 blocks는 꼭 적습니다. 이 서버가 받는 가장 새 판은 블록 세트 71이고, 모듈은 files 4, agent 5, web 1, connection 4, storage 3, assets 1, http 3, worker 1, profiler 1, client 7, process 2, store 4, shell 2까지입니다. 이보다 높은 판이나 모르는 모듈은 APP_DEFINITION_REQUIRES_NEWER_SHELL로 거절되고, 이 검사는 형식 검사보다 먼저 합니다. 판이 낮은 쉘이 있으면 upload_app 응답의 note에 \"이 앱을 그릴 수 없는 옛 쉘이라 받지 못한 기기: …\"로 그 기기가 적힙니다.",
    "판 규칙: 쓴 블록과 필드마다 처음 생긴 판 이상을 requires.blocks에 적습니다. 스키마 설명의 \"(N판)\"이나 \"(블록 세트 N판)\"이 그 판이고, \"(모듈 files 2판)\"처럼 모듈 이름이 붙은 것은 requires.modules의 그 모듈 판입니다. 모자라면 details에 \"… 블록 세트 N판이라 requires.blocks가 N 이상이어야 합니다\"처럼 필요한 판이 적혀 옵니다. 새 앱은 requires.blocks를 71로 두면 블록 판이 모자라 거절되는 일이 없고, 그보다 낮은 판의 쉘은 그 앱을 보이지 못합니다.",
    "스키마 설명의 대괄호 이름은 이 서버 안의 이름입니다. [`Block::introduced_in`]은 위의 블록별 첫 판, [`data::ICON_NAMES`]는 아래 아이콘 이름 목록, [`data::valid_source_name`]은 원천 이름 규칙(소문자로 시작하고 소문자, 숫자, _로 1~32자), [`data::SOURCE_REFRESH_MIN_SECS`]는 10초, [`data::STREAM_CONNECTION_VERSION`]은 connection 모듈 4판, [`data::WATCH_COALESCE_MIN_SECS`]는 1초입니다. [`data::ListItem`], [`data::TreeItem`] 같은 자료 모양은 아래 \"블록이 받는 값의 모양\" 줄에 있고, \"[`data`] 모듈 머리글\"의 규칙은 아래 식과 원천 줄에 있습니다.",
    "블록별 첫 판: split과 markdown(file) 1, chat 2, web_view와 explorer 3, stack, tabs, toolbar, section, list, table, tree, properties, feed, text, input, select, toggle, button, code, image, media와 markdown의 value 4, markdown의 document와 html_view 6, metrics와 button_grid 9, map 10, sandbox, slider, color 11, canvas와 timeline 12, folder 13, repeat, when, dialog, tour, anchor, progress 14, notice 18. 필드가 더해진 판은 각 필드 설명에 있습니다(예: list의 image_shape 67, input의 max_rows 51).",
    "파일 놓기(file_drop): 창에 놓인 파일을 client 동작으로 받습니다. 모양은 {\"accept\": [...], \"multiple\": 참/거짓, \"client\": \"client 동작 이름\"}(PickFilesSpec)이고, 받는 쪽은 정의의 client입니다.",
    "stack은 자식을 한 줄로 쌓으며 direction(\"column\" 세로, \"row\" 가로)을 꼭 적습니다. fill번째 자식(0부터)이 남은 자리를 차지하고 넘치면 그 안에서 스크롤하니, 길어질 목록과 문서를 fill로 둡니다. fill을 빼면 마지막 자식이 채웁니다. gap은 none, small, medium, large이고, place \"center\"(18판)는 가운데 기둥에 놓으며 align(19판)은 start, center, end, baseline입니다. 끌어서 크기를 바꾸는 나눔은 split입니다.",
    "chat은 requires.modules에 agent가 있어야 하고, 이 창이 있는 작업의 대화를 보입니다. 서버에 연결되지 않았으면 연결하라는 빈 상태를 보입니다. 앱 정의의 agent(대화 제공자, agent 3판)를 두면 그 제공자를 쓰고, chat.client(18판)로 client 채널과 동작에 잇습니다.",
    "list는 items로 ListItem 배열을 받고, grouped가 참이면 key 없이 items 배열을 가진 묶음 객체의 배열을 받습니다. 항목을 누르면 on_select가 $event(항목의 key)와 $item(항목)으로 돌고, selected의 값과 key가 같은 항목이 고른 것으로 보입니다. layout은 rows, grid, icons이고 selection은 single 또는 multiple(49판)입니다.",
    "자산 아이콘: 앱 아이콘(icon)은 {\"asset\": id, \"version\": 판}이며, assets에 같은 id와 판을 선언한 SVG, PNG 또는 WebP 자산이어야 합니다. 자산은 upload_asset으로 먼저 올리거나 upload_app의 asset_uploads로 정의와 함께 올립니다. 자산 id에는 영문 소문자, 숫자, 하이픈만 씁니다.",
    "requires와 permissions: 권한의 module은 requires.modules에 있어야 합니다. 권한은 module로 가르며 files(고른 폴더 하나, 또는 files 2판의 scope \"pc\"), connection(서버에 등록한 연결 이름, connection 1판), http(인증 없는 공개 HTTPS, http 3판의 access \"readwrite\"는 client의 GET 밖 요청), process(허용한 프로그램), profiler(이 기기의 코어 성능 기록), store(앱스토어 목록과 설치) 여섯입니다. 실제로 허락하는 것은 기기마다 사용자입니다.",
    "되풀이 메시지: messages는 언어별 메시지 사전({\"ko\": {\"키\": \"글\"}})이고 글 자리에 {\"message\": \"키\"}(MessageRef)로 씁니다. locale은 {\"state\": \"키\"} 모양의 창 상태 참조입니다. 같은 글을 여러 곳에 쓸 때 메시지로 둡니다.",
    "split은 자식을 나란히 놓고 경계를 끌어 크기를 바꿉니다(바꾼 크기는 저장하지 않습니다). direction은 row(좌우)나 column(위아래)이고, children은 둘 이상이며 sizes가 있으면 개수가 같고 모두 0보다 큽니다. column_below를 주면 좁을 때 위아래로 바꿉니다.",
    "ui 블록: repeat, when, dialog, tour, anchor, progress, canvas, timeline, sandbox, slider, color, split, tree, folder, markdown, html_view, chat, web_view, explorer, stack, tabs, toolbar, section, list, table, properties, feed, text, input, select, toggle, notice, button, code, image, media, metrics, button_grid, chart, map. 새 블록은 쉘 릴리스로만 더해집니다. toolbar의 자식은 input, select, toggle, button, text뿐이고 tabs와 stack에는 자식이 하나 이상 있어야 합니다.",
    "화면 위쪽에 요약 줄을 두지 않습니다. 사용자가 찾는 내용을 먼저 보여 주세요.",
    "tree는 items(데이터 트리)나 root(폴더 트리) 가운데 하나를 둡니다. 데이터 항목은 TreeItem이고 by가 children이면 항목의 children으로 내려가며, path면 항목의 path를 /로 나눠 가상 폴더를 만듭니다. on_check(55판)는 확인 상자, on_edit(60판)는 바로 고치기, on_move(60판)는 끌어 놓기입니다.",
    "항목 메뉴(item_menu, 20판): list, table, tree 항목의 메뉴이며 각 항목은 {\"label\", \"on_select\"}에 danger와 confirm을 더할 수 있습니다. 메뉴 동작의 $event는 항목 key, $item은 항목입니다.",
    "table은 rows로 객체 배열을 받고 각 행에 key(문자열)가 있어야 합니다. columns는 하나 이상이며 열마다 field(행 객체의 키)와 label이 있고 field는 겹치지 않습니다. 열 width는 narrow, medium, wide, fill이고 format은 text, number, date, badge, delta, sparkline, content입니다(delta와 sparkline은 9판). 머리를 누르면 정렬하며 sort가 처음 모습입니다.",
    "chart는 series로 계열 배열을 받습니다. 계열은 {\"key\", \"name\", \"points\"}에 color(62판)를 더할 수 있고, 점은 {\"x\", \"y\"}이며 candlestick은 y 대신 open, high, low, close를 씁니다. label은 점 이름입니다. kind는 line, bar, area, candlestick이고 height는 compact, medium, tall입니다.",
    "html_view 문서 모음: html_view는 HTML을 격리된 프레임으로 봅니다. document 모드는 storage 3판의 md 문서 모음을 가리켜 리비전과 코멘트를 다루고, file과 value 모드는 읽기만 합니다.",
    "sandbox(11판)는 asset, file, document, value 가운데 하나로 준 HTML을 격리된 프레임에서 실행합니다. 이미 있는 HTML을 그대로 보일 때 씁니다.",
    "canvas(12판)는 client가 그리는 픽셀 표면입니다. client는 창마다 격리 프레임에서 도는 JavaScript 자산(client.entry의 자산 id와 판, runtime \"javascript\")이고, 프레임 다리 \"window.quorvellanta\"로 코어와 말합니다. client가 쓰는 상태 키, 저장 항목, 권한은 client의 state_keys, storage_entries, http_permissions 같은 목록에 선언합니다.",
    "저장소 변경 알림, 파일과 폴더, 실시간 API, 대화 상자도 client는 \"window.quorvellanta\" 다리로 씁니다. 쓸 수 있는 범위는 선언한 권한과 client 판을 따르며 자세한 것은 ClientDecl 설명에 있습니다.",
    "대화 상자(dialog, 14판)는 open이 참일 때 child를 title과 함께 띄우고 on_close가 꼭 있으며, on_confirm과 danger는 19판, confirm_disabled는 67판입니다. 단추와 메뉴 항목의 confirm은 확인 대화상자를 거친 뒤에만 동작을 돌립니다.",
    "입력(input)은 value의 상태를 보이고 입력이 멈추고 0.3초 뒤와 포커스를 잃을 때 on_change가 $event(입력한 글, number면 숫자나 null)로 돕니다. kind는 text, search, number, date, time이고, Enter는 on_submit이 있으면 그것을 부릅니다(multiline에서는 Ctrl+Enter). 한글 조합 중의 Enter는 보내지 않습니다.",
    "라벨: 입력 블록의 label과 label_position(inline, top, hidden)으로 이름을 붙입니다. 라벨 바인딩은 16판입니다. icon_only 단추의 label은 도움말과 읽어 주기에 쓰입니다.",
    "반복 배치(repeat, 14판)는 items, key, template이 꼭 있고 template 블록을 항목마다 그리며, layout은 row, column, grid입니다. grid의 item_width는 20판입니다.",
    "글 형식: text의 format은 plain, markdown, time이고 style은 body, title, meta입니다. 마크다운은 HTML을 그리지 않습니다. 값이 문자열이 아니면 JSON으로 보입니다.",
    "$modifiers는 이벤트가 날 때 누르고 있던 키 {\"shift\", \"alt\", \"ctrl\", \"meta\"}(참이나 거짓)입니다. 동작의 식에서 읽습니다.",
    "timeline(12판)은 구간과 마커를 보이고 시간축 편집 의도를 동작으로 넘깁니다. scale은 seconds나 dates, lanes는 single, pack, each입니다.",
    "client HTTP 권한: client가 쓰는 http 권한은 client.http_permissions에 권한 id로 적습니다. access \"readwrite\"(http 3판)면 client의 http.request가 GET 밖의 메서드도 씁니다. 동작의 call과 request 원천은 GET만 합니다.",
    "blob: client.device_storage로 이 기기에만 두는 큰 파일을 씁니다. scope는 app이나 window입니다. 블록이 기기 저장소 미디어({\"blob\": …})를 그리려면 52판이 필요합니다.",
    "다른 앱 아이콘: 미디어 자리에 {\"app_icon\": 앱 id, \"app_version\": 판}을 쓰면 설치된 다른 앱의 아이콘을 그립니다. 63판과 store 권한 선언이 필요하며, $apps 항목의 icon이 이 모양입니다.",
    "process 모듈: 1판은 사용자가 이 기기에서 허용한 프로그램을 실행합니다. 2판은 권한에 command를 선언할 수 있고, 그러면 허용을 (앱, 권한, 프로그램, 환경 변수)마다 한 번 받으며 실행 명세의 command는 그 값과 정확히 같아야 합니다. 프로그램은 사용자 계정의 권한으로 돕니다.",
    "시작한 프로그램의 도구 주소와 호스트 지시, 문맥 수집: client.capabilities에 instructions와 context_capture(그 밖에 share, keep_awake, receive_message)를 적어 켭니다. 쓰는 법은 ClientCapability와 PermissionDecl의 process 설명에 있습니다.",
    "식과 값: 값 자리는 리터럴, {\"state\": \"키\"}(창 상태 하나), {\"expr\": \"JSONata 식\"} 가운데 하나입니다. 식은 $state(창 상태), $data.이름(원천 값), $data_meta(원천 상태), $storage.항목id(저장 항목 값, 항목의 key가 아니라 id로 읽습니다), $storage_meta(리비전 같은 저장 메타)를 읽고, 동작과 항목 자리에서는 $event, $item, $modifiers도 읽습니다. state나 expr 하나만 가진 객체는 리터럴로 쓸 수 없고, 블록이 읽고 쓰는 상태 키는 정의의 state에 선언해야 합니다.",
    "원천(sources, 4판)은 이름 붙인 값입니다. kind는 request(연결, 공개 HTTPS 또는 profiler 모듈에 GET), file(고른 폴더의 파일 하나), folder(고른 폴더의 항목 목록), store(정적 스토어 색인이나 앱 상세)입니다. 원천의 값 자리 식은 $state만 보며, 값이 null이면 그 원천을 부르지 않습니다. request의 path는 /로 시작하고 응답이 2xx가 아니면 실패입니다. refresh_secs는 10 이상입니다.",
    "스토어 목록: kind \"store\" 원천은 store \"index\", \"app\", \"indexes\"로 정적 스토어의 색인과 앱 상세를 읽습니다.",
    "설치와 $apps: store 권한이 있는 앱은 \"store.install\", \"store.remove\" 동작으로 이 기기에 앱을 설치하고 지우며(replace와 allow_custom은 store 4판), 식에서 $apps로 설치된 앱 목록(id, builtin, name, version, origin, latest, installed_version, modified, icon)을 읽습니다. preview_app은 apps 인자로 $apps 표본을 받습니다.",
    "스토어 도구의 카탈로그 이름은 tool_update_app_from_store입니다. 스토어에 올린 판을 기기에 반영하며, 결과가 consent_required이면 사용자에게 쉘의 확인 창을 눌러 달라고 알리세요. 도구 이름은 정확히 이대로 써야 하며, 다른 이름은 \"tool not found\"입니다.",
    "쉘 동작은 action 목록에 둡니다. 목록은 코어가 순서대로 실행하고 하나가 실패하면 거기서 멈춥니다. 호스트마다 기본 화면의 분당 호출이 6회를 넘지 않게 합니다. upload_app과 preview_app은 넘는 호스트를 warnings로 알립니다.",
    "쪽 나누기: request 원천의 page는 {\"param\", \"next\", \"items\"}로 다음 쪽을 부를 쿼리 이름, 응답에서 다음 쪽 값을 읽을 자리, 항목 배열의 자리를 적습니다.",
    "없어도 되는 원천: request 원천에 optional true(71판)를 두면 값이 없는 동안(첫 받기 전, 첫 받기 실패) 그 원천을 읽는 식이 기다리거나 실패하지 않고 없는 값으로 읽습니다.",
    "새로 고치기: refresh 동작은 원천을 다시 받습니다. 빈 배열이면 모든 원천이고, 기본은 받기를 마칠 때까지 기다리며, wait false(69판)면 시작만 하고 기다리지 않습니다.",
    "권한 식별자: 권한마다 id를 두고 블록, 원천, 동작은 그 id로 권한을 가리킵니다. 블록이 가리키는 파일 권한은 files 모듈이어야 하고, call과 request 원천의 권한은 connection, http 또는 profiler 권한입니다.",
    "profiler 모듈(1판): profiler 권한으로 이 기기의 코어 성능 기록을 조회하고 측정합니다. request 원천과 call 동작이 그 권한을 가리킵니다.",
    "저장소 항목과 문서 모음: storage.entries의 항목마다 id, key(계정×앱 저장소 안의 키, 치환자는 {workspace_id} 하나), kind(json 또는 md), default, label, presentation(settings 또는 hidden)을 적고, json 항목은 schema로 값 모양을 좁힙니다. collection true면 그 key 아래에 문서를 여럿 둡니다. storage 선언은 6판이 필요합니다. 블록의 set_storage 동작이나 다음 도구로 씁니다.",
    "저장소 도구: list_app_storage로 선언과 항목을 보고(entry_id를 주면 문서 목록), read_app_storage로 읽고, write_app_storage로 쓰고, reset_app_storage로 기본값으로 되돌리거나 문서를 지우며, move_app_storage로 문서 이름을 바꿉니다. 한 번 쓴 값을 다시 쓸 때는 expected_revision에 읽은 revision을 주며, 맞지 않으면 STORAGE_ITEM_WRITE_CONFLICT입니다. write_app_storage는 kind를 받지 않습니다.",
    "파일 권한은 판마다 다릅니다. files 1판은 기기마다 고르는 폴더 하나, 2판은 scope \"pc\"(이 PC 전체를 읽기만, explorer의 root만 가리킴), 4판은 default_folder(desktop, documents, downloads, pictures, music, videos; 블록 세트 47판 이상, scope \"pc\"와 함께 쓰지 않음)입니다. 경로는 고른 폴더 기준 상대 경로이고 .., \\, :을 담지 않습니다.",
    "worker 웹훅과 앱 사이 호출은 worker 모듈 \"quorvellanta_worker\"로 합니다. worker는 runtime \"python3\"과 code를 적고 timeout_secs는 1~60입니다. schedule은 interval_secs와 enabled_entry, webhook은 token_secret(꼭 지정)과 enabled_entry(기본값 false인 불리언 항목), calls는 이 워커를 부를 수 있는 다른 앱 id입니다. 시크릿은 set_app_secret으로 넣고 invoke_app_worker, list_worker_runs로 확인합니다.",
    "설정과 창 제목(19판): settings는 앱 설정 화면의 ui 블록이고 저장소의 presentation settings 자동 폼보다 우선합니다. window_title은 title과 meta 바인딩으로 창마다 제목을 계산합니다.",
    "배지(39판): badge는 창 없이 계산하는 앱 아이콘 숫자로, 0 이상의 정수나 {\"expr\"} 식입니다. 배지 식은 $apps만 읽으며 $state, $data, $storage 같은 창 값은 APP_BADGE_VARIABLE_FORBIDDEN으로 거절됩니다. preview_app의 badge가 그 값입니다.",
    "단추(button)는 label과 on_click이 꼭 있고, 누르면 on_click이 $event null로 돕니다. variant(모양)는 default, primary, danger, ghost, chip, row 가운데 하나입니다. 도는 동안 단추는 쉬고, 실패하면 창 아래에 오류 한 줄이 보입니다.",
    "아이콘 이름(button, 항목의 icon): arrow-down, arrow-left, arrow-right, arrow-up, arrow-up-down, bell, bookmark, calendar, check, chevron-down, chevron-left, chevron-right, chevron-up, circle-alert, circle-check, circle-x, clipboard-copy, clock, copy, download, ellipsis, external-link, eye, eye-off, file, file-text, filter, folder, folder-open, heart, history, house, image, info, link, list-filter, list-tree, lock, lock-open, log-in, log-out, maximize-2, message-square, minimize-2, minus, music, pause, pencil, play, plus, power, refresh-cw, rotate-ccw, save, search, send, settings, share, skip-back, skip-forward, square, star, tag, trash-2, triangle-alert, upload, user, users, video, x, zoom-in, zoom-out. film, image-play, sticker는 32판부터입니다.",
    "46판부터의 아이콘: scaling, rotate-cw-square, crop, grid-2x2, shrink, package, image-down, file-output, arrow-right-left, pipette, paint-bucket, blend, stamp, scan-text, qr-code. 53판부터: scissors, flip-horizontal-2, gauge, repeat, list-video, music-2, images, timer, audio-lines, scissors-line-dashed, fast-forward, repeat-2, list-music. 목록에 없는 이름은 거절됩니다.",
    "블록이 받는 값의 모양: 목록 항목(ListItem)은 {\"key\", \"title\"}에 subtitle, meta, icon, image, color, badges, dot, selectable을 더합니다. 트리 항목(TreeItem)은 key에 title, subtitle, path, meta, badges, image, children, checked, editing을 더합니다. 표의 행은 key가 있는 객체이고, 차트 계열과 점은 위 chart 줄과 같습니다. 배지는 {\"text\", \"color\"}(color는 빼도 됩니다)이고, 그림(image, src)은 {\"asset\": id, \"version\": 판}, 권한의 파일 {\"permission\", \"path\"}, {\"blob\"} 또는 {\"app_icon\", \"app_version\"}입니다.",
    "창 크기: 최소 폭은 360, 높이는 240이며 생략하면 880×600입니다. window_size는 {\"width\", \"height\"}이고 42판이 필요합니다.",
    "한 창만 여는 앱: single_window true(54판)면 데스크톱마다 창을 하나만 열고, 이미 열린 창이 있으면 새 창 대신 그 창을 맨 위로 올립니다.",
    "묶은 목록: list의 grouped는 묶음 머리와 항목 배열을 받고, group_actions(43판)는 묶음 자료가 고를 수 있는 동작 자리입니다. feed의 grouped도 같은 묶음 모양입니다.",
    "메시지를 받는 약속: client.capabilities에 receive_message를 두면 다른 창에서 보낸 글을 받습니다(블록 세트 29판, client 6판 이상).",
    "agent 절 4와 5: 정의의 agent(대화 제공자)는 agent 모듈 3판부터이고, agent.attached_instructions_template은 agent 4판 이상이어야 하며, 이 서버는 agent 5판까지 받습니다. 대화 제공자의 바인딩은 리터럴이나 $storage, $storage_meta를 읽는 식만 씁니다.",
    "글 선택지: input의 options(33판)는 입력하면서 거를 문자열 선택지이고 options_only는 선택지 값만 확정합니다. select는 options 선택지 배열에서 고르며 style은 dropdown이나 segmented(선택지 2~5개)입니다.",
    "날짜와 시각 입력: input의 kind date와 time으로 받습니다. 표와 속성의 date 형식은 RFC 3339 시각을 이 기기의 날짜와 시각으로 보입니다.",
    "스토어 서버 동의: store 권한 앱이 새 스토어 서버를 쓰려면 \"store.allow_server\" 동작으로 이 기기에서 사용자의 동의를 받습니다.",
    "기본 폴더: files 권한의 default_folder는 기기에서 한 번 허용하면 새 창에 적용할 알려진 폴더입니다(files 4판, 블록 세트 47판).",
    "정의 예(저장 목록, 입력, 더하기 단추): {\"id\": \"reading-list\", \"name\": \"읽을거리\", \"requires\": {\"blocks\": 71, \"modules\": {\"storage\": 1}}, \"state\": {\"draft\": \"\"}, \"storage\": {\"entries\": [{\"id\": \"items\", \"key\": \"reading-list\", \"kind\": \"json\", \"schema\": {\"type\": \"array\", \"items\": {\"type\": \"object\", \"properties\": {\"key\": {\"type\": \"string\"}, \"title\": {\"type\": \"string\"}}, \"required\": [\"key\", \"title\"]}}, \"default\": [], \"label\": \"읽을거리\", \"presentation\": \"hidden\"}]}, \"ui\": {\"type\": \"stack\", \"direction\": \"column\", \"children\": [{\"type\": \"toolbar\", \"start\": [{\"type\": \"input\", \"value\": {\"state\": \"draft\"}, \"on_change\": {\"set_state\": \"draft\"}, \"placeholder\": \"제목\"}], \"end\": [{\"type\": \"button\", \"label\": \"더하기\", \"variant\": \"primary\", \"on_click\": [{\"set_storage\": {\"entry\": \"items\", \"value\": {\"expr\": \"$append($storage.items, [{\\\"key\\\": $string($count($storage.items) + 1), \\\"title\\\": $state.draft}])\"}}}, {\"set_state\": \"draft\", \"value\": \"\"}]}]}, {\"type\": \"list\", \"items\": {\"expr\": \"$storage.items\"}}]}}",
    "HTML 보기의 글자 색은 색 토큰 \"--qv-color-text\"를 씁니다.",
};

// Returns the whole table as one string in which every entry, blank or not, is followed by CR LF.
// For the entries "a", "" and "b" the result is "a\r\n\r\nb\r\n", 8 bytes long: the blank entry
// adds just its line end, which the reader sees as an empty line between sections. The work
// depends on nothing but the constant table, so a second run would give the same bytes. That is
// what lets authoring_guide keep the first result for good.
std::string join_lines() {
  // Grows by appending, with no size reserved beforehand. The string may be reallocated several
  // times on the way, which matters little because authoring_guide calls this function once and
  // keeps the result.
  std::string out;
  // Table order is the order in which an agent reads the text, and it carries meaning. Headings
  // stand before their numbered steps, and some entries point to others by position: the one on
  // bracketed schema names refers to the icon names and value shapes below it, and the one on
  // value shapes refers back to the chart line above it. Moving an entry can therefore make
  // another one wrong. The newest block set, 71, also stands in several entries: the limits in the
  // requires line, the advice for new apps and the sample definition, so these change together.
  for (std::string_view line : kLines) {
    // Copies the bytes of the entry as they are, so Korean text passes through unchanged. Only the
    // C++ escapes are gone by now: \" in the table reaches the agent as a plain quote, and \\\"
    // reaches it as \", which the sample definition needs because its JSONata expression has
    // quotes inside a JSON string. Dropping one level of escaping there would leave the sample as
    // broken JSON. The view's length was taken from the literal up to its first NUL, so an entry
    // must not contain one.
    out += line;
    // Added after the last entry too, so the loop needs no special case for the end and the text
    // closes with a line end, as the header states. An entry should hold no line break of its own,
    // since it would then show as two lines. A reader that splits the text at "\n" alone keeps a
    // "\r" at the end of each line.
    out += "\r\n";
  }
  // Handed over by value: the string is moved or built in place, not copied, and the static in
  // authoring_guide becomes its owner.
  return out;
}

}  // namespace

// Callers get a view and own nothing. It stays valid until static objects are destroyed at process
// exit, so it may be kept for the life of the server, but code that runs during that teardown must
// not read it. Repeated calls return the same pointer and length. The first call pays for building
// the text, the later ones just for the check that it has been built.
std::string_view authoring_guide() {
  // A function-local static is initialised when control first reaches it, and the language makes
  // that safe when several threads arrive together: one builds the text and the others wait for
  // it. If building throws, for example when memory runs out, the static counts as not initialised
  // and the next call tries again. It has to remain static, because the view returned below would
  // dangle if this were an ordinary local. Being const, it can be read by many threads without a
  // lock.
  static const std::string text = join_lines();
  // Converts to a string_view without copying the text. Length is counted in bytes, not in
  // characters, and a Korean syllable takes more than one byte in UTF-8, so a caller that cuts the
  // text by length can split a character.
  return text;
}

}  // namespace qv::mcp_tools
