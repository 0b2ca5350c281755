#include "orchestrator/mcp/authoring_guide.h"

#include <string>

namespace qv::mcp_tools {

namespace {

// One entry per line; blank entries separate the sections.
constexpr std::string_view kLines[] = {
    "quorvellanta 앱 제작 지침",
    "quorvellanta 쉘은 서버 레지스트리의 앱 정의를 창으로 보여 주는 데스크톱입니다. 이 지침은 앱을 만들고 고치는 순서와 한계를 알려 주며, 정확한 형식의 정본은 upload_app의 입력 스키마입니다.",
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
    "3. 기본 앱은 바꾸거나 지우거나 get_app으로 읽을 수 없습니다. 다만 저장소 값은 write_app_storage로 쓸 수 있습니다.",
    "4. 블록과 client는 허락된 폴더만 다룹니다. \"pc\" 범위는 기기마다 처음 허락한 뒤에는 읽기만 합니다.",
    "5. 프레임 안 코드는 직접 네트워크에 닿지 못합니다. 선언한 경로의 공개 HTTPS만 쓰며, 사설 주소와 리디렉션은 거절됩니다.",
    "6. 정의에 시크릿 값을 넣지 않습니다. set_app_secret과 set_connection을 쓰세요.",
    "7. 에이전트는 사용자 대신 폴더를 고르거나 로그인하지 못합니다. 사용자에게 부탁하세요.",
    "",
    "확인 순서",
    "1. list_apps와 get_app으로 지금 앱과 판을 확인합니다.",
    "2. preview_app으로 식이 내는 값과 경고를 봅니다. 화면이 아니라 값입니다.",
    "3. upload_app으로 올립니다. 기본으로 창이 열리며 open_app으로 다시 엽니다. 응답의 open_sent_to는 요청받은 기기 수이고, 0이면 창이 열리지 않았으니 note를 읽으세요.",
    "4. get_workspace로 기기마다의 창 상태, data_errors, device_name을 봅니다.",
    "5. 사용자에게 같이 보기를 켜 달라고 한 뒤 get_shared_view, read_window(view_id와 번호 붙은 요소), act_window(click, type, select, key, scroll)를 씁니다. 늘 가장 새 view_id를 쓰며, 응답 방식은 diff, full, unchanged입니다.",
    "6. 눈으로 볼 확인과 canvas나 격리 프레임 안의 좌표가 필요할 때만 \"image: true\"를 요청합니다. 그림에는 css_width, css_height, pixel_width, pixel_height가 붙습니다. \"settled: false\"나 \"applied: true\" 오류 뒤에는 다시 읽습니다.",
    "7. 시험으로 만든 앱은 delete_app으로 지웁니다.",
    "",
    "앱을 올릴 수 없는 세션",
    "도구 목록에 upload_app이 없으면 앱을 올릴 수 없습니다. 쉘이 서버에 연결되지 않았거나 에이전트가 HTTP MCP를 쓸 수 없는 경우입니다. 앱을 만들었다고 말하지 말고 사용자에게 그대로 알리세요.",
    "",
    "참조",
    "앱 창의 커멘트: list_app_comments로 목록을 보고 get_app_comment에 image true를 주어 저장된 그림과 함께 읽은 뒤, 고치고 reply_app_comment로 답하고 resolve_app_comment에 resolved true와 fixed_app_version을 주어 닫습니다. 고칠 곳은 앱 출처에 따라 다릅니다. 앱은 커멘트를 읽거나 쓰지 못합니다.",
    "도구의 workspace_id를 빼면 이 MCP 연결의 작업을 씁니다.",
    "정의의 최상위 필드는 이 순서입니다: id, name, description, icon, badge, requires, permissions, state, state_migrate, sources, streams, assets, storage, agent, client, worker, opens, file_drop, shortcuts, messages, locale, ui. 판은 서버가 정하고, upload_app의 입력 스키마가 정본이며, 스키마에 없는 필드는 넣지 않습니다.",
    "블록과 모듈은 requires.blocks와 requires.modules에 필요한 판을 적습니다. file_drop, stack, chat, list, 자산 아이콘, split, tree, 항목 메뉴, table, chart, html_view 문서 모음, sandbox, canvas는 각자 필요한 판이 있으니 스키마의 설명을 따르세요.",
    "화면 위쪽에 요약 줄을 두지 않습니다. 사용자가 찾는 내용을 먼저 보여 주세요.",
    "canvas와 client는 프레임 다리 \"window.quorvellanta\"로 코어와 말합니다. 저장소 변경 알림, 파일과 폴더, 실시간 API, 대화 상자도 이 다리로 씁니다.",
    "입력, 라벨, 반복 배치, 글 형식, $modifiers, timeline, client HTTP 권한, blob, 다른 앱 아이콘, process 모듈 1과 2, 시작한 프로그램의 도구 주소, 호스트 지시와 문맥 수집, 값과 원천, 스토어 목록, 설치와 $apps는 스키마 설명에 적힌 판과 규칙을 따릅니다.",
    "스토어 도구 update_app_from_store는 스토어에 올린 판을 기기에 반영합니다. 결과가 consent_required이면 사용자에게 쉘의 확인 창을 눌러 달라고 알리세요.",
    "쉘 동작은 action 목록에 둡니다. 호스트마다 기본 화면의 분당 호출이 6회를 넘지 않게 합니다. upload_app과 preview_app은 넘는 호스트를 경고합니다.",
    "요청 원천은 쪽 나누기를 쓰고, 없어도 되는 원천은 optional로 두며, 기다리지 않고 새로 고칠 수 있습니다. 권한 식별자와 profiler 모듈은 스키마를 따릅니다.",
    "저장소 항목과 문서 모음: list_app_storage로 선언과 항목을 보고, read_app_storage로 읽고, write_app_storage로 쓰고, reset_app_storage로 되돌리거나 문서를 지우며, move_app_storage로 문서 이름을 바꿉니다. 쓰기는 늘 expected_revision으로 비교합니다.",
    "파일 권한은 판마다 다릅니다. worker 웹훅과 앱 사이 호출은 worker 모듈 \"quorvellanta_worker\"로 합니다.",
    "설정과 창 제목, 배지, 버튼, 아이콘은 정의에 선언합니다.",
    "창 크기: 최소 폭은 360, 높이는 240이며 생략하면 880×600입니다.",
    "한 창만 여는 앱, 묶은 목록, 메시지를 받는 약속, agent 절 4와 5, 글 선택지, 날짜와 시각 입력, 스토어 서버 동의, 기본 폴더도 스키마 설명을 따릅니다.",
    "HTML 보기의 글자 색은 색 토큰 \"--qv-color-text\"를 씁니다.",
};

std::string join_lines() {
  std::string out;
  for (std::string_view line : kLines) {
    out += line;
    out += "\r\n";
  }
  return out;
}

}  // namespace

std::string_view authoring_guide() {
  static const std::string text = join_lines();
  return text;
}

}  // namespace qv::mcp_tools
