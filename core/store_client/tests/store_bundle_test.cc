// The check of a store release before an install, against a store served on a loopback port: a good
// release and the ways a release can differ from its manifest.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "core/store_client/store_bundle.h"
#include "core/store_client/store_servers.h"
#include "core/store_client/tests/local_store.h"
#include "platform/json/writer.h"
#include "platform/testing/fixture_start.h"
#include "platform/testing/reference_digest.h"

namespace {

using namespace qv::store;
using qv::json::Value;
using qv::store::testing::LocalStore;

// The length is given because the data holds zero bytes: built from the literal alone, the string
// would end at the first of them, after 8 bytes.
const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00"
    "\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x00\x03\x01\x01\x00\xc9\xfe\x92"
    "\xef\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    69);
const std::string kSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"/>)";

// Release 3 of "calc": the definition, an SVG icon asset, one PNG screenshot. Tests change it, then
// publish() writes the files and a manifest that lists them.
struct Release {
  std::string definition =
      R"({"id":"calc","name":"Calc","requires":{"blocks":40,"modules":{"assets":1}},"icon":{"asset":"logo","version":1},)"
      R"("assets":[{"id":"logo","version":1}],"ui":{"type":"text","value":"hi"}})";
  // Holds what the store will serve, by path. app.json is missing here because publish() adds it
  // from `definition`, so a test changes the definition and not this entry.
  std::map<std::string, std::string> files{{"apps/calc/3/assets/logo/1", kSvg},
                                           {"apps/calc/3/screenshots/a.png", kPng}};
  // Has no "files" member until publish() builds it from the map above, so a change made to
  // "files" before that would be overwritten.
  Value manifest = *qv::json::parse(R"({"format":1,"store_app_id":"calc","release":3,"name":"Calc","summary":"s",
    "description":"d","category":"c","publisher":"p","published_at":"t","icon":"apps/calc/3/assets/logo/1",
    "screenshots":["apps/calc/3/screenshots/a.png"],"requires":{"modules":{"assets":1},"blocks":40},
    "permissions":[],"badges":[],"connections":{"crm":{"kind":"oauth"}}})");
  // Changes to one file's manifest entry after it is made.
  std::map<std::string, std::function<void(Value&)>> entry_changes;

  // Digests and sizes are worked out here from the current bytes, so a test that changes a file
  // still gets a manifest that agrees with it. To make the two disagree it has to use
  // `entry_changes`.
  void publish(const LocalStore& store) {
    files["apps/calc/3/app.json"] = definition;
    Value listed = Value::object();
    for (const auto& [path, bytes] : files) {
      Value entry = Value::object();
      entry.set("sha256", Value(qv::test_support::reference_sha256_hex(bytes)));
      entry.set("bytes", Value(std::uint64_t{bytes.size()}));
      // Only assets carry a format, a source and a license; app.json and the screenshots are
      // listed with digest and size alone.
      if (path.find("/assets/") != std::string::npos) {
        entry.set("format", Value("svg"));
        entry.set("source", Value("made here"));
        entry.set("license", Value("CC0"));
      }
      // Runs after the entry is filled in, so the change wins, and it touches the manifest's entry
      // only: the bytes put into the store stay as they are.
      if (auto it = entry_changes.find(path); it != entry_changes.end()) it->second(entry);
      listed.set(path, std::move(entry));
      store.put(path, bytes);
    }
    manifest.set("files", std::move(listed));
    // Must come after the loop. When a test lists the manifest's own path as a file, the loop puts
    // "{}" there, and this call replaces it with the real manifest that names itself.
    store.put("apps/calc/3/manifest.json", qv::json::to_string(manifest));
  }
};

