/*
 * Sends install requests for a store release to install_store_app and checks what is published or
 * which error refuses them. A request carries the manifest as base64 next to the definition and
 * assets it describes, and the tests change one side at a time to see which comparison fails.
 * Cases that alter the manifest build the request again, so its digests match and a later check is
 * reached. Two further tests call check_install_manifest and map_install_publish_error directly,
 * without a database.
 */
#include "orchestrator/apps/store_install.h"

#include <gtest/gtest.h>

#include "data/asset_validation.h"
#include "orchestrator/apps/tests/apps_fixture.h"
#include "orchestrator/apps/tests/store_release.h"

namespace qv::apps {
namespace {

using testing::base64;
using testing::kDefinition;
using testing::Release;
using testing::svg_upload;

class StoreInstall : public testing::AppsFixture {
 protected:
  // Dumps the app rows and the ids and versions of stored definitions and assets as text, so
  // comparing two dumps reveals an added or missing row in these three tables.
  std::string registry() {
    return orch::testing::sqlite3_cli((dir.path() / "local-orchestrator.db").string(),
                                      "SELECT * FROM apps; SELECT app_id,version FROM app_versions; SELECT id,version "
                                      "FROM asset_versions;");
  }
};

TEST_F(StoreInstall, AMatchingReleaseIsPublishedWithItsOrigin) {
  device("dev", "token");
  auto installed = install_store_app(*state, "dev", Release().request());
  ASSERT_TRUE(installed.ok()) << installed.error().error.message;
  // The local version starts at 1 although the store release is number 3; the two are counted
  // separately.
  EXPECT_EQ(installed->app.app.installed_version, 1u);
  EXPECT_EQ(text("SELECT created_by FROM app_versions WHERE app_id='notes'"), "device:dev");
  EXPECT_EQ(count("SELECT count(*) FROM asset_versions WHERE id='logo'"), 1);

  device("stranger", "token-2", "2026-01-01T00:00:00Z", "acc-other");
  // The request is the same one that was accepted for "dev", so the refusal depends on the
  // device's account alone.
  auto refused = install_store_app(*state, "stranger", Release().request());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().status, 403);
  EXPECT_EQ(refused.error().error.id, "REGISTRYINSTALL_INSTALL_ACCOUNT_FORBIDDEN");
}

struct Tamper {
  const char* name;
  // The function changes the release, the request, or both. A change to the release has an effect
  // only if the function then assigns rel.request() to the request, since that call writes the
  // manifest text and its digests.
  void (*change)(Release&, DeviceInstallRequest&);
  const char* error;
};

TEST_F(StoreInstall, ARequestThatDiffersFromItsManifestStoresNothing) {
  device("dev", "token");
  // Each case is built to pass the checks that come before the one it names. "Nates" is as long as
  // "Notes", so the size still matches and the digest fails, while one added space already fails
  // on the size.
  const Tamper cases[] = {
      {"approved digest of another manifest", [](Release&, DeviceInstallRequest& r) { r.approved_digest[0] ^= 1; },
       "REGISTRYINSTALL_MANIFEST_DIGEST_MISMATCH"},
      {"origin digest of another manifest", [](Release&, DeviceInstallRequest& r) { r.origin.digest[1] ^= 1; },
       "REGISTRYINSTALL_MANIFEST_DIGEST_MISMATCH"},
      {"manifest not base64", [](Release&, DeviceInstallRequest& r) { r.manifest_base64 += "!"; },
       "REGISTRYINSTALL_MANIFEST_ENCODING_INVALID"},
      {"definition changed after approval",
       [](Release&, DeviceInstallRequest& r) { r.definition_json.replace(r.definition_json.find("Notes"), 5, "Nates"); },
       "REGISTRYINSTALL_APP_DIGEST_MISMATCH"},
      {"definition one byte longer", [](Release&, DeviceInstallRequest& r) { r.definition_json += " "; },
       "REGISTRYINSTALL_APP_SIZE_MISMATCH"},
      {"asset bytes swapped, own digest matching",
       [](Release&, DeviceInstallRequest& r) { r.asset_uploads[0] = svg_upload("logo", 1, "blue"); },
       "REGISTRYINSTALL_ASSET_SIZE_MISMATCH"},
      {"asset's own digest differs", [](Release&, DeviceInstallRequest& r) { r.asset_uploads[0].sha256[0] ^= 1; },
       "REGISTRYINSTALL_ASSET_DIGEST_MISMATCH"},
      {"asset not listed for this release", [](Release&, DeviceInstallRequest& r) { r.asset_uploads.clear(); },
       "REGISTRYINSTALL_DECLARATION_MISMATCH"},
      {"origin release 0", [](Release& rel, DeviceInstallRequest& r) {
         // The manifest and the origin both say 0, so the refusal is not caused by the two release
         // numbers differing.
         rel.manifest.set("release", json::Value(std::uint64_t{0}));
         r = rel.request();
         r.origin.release = 0;
       }, "REGISTRYINSTALL_DECLARATION_MISMATCH"},
      {"manifest without icon", [](Release& rel, DeviceInstallRequest& r) {
         // The unchanged manifest has icon set to null and installs, so the member must be present
         // even when it has no value.
         rel.manifest.erase("icon");
         r = rel.request();
       }, "REGISTRYINSTALL_MANIFEST_INVALID"},
      {"format 1.0", [](Release& rel, DeviceInstallRequest& r) {
         // 1.0 equals 1 as a number but is stored as a floating-point value, and the format is
         // accepted only as an integer.
         rel.manifest.set("format", json::Value(1.0));
         r = rel.request();
       }, "REGISTRYINSTALL_MANIFEST_FORMAT_UNSUPPORTED"},
      {"an extra asset file of this release", [](Release& rel, DeviceInstallRequest& r) {
         // The path lies under release 3, so it must have a matching upload. The entry for release
         // 2 in the unchanged manifest is ignored.
         rel.manifest.find("files")->set("apps/notes/3/assets/extra/1", json::Value::object());
         r = rel.request();
       }, "REGISTRYINSTALL_DECLARATION_MISMATCH"},
      {"other requirements than the definition", [](Release& rel, DeviceInstallRequest& r) {
         // The definition asks for 40 blocks and the manifest now says 41. Member order does not
         // matter: the unchanged manifest lists modules first, the definition blocks first, and
         // that pair installs.
         rel.manifest.set("requires", *json::parse(R"({"blocks":41,"modules":{"assets":1}})"));
         r = rel.request();
       }, "REGISTRYINSTALL_DECLARATION_MISMATCH"},
      {"connections the manifest does not list", [](Release&, DeviceInstallRequest& r) {
         // Even an empty list is a mismatch, because the manifest has no connections member.
         r.connections = json::Value::array();
       }, "REGISTRYINSTALL_CONNECTION_MISMATCH"},
  };
  // Taken once before the loop, as all cases run against the same database and none may leave a
  // row behind.
  const std::string before = registry();
  for (const Tamper& c : cases) {
    SCOPED_TRACE(c.name);
    // A new release for each case keeps one change from carrying over into the next.
    Release release;
    DeviceInstallRequest request = release.request();
    c.change(release, request);
    auto r = install_store_app(*state, "dev", request);
    // Stops the whole test, since after a success there is no error to read below.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().status, 400);
    EXPECT_EQ(r.error().error.id, c.error);
  }
  EXPECT_EQ(registry(), before);
}

// The text and text-list members of a manifest: a missing member counts as null.
TEST(InstallManifest, TextAndTextListMembers) {
  struct Case {
    const char* name;
    const char* key;
    std::optional<std::string> value;  // JSON text; none removes the member
    bool accepted;
  };
  // Each case changes one member of a manifest that is otherwise accepted. published_at only has
  // to be text and is not read as a date, and a list may be empty but not absent.
  const std::vector<Case> cases = {
      {"no summary", "summary", std::nullopt, false},
      {"published_at as a number", "published_at", "20260101", false},
      {"published_at as any text", "published_at", R"("whenever")", true},
      {"no badges", "badges", std::nullopt, false},
      {"empty badges", "badges", "[]", true},
      {"a badge that is no text", "badges", R"(["new",3])", false},
      {"screenshots as one text", "screenshots", R"("a.png")", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Release release;
    if (c.value) {
      release.manifest.set(c.key, *json::parse(*c.value));
    } else {
      release.manifest.erase(c.key);
    }
    // The request is built after the change, so its digests fit the altered manifest and only the
    // member check can refuse it.
    auto checked = check_install_manifest(release.request());
    EXPECT_EQ(checked.ok() ? std::string("accepted") : checked.error().id.value_or(""),
              c.accepted ? "accepted" : "REGISTRYINSTALL_MANIFEST_INVALID");
  }
}

TEST(InstallPublishErrors, OnlyRejectedReleasesAreRenamed) {
  CoreError conflict = core_error_new("ASSET_REGISTER_VERSION_CONFLICT", ErrorCode::Conflict, "m");
  conflict.details = {"자산: logo, 판: 1"};
  // The flag tells an update from a first install and selects the new id. The original id moves
  // into the first detail line, ahead of the details already there.
  const CoreError update = map_install_publish_error(kDefinition, true, conflict);
  EXPECT_EQ(update.id, "REGISTRYINSTALL_UPDATE_RELEASE_REJECTED");
  EXPECT_TRUE(update.message.starts_with("Notes의 새 판"));
  EXPECT_EQ(update.details, (std::vector<std::string>{"원인 코드: ASSET_REGISTER_VERSION_CONFLICT", "자산: logo, 판: 1"}));
  // "{" is not valid JSON, so no app name can be read and the message speaks of the app in general
  // terms.
  const CoreError first = map_install_publish_error("{", false, conflict);
  EXPECT_EQ(first.id, "REGISTRYINSTALL_FIRST_RELEASE_REJECTED");
  EXPECT_TRUE(first.message.starts_with("이 앱에"));
  // An id outside the rejected-release group comes back equal in every field, even when the flag
  // says update.
  const CoreError other = core_error_new("ASSET_APP_DEPENDENCY_NOT_FOUND", ErrorCode::InvalidAppDefinition, "m");
  EXPECT_EQ(map_install_publish_error(kDefinition, true, other), other);
}

}  // namespace
}  // namespace qv::apps
