#include <gtest/gtest.h>

#include "contract/error/catalogue_gen.h"

#include <cerrno>

namespace qv {
namespace {

TEST(CatalogueTest, ExampleRows) {
  CoreError e = err_app_builtin_spec_file_read_failed("notes", IoError::from_errno(EACCES));
  EXPECT_EQ(e.id, "APP_BUILTIN_SPEC_FILE_READ_FAILED");
  EXPECT_EQ(e.code, ErrorCode::Server);
  EXPECT_EQ(e.message, "기본 앱 정의 파일 notes.json을 읽지 못했습니다. 파일 관리자에서 열리는지 확인하세요.");
  EXPECT_EQ(e.details, std::vector<std::string>{"Permission denied (os error 13)"});
  EXPECT_EQ(err_app_badge_version_low().message,
            "앱 정의의 badge는 블록 세트 39판부터입니다. requires.blocks를 39 이상으로 고치세요.");
  ASSERT_NE(find_catalogue_entry("APP_BADGE_VERSION_LOW"), nullptr);
  EXPECT_EQ(find_catalogue_entry("APP_NOPE"), nullptr);
}

}  // namespace
}  // namespace qv