// gtest builds a new fixture, and so a new store, for each test. Cases looped over inside one test
// share that store, and publish() only adds or replaces files, so those of earlier cases can still
// be there.
class StoreBundleCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!store_.running()) QV_FIXTURE_NOT_STARTED(store_.failure(), {"python3"});
  }
  // Takes the release by reference because publish() fills in its manifest and files; a test can
  // then compare the result with exactly what was served.
  qv::Result<StoreBundle, qv::CoreError> check(Release& release) {
    release.publish(store_);
    StoreAccess access;
    access.store = *normalize_store_url(store_.http_url());
    access.transport = std::make_shared<AllowedServerTransport>();
    return check_store_bundle(access, "calc", 3, "apps/calc/3/manifest.json");
  }
  LocalStore store_;
};

// The definition has no "permissions" against the manifest's empty list, and its "requires" lists its
// members in another order than the manifest's: both still match.
TEST_F(StoreBundleCheck, AGoodRelease) {
  Release release;
  auto bundle = check(release);
  ASSERT_TRUE(bundle.ok()) << bundle.error().message << " " << (bundle.error().id ? *bundle.error().id : "");
  EXPECT_EQ(bundle->definition.id, "calc");
  // The definition is compared as text, so it must be passed on as it was served, not parsed and
  // written out again.
  EXPECT_EQ(bundle->definition_json, release.definition);
  ASSERT_EQ(bundle->asset_uploads.size(), 1u);
  const qv::decl::AssetUpload& logo = bundle->asset_uploads[0];
  EXPECT_EQ(logo.id, "logo");
  EXPECT_EQ(logo.version, 1u);
  EXPECT_EQ(logo.format, qv::decl::AssetFormat::Svg);
  EXPECT_EQ(logo.sha256, qv::test_support::reference_sha256_hex(kSvg));
  // The bytes of the SVG in base64.
  EXPECT_EQ(logo.data_base64, "PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmciIHdpZHRoPSIxIiBoZWlnaHQ9IjEiLz4=");
  EXPECT_EQ(bundle->manifest_digest, qv::test_support::reference_sha256_hex(bundle->manifest_bytes));
  // The manifest is kept byte for byte too, which is what makes the digest checked above
  // comparable with one taken from the store's own file.
  EXPECT_EQ(bundle->manifest_bytes, qv::json::to_string(release.manifest));
  // The connections come from the manifest; the definition has no such member.
  ASSERT_TRUE(bundle->connections.has_value());
  EXPECT_EQ(qv::json::to_string(*bundle->connections), R"({"crm":{"kind":"oauth"}})");
}

