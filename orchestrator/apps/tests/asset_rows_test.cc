/*
 * Tests how stored asset versions are read back, singly with their bytes and as a list of
 * metadata. Rows go in through store_asset_version and are then damaged with plain SQL where a
 * test needs a value that the typed writer does not take. The tests hold the database lock from
 * start to end and work on that one connection.
 */
#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "orchestrator/apps/asset_rows.h"
#include "orchestrator/apps/asset_store.h"
#include "orchestrator/db/tests/state_fixture.h"

namespace qv::orch {
namespace {

using testing::StateFixture;

class AssetRows : public StateFixture {};

TEST_F(AssetRows, OneVersionWithItsBytes) {
  auto db = lock_database(*state);
  sql::Connection& c = **db;
  // Version 0 counts as an ordinary version here: absent before the store, present after it.
  EXPECT_FALSE(*query_asset_version_exists(c, account, "logo", 0));
  ASSERT_TRUE(apps::store_asset_version(c, account, {"logo", "s", "src", "lic", 0, AssetFormat::Png, {1, 2, 3}}, "t"));
  EXPECT_TRUE(*query_asset_version_exists(c, account, "logo", 0));
  // The asset with its bytes; another account's identical id is a missing row.
  auto asset = load_asset_bytes(c, account, "logo", 0);
  ASSERT_TRUE(asset.ok());
  EXPECT_EQ(asset->meta.format, AssetFormat::Png);
  EXPECT_EQ(asset->bytes, (sql::Bytes{1, 2, 3}));
  EXPECT_EQ(load_asset_bytes(c, "other", "logo", 0).error().text, "Query returned no rows");
  testing::exec(c, "UPDATE asset_versions SET format='bmp'");
  // The row is found this time, so the refusal comes from its format and carries a different text
  // from the missing row above.
  EXPECT_EQ(load_asset_bytes(c, account, "logo", 0).error().text, "Query is not read-only");
}

// Asset rows: the stored columns come back as the metadata record whose written form keeps the
// declared member order; an unknown stored format, or a size that does not fit, is refused as a row,
// and a list that meets one is not handed back in part.
TEST_F(AssetRows, ReadAsMetadata) {
  auto db = lock_database(*state);
  sql::Connection& c = **db;
  ASSERT_TRUE(apps::store_asset_version(c, account, {"logo", "ab", "upload", "MIT", 1, AssetFormat::Svg, {'<', 's', '>'}},
                                        "2026-01-02T03:04:05Z"));
  // Empty content is accepted by the writer, so this row has a size of 0 and still has to be
  // listed.
  ASSERT_TRUE(apps::store_asset_version(c, account, {"logo", "cd", "x", "CC0", 2, AssetFormat::Png, {}},
                                        "2026-01-03T00:00:00Z"));
  auto one = load_asset_bytes(c, account, "logo", 1);
  ASSERT_TRUE(one.ok()) << one.error().text;
  EXPECT_EQ(one->bytes.size(), 3u);
  EXPECT_EQ(codec::to_text(one->meta),
            R"({"id":"logo","version":1,"format":"svg","sha256":"ab","source":"upload","license":"MIT",)"
            R"("byte_size":3,"created_at":"2026-01-02T03:04:05Z"})");
  auto back = codec::from_text<AssetMeta>(codec::to_text(one->meta));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, one->meta);
  EXPECT_EQ(load_asset_bytes(c, account, "logo", 3).error().kind, sql::DbErrorKind::NoRows);
  EXPECT_EQ(load_asset_bytes(c, "other", "logo", 1).error().kind, sql::DbErrorKind::NoRows);

  const char* kList =
      "SELECT id,version,format,sha256,source,license,byte_size,created_at,bytes FROM asset_versions "
      "WHERE account_id=?1 ORDER BY id,version";
  // Reads rows until an empty one marks the end. A row that fails leaves through QV_TRY_ASSIGN,
  // which discards the rows gathered so far.
  auto list = [&]() -> Result<std::vector<AssetMeta>, CoreError> {
    auto stmt = sql::prepare(c, kList);
    EXPECT_TRUE(stmt.ok());
    auto rows = sql::query_rows(*stmt, {account});
    EXPECT_TRUE(rows.ok());
    std::vector<AssetMeta> out;
    for (;;) {
      QV_TRY_ASSIGN(auto meta, next_asset_meta_row(*rows));
      if (!meta) return out;
      out.push_back(std::move(*meta));
    }
  };
  auto all = list();
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[1].format, AssetFormat::Png);

  struct Case {
    const char* update;
    const char* why;
  };
  // The first, second and fourth updates leave the bad row second, behind a good one, while
  // version -1 sorts ahead of version 1 and is met first. Both positions must fail the whole list.
  for (const Case& k : {Case{"UPDATE asset_versions SET format='bmp' WHERE version=2", "unknown format"},
                        Case{"UPDATE asset_versions SET format='SVG' WHERE version=2", "format names are lower case"},
                        Case{"UPDATE asset_versions SET version=-1 WHERE version=2", "negative version"},
                        Case{"UPDATE asset_versions SET byte_size='many' WHERE version=2", "size as text"}}) {
    // The savepoint gives the next case the two good rows again. ROLLBACK TO undoes the update but
    // keeps the savepoint open, so the RELEASE is needed to close it.
    testing::exec(c, "SAVEPOINT s");
    testing::exec(c, k.update);
    auto bad = list();
    ASSERT_FALSE(bad.ok()) << k.why;
    EXPECT_EQ(bad.error().id, "ASSET_LIST_ROW_READ_FAILED") << k.why;
    testing::exec(c, "ROLLBACK TO s");
    testing::exec(c, "RELEASE s");
  }
}

}  // namespace
}  // namespace qv::orch
