// Checks that choose among entries by value: connections, realtime, pairing, web addresses, conversation
// sends, process cursors, block checks, app HTTP requests; and a sample of messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract/error/app_block.h"
#include "contract/error/comment.h"
#include "contract/error/path_text.h"
#include "contract/error/conn.h"
#include "contract/error/conv.h"
#include "contract/error/data_client.h"
#include "contract/error/process.h"
#include "contract/error/web.h"

namespace qv {
namespace {

// Pins the length to 1 to 64 and the accepted characters to samples of lowercase letters, digits
// and hyphens. The refused names each break one rule: empty, 65 letters, a capital, an underscore,
// a non-ASCII letter, a space.
TEST(ConnChecksTest, SettingNames) {
  EXPECT_TRUE(conn_setting_name_valid("a"));
  EXPECT_TRUE(conn_setting_name_valid(std::string(64, 'z')));
  EXPECT_TRUE(conn_setting_name_valid("git-hub-2"));
  for (const std::string& bad : {std::string(), std::string(65, 'a'), std::string("Github"), std::string("git_hub"),
                                std::string("깃"), std::string("a b")}) {
    EXPECT_FALSE(conn_setting_name_valid(bad)) << bad;
  }
}

TEST(ConnChecksTest, AllowedPathsAreBytePrefixes) {
  const std::vector<std::string> none;
  // An empty list means no restriction, not that nothing is allowed.
  EXPECT_TRUE(conn_allowed_paths_permit(none, "/anything"));
  const std::vector<std::string> allowed = {"/repos/", "/user"};
  EXPECT_TRUE(conn_allowed_paths_permit(allowed, "/repos/x"));
  // A match may end inside a segment: "/user" also permits "/users", because no "/" is required
  // after the prefix. An entry meant for one folder has to end in "/".
  EXPECT_TRUE(conn_allowed_paths_permit(allowed, "/users"));
  EXPECT_FALSE(conn_allowed_paths_permit(allowed, "/Repos/x"));
  // The entry "/repos/" is one byte longer than this path, so it cannot be its prefix; the
  // folder's own address needs a separate entry.
  EXPECT_FALSE(conn_allowed_paths_permit(allowed, "/repos"));
}

// Accepts 1000 and both ends of 3000 to 4999, and refuses the neighbours 2999 and 5000. The reason
// may have 123 bytes because a WebSocket control frame carries at most 125 and the close code
// takes two of them.
TEST(ConnChecksTest, RealtimeCloseCodesAndReasons) {
  const std::string reason123(123, 'r'), reason124(124, 'r');
  EXPECT_TRUE(conn_realtime_close_error(1000, reason123).ok());
  EXPECT_TRUE(conn_realtime_close_error(3000, "").ok());
  EXPECT_TRUE(conn_realtime_close_error(4999, "").ok());
  for (std::uint32_t code : {1001u, 2999u, 5000u, 0u}) {
    EXPECT_EQ(conn_realtime_close_error(code, "").error().id, "CONN_REALTIME_CLOSE_INVALID") << code;
  }
  EXPECT_EQ(conn_realtime_close_error(1000, reason124).error().id, "CONN_REALTIME_CLOSE_INVALID");
}

// Both checks refuse at the limit itself: 19 passes and 20 fails, 3 passes and 4 fails. That suits
// a count taken before the new one is added; passing a count that already includes it would lose
// one place.
TEST(ConnChecksTest, LimitsOfPairingAndRealtimeOpens) {
  EXPECT_TRUE(conn_pair_start_limit_error(19).ok());
  EXPECT_EQ(conn_pair_start_limit_error(20).error().id, "CONN_PAIR_START_LIMIT_REACHED");
  EXPECT_TRUE(conn_realtime_open_limit_error(3).ok());
  EXPECT_EQ(conn_realtime_open_limit_error(4).error().id, "CONN_REALTIME_OPEN_LIMIT");
}

TEST(ConnChecksTest, DeviceNamesCountCharactersAfterTrimming) {
  std::string korean;
  for (int i = 0; i < 100; ++i) korean += "가";
  // Each syllable takes three bytes in UTF-8, so this name of 100 characters would fail a check
  // that counted bytes.
  EXPECT_EQ(korean.size(), 300u);
  EXPECT_TRUE(conn_pair_device_name_valid(korean));
  EXPECT_FALSE(conn_pair_device_name_valid(korean + "가"));
  // The two spaces in front and the ideographic space U+3000 behind are cut off before counting,
  // so 103 characters shrink to the permitted 100.
  EXPECT_TRUE(conn_pair_device_name_valid("  " + korean + "\u3000"));
  EXPECT_FALSE(conn_pair_device_name_valid("   "));
  // The no-break space and U+3000 must count as white space as well. A trim that knew only ASCII
  // would leave both in place and accept a name that looks empty.
  EXPECT_FALSE(conn_pair_device_name_valid("\u00A0\u3000"));
  EXPECT_TRUE(conn_pair_device_name_valid(" x "));
}

// The flag tells whether the server link is up. Without the link the connection's settings cannot
// be fetched, so the error sends the user to the link; with it, the connection itself is reported
// missing. Authorizing and logging in use separate ids for the same two cases.
TEST(ConnChecksTest, UnknownConnectionByServerLink) {
  const CoreError offline = conn_authorize_unknown_connection_error("mail", false);
  EXPECT_EQ(offline.id, "CONN_AUTHORIZE_SERVER_NOT_CONNECTED");
  EXPECT_EQ(offline.message,
            "연결 mail의 설정을 받아 올 quorvellanta 서버에 연결되어 있지 않습니다. 서버 연결을 확인한 뒤 다시 "
            "시도하세요.");
  EXPECT_EQ(conn_authorize_unknown_connection_error("mail", true).id, "CONN_AUTHORIZE_CONNECTION_MISSING");
  EXPECT_EQ(conn_login_unknown_connection_error("mail", false).id, "CONN_LOGIN_SERVER_NOT_CONNECTED");
  const CoreError missing = conn_login_unknown_connection_error("mail", true);
  EXPECT_EQ(missing.id, "CONN_LOGIN_CONNECTION_MISSING");
  EXPECT_EQ(missing.code, ErrorCode::InvalidRequest);
}

// The limit is 20 * 1024 * 1024 = 20971520 bytes, and one byte more is refused. The refusal uses
// the entry for an unavailable picture, so the user is told that a comment can still be left
// without one.
TEST(CommentChecksTest, CaptureSizeLimit) {
  EXPECT_TRUE(comment_capture_size_error(20971520).ok());
  EXPECT_EQ(comment_capture_size_error(20971521).error().id, "COMMENT_CAPTURE_IMAGE_UNAVAILABLE");
}

// The scheme must be lowercase http or https and something must follow "://". White space is
// refused wherever it stands, including tabs, U+00A0 and U+3000, and is not trimmed away first. A
// host in Korean letters passes without being encoded.
TEST(WebChecksTest, AttachAndNavigateAddresses) {
  for (const char* good : {"http://a", "https://example.com/path?q=1", "https://예시.kr"}) {
    EXPECT_TRUE(is_web_view_url(good)) << good;
  }
  for (const char* bad : {"http://", "https://", "HTTP://example.com", "ftp://example.com", "https://a b",
                          "https://a\tb", "https://a\u3000b", "https://a\u00A0", " https://a", ""}) {
    EXPECT_FALSE(is_web_view_url(bad)) << bad;
  }
  const auto attach = web_attach_url_error("https://", "win-7");
  ASSERT_FALSE(attach.ok());
  EXPECT_EQ(attach.error().id, "WEB_ATTACH_URL_INVALID");
  EXPECT_EQ(attach.error().details, std::vector<std::string>{"창 ID: win-7"});
  EXPECT_EQ(web_navigate_url_error("http://", "win-7").error().id, "WEB_NAVIGATE_URL_INVALID");
  EXPECT_TRUE(web_navigate_url_error("http://x", "win-7").ok());
  // The constant takes the place of a window id and appears as "쉘" in the first detail line; the
  // failure's own text follows as the second.
  EXPECT_EQ(err_web_host_capture_failed(kWebShellCaptureWindow, "no frame").details,
            (std::vector<std::string>{"창 ID: 쉘", "no frame"}));
}

TEST(ConvChecksTest, SendChecksInOrder) {
  // Both the request id and the message are bad here, so the expected id error fixes the order:
  // the request id is tested before the message.
  EXPECT_EQ(conv_send_request_error("", "   ", 0).error().id, "CONV_SEND_REQUEST_ID_MISSING");
  EXPECT_EQ(conv_send_request_error("r1", "   ", 0).error().id, "CONV_SEND_MESSAGE_EMPTY");
  EXPECT_EQ(conv_send_request_error("r1", "\u3000\n", 0).error().id, "CONV_SEND_MESSAGE_EMPTY");
  // The same blank message passes once the third argument is 1 instead of 0, so blank text alone
  // is not a reason to refuse.
  EXPECT_TRUE(conv_send_request_error("r1", "   ", 1).ok());
  // The request id is tested only for being empty, so a single space passes, whereas the message
  // and the attachment name are treated as empty when they hold nothing but white space.
  EXPECT_TRUE(conv_send_request_error(" ", "안녕", 0).ok());
  EXPECT_EQ(conv_send_attachment_name_error(" \t").error().id, "CONV_SEND_ATTACHMENT_NAME_EMPTY");
  EXPECT_TRUE(conv_send_attachment_name_error("a.png").ok());

  EXPECT_EQ(conv_send_pending_error(PendingSend::Running).error().id, "CONV_SEND_ALREADY_ACTIVE");
  EXPECT_EQ(conv_send_pending_error(PendingSend::StoredOtherContent).error().id, "CONV_SEND_REQUEST_ID_CONTENT_MISMATCH");
  EXPECT_EQ(conv_send_pending_error(PendingSend::StoredFailed).error().id, "CONV_SEND_PREVIOUS_REQUEST_FAILED");
  // A stored send that can be resumed passes just like no send at all. Refusing it would keep an
  // interrupted request from being taken up again; a running, failed or differing one does end
  // with an error, each with its own id.
  EXPECT_TRUE(conv_send_pending_error(PendingSend::StoredResumable).ok());
  EXPECT_TRUE(conv_send_pending_error(PendingSend::None).ok());
}

// A Conflict is replaced by the attach entry. For the other error the whole CoreError is compared,
// not just its id, so a lost message or changed code would show up too.
TEST(ConvChecksTest, AttachConflictIsReplaced) {
  EXPECT_EQ(conv_attach_error(core_error_new("X_CONFLICT", ErrorCode::Conflict, "m")).id, "CONV_ATTACH_CONFLICT");
  const CoreError other = core_error_new("X_GONE", ErrorCode::NotFound, "m");
  EXPECT_EQ(conv_attach_error(other), other);
}

TEST(ProcessChecksTest, CursorsAndRelayRequests) {
  // The arguments are the cursor and then the lowest and highest position allowed. Both ends are
  // inclusive: 40 and 100 pass, 101 and 39 fail, the last one through the acknowledging check,
  // which has its own id.
  EXPECT_TRUE(process_read_cursor_error(100, 40, 100).ok());
  EXPECT_TRUE(process_read_cursor_error(40, 40, 100).ok());
  EXPECT_EQ(process_read_cursor_error(101, 40, 100).error().id, "PROCESS_READ_CURSOR_INVALID");
  EXPECT_EQ(process_ack_cursor_error(39, 40, 100).error().id, "PROCESS_ACK_CURSOR_INVALID");

  EXPECT_TRUE(process_relay_host_error("127.0.0.1:5123", 5123).ok());
  // The host text is compared exactly, port included. The name "localhost" is refused even though
  // it commonly means the same address, a missing port is not filled in, and the trailing space is
  // not trimmed.
  for (const char* bad : {"localhost:5123", "127.0.0.1:5124", "127.0.0.1", "127.0.0.1:5123 "}) {
    EXPECT_EQ(process_relay_host_error(bad, 5123).error().id, "PROCESS_RELAY_HOST_INVALID") << bad;
  }
  EXPECT_TRUE(process_relay_method_error("DELETE").ok());
  EXPECT_EQ(process_relay_method_error("PUT").error().id, "PROCESS_RELAY_METHOD_INVALID");
  EXPECT_EQ(process_relay_method_error("get").error().id, "PROCESS_RELAY_METHOD_INVALID");
  EXPECT_EQ(process_relay_origin_error(true).error().id, "PROCESS_RELAY_ORIGIN_FORBIDDEN");

  // The arguments are the block set version and the client version, with minimums of 18 and 4.
  // Neither makes up for the other: 17 with 9 fails, and so does an absent block set version with
  // a sufficient client.
  EXPECT_TRUE(process_tool_relay_requires_error(18, 4).ok());
  EXPECT_EQ(process_tool_relay_requires_error(18, 3).error().id, "PROCESS_START_SERVICE_VERSION_REQUIRED");
  EXPECT_EQ(process_tool_relay_requires_error(17, 9).error().id, "PROCESS_START_SERVICE_VERSION_REQUIRED");
  EXPECT_EQ(process_tool_relay_requires_error(std::nullopt, 4).error().id, "PROCESS_START_SERVICE_VERSION_REQUIRED");
}

TEST(AppBlockChecksTest, ButtonRowOrder) {
  // This row breaks three rules at once, and the next ones drop them one by one. That fixes the
  // order of the reports: version, then icon only, then preview.
  EXPECT_EQ(app_button_row_error("/ui/0", 41, true, true).error().id, "APP_BUTTON_ROW_VERSION_LOW");
  EXPECT_EQ(app_button_row_error("/ui/0", 42, true, true).error().id, "APP_BUTTON_ROW_ICON_ONLY");
  EXPECT_EQ(app_button_row_error("/ui/0", 42, false, true).error().id, "APP_BUTTON_ROW_PREVIEW");
  EXPECT_TRUE(app_button_row_error("/ui/0", 42, false, false).ok());
  // The version alone is enough to refuse: both flags are false here and 41 still fails.
  EXPECT_EQ(app_button_row_error("/ui/0", 41, false, false).error().message,
            "단추 /ui/0의 row 변형은 블록 세트 42판부터입니다. 앱 정의의 requires.blocks를 고치세요.");
}

TEST(AppBlockChecksTest, StackFillRangeBeforeDuplicates) {
  // With three children the valid numbers are 0 to 2. The number 3 is both out of range and
  // repeated, and the range error is the one expected.
  const std::vector<std::uint64_t> out_of_range = {0, 3, 3};
  const auto range = app_stack_fill_error("/ui/2", 37, out_of_range, 3);
  ASSERT_FALSE(range.ok());
  EXPECT_EQ(range.error().id, "APP_STACK_FILL_INDEX_OUT_OF_RANGE");
  EXPECT_EQ(range.error().message, "/ui/2의 stack.fill 번호 3는 자식 3개의 범위를 벗어납니다. 0부터 시작하는 자식 번호로 고치세요.");
  const std::vector<std::uint64_t> repeated = {1, 1};
  EXPECT_EQ(app_stack_fill_error("/ui/2", 37, repeated, 3).error().message,
            "/ui/2의 stack.fill 목록에 번호 1가 중복됩니다. 같은 번호는 한 번만 넣으세요.");
  // The second 0 stands at position 3 and the second 2 at position 4, so 0 is the first repeat met
  // when reading from the left. A search that took each number in turn and looked for a later copy
  // would name 2 instead.
  const std::vector<std::uint64_t> first_repeat = {2, 0, 1, 0, 2};
  EXPECT_EQ(app_stack_fill_error("/s", 37, first_repeat, 3).error().message,
            "/s의 stack.fill 목록에 번호 0가 중복됩니다. 같은 번호는 한 번만 넣으세요.");
  // The list still holds a duplicate, but version 36 is too low and is reported first; 37 is the
  // lowest version these cases accept.
  EXPECT_EQ(app_stack_fill_error("/s", 36, repeated, 3).error().id, "APP_STACK_FILL_VERSION_LOW");
  const std::vector<std::uint64_t> fine = {2, 0};
  EXPECT_TRUE(app_stack_fill_error("/s", 37, fine, 3).ok());
}

TEST(ClientHttpTest, RequestAndReadEntries) {
  // A refused address names the path cut before its query or fragment; only the transport failures carry
  // details, the host line last and only when there is a host.
  const CoreError refused = err_data_client_http_request_address_invalid(path_before_query("/items/list?key=1#top"));
  EXPECT_EQ(refused.code, ErrorCode::PermissionDenied);
  EXPECT_EQ(refused.message, "HTTP 경로 /items/list는 허용되지 않습니다. 앱 정의의 공개 HTTPS 주소와 paths를 확인하세요.");
  EXPECT_TRUE(refused.details.empty());
  // The cut falls at whichever of "?" and "#" comes first, here the "#" at index 2, and a path
  // with neither stays whole.
  EXPECT_EQ(path_before_query("/a#b?c"), "/a");
  EXPECT_EQ(path_before_query("/plain"), "/plain");

  // The entry prints the path as it receives it, query included. Cutting is left to the caller, as
  // with path_before_query above.
  EXPECT_EQ(err_data_client_http_request_private_address("/x?y").message,
            "HTTP 경로 /x?y의 서버가 공개 주소가 아닙니다. 앱 정의의 base_url을 확인하세요.");

  const CoreError no_host = err_data_client_http_request_transport_failed("/x", "timed out", std::nullopt);
  EXPECT_EQ(no_host.code, ErrorCode::Server);
  EXPECT_EQ(no_host.details, std::vector<std::string>{"원인: timed out"});
  EXPECT_EQ(err_data_client_http_request_transport_failed("/x", "timed out", "api.example").details,
            (std::vector<std::string>{"원인: timed out", "호스트: api.example"}));

  const CoreError big = err_data_client_http_request_response_too_large();
  EXPECT_EQ(big.code, ErrorCode::InvalidRequest);
  EXPECT_EQ(big.message, "HTTP 응답이 16MiB를 넘습니다. 앱에서 더 작은 응답을 요청하세요.");
  EXPECT_TRUE(big.details.empty());

  const CoreError read = err_data_client_http_read_failed("/feed?x=1", "reset", "news.example");
  EXPECT_EQ(read.message, "공개 HTTPS 경로 /feed?x=1의 내용을 읽지 못했습니다. 주소와 네트워크를 확인하세요.");
  // The cause stands bare here, without the "원인: " label that the transport entry puts before it.
  // Callers pass the plain text in both cases.
  EXPECT_EQ(read.details, (std::vector<std::string>{"reset", "호스트: news.example"}));
  EXPECT_EQ(err_data_client_http_read_failed("/f", "reset", std::nullopt).details, std::vector<std::string>{"reset"});
}

// Each limit is inclusive: 32 headers, 8 * 1024 = 8192 bytes of a header value and 16 * 1024 *
// 1024 = 16777216 bytes of body pass, and one more of each is refused. The value check takes the
// text itself, the other two take a number.
TEST(ClientHttpTest, LimitsPassAtTheLimit) {
  EXPECT_TRUE(client_http_header_count_error(32).ok());
  EXPECT_EQ(client_http_header_count_error(33).error().id, "DATA_CLIENT_HTTP_REQUEST_HEADERS_TOO_MANY");
  EXPECT_TRUE(client_http_header_value_size_error("X-A", std::string(8192, 'v')).ok());
  EXPECT_EQ(client_http_header_value_size_error("X-A", std::string(8193, 'v')).error().message,
            "HTTP 헤더 X-A의 값이 8KiB를 넘습니다. 앱 코드의 헤더 값을 줄이세요.");
  EXPECT_TRUE(client_http_body_size_error(16777216).ok());
  EXPECT_EQ(client_http_body_size_error(16777217).error().message,
            "HTTP 요청 본문은 16MiB까지 보낼 수 있습니다. 앱 코드에서 본문 크기를 줄이세요.");
}

// Entries checked against their wording, one or two per area.
TEST(AreaMessagesTest, SampleEntries) {
  // Each case pairs a finished error with the four fields it must have. The messages are written
  // out with their arguments filled in, so a change of wording in the catalogue has to be repeated
  // here.
  const struct {
    CoreError got;
    const char* id;
    ErrorCode code;
    const char* message;
    // Compared element by element, so the order of the lines counts, and an empty list demands
    // that the error has no details.
    std::vector<std::string> details;
  } cases[] = {
      {err_desk_desktop_delete_replacement_missing("회사"), "DESK_DESKTOP_DELETE_REPLACEMENT_MISSING",
       ErrorCode::NotFound, "작업 이름 회사: 지운 뒤 옮겨 갈 데스크톱이 없습니다. 에이전트에게 이 오류 코드를 전하세요.", {}},
      {err_desk_external_open_scheme_unsupported("mailto"), "DESK_EXTERNAL_OPEN_SCHEME_UNSUPPORTED",
       ErrorCode::InvalidRequest,
       "이 링크는 웹 주소가 아니라 열 수 없습니다: mailto. 문서의 링크를 http 또는 https 주소로 고치세요.", {}},
      {err_desk_wallpaper_media_read_failed(core_error_with_details(
           core_error_new("MEDIA_X", ErrorCode::Io, "못 읽음"), {"d1"})),
       "DESK_WALLPAPER_MEDIA_READ_FAILED", ErrorCode::Io,
       "저장된 배경 그림을 읽지 못했습니다. 기본 배경으로 보여 줍니다. 서버 연결을 확인하세요.", {"못 읽음", "d1"}},
      {err_conv_context_adopted_thread_mismatch("t1", "t2"), "CONV_CONTEXT_ADOPTED_THREAD_MISMATCH",
       ErrorCode::BindingConflict, "저장된 대화와 제공자가 돌려준 대화가 다릅니다. 에이전트에게 이 오류 코드를 전하세요.",
       {"saved_thread: t1", "returned_thread: t2"}},
      {err_comment_capture_image_unavailable(), "COMMENT_CAPTURE_IMAGE_UNAVAILABLE", ErrorCode::Unavailable,
       "이 기기에서는 창 그림을 찍을 수 없습니다. 그림 없이 커멘트를 남길 수 있습니다.", {}},
      {err_conn_refresh_oauth_token_invalid("github", "알 수 없는 서버"), "CONN_REFRESH_OAUTH_TOKEN_INVALID",
       ErrorCode::Server,
       "연결 github의 OAuth 서버 알 수 없는 서버에서 토큰 갱신 응답을 읽지 못했습니다. 저장된 로그인은 지워지지 "
       "않았습니다. 잠시 뒤 다시 시도하고, 계속되면 에이전트에게 이 오류 코드를 전하세요.",
       {}},
      {err_conn_setting_save_database_failed("mail", "database is locked"), "CONN_SETTING_SAVE_DATABASE_FAILED",
       ErrorCode::Server,
       "연결 mail: 서버에 설정을 저장하지 못했습니다. 잠시 뒤 다시 시도하고, 계속되면 서버 로그에서 이 오류 코드를 "
       "찾으세요.",
       {"database is locked"}},
      {err_file_access_app_version_not_found("w1", "notes", 3), "FILE_ACCESS_APP_VERSION_NOT_FOUND",
       ErrorCode::NotFound,
       "이 창의 앱 정의가 이 쉘에 없어 파일 권한을 확인하지 못했습니다. 앱 정의 가져오기로 앱을 다시 가져오세요.",
       {"window_id: w1", "app_id: notes", "app_version: 3"}},
      {err_file_open_app_cannot_open("viewer", "/d/a.xyz", std::nullopt), "FILE_OPEN_APP_CANNOT_OPEN", ErrorCode::InvalidRequest,
       "앱 ID viewer: 앱 정의 opens.extensions에 이 파일의 확장자가 없습니다. opens.extensions에 확장자를 더하세요.",
       {"file_path: /d/a.xyz"}},
      {err_process_start_service_version_required(), "PROCESS_START_SERVICE_VERSION_REQUIRED",
       ErrorCode::InvalidRequest,
       "프로그램 도구 중계에는 블록 세트 18판과 client 4판이 필요합니다. 앱 정의의 requires를 고치세요.", {}},
      {err_storage_document_read_database_failed("memo-1", "disk I/O error"), "STORAGE_DOCUMENT_READ_DATABASE_FAILED",
       ErrorCode::Server,
       "문서 memo-1: 서버에서 읽지 못했습니다. 잠시 뒤 다시 시도하고, 계속되면 에이전트에게 이 오류 코드를 전하세요.",
       {"disk I/O error"}},
      {err_app_button_description_version_low("/ui/1"), "APP_BUTTON_DESCRIPTION_VERSION_LOW",
       ErrorCode::InvalidAppDefinition,
       "/ui/1의 button.description은 블록 세트 28판부터입니다. requires.blocks를 28 이상으로 고치세요.", {}},
      {err_app_input_time_bound_invalid("/ui/0", "min", "\"24:00\""), "APP_INPUT_TIME_BOUND_INVALID",
       ErrorCode::InvalidAppDefinition,
       "/ui/0/min의 시각 \"24:00\"를 읽을 수 없습니다. 00:00부터 23:59 사이 HH:mm으로 고치세요.", {}},
      {err_app_timeline_version_required("/ui/4", 30), "APP_TIMELINE_VERSION_REQUIRED",
       ErrorCode::InvalidAppDefinition,
       "/ui/4: 블록 세트 30판은 시간축 날짜 필드를 지원하지 않습니다. requires.blocks를 34 이상으로 고치세요.", {}},
      {err_app_timeline_item_date_pair_incomplete("/ui/4", "", "end"), "APP_TIMELINE_ITEM_DATE_PAIR_INCOMPLETE",
       ErrorCode::InvalidAppDefinition,
       "/ui/4: 항목 에 end이 없습니다. 시작일과 끝날을 둘 다 지정하거나 둘 다 비우세요.", {}},
      {err_server_preferences_not_connected(), "SERVER_PREFERENCES_NOT_CONNECTED", ErrorCode::Server,
       "서버에 연결되어 있지 않아 기본 에이전트를 바꾸지 못했습니다. 서버에 연결한 뒤 다시 시도하세요", {}},
      {err_data_client_http_request_write_denied("api"), "DATA_CLIENT_HTTP_REQUEST_WRITE_DENIED",
       ErrorCode::PermissionDenied, "HTTP 권한 api으로 쓰려면 권한에 \"access\": \"readwrite\"를 두세요.", {}},
      {err_data_client_http_status_failed("/v1", 503, "api.example"), "DATA_CLIENT_HTTP_STATUS_FAILED",
       ErrorCode::Server,
       "공개 HTTPS 서버가 성공 응답을 보내지 않아 내용을 읽지 못했습니다. 앱 코드의 주소가 맞는지 확인하세요. 경로: /v1",
       {"HTTP 상태: 503", "호스트: api.example"}},
      {err_web_host_detach_failed(std::nullopt, "ui thread gone"), "WEB_HOST_DETACH_FAILED", ErrorCode::Io,
       "웹 화면을 닫지 못했습니다. 쉘을 다시 시작한 뒤 시도하세요.", {"ui thread gone"}},
  };
  for (const auto& c : cases) {
    // All cases share the same four expectations, so the id in the trace is what tells which entry
    // failed. EXPECT_EQ does not stop the loop, and one run can therefore report several wrong
    // fields and entries.
    SCOPED_TRACE(c.id);
    EXPECT_EQ(c.got.id, c.id);
    EXPECT_EQ(c.got.code, c.code);
    EXPECT_EQ(c.got.message, c.message);
    EXPECT_EQ(c.got.details, c.details);
  }
}

}  // namespace
}  // namespace qv