// Each case starts from the good release and applies one change, so the expected error id shows
// which check caught it. Where several checks share an id, the message must also name the path, if
// one is given.
TEST_F(StoreBundleCheck, ReleasesThatDoNotMatchTheirManifest) {
  struct Case {
    const char* name;
    std::function<void(Release&)> change;
    const char* id;
    const char* named;  // a text the message must hold, when given
  };
  const Case cases[] = {
      {"the manifest lists itself",
       [](Release& r) { r.files["apps/calc/3/manifest.json"] = "{}"; }, "STORECLIENT_PATH_OUTSIDE_STORE",
       "apps/calc/3/manifest.json"},
      {"a file outside the three folders", [](Release& r) { r.files["apps/calc/3/readme.txt"] = "x"; },
       "STORECLIENT_PATH_OUTSIDE_STORE", "apps/calc/3/readme.txt"},
      {"an asset version with a leading zero",
       [](Release& r) {
         r.files.erase("apps/calc/3/assets/logo/1");
         r.files["apps/calc/3/assets/logo/01"] = kSvg;
         // The icon is taken out of the manifest here and out of the definition below, so that a
         // missing icon file cannot be the reason for the refusal.
         r.manifest.set("icon", Value());
         r.definition = R"({"id":"calc","name":"Calc","requires":{"blocks":40,"modules":{"assets":1}},)"
                        R"("assets":[{"id":"logo","version":1}],"ui":{"type":"text","value":"hi"}})";
       },
       "STORECLIENT_BUNDLE_DECLARATION_MISMATCH", nullptr},
      {"assets together over the size limit",
       [](Release& r) {
         // Within the limit alone, over it with the logo before it; refused before it is downloaded.
         r.files["apps/calc/3/assets/zz/1"] = "a";
         // The limit is 10 * 1024 * 1024 = 10485760 bytes for the assets together. This entry
         // declares exactly that much, and the 62 bytes of the logo bring the sum to 10485822. The
         // file served is a single byte, so the refusal rests on the declared size.
         r.entry_changes["apps/calc/3/assets/zz/1"] = [](Value& e) { e.set("bytes", Value(std::uint64_t{10485760})); };
       },
       "STORECLIENT_FETCH_TOO_LARGE", "apps/calc/3/assets/zz/1이 허용 크기 10MB"},
      {"one asset over the size limit",
       [](Release& r) {
         // One byte more than 10485760, so this asset is over the limit by itself.
         r.entry_changes["apps/calc/3/assets/logo/1"] = [](Value& e) { e.set("bytes", Value(std::uint64_t{10485761})); };
       },
       "STORECLIENT_FETCH_TOO_LARGE", "apps/calc/3/assets/logo/1이 허용 크기 10MB"},
      {"a screenshot declared over its limit",
       [](Release& r) {
         // One byte over 2 * 1024 * 1024 = 2097152. Screenshots have a smaller limit than assets,
         // and the served file is only 69 bytes long.
         r.entry_changes["apps/calc/3/screenshots/a.png"] = [](Value& e) { e.set("bytes", Value(std::uint64_t{2097153})); };
       },
       "STORECLIENT_FETCH_TOO_LARGE", "apps/calc/3/screenshots/a.png이 허용 크기 2MB"},
      {"a screenshot named in upper case",
       [](Release& r) {
         // File, manifest entry and screenshot list all move to the new name and the bytes are
         // still a PNG, which leaves the upper-case extension as the only difference.
         r.files.erase("apps/calc/3/screenshots/a.png");
         r.files["apps/calc/3/screenshots/a.PNG"] = kPng;
         r.manifest.set("screenshots", *qv::json::parse(R"(["apps/calc/3/screenshots/a.PNG"])"));
       },
       "STORECLIENT_MEDIA_FORMAT_INVALID", "apps/calc/3/screenshots/a.PNG"},
      {"a screenshot that is no PNG", [](Release& r) { r.files["apps/calc/3/screenshots/a.png"] = "not a png"; },
       "STORECLIENT_MEDIA_FORMAT_INVALID", nullptr},
      {"a digest in upper case",
       [](Release& r) {
         r.entry_changes["apps/calc/3/screenshots/a.png"] = [](Value& e) {
           std::string upper(e.at("sha256").as_string());
           // std::toupper is undefined for negative values other than EOF, hence the cast to
           // unsigned char first. The digest keeps its value and changes only in case, so the test
           // shows that the comparison is an exact one on the lower-case text.
           for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
           e.set("sha256", Value(upper));
         };
       },
       "STORECLIENT_BUNDLE_HASH_MISMATCH", "apps/calc/3/screenshots/a.png"},
      {"a declared size that differs",
       [](Release& r) {
         // The entry says 3 bytes and the store serves 62, with a digest that is right for those
         // 62. The size is what must be reported.
         r.entry_changes["apps/calc/3/assets/logo/1"] = [](Value& e) { e.set("bytes", Value(std::uint64_t{3})); };
       },
       "STORECLIENT_BUNDLE_SIZE_MISMATCH", "apps/calc/3/assets/logo/1"},
      {"a declared asset missing from the bundle",
       [](Release& r) {
         // Declares a second asset, "more", for which neither the store nor the manifest has a
         // file.
         r.definition = R"({"id":"calc","name":"Calc","requires":{"blocks":40,"modules":{"assets":1}},)"
                        R"("icon":{"asset":"logo","version":1},"assets":[{"id":"logo","version":1},{"id":"more","version":1}],)"
                        R"("ui":{"type":"text","value":"hi"}})";
       },
       "STORECLIENT_BUNDLE_DECLARATION_MISMATCH", nullptr},
      {"an asset the definition does not declare", [](Release& r) { r.files["apps/calc/3/assets/extra/1"] = kSvg; },
       "STORECLIENT_BUNDLE_DECLARATION_MISMATCH", nullptr},
      {"the manifest's icon names another asset",
       [](Release& r) { r.manifest.set("icon", Value("apps/calc/3/assets/logo/2")); r.files["apps/calc/3/assets/logo/2"] = kSvg; },
       "STORECLIENT_BUNDLE_DECLARATION_MISMATCH", nullptr},
      {"the manifest lists a permission the definition lacks",
       [](Release& r) { r.manifest.set("permissions", *qv::json::parse(R"([{"module":"store","id":"s","label":"S"}])")); },
       "STORECLIENT_BUNDLE_DECLARATION_MISMATCH", nullptr},
      {"another app's release", [](Release& r) { r.manifest.set("store_app_id", Value("other")); },
       "STORECLIENT_BUNDLE_DECLARATION_MISMATCH", nullptr},
      {"a sixth screenshot file",
       [](Release& r) {
         // Adds x0.png to x4.png beside a.png, which makes six files, while the manifest's
         // "screenshots" list still names a.png alone.
         for (int i = 0; i < 5; ++i) r.files["apps/calc/3/screenshots/x" + std::to_string(i) + ".png"] = kPng;
       },
       "STORECLIENT_BUNDLE_DECLARATION_MISMATCH", nullptr},
      {"a screenshot listed twice",
       [](Release& r) {
         // The file exists and is listed once under "files"; only the list of screenshots repeats
         // it.
         r.manifest.set("screenshots",
                        *qv::json::parse(R"(["apps/calc/3/screenshots/a.png","apps/calc/3/screenshots/a.png"])"));
       },
       "STORECLIENT_BUNDLE_DECLARATION_MISMATCH", nullptr},
      {"an app.json that is not UTF-8", [](Release& r) { r.definition = "\xff"; },
       "STORECLIENT_JSON_INVALID", "apps/calc/3/app.json"},
  };
  for (const Case& c : cases) {
    Release release;
    c.change(release);
    auto bundle = check(release);
    ASSERT_FALSE(bundle.ok()) << c.name;
    EXPECT_EQ(bundle.error().id, c.id) << c.name << ": " << bundle.error().message;
    // A null `named` means that the id alone is checked.
    if (c.named) {
      EXPECT_NE(bundle.error().message.find(c.named), std::string::npos) << c.name << ": " << bundle.error().message;
    }
  }
}

