/*
 * Checks the catalogue of error records as a whole and through chosen examples. The samples from
 * catalogue_samples() pair each built record with the id, message values and details it must hold;
 * the first test joins them to the catalogue by id and refills the template to get the expected
 * message. Since that comparison takes its wording from the catalogue itself, SampleMessages
 * compares some records with texts written out here. The other two tests cover the form and order
 * of the ids, and how constructor arguments turn into detail lines.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <set>

#include "contract/error/catalogue_gen.h"
#include "contract/error/message.h"
#include "contract/error/tests/catalogue_samples.h"

namespace qv {
namespace {

// The search resumes two characters after each match, so a pair of braces is counted once: "{}x{}"
// gives 2 and "{x}" gives 0.
std::size_t count_placeholders(std::string_view s) {
  std::size_t n = 0;
  for (auto at = s.find("{}"); at != std::string_view::npos; at = s.find("{}", at + 2)) ++n;
  return n;
}

// Every row of the table: the constructor gives its id, its kind, its filled message and its details.
TEST(CatalogueTableTest, EveryConstructorBuildsItsRow) {
  auto samples = testing::catalogue_samples();
  // Equal sizes, no id sampled twice and every id found in the catalogue together prove that each
  // entry has exactly one sample. A new entry therefore needs a new sample, or the test stops
  // here.
  ASSERT_EQ(samples.size(), catalogue_entries().size());
  std::set<std::string> seen;
  for (const auto& s : samples) {
    SCOPED_TRACE(s.id);
    EXPECT_TRUE(seen.insert(s.id).second) << "constructor sampled twice";
    const CatalogueEntry* e = find_catalogue_entry(s.id);
    // Must be fatal, as the entry is dereferenced below.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(s.built.id, s.id);
    EXPECT_EQ(s.built.code, e->code);
    // Compares the template with the sample before filling it, so a missing or surplus value is
    // reported as a wrong count and not as a confusing message difference.
    ASSERT_EQ(count_placeholders(e->message), s.values.size());
    // The views point into s.values, which lives in samples until the test ends.
    std::vector<std::string_view> values(s.values.begin(), s.values.end());
    EXPECT_EQ(s.built.message, fill_template(e->message, values));
    // Also fails if a sample value itself contains "{}", so sample values must avoid that pair.
    EXPECT_EQ(count_placeholders(s.built.message), 0u) << s.built.message;
    EXPECT_EQ(s.built.details, s.details);
  }
}

// The strict comparison rules out duplicates as well as disorder, because an id equal to its
// predecessor is not less than it.
TEST(CatalogueTableTest, IdsAreWellFormedAndSorted) {
  static const std::set<std::string> kAreas = {
      "APP", "SHELL", "SERVER", "MCP", "REGISTRYINSTALL", "ASSET", "WORKER", "DATA", "STORECLIENT", "SHARE",
      "MEDIA", "DESK", "CONV", "WEB", "COMMENT", "CONN", "FILE", "PROCESS", "STORAGE"};
  // Starts empty, which sorts before any non-empty id. The first entry therefore passes, while an
  // empty id would fail.
  std::string_view previous;
  for (const auto& e : catalogue_entries()) {
    SCOPED_TRACE(std::string(e.id));
    EXPECT_LT(previous, e.id);
    previous = e.id;
    EXPECT_LE(e.id.size(), 57u);
    // Digits and lower case letters are refused along with punctuation.
    for (char c : e.id) EXPECT_TRUE((c >= 'A' && c <= 'Z') || c == '_') << c;
    // The area is the part before the first underscore: APP_WINDOW_SIZE_TOO_SMALL gives APP. An id
    // without an underscore is looked up whole, since substr accepts npos as a length.
    EXPECT_TRUE(kAreas.count(std::string(e.id.substr(0, e.id.find('_')))));
    EXPECT_FALSE(e.message.empty());
  }
}

// Messages checked by hand against the catalogue's own wording.
TEST(CatalogueTableTest, SampleMessages) {
  struct Case {
    CoreError got;
    const char* id;
    ErrorCode code;
    const char* message;
  };
  // Some arguments are deliberately absent from the expected message: "disk I/O error" and "no
  // such table" do not appear, nor does the path given to the binding error. The window size case
  // shows both sorts of number, the passed -5 and 240 beside the minimum of 360 and 240.
  const Case cases[] = {
      {err_app_window_size_too_small(-5, 240), "APP_WINDOW_SIZE_TOO_SMALL", ErrorCode::InvalidAppDefinition,
       "앱 정의의 window_size -5×240는 쉘 최소 크기 360×240보다 작습니다. width와 height를 각각 최소 360과 240으로 "
       "고치세요."},
      {err_app_store_release_invalid("/ui/0/action/store.install/release", "\"2\""), "APP_STORE_RELEASE_INVALID",
       ErrorCode::InvalidAppDefinition,
       "앱 정의 /ui/0/action/store.install/release: 설치 판 \"2\"은 1 이상의 정수여야 합니다. release 값을 고치세요."},
      {err_app_receive_message_requires_version(), "APP_RECEIVE_MESSAGE_REQUIRES_VERSION",
       ErrorCode::InvalidAppDefinition,
       "메시지 수신 능력에 필요한 판이 선언되지 않았습니다. requires.blocks를 29, client를 6 이상으로 고치세요"},
      {err_asset_register_insert_failed("logo", 3, "disk I/O error"), "ASSET_REGISTER_INSERT_FAILED",
       ErrorCode::Server, "미디어 자산 데이터를 저장하지 못했습니다. 잠시 뒤 다시 올리세요. 자산: logo, 판: 3"},
      {err_server_transfer_export_database_failed("창", "no such table"), "SERVER_TRANSFER_EXPORT_DATABASE_FAILED",
       ErrorCode::Server,
       "자료를 내보내는 중 창 정보를 서버에서 읽지 못했습니다. 잠시 뒤 다시 시도하고, 계속되면 에이전트에게 이 오류 "
       "코드를 전하세요."},
      {err_registryinstall_asset_digest_mismatch("clock", "face"), "REGISTRYINSTALL_ASSET_DIGEST_MISMATCH",
       ErrorCode::InvalidRequest, "앱 clock의 자산 face 내용이 매니페스트와 달라 설치하지 못했습니다. 스토어에서 다시 받으세요."},
      {err_storeclient_format_unsupported(2), "STORECLIENT_FORMAT_UNSUPPORTED", ErrorCode::Unavailable,
       "스토어가 형식 2판입니다. 쉘을 업데이트하세요."},
      {err_storeclient_update_store_required("notes"), "STORECLIENT_UPDATE_STORE_REQUIRED", ErrorCode::InvalidRequest,
       "'notes' 앱은 스토어 출처가 없습니다. 올려 둔 스토어 주소를 store_url에 지정해 주세요."},
      {err_data_binding_expr_failed("/ui/1/value", "x"), "DATA_BINDING_EXPR_FAILED", ErrorCode::InvalidRequest,
       "화면에 표시할 값을 계산하지 못했습니다. 입력값을 확인하거나 에이전트에게 앱 정의의 식을 고쳐 달라고 "
       "요청하세요"},
      {err_share_view_text_too_large("16KB", "w1"), "SHARE_VIEW_TEXT_TOO_LARGE", ErrorCode::InvalidRequest,
       "같이 보기 글이 허용 크기 16KB보다 커서 보내지 못했습니다. 창에 보이는 글을 줄인 뒤 다시 보내세요. 창: w1"},
      {err_media_stream_preflight_rejected("메서드 PUT, 헤더 (없음)"), "MEDIA_STREAM_PREFLIGHT_REJECTED",
       ErrorCode::PermissionDenied,
       "이 재생 주소는 요청한 방식(메서드 PUT, 헤더 (없음))을 허용하지 않습니다. 쉘의 재생 블록에서 열어 주세요."},
      {err_worker_bridge_kind_unknown("Read"), "WORKER_BRIDGE_KIND_UNKNOWN", ErrorCode::InvalidRequest,
       "워커 호출 종류 Read: read 또는 call이 아닙니다. 지원하는 종류로 다시 요청하세요."},
      {err_shell_ipc_core_task_interrupted(), "SHELL_IPC_CORE_TASK_INTERRUPTED", ErrorCode::Io,
       "쉘 코어 작업이 중단되어 요청을 마치지 못했습니다. 다시 시도하세요."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(c.got.id, c.id);
    EXPECT_EQ(c.got.code, c.code);
    EXPECT_EQ(c.got.message, c.message);
  }
}

// Each call shows one way an argument becomes detail lines. The order and the label of each line
// are part of what is compared.
TEST(CatalogueTableTest, DetailRules) {
  // A source error's text becomes the one detail line.
  EXPECT_EQ(err_app_builtin_spec_file_read_failed("notes", IoError::from_errno(EACCES)).details,
            std::vector<std::string>{"Permission denied (os error 13)"});
  // Named-item lines.
  EXPECT_EQ(err_server_device_account_not_found("d-1").details, std::vector<std::string>{"device_id: d-1"});
  // Only the window is listed as a detail; the first argument, "sync", does not show up there.
  EXPECT_EQ(err_data_act_worker_window_not_found("sync", "w9").details, std::vector<std::string>{"window: w9"});
  // Optional items add nothing when absent.
  EXPECT_TRUE(err_server_layout_report_save_failed(std::nullopt).details.empty());
  // The same constructor as above, now with a value: one unlabelled line.
  EXPECT_EQ(err_server_layout_report_save_failed("disk full").details, std::vector<std::string>{"disk full"});
  // The first argument goes into the message, the others into labelled lines in a fixed order. The
  // last one, the host, is absent and so leaves out its line; SourceResponses in the chooser tests
  // shows the list with a host.
  auto denied = err_data_source_response_denied("연결 crm", "서버가 사유를 보내지 않았습니다", 403, "leads", "/v1/leads",
                                                std::nullopt);
  EXPECT_EQ(denied.message, "연결 crm의 서버가 자료를 읽을 권한이 없다고 응답했습니다. 연결 설정이나 로그인을 확인하세요.");
  EXPECT_EQ(denied.details, (std::vector<std::string>{"원인: 서버가 사유를 보내지 않았습니다", "HTTP 상태: 403",
                                                      "원천: leads", "경로: /v1/leads"}));
  // Collected problem lines keep their order.
  EXPECT_EQ(err_app_definition_check_failed({"b", "a"}).details, (std::vector<std::string>{"b", "a"}));
  // Entries without a detail rule have none.
  EXPECT_TRUE(err_server_database_lock_failed().details.empty());
}

}  // namespace
}  // namespace qv
