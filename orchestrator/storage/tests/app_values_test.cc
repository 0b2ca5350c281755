/*
 * Checks the listing of a built-in app's stored values and the test of which keys may be
 * addressed. Rows are inserted by plain SQL, so the table can hold states such as an unknown kind.
 */
#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "orchestrator/storage/app_values.h"
#include "orchestrator/storage/tests/storage_fixture.h"

namespace qv::storage {
namespace {

using testing::StorageFixture;

class AppValues : public StorageFixture {};

TEST_F(AppValues, ListTheWholeBucketOfABuiltinApp) {
  const std::string bucket = storage_bucket_id(account, "weather");
  auto empty = list_app_values(*state, account, "weather");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(codec::to_text(*empty), R"({"bucket_id":")" + bucket + R"(","items":[]})");
  sql_run("INSERT INTO app_storage_buckets VALUES(?1,?2,'weather')", {bucket, account});
  // Inserted against key order; the listing must put `city` before `z/doc` and include the row
  // that has a workspace.
  sql_run("INSERT INTO app_storage_items VALUES(?1,'z/doc','md','\"x\"','r2','t',NULL),"
          "(?1,'city','json','1','r1','t','w1')",
          {bucket});
  auto listed = list_app_values(*state, account, "weather");
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(codec::to_text(listed->items), R"([{"key":"city","kind":"json","revision":"r1"},)"
                                           R"({"key":"z/doc","kind":"md","revision":"r2"}])");
  // One row of unknown kind fails the whole listing instead of being skipped.
  sql_run("UPDATE app_storage_items SET kind='yaml' WHERE key='city'");
  auto bad = list_app_values(*state, account, "weather");
  EXPECT_EQ(bad.error().id, "STORAGE_VALUES_KIND_UNKNOWN");
  EXPECT_EQ(list_app_values(*state, account, "notes").error().id, "STORAGE_APP_VALUE_APP_NOT_BUILTIN");
  EXPECT_TRUE(check_app_value_target("weather", "a/b.md").ok());
  // `a//b` has an empty segment, while `a/b.md` passes.
  EXPECT_EQ(check_app_value_target("weather", "a//b").error().id, "STORAGE_APP_VALUE_KEY_INVALID");
}

}  // namespace
}  // namespace qv::storage