// A manifest that names a file outside its release (climbing out, encoded, absolute, on another host,
// with a backslash): refused by name, and that path is never asked of the store.
TEST_F(StoreBundleCheck, FilesThatWouldLeaveTheReleaseAreNeverRequested) {
  struct Case {
    std::string path;
    std::string shown;
  };
  using namespace std::string_literals;
  // Three of the paths hold the word "secret", which the good release does not use, so it can be
  // searched for in the store's request log. The `s` suffix keeps the part after the zero byte;
  // without it the path would end at "a" and the word would be lost.
  const Case cases[] = {
      {"apps/calc/3/assets/../../../../secret", "apps/calc/3/assets/../../../../secret"},
      {"apps/calc/3/screenshots/a\0secret.png"s, "apps/calc/3/screenshots/a\\x00secret.png"},
      {"apps/calc/3/assets/x\x1fsecret/1", "apps/calc/3/assets/x\\x1Fsecret/1"},
      {"apps/calc/3/screenshots/../app.json", "apps/calc/3/screenshots/../app.json"},
      {"apps/calc/3/assets/%2e%2e/x/1", "apps/calc/3/assets/%2e%2e/x/1"},
      {"apps/calc/3/assets/a%2F1", "apps/calc/3/assets/a%2F1"},
      {"apps/calc/3/assets/a\\1", "apps/calc/3/assets/a\\1"},
      {"/apps/calc/3/assets/x/1", "/apps/calc/3/assets/x/1"},
      {"//other.example/apps/calc/3/assets/x/1", "외부 주소"},
      {"https://other.example/apps/calc/3/app.json", "외부 주소"},
      {"apps/other/3/app.json", "apps/other/3/app.json"},
  };
  for (const Case& c : cases) {
    // A good release whose manifest also lists the path; the store does not hold such a file.
    Release release;
    // The good release is published first and the bad path added by hand afterwards, because
    // publish() would also put a file at that path into the store.
    release.publish(store_);
    Value files = *release.manifest.find("files");
    Value entry = Value::object();
    // Digest and size are well formed, so that the path is what the check has to object to.
    entry.set("sha256", Value(qv::test_support::reference_sha256_hex("x")));
    entry.set("bytes", Value(std::uint64_t{1}));
    files.set(c.path, std::move(entry));
    release.manifest.set("files", std::move(files));
    store_.put("apps/calc/3/manifest.json", qv::json::to_string(release.manifest));
    // Drops earlier requests, so that the lines looked at below belong to this case.
    store_.take_requests();
    StoreAccess access;
    access.store = *normalize_store_url(store_.http_url());
    access.transport = std::make_shared<AllowedServerTransport>();
    auto bundle = check_store_bundle(access, "calc", 3, "apps/calc/3/manifest.json");
    ASSERT_FALSE(bundle.ok()) << c.shown;
    EXPECT_EQ(bundle.error().id, "STORECLIENT_PATH_OUTSIDE_STORE") << c.shown << ": " << bundle.error().message;
    EXPECT_NE(bundle.error().message.find("스토어 경로 " + c.shown + "가"), std::string::npos)
        << c.shown << ": " << bundle.error().message;
    // The length 2 is needed, since a string made from this literal alone would be empty and the
    // search would find nothing. The message may hold neither raw byte, only the escaped form.
    EXPECT_EQ(bundle.error().message.find_first_of(std::string("\0\x1f", 2)), std::string::npos) << c.shown;
    for (const std::string& line : store_.take_requests()) {
      EXPECT_EQ(line.find("secret"), std::string::npos) << line;
      // rfind with position 0 matches only at the start of the line, so a request for another
      // app's folder or outside the release fails here, even without the marker word.
      EXPECT_EQ(line.rfind("/apps/calc/3/", 0), 0u) << c.shown << " asked for " << line;
    }
  }
}

TEST_F(StoreBundleCheck, OnlyTheReleaseAskedFor) {
  Release release;
  // Shows that release 3 is in place and good, so the refusals below come from the arguments and
  // not from an empty store.
  ASSERT_TRUE(check(release).ok());
  StoreAccess access;
  access.store = *normalize_store_url(store_.http_url());
  access.transport = std::make_shared<AllowedServerTransport>();
  // The path names release 2 while 3 is asked for; the manifest's place has to agree with the
  // release number.
  EXPECT_EQ(check_store_bundle(access, "calc", 3, "apps/calc/2/manifest.json").error().id,
            "STORECLIENT_PATH_OUTSIDE_STORE");
  // Path and number agree here, but 0 is not a valid release, just as store_release_dir refuses
  // it.
  EXPECT_EQ(check_store_bundle(access, "calc", 0, "apps/calc/0/manifest.json").error().id,
            "STORECLIENT_PATH_OUTSIDE_STORE");
  // Number and path are both valid and nothing was published there, so the error is the store's
  // "not found" and not a refusal of the path.
  EXPECT_EQ(check_store_bundle(access, "calc", 4, "apps/calc/4/manifest.json").error().id,
            "STORECLIENT_FETCH_NOT_FOUND");
}

}  // namespace
