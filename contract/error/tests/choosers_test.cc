/*
 * Checks the functions that turn a raw failure, such as an errno, an HTTP status, a failed call or
 * an oversized value, into an error record, together with the text, size and matching helpers
 * around them. The choosers return a record directly, while the checks return a result that is
 * true when the input is accepted and otherwise holds the record in error(). The tests probe the
 * borders between outcomes: the last accepted and first refused size, neighbouring statuses, or
 * inputs that break two rules at once. The tests share no mutable state, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "contract/error/app.h"
#include "contract/error/asset.h"
#include "contract/error/byte_size.h"
#include "contract/error/call_failure.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/data.h"
#include "contract/error/media.h"
#include "contract/error/server.h"
#include "contract/error/share.h"
#include "contract/error/server_rules.h"
#include "contract/error/storage_runtime.h"
#include "contract/error/store_client.h"
#include "contract/error/text_checks.h"
#include "contract/error/worker.h"
#include "platform/text/white_space.h"

namespace qv {
namespace {

using Lines = std::vector<std::string>;

// The unit is chosen before rounding, so 1048575 stays in KB and its 1023.999 rounds up to
// "1024KB"; one byte more gives "1MB". At most two decimals are shown and trailing zeros are
// dropped: 1536 / 1024 is "1.5KB" and 27962028 / 1048576 is "26.67MB".
TEST(ByteSizeTest, ShortTexts) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0B"},           {512, "512B"},         {1023, "1023B"},        {1024, "1KB"},
      {1536, "1.5KB"},     {16384, "16KB"},       {65536, "64KB"},        {1048575, "1024KB"},
      {1048576, "1MB"},    {10485760, "10MB"},    {16777216, "16MB"},     {20971520, "20MB"},
      {27962028, "26.67MB"}, {2097152, "2MB"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_byte_size(bytes), text) << bytes;
}

// ENOTDIR counts as not found as well, since a path that runs through a plain file cannot exist. A
// full disk is not busy.
TEST(IoKindTest, NotFoundAndBusyNumbers) {
  EXPECT_TRUE(io_error_is_not_found(IoError::from_errno(ENOENT)));
  EXPECT_TRUE(io_error_is_not_found(IoError::from_errno(ENOTDIR)));
  EXPECT_FALSE(io_error_is_not_found(IoError::from_errno(EACCES)));
  EXPECT_TRUE(io_error_is_busy(IoError::from_errno(EBUSY)));
  EXPECT_TRUE(io_error_is_busy(IoError::from_errno(ETXTBSY)));
  EXPECT_FALSE(io_error_is_busy(IoError::from_errno(ENOSPC)));
  // Errors built without a number carry their kind.
  EXPECT_TRUE(io_error_is_not_found(IoError::other("gone", IoKind::NotFound)));
  // Without an explicit kind, the wording alone decides nothing: "gone" is not read as not found.
  EXPECT_FALSE(io_error_is_not_found(IoError::other("gone")));
}

// The errno picks the id, and the system's own text with its number becomes the single detail line
// in both cases.
TEST(AppChooserTest, BuiltinSpecFileByIoKind) {
  auto missing = app_builtin_spec_file_error("notes", IoError::from_errno(ENOENT));
  EXPECT_EQ(missing.id, "APP_BUILTIN_SPEC_FILE_READ_NOT_FOUND");
  EXPECT_EQ(missing.details, Lines{"No such file or directory (os error 2)"});
  auto denied = app_builtin_spec_file_error("notes", IoError::from_errno(EACCES));
  EXPECT_EQ(denied.id, "APP_BUILTIN_SPEC_FILE_READ_FAILED");
  EXPECT_EQ(denied.details, Lines{"Permission denied (os error 13)"});
}

// The two flags choose the id, with the first one winning when both are set. The problem lines
// play no part in the choice and are kept whole, so the problem that lost still reaches the
// reader.
TEST(AppChooserTest, DefinitionCheckPrefersWebhookThenWhen) {
  auto both = definition_check_error({"webhook problem", "when problem"}, true, true);
  EXPECT_EQ(both.id, "APP_DEFINITION_WEBHOOK_TOKEN_SECRET_REQUIRED");
  EXPECT_EQ(both.details, (Lines{"webhook problem", "when problem"}));
  EXPECT_EQ(definition_check_error({"w"}, false, true).id, "APP_DEFINITION_WHEN_CONDITION_MISSING");
  EXPECT_EQ(definition_check_error({"x"}, false, false).id, "APP_DEFINITION_CHECK_FAILED");
}

TEST(ServerChecksTest, McpAuthorizationAndSharingIds) {
  // The scheme is matched exactly, with its capital and the following space, and the rest is
  // returned. A lower case scheme, a bare "Bearer" and a token with bytes outside ASCII all give
  // nullopt, the same answer as a missing header.
  EXPECT_EQ(mcp_bearer_token("Bearer abc"), "abc");
  EXPECT_EQ(mcp_bearer_token(std::nullopt), std::nullopt);
  EXPECT_EQ(mcp_bearer_token("bearer abc"), std::nullopt);
  EXPECT_EQ(mcp_bearer_token("Bearer"), std::nullopt);
  EXPECT_EQ(mcp_bearer_token("Bearer ab\xc3\xa9"), std::nullopt);
  // A tab is allowed in the header value; a line feed is not.
  EXPECT_TRUE(mcp_workspace_header_valid("ws-1\t"));
  EXPECT_FALSE(mcp_workspace_header_valid("ws\n"));

  // The id must be exactly the two parts joined by one slash. Another separator, or anything after
  // the second part, is a mismatch and not a partial match.
  EXPECT_TRUE(shortcut_id_matches("d1/notes", "d1", "notes"));
  EXPECT_FALSE(shortcut_id_matches("d1:notes", "d1", "notes"));
  EXPECT_FALSE(shortcut_id_matches("d1/notes/x", "d1", "notes"));
  // The length limit of 128 is inclusive, and an id made only of white space is refused like an
  // empty one.
  EXPECT_TRUE(sharing_window_id_valid(std::string(128, 'a')));
  EXPECT_FALSE(sharing_window_id_valid(std::string(129, 'a')));
  EXPECT_FALSE(sharing_window_id_valid("   "));
  EXPECT_FALSE(sharing_window_id_valid(""));
  EXPECT_FALSE(sharing_window_id_valid("\xe3\x80\x80"));  // ideographic space
}

TEST(ServerChooserTest, LayoutReportsTransfersAndDeletion) {
  // The flag tells a parsing problem from other failures, so the same kind of text can lead to
  // different ids.
  EXPECT_EQ(layout_report_list_error("bad json", true).id, "SERVER_LAYOUT_REPORT_LIST_JSON_PARSE_FAILED");
  EXPECT_EQ(layout_report_list_error("locked", false).details, Lines{"locked"});
  // rfind with position 0 can match only at the very start, so this is a prefix test: the label
  // for Values must directly follow the opening words.
  EXPECT_EQ(err_server_transfer_export_database_failed(export_part_label(ExportPart::Values), "x").message.rfind(
                "자료를 내보내는 중 저장값 정보를", 0),
            0u);
  // The presence of a device id decides whose error it is. Without one the record belongs to the
  // MCP side; with one, the same database text is reported as an installation failure.
  auto by_agent = delete_app_database_error("clock", std::nullopt, "disk I/O error");
  EXPECT_EQ(by_agent.id, "MCP_DELETE_APP_DATABASE_FAILED");
  auto by_device = delete_app_database_error("clock", "dev-1", "disk I/O error");
  EXPECT_EQ(by_device.id, "REGISTRYINSTALL_DATABASE_FAILED");
  EXPECT_EQ(by_device.message, "앱 clock의 설치 정보를 저장하거나 읽지 못했습니다. 잠시 뒤 다시 시도하세요.");
  EXPECT_EQ(by_device.code, ErrorCode::Server);
  EXPECT_EQ(by_device.details, Lines{"disk I/O error"});
}

TEST(AssetUploadTest, FieldOrder) {
  struct Case {
    std::string id;
    std::uint32_t version;
    std::string source, license;
    const char* want;  // nullptr: accepted
  };
  // Each of these characters takes three bytes in UTF-8, so 21 of them make 63 bytes, just under
  // the limit of 64. One more makes 66, which is too long although it is only 22 characters: the
  // length is counted in bytes.
  const std::string korean21 = [] { std::string s; for (int i = 0; i < 21; ++i) s += "가"; return s; }();
  // Length is checked before the characters: 64 letters plus "A" breaks both rules and reports the
  // length, while the 63-byte Korean id passes the length and fails as invalid. The reserved
  // prefix includes its hyphen, so "builtin" alone is accepted. Version numbers start at 1, and a
  // source made only of white space counts as missing.
  const Case cases[] = {
      {"", 1, "s", "l", "ASSET_UPLOAD_ID_EMPTY"},
      {std::string(64, 'a'), 1, "s", "l", nullptr},
      {std::string(65, 'a'), 1, "s", "l", "ASSET_UPLOAD_ID_TOO_LONG"},
      {std::string(64, 'a') + "A", 1, "s", "l", "ASSET_UPLOAD_ID_TOO_LONG"},
      {korean21 + "가", 1, "s", "l", "ASSET_UPLOAD_ID_TOO_LONG"},
      {korean21, 1, "s", "l", "ASSET_UPLOAD_ID_INVALID"},
      {"Logo", 1, "s", "l", "ASSET_UPLOAD_ID_INVALID"},
      {"builtin-", 1, "s", "l", "ASSET_UPLOAD_ID_RESERVED"},
      {"builtin", 1, "s", "l", nullptr},
      {"logo", 0, "s", "l", "ASSET_UPLOAD_VERSION_INVALID"},
      {"logo", 1, " \t\xe3\x80\x80", "l", "ASSET_UPLOAD_SOURCE_REQUIRED"},
      {"logo", 1, "s", "", "ASSET_UPLOAD_LICENSE_REQUIRED"},
  };
  for (const auto& c : cases) {
    auto got = check_asset_upload(c.id, c.version, c.source, c.license);
    if (!c.want) {
      EXPECT_TRUE(got) << c.id;
    } else {
      // Fatal, because error() may be read only when the check has refused the input.
      ASSERT_FALSE(got) << c.id;
      EXPECT_EQ(got.error().id, c.want) << c.id;
    }
  }
}

TEST(WorkerTest, WebhookShielding) {
  // An error that belongs to the webhook itself goes to the caller as it is and leaves nothing to
  // log.
  auto passed = webhook_reply(err_worker_webhook_disabled("app"));
  EXPECT_EQ(passed.reply.id, "WORKER_WEBHOOK_DISABLED");
  EXPECT_FALSE(passed.logged);

  // Any such foreign error is split in two: the caller gets a general record without details, and
  // the original is kept for the log. Returning the original would expose database text to whoever
  // called the webhook.
  auto db = webhook_reply(core_error_with_details(core_error_new("X_DB", ErrorCode::Server, "m"), {"a \"q\"", "b"}));
  EXPECT_EQ(db.reply.id, "WORKER_WEBHOOK_REQUEST_UNAVAILABLE");
  EXPECT_TRUE(db.reply.details.empty());
  ASSERT_TRUE(db.logged);
  EXPECT_EQ(db.logged->id, "X_DB");
  EXPECT_EQ(db.log_class, "500");
  // The details are logged on one line as a quoted list, with inner quotes escaped, so "a \"q\""
  // and "b" stay distinguishable as two items.
  EXPECT_EQ(db.log_detail_line, "웹훅 요청 오류 상세: [\"a \\\"q\\\"\", \"b\"]");

  // The caller sees the same id as for a wrong token, so the answer does not reveal that the
  // secret is not configured. Only the logged record names the real cause.
  auto missing = webhook_secret_missing_reply("app", "hook_token");
  EXPECT_EQ(missing.reply.id, "WORKER_WEBHOOK_TOKEN_INVALID");
  EXPECT_EQ(missing.logged->id, "WORKER_WEBHOOK_SECRET_NOT_CONFIGURED");
  EXPECT_EQ(missing.log_class, "401");
}

// The opening "${env:" is enough to count as a reference, even without a name or closing brace.
// The dollar sign without a brace is not.
TEST(WorkerTest, SecretsAndBridgeToken) {
  EXPECT_TRUE(secret_has_env_reference("abc${env:HOME}"));
  EXPECT_TRUE(secret_has_env_reference("${env:"));
  EXPECT_FALSE(secret_has_env_reference("$env:HOME"));
  EXPECT_TRUE(bridge_authorization_valid("Bearer t0k", "t0k"));
  // A correct beginning is not enough: the token must match over its full length.
  EXPECT_FALSE(bridge_authorization_valid("Bearer t0", "t0k"));
  EXPECT_FALSE(bridge_authorization_valid("bearer t0k", "t0k"));
  EXPECT_FALSE(bridge_authorization_valid(std::nullopt, "t0k"));
  // Two empty texts are equal, so a caller that must refuse an empty secret has to check for that
  // separately.
  EXPECT_TRUE(constant_time_equal("", ""));
  EXPECT_FALSE(constant_time_equal("a", ""));
}

TEST(CallFailureTest, TextsAndMasking) {
  EXPECT_EQ(send_failure_text("connection refused", "example.test"), "요청 전송 실패: connection refused; host=example.test");
  EXPECT_EQ(status_failure_text(502, std::nullopt), "HTTP 502; host=알 수 없는 서버");
  // An empty host is treated like an absent one.
  EXPECT_EQ(read_failure_text("eof", ""), "서버 응답을 읽지 못했습니다: eof; host=알 수 없는 서버");
  EXPECT_EQ(request_too_large_text("1MB", "h"), "요청 1MB가 서버 한도를 넘었습니다(HTTP 413); host=h");
  EXPECT_EQ(unreadable_check_error_text(400, "h"), "서버 검사 오류를 읽을 수 없습니다; HTTP 400; host=h");
  // All occurrences are replaced, also when they touch each other. An empty token has to leave the
  // text alone, because an empty search text would match at every position.
  EXPECT_EQ(mask_token("a SECRET b SECRET", "SECRET"), "a [가림] b [가림]");
  EXPECT_EQ(mask_token("SECRETSECRET", "SECRET"), "[가림][가림]");
  EXPECT_EQ(mask_token("no token", ""), "no token");
  EXPECT_EQ(mask_token("no token", "SECRET"), "no token");
  // Matches never overlap, and a token that occurs in the marker is not looked for in it again.
  EXPECT_EQ(mask_token("aaa", "aa"), "[가림]a");
  EXPECT_EQ(mask_token("]]", "]"), "[가림][가림]");
  EXPECT_EQ(mask_token("x 림] y", "림]"), "x [가림] y");
}

TEST(DataChooserTest, WorkerCallFailures) {
  // Counts the hook's runs, so the test can tell one call from none and from a repeated one. It
  // must stay at 1 after the not found failure.
  int revoked = 0;
  auto revoke = [&] { ++revoked; };
  auto unauthorized = worker_call_error("sync", CallUnauthorized{}, revoke);
  EXPECT_EQ(unauthorized.id, "DATA_ACT_WORKER_UNAUTHORIZED");
  EXPECT_EQ(revoked, 1);
  EXPECT_EQ(worker_call_error("sync", CallNotFound{}, revoke).id, "DATA_ACT_WORKER_NOT_FOUND");
  EXPECT_EQ(revoked, 1);

  // A record from the server comes back whole, with its own id and not one of the DATA_ACT_WORKER
  // ids.
  auto own = err_server_database_lock_failed();
  EXPECT_EQ(worker_call_error("sync", own, revoke), own);

  const std::string token = "tok-123";
  // The text is complete, host included, before the chooser sees it, so masking covers the reason
  // embedded in it. The calls below leave out the token, which is optional.
  auto send = worker_call_error(
      "sync", StagedFailure{CallStage::Send, send_failure_text("refused by tok-123", "h")}, revoke, token);
  EXPECT_EQ(send.id, "DATA_ACT_WORKER_UNREACHABLE");
  EXPECT_EQ(send.code, ErrorCode::Server);
  EXPECT_EQ(send.details, Lines{"요청 전송 실패: refused by [가림]; host=h"});
  EXPECT_EQ(worker_call_error("sync", StagedFailure{CallStage::Status, "HTTP 500; host=h"}, revoke).id,
            "DATA_ACT_WORKER_REJECTED");
  EXPECT_EQ(worker_call_error("sync", StagedFailure{CallStage::Read, "x"}, revoke).id,
            "DATA_ACT_WORKER_RESPONSE_READ_FAILED");
}

TEST(DataChooserTest, SourceResponses) {
  // 401 and 403 share an id and 404 has its own. Server errors run from 500 to 599 inclusive, so
  // 600 falls into the general group together with 302 and 429.
  const std::pair<std::uint32_t, const char*> statuses[] = {
      {401, "DATA_SOURCE_RESPONSE_DENIED"},      {403, "DATA_SOURCE_RESPONSE_DENIED"},
      {404, "DATA_SOURCE_RESPONSE_NOT_FOUND"},   {500, "DATA_SOURCE_RESPONSE_SERVER_ERROR"},
      {599, "DATA_SOURCE_RESPONSE_SERVER_ERROR"}, {302, "DATA_SOURCE_RESPONSE_STATUS_FAILED"},
      {429, "DATA_SOURCE_RESPONSE_STATUS_FAILED"}, {600, "DATA_SOURCE_RESPONSE_STATUS_FAILED"}};
  for (const auto& [status, id] : statuses) {
    auto e = source_response_error(status, "서버", "quota", "leads", "/v1", "api.test");
    ASSERT_FALSE(e) << status;
    EXPECT_EQ(e.error().id, id) << status;
    // The five lines have a fixed order, whichever id was chosen.
    EXPECT_EQ(e.error().details, (Lines{"원인: quota", "HTTP 상태: " + std::to_string(status), "원천: leads", "경로: /v1",
                                 "호스트: api.test"}));
  }
  EXPECT_TRUE(source_response_error(204, "서버", std::nullopt, "s", "/", std::nullopt).ok());
  // When the server gave no reason, the cause line stays and carries a fixed phrase, so details[0]
  // is still the cause.
  EXPECT_EQ(source_response_error(404, "서버", std::nullopt, "s", "/", std::nullopt).error().details[0],
            "원인: 서버가 사유를 보내지 않았습니다");

  // In both pairs below, ENOENT selects the not found variant and another errno the general one;
  // the folder entry differs in its code as well.
  EXPECT_EQ(profiler_temp_dir_error(IoError::from_errno(ENOENT)).id, "DATA_PROFILER_TEMP_DIR_NOT_FOUND");
  EXPECT_EQ(profiler_temp_dir_error(IoError::from_errno(EROFS)).id, "DATA_PROFILER_TEMP_DIR_CREATE_FAILED");
  EXPECT_EQ(source_folder_entry_error("f", "/d", IoError::from_errno(ENOENT)).code, ErrorCode::NotFound);
  EXPECT_EQ(source_folder_entry_error("f", "/d", IoError::from_errno(EIO)).code, ErrorCode::Io);
}

// 304 is accepted like 200, since an unchanged file is no failure.
TEST(StoreClientTest, FetchStatuses) {
  EXPECT_TRUE(store_fetch_status_error(200, "https://s.test", "index.json", false, "s.test", std::nullopt).ok());
  EXPECT_TRUE(store_fetch_status_error(304, "https://s.test", "index.json", false, "s.test", std::nullopt).ok());
  // The retry hint is an optional last line of the details; with nullopt the list holds no such
  // line.
  auto required = store_fetch_status_error(401, "https://s.test", "index.json", false, "s.test", "30");
  ASSERT_FALSE(required.ok());
  EXPECT_EQ(required.error().id, "STORECLIENT_FETCH_INVITE_REQUIRED");
  EXPECT_EQ(required.error().message,
            "스토어 https://s.test는 초대코드가 있어야 index.json을 줍니다. 앱스토어 설정에 이 스토어 주소와 초대코드를 "
            "더하세요.");
  EXPECT_EQ(required.error().details, (Lines{"HTTP 401; host=s.test", "Retry-After: 30"}));
  // Here the flag is true and the id says the invite is invalid, whereas the 401 above, with the
  // flag false, asks for one.
  EXPECT_EQ(store_fetch_status_error(403, "u", "p", true, "s.test", std::nullopt).error().id,
            "STORECLIENT_FETCH_INVITE_INVALID");
  EXPECT_EQ(store_fetch_status_error(404, "u", "p", false, "s.test", std::nullopt).error().code, ErrorCode::NotFound);
  // A status without a special case names the requested file first and then the status line, so
  // the reader can tell which fetch failed.
  auto rejected = store_fetch_status_error(503, "u", "apps/x/index.json", false, "s.test", std::nullopt);
  ASSERT_FALSE(rejected.ok());
  EXPECT_EQ(rejected.error().id, "STORECLIENT_FETCH_HTTP_REJECTED");
  EXPECT_EQ(rejected.error().details, (Lines{"파일: apps/x/index.json", "HTTP 503; host=s.test"}));
  EXPECT_EQ(store_fetch_transport_error("index.json", "timed out").details,
            (Lines{"파일: index.json", "원인: timed out"}));
}

TEST(StoreClientTest, ImagesAndReaderErrors) {
  // The folder has to come after both the name and the version: "apps/x/screenshots/a.png" lacks
  // the version and does not qualify.
  EXPECT_TRUE(store_image_is_screenshot("apps/x/1/screenshots/a.png"));
  EXPECT_FALSE(store_image_is_screenshot("apps/x/1/icon.png"));
  EXPECT_FALSE(store_image_is_screenshot("apps/x/screenshots/a.png"));
  // Screenshots have the lower limit, 2 MB against 20 MB for other images, so the path test above
  // also decides how much is accepted.
  EXPECT_EQ(store_image_limit("apps/x/1/screenshots/a.png"), 2097152u);
  EXPECT_EQ(store_image_limit("apps/x/1/icon.png"), 20971520u);
  // Parameters after the semicolon and surrounding spaces are ignored, but the type itself is
  // compared with its case.
  EXPECT_TRUE(content_type_is_svg(" image/svg+xml ; charset=utf-8"));
  EXPECT_FALSE(content_type_is_svg("IMAGE/SVG+XML"));
  EXPECT_FALSE(content_type_is_svg("image/png"));

  using K = StoreImageKind;
  // SVG is accepted from the content type for an icon but refused for a screenshot.
  EXPECT_EQ(store_image_kind("apps/x/1/icon.svg", std::nullopt, " image/svg+xml ; charset=utf-8"), K::Svg);
  EXPECT_EQ(store_image_kind("apps/x/1/screenshots/a.svg", std::nullopt, "image/svg+xml"), std::nullopt);
  // A kind passed in as the second argument wins over the content type, so "text/plain" does not
  // matter here. Without it, "image/gif" or a missing type yields no kind.
  EXPECT_EQ(store_image_kind("apps/x/1/screenshots/a.png", K::Png, "text/plain"), K::Png);
  EXPECT_EQ(store_image_kind("apps/x/1/icon.gif", std::nullopt, "image/gif"), std::nullopt);
  EXPECT_EQ(store_image_kind("apps/x/1/icon", std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(store_image_mime(K::Webp), "image/webp");
  EXPECT_TRUE(store_media_format_error("a.gif", std::nullopt).details.empty());
  auto check = core_error_with_details(core_error_new("ASSET_UPLOAD_X", ErrorCode::InvalidRequest, "bad png"), {"d"});
  // Only the message of the inner check survives as the detail; its own detail "d" is dropped.
  EXPECT_EQ(store_media_format_error("a.png", check).details, Lines{"bad png"});
  EXPECT_TRUE(err_storeclient_json_invalid("index.json", std::nullopt).details.empty());
  EXPECT_EQ(err_storeclient_json_invalid("index.json", json_error_text("expected value", 1, 1)).details,
            Lines{"expected value at line 1 column 1"});
}

TEST(ShareAndMediaTest, LimitsAndTexts) {
  // Both values sit exactly on their limits and are accepted; one more of either is refused below.
  EXPECT_TRUE(check_share_view(16384, 13981016, "w"));
  auto text = check_share_view(16385, std::nullopt, "w");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message,
            "같이 보기 글이 허용 크기 16KB보다 커서 보내지 못했습니다. 창에 보이는 글을 줄인 뒤 다시 보내세요. 창: w");
  auto image = check_share_view(0, 13981017, "w");
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().id, "SHARE_VIEW_IMAGE_TOO_LARGE");
  // The size named in the message differs from the number compared: 13981017 is refused, yet the
  // text speaks of 10MB.
  EXPECT_NE(image.error().message.find("10MB"), std::string::npos);
  EXPECT_TRUE(check_share_view(0, std::nullopt, "w"));

  // A missing method or header is spelled out, so the text keeps both parts.
  EXPECT_EQ(preflight_request_text("PUT", std::nullopt), "메서드 PUT, 헤더 (없음)");
  EXPECT_EQ(preflight_request_text(std::nullopt, "x-a"), "메서드 (없음), 헤더 x-a");
  auto gone = media_blob_metadata_error("k/1", IoError::from_errno(ENOENT));
  EXPECT_EQ(gone.id, "MEDIA_BLOB_METADATA_NOT_FOUND");
  EXPECT_EQ(gone.details.size(), 1u);
  EXPECT_EQ(media_blob_metadata_error("k/1", IoError::from_errno(EIO)).id, "MEDIA_BLOB_METADATA_FAILED");
}

// Declared only in this test, so the helper it is passed to must be a template that takes the
// caller's own element type.
struct Dep {
  std::string id;
  std::uint32_t version;
};

TEST(SharedHelpersTest, TransferKeysColumnsAndPaths) {
  const std::vector<Dep> clock = {{"clock", 3}};
  // A key is compared as text in the form asset:id/version. Neither the number nor the case is
  // normalised, so "03" does not match 3 and "Clock" does not match "clock". With no keys or no
  // dependencies nothing can match.
  EXPECT_TRUE(any_asset_transfer_key_listed(clock, Lines{"app:x", "asset:clock/3"}));
  EXPECT_FALSE(any_asset_transfer_key_listed(clock, Lines{"asset:clock/03"}));
  EXPECT_FALSE(any_asset_transfer_key_listed(clock, Lines{"asset:Clock/3"}));
  EXPECT_FALSE(any_asset_transfer_key_listed(clock, Lines{}));
  EXPECT_FALSE(any_asset_transfer_key_listed(std::vector<Dep>{}, Lines{"asset:clock/3"}));

  EXPECT_TRUE(has_workspace_id_column(Lines{"id", "workspace_id"}));
  // Exact comparison again: another case or a trailing space makes it a different column.
  EXPECT_FALSE(has_workspace_id_column(Lines{"WORKSPACE_ID"}));
  EXPECT_FALSE(has_workspace_id_column(Lines{"workspace_id "}));
  EXPECT_FALSE(has_workspace_id_column(Lines{}));

  const std::string prefix = "apps/x/1/assets/";
  const std::map<std::string, int> files = {{"apps/x/1/assets/icon.svg", 0}, {"apps/x/1/icon.svg", 0}};
  // False only when the path is both under the prefix and in the map. The next lines break one
  // condition at a time: listed but outside the prefix, under it but not listed, and shorter than
  // the prefix itself.
  EXPECT_FALSE(path_not_listed_under_prefix(prefix, files, "apps/x/1/assets/icon.svg"));
  EXPECT_TRUE(path_not_listed_under_prefix(prefix, files, "apps/x/1/icon.svg"));
  EXPECT_TRUE(path_not_listed_under_prefix(prefix, files, "apps/x/1/assets/logo.png"));
  EXPECT_TRUE(path_not_listed_under_prefix(prefix, files, "apps/x"));
  EXPECT_TRUE(path_not_listed_under_prefix(prefix, std::map<std::string, int>{}, "apps/x/1/assets/icon.svg"));

  EXPECT_EQ(default_server_name(), "서버");
  // The slash inside the id is put into the path unchanged, not percent-encoded.
  EXPECT_EQ(connection_request_path("a/b"), "/api/device/connections/a/b/request");
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST(FailureDetailTest, FirstLineAndMasking) {
  // The cut at the line feed leaves "  boom  \r", and trimming then removes the carriage return
  // along with the spaces.
  EXPECT_EQ(first_line("  boom  \r\nsecond"), "boom");
  EXPECT_EQ(first_line("\xe3\x80\x80only line\t"), "only line");
  EXPECT_EQ(first_line("\nrest"), "");
  // These bytes are a no-break space in front and an em space behind, so trimming has to recognise
  // multi-byte characters and not only ASCII.
  EXPECT_EQ(text::trim_unicode_white_space("\xc2\xa0 x \xe2\x80\x83"), "x");
  EXPECT_EQ(text::trim_unicode_white_space("x\xed"), "x\xed");  // an invalid tail is not white space
  EXPECT_EQ(failure_detail("tok in line one\ntok again", "tok", DetailForm::FirstLine), "[가림] in line one");
  // The token is masked before the line is cut, so a token across the line feed cannot leak half of itself.
  EXPECT_EQ(failure_detail("a\nb", "a\nb", DetailForm::FirstLine), "[가림]");

  // The builders are given in the order send, status, read. Their ids differ so that the result
  // shows which one ran, and only the last puts its argument into the record, which reveals the
  // detail it was handed.
  auto read = staged_failure_error(
      StagedFailure{CallStage::Read, "bad body from tok\ntrace"}, "tok",
      [](std::string_view) { return core_error_new("S", ErrorCode::Server, "s"); },
      [](std::string_view) { return core_error_new("T", ErrorCode::Server, "t"); },
      [](std::string_view d) { return core_error_with_details(core_error_new("R", ErrorCode::Server, "r"), {std::string(d)}); },
      DetailForm::FirstLine);
  EXPECT_EQ(read.id, "R");
  EXPECT_EQ(read.details, Lines{"bad body from [가림]"});
}

// A finished record is returned as it is. A bare text becomes the message, not a detail, and gets
// a default id unless it brings one; its code is Server either way.
TEST(StorageRuntimeTest, RecordsPassThroughAndTextsAreRebuilt) {
  auto own = core_error_with_details(core_error_new("STORAGE_X", ErrorCode::Conflict, "m"), {"d1"});
  EXPECT_EQ(storage_runtime_error(own), own);
  auto text = storage_runtime_error(StorageRuntimeFailureText{"쓰기 실패", std::nullopt});
  EXPECT_EQ(text.id, "STORAGE_RUNTIME_FAILED");
  EXPECT_EQ(text.code, ErrorCode::Server);
  EXPECT_EQ(text.message, "쓰기 실패");
  EXPECT_TRUE(text.details.empty());
  auto with_id = storage_runtime_error(StorageRuntimeFailureText{"x", "STORAGE_OTHER"});
  EXPECT_EQ(with_id.id, "STORAGE_OTHER");
  EXPECT_EQ(with_id.code, ErrorCode::Server);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Each limit is tried at its last accepted value and one byte above. The refusal shows the limit
// in the short form checked in ShortTexts, not the actual size: 65537 bytes still reads 64KB.
TEST(SizeLimitTest, LimitsAreInclusive) {
  EXPECT_TRUE(window_state_size_error(65536).ok());
  auto state = window_state_size_error(65537);
  ASSERT_FALSE(state.ok());
  EXPECT_EQ(state.error().message,
            "앱 동작으로 바꾼 창 상태가 허용 크기 64KB보다 큽니다. 앱 정의의 동작이 창 상태에 넣는 값을 줄이세요.");
  EXPECT_TRUE(source_file_size_error("s", "/a", 16777216).ok());
  EXPECT_EQ(source_file_size_error("s", "/a", 16777217).error().message,
            "원천 s: 파일이 허용 크기 16MB보다 큽니다. 더 작은 파일을 지정하세요. 파일: /a");
  EXPECT_TRUE(media_data_size_error("m", 20971520).ok());
  EXPECT_NE(media_data_size_error("m", 20971521).error().message.find("20MB"), std::string::npos);
}

// The hour for time 0 depends on the machine's time zone, so only the shape is checked: five
// characters with a colon in the middle.
TEST(SizeLimitTest, LocalHourMinute) {
  const std::string t = local_hour_minute(0);
  // Fatal, so that a shorter text is not indexed at position 2.
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[2], ':');
}

}  // namespace
}  // namespace qv
