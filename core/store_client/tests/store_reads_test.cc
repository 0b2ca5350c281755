// Store reads against a store served on a loopback port: the index and one app's details, the answers
// a store can give instead (redirects, rate limits, invites, missing files, oversized files), store
// documents that do not read, paths that would leave the store, invite codes, and the public transport
// over TLS.
#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "core/store_client/store_index.h"
#include "core/store_client/store_servers.h"
#include "core/store_client/tests/local_store.h"
#include "platform/testing/fixture_start.h"

namespace {

using namespace qv::store;
using qv::store::testing::LocalStore;
using qv::store::testing::put_calc_store;

// Stands in for the device's saved state. Tests change the three fields directly between calls, so
// a new grant, window or invite takes effect at the next authorize_store_server without rebuilding
// anything. The getters hand out copies, and nothing here normalizes what a test puts in.
class Device final : public StoreServerState {
 public:
  std::vector<std::string> granted;
  std::vector<qv::json::Value> windows;
  std::map<std::string, std::string> invites;
  std::vector<std::string> granted_store_servers() override { return granted; }
  std::vector<qv::json::Value> store_window_invites() override { return windows; }
  // The lookup is an exact match. A store without an entry gives nullopt, while an entry holding
  // "" comes back as an empty string, so a test can tell "no invite kept" from "an empty invite
  // kept".
  std::optional<std::string> device_store_invite(const std::string& url) override {
    auto it = invites.find(url);
    if (it == invites.end()) return std::nullopt;
    return it->second;
  }
};

// gtest builds a new fixture object for each test, so files, routes, grants and invites set by one
// test do not reach the next. The base state is the calc store at the root of the server with a
// grant for that address.
class StoreReads : public ::testing::Test {
 protected:
  void SetUp() override {
    // The start is checked before the store is filled or its address is used, because both depend
    // on the served process.
    if (!store_.running()) QV_FIXTURE_NOT_STARTED(store_.failure(), {"python3"});
    put_calc_store(store_);
    // The store is plain http on loopback, which authorization refuses without a grant. Tests that
    // use another base path have to add a grant of their own before calling access().
    device_.granted = {store_.http_url()};
  }
  StoreAccess access(std::string suffix = "", std::optional<std::string> invite = std::nullopt) {
    auto a = authorize_store_server(device_, store_.http_url() + suffix);
    EXPECT_TRUE(a.ok()) << (a.ok() ? "" : a.error().message);
    return store_access_with_invite(*a, invite);
  }
  // Turns a whole record into JSON text so that one comparison covers all its members, their order
  // and the nulls. A member added to or dropped from the record therefore shows up as a failure
  // here.
  template <class T>
  static std::string text(const T& v) {
    return qv::codec::to_text(v);
  }

  LocalStore store_;
  Device device_;
};

TEST_F(StoreReads, IndexAndDetails) {
  // take_requests hands over the log and empties it, so calling it first keeps earlier requests
  // out of the comparisons below. An entry is the path, a tab, and the invite that came with it,
  // or "-" when there was none.
  store_.take_requests();
  // The second argument is not sent to the store. It comes back as the permission in the media
  // references built for icons and screenshots.
  auto index = fetch_store_index(access(), "perm");
  ASSERT_TRUE(index.ok()) << index.error().error.message;
  const std::string server = store_.http_url();
  // The icon path from the store turns into a media reference that also carries the server
  // address, since the path alone does not tell which store to ask. The item "future" needs a
  // module "teleport" that the shell does not have; it stays in the list with compatible false and
  // is not dropped.
  EXPECT_EQ(text(*index),
            R"({"format":1,"generated_at":"2026-12-01T00:00:00Z","server":")" + server + R"(","items":[)"
            R"({"id":"calc","name":"계산기","summary":"더하기","category":"도구","publisher":"p","release":3,)"
            R"("icon":{"permission":"perm","path":"apps/calc/3/assets/icon/1","query":{"server":")" + server +
                R"("}},"badges":["new"],"requires":{"blocks":1,"modules":{}},"updated_at":"2026-12-01","compatible":true},)"
            R"({"id":"future","name":"F","summary":"s","category":"c","publisher":"p","release":1,"icon":null,)"
            R"("badges":[],"requires":{"blocks":1,"modules":{"teleport":1}},"updated_at":"u","compatible":false}]})");
  // Listing the store costs one request: compatibility is worked out from the requires member of
  // the index items, without reading any manifest.
  EXPECT_EQ(store_.take_requests(), std::vector<std::string>{"/index.json\t-"});

  auto detail = fetch_store_detail(access(), "calc", "perm");
  ASSERT_TRUE(detail.ok()) << detail.error().error.message;
  // The answer joins two files. The app's own index gives the texts, screenshots and releases,
  // while requires, permissions and badges come from the manifest of the current release. That is
  // why the badge here is "editor" and not the "new" of the store index.
  EXPECT_EQ(text(*detail),
            R"({"format":1,"id":"calc","name":"계산기","summary":"더하기","description":"긴 설명","category":"도구",)"
            R"("publisher":"p","release":3,"icon":null,"screenshots":[{"permission":"perm",)"
            R"("path":"apps/calc/3/screenshots/a.png","query":{"server":")" + server + R"("}}],)"
            R"("releases":[{"release":3,"published_at":"t3","manifest":"apps/calc/3/manifest.json"},)"
            R"({"release":2,"published_at":"t2","manifest":"apps/calc/2/manifest.json"}],"server":")" + server +
                R"(","compatible":true,"requires":{"blocks":1,"modules":{}},"permissions":[{"module":"store","id":"s","label":"S"}],)"
                R"("badges":["editor"]})");
  // The order is fixed, because the app's index names the release whose manifest is read next. The
  // manifest of the older release 2 is listed but not fetched.
  EXPECT_EQ(store_.take_requests(),
            (std::vector<std::string>{"/apps/calc/index.json\t-", "/apps/calc/3/manifest.json\t-"}));
}

TEST_F(StoreReads, AStoreUnderAPathIsAskedOnlyForItsOwnFiles) {
  // The same files now exist both at the root and under shop/. A request that lost its base path
  // would still succeed, so the request log at the end is what proves the right copy was asked.
  put_calc_store(store_, "shop/");
  // Another base path is another store, with a grant of its own.
  EXPECT_FALSE(authorize_store_server(device_, store_.http_url() + "/shop").ok());
  // Grants are compared with the base path included, so the root grant from SetUp does not cover
  // /shop and this second one is needed.
  device_.granted.push_back(store_.http_url() + "/shop");
  store_.take_requests();
  auto index = fetch_store_index(access("/shop/"), "perm");
  ASSERT_TRUE(index.ok()) << index.error().error.message;
  // Asked for as "/shop/", reported as "/shop": the slash at the end is dropped, so both spellings
  // name one store. The details below are asked for with the other spelling.
  EXPECT_EQ(index->server, store_.http_url() + "/shop");
  // The server in the media reference has to keep the base path too, or the icon would later be
  // looked up in the root store.
  EXPECT_EQ(std::get<qv::def::ResourceMediaRef>(*index->items[0].icon).query.at("server"), store_.http_url() + "/shop");
  auto detail = fetch_store_detail(access("/shop"), "calc", "perm");
  ASSERT_TRUE(detail.ok()) << detail.error().error.message;
  EXPECT_EQ(store_.take_requests(), (std::vector<std::string>{"/shop/index.json\t-", "/shop/apps/calc/index.json\t-",
                                                              "/shop/apps/calc/3/manifest.json\t-"}));
}

TEST_F(StoreReads, AnswersOtherThanSuccess) {
  // A route answers in place of a stored file: /index.json was filled by SetUp, yet it gives the
  // 302 here. Paths with neither a route nor a file answer 404, which the "nothing" case below
  // relies on.
  store_.routes(R"({
    "/index.json": {"status": 302, "headers": [["Location", "http://elsewhere.test/"]]},
    "/apps/rate/index.json": {"status": 429, "headers": [["Retry-After", "120"]]},
    "/apps/closed/index.json": {"status": 401},
    "/apps/hidden/index.json": {"status": 403},
    "/apps/broken/index.json": {"status": 500}})");
  // The details name the host without its port, so the expected text does not depend on the port
  // the fixture got.
  const std::string host = "host=127.0.0.1";
  auto redirect = fetch_store_index(access(), "perm");
  ASSERT_FALSE(redirect.ok());
  EXPECT_EQ(redirect.error().error.id, "STORECLIENT_FETCH_REDIRECT_REJECTED");
  EXPECT_EQ(redirect.error().error.message,
            "스토어 파일 index.json이 다른 주소로 이동합니다. 이동 없이 파일을 주는 주소를 사용하세요.");
  EXPECT_EQ(redirect.error().error.details, std::vector<std::string>{"HTTP 302; " + host});
  // The status of the refused answer is kept beside the error, so a caller can tell a redirect
  // from other failures without reading the text.
  EXPECT_EQ(redirect.error().status, 302);
  store_.take_requests();  // the redirect target was never asked for: nothing but the index

  auto rate = fetch_store_detail(access(), "rate", "perm");
  ASSERT_FALSE(rate.ok());
  EXPECT_EQ(rate.error().error.id, "STORECLIENT_FETCH_HTTP_REJECTED");
  // Three details in a fixed order: the file, the status with the host, and the Retry-After header
  // as the store sent it. Without that header the third is left out, as the 500 case at the end
  // shows with its two entries.
  EXPECT_EQ(rate.error().error.details, (std::vector<std::string>{"파일: apps/rate/index.json", "HTTP 429; " + host,
                                                                  "Retry-After: 120"}));
  EXPECT_EQ(rate.error().status, 429);
  ASSERT_TRUE(rate.error().rate_limit.has_value());
  // The same header is also parsed into a number, so "120" becomes 120 seconds that a caller can
  // wait without taking the detail text apart.
  EXPECT_EQ(rate.error().rate_limit->retry_after_secs, 120u);

  // 401 and 403 are handled alike. What decides the error is whether an invite went with the
  // request: without one the user is told to add a code, with one the code itself was refused.
  for (const char* id : {"closed", "hidden"}) {
    auto without = fetch_store_detail(access(), id, "perm");
    ASSERT_FALSE(without.ok());
    EXPECT_EQ(without.error().error.id, "STORECLIENT_FETCH_INVITE_REQUIRED");
    EXPECT_EQ(without.error().error.message, "스토어 " + store_.http_url() + "는 초대코드가 있어야 apps/" + id +
                                                 "/index.json을 줍니다. 앱스토어 설정에 이 스토어 주소와 초대코드를 더하세요.");
    // The store gives the same answer as before; the one difference is the invite "code" in the
    // access, so the changed error id comes from the client's side.
    auto with = fetch_store_detail(access("", "code"), id, "perm");
    ASSERT_FALSE(with.ok());
    EXPECT_EQ(with.error().error.id, "STORECLIENT_FETCH_INVITE_INVALID");
    // Unlike the message for a missing invite, this one does not name the store address.
    EXPECT_EQ(with.error().error.message.find(store_.http_url()), std::string::npos);
  }

  auto missing = fetch_store_detail(access(), "nothing", "perm");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().error.id, "STORECLIENT_FETCH_NOT_FOUND");
  EXPECT_EQ(missing.error().status, 404);
  // A 404 without a Retry-After header carries no rate limit, so callers must check that the value
  // is there before reading it.
  EXPECT_FALSE(missing.error().rate_limit.has_value());

  auto broken = fetch_store_detail(access(), "broken", "perm");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().error.id, "STORECLIENT_FETCH_HTTP_REJECTED");
  EXPECT_EQ(broken.error().error.details,
            (std::vector<std::string>{"파일: apps/broken/index.json", "HTTP 500; " + host}));
}

TEST_F(StoreReads, ManifestSizeLimit) {
  // A small but complete manifest. It has to read without errors, so that the padded versions
  // below can fail for their size and for nothing else.
  const std::string head = R"({"format":1,"store_app_id":"calc","release":3,"name":"n","summary":"s","description":"d",)"
                           R"("category":"c","publisher":"p","published_at":"t","screenshots":[],"requires":{"blocks":1},)"
                           R"("permissions":[],"badges":[],"files":{}})";
  std::string exact = head;
  // The spaces go in before the closing brace, where JSON allows them, so the document stays valid
  // at any length. The count 1048576 - head.size() brings the total to exactly 1048576 bytes,
  // which is 1024 * 1024.
  exact.insert(exact.size() - 1, std::string(1048576 - head.size(), ' '));
  store_.put("apps/calc/3/manifest.json", exact);
  auto read = read_store_manifest(access(), "apps/calc/3/manifest.json");
  ASSERT_TRUE(read.ok()) << read.error().error.message;
  // The bytes are returned as received, padding included, and not written out again from the
  // parsed manifest.
  EXPECT_EQ(read->bytes, exact);
  // One space more makes 1048577 bytes. The document is still valid JSON, so the refusal comes
  // from the size alone and the limit itself counts as allowed.
  store_.put("apps/calc/3/manifest.json", exact + " ");
  read = read_store_manifest(access(), "apps/calc/3/manifest.json");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().error.id, "STORECLIENT_FETCH_TOO_LARGE");
  EXPECT_EQ(read.error().error.message,
            "스토어 파일 apps/calc/3/manifest.json이 허용 크기 1MB를 넘었습니다. 게시자가 파일을 줄여야 합니다.");
  EXPECT_TRUE(read.error().error.details.empty());
  // The size error carries no status even though the store did answer, so a missing status does
  // not mean that the store was unreachable.
  EXPECT_FALSE(read.error().status.has_value());
}

TEST_F(StoreReads, DocumentsThatDoNotRead) {
  // Holds the manifest members except format and badges, so a case can give format any value or
  // leave badges out while the rest stays valid.
  const std::string manifest_rest =
      R"("store_app_id":"calc","release":3,"name":"n","summary":"s","description":"d","category":"c","publisher":"p",)"
      R"("published_at":"t","screenshots":[],"requires":{"blocks":1},"permissions":[],"files":{})";
  struct Case {
    std::string body;
    const char* id;
    // How many details the error has: 1 when the parser or the record reader supplied a text, 0
    // when the document was refused on its format member or for not being an object.
    std::size_t details;
  };
  // The format is judged before the other members, so {"format":2,"anything":1} is reported as
  // unsupported and not as a manifest with members missing. Counting as unsupported takes a real
  // format number: 1.0, "1", 0, -1 and no format at all are invalid documents instead. The last
  // case gives release a second time as -3 after a valid 3, and the document must still be
  // refused.
  const Case cases[] = {
      {R"({"format":2,"anything":1})", "STORECLIENT_FORMAT_UNSUPPORTED", 0},
      {R"({"format":1.0,)" + manifest_rest + R"(,"badges":[]})", "STORECLIENT_JSON_INVALID", 0},
      {R"({"format":"1",)" + manifest_rest + R"(,"badges":[]})", "STORECLIENT_JSON_INVALID", 0},
      {R"({"format":0,)" + manifest_rest + R"(,"badges":[]})", "STORECLIENT_JSON_INVALID", 0},
      {R"({"format":-1,)" + manifest_rest + R"(,"badges":[]})", "STORECLIENT_JSON_INVALID", 0},
      {"{" + manifest_rest + R"(,"badges":[]})", "STORECLIENT_JSON_INVALID", 0},
      {"[1]", "STORECLIENT_JSON_INVALID", 0},
      {"{not json", "STORECLIENT_JSON_INVALID", 1},
      {R"({"format":1,)" + manifest_rest + "}", "STORECLIENT_JSON_INVALID", 1},  // no badges
      {R"({"format":1,)" + manifest_rest + R"(,"badges":[],"release":-3})", "STORECLIENT_JSON_INVALID", 1},
  };
  // The reader's text is the one detail, as the reader gives it: no path of the member at fault.
  store_.put("index.json", R"({"format":1,"generated_at":"t","items":[{"id":"calc","summary":"s"}]})");
  auto index = fetch_store_index(access(), "perm");
  ASSERT_FALSE(index.ok());
  EXPECT_EQ(index.error().error.id, "STORECLIENT_JSON_INVALID");
  // The item lacks category, publisher and more besides name. Reading stops at the first missing
  // member in the record's order, so one text comes back and not a list.
  EXPECT_EQ(index.error().error.details, std::vector<std::string>{"missing field `name`"});

  const std::string path = "apps/calc/3/manifest.json";
  for (const Case& c : cases) {
    // put replaces the file at this path, so the cases follow one another without any cleanup
    // between them.
    store_.put(path, c.body);
    auto read = read_store_manifest(access(), path);
    ASSERT_FALSE(read.ok()) << c.body;
    EXPECT_EQ(read.error().error.id, c.id) << c.body;
    EXPECT_EQ(read.error().error.details.size(), c.details) << c.body;
  }
  store_.put(path, R"({"format":2})");
  // The message shows the format number the store gave, so the user can see that the shell is the
  // older side.
  EXPECT_EQ(read_store_manifest(access(), path).error().error.message, "스토어가 형식 2판입니다. 쉘을 업데이트하세요.");
  store_.put(path, "{not json");
  EXPECT_EQ(read_store_manifest(access(), path).error().error.message,
            "스토어 파일 apps/calc/3/manifest.json을 JSON 형식으로 읽지 못했습니다. 게시자가 파일을 고쳐야 합니다.");

  // An icon that is absent and an icon that is null mean the same, no icon. The homepage member is
  // unknown to the manifest record and must be ignored, which leaves stores free to add members.
  for (const std::string icon : {"", R"("icon":null,)", R"("icon":"apps/calc/3/assets/i/1",)"}) {
    store_.put(path, R"({"format":1,)" + icon + manifest_rest + R"(,"badges":["b"],"homepage":"h"})");
    auto read = read_store_manifest(access(), path);
    ASSERT_TRUE(read.ok()) << icon << read.error().error.message;
    // Of the three variants, the one with a path contains "apps/", so the expectation follows from
    // the fixture text itself.
    EXPECT_EQ(read->manifest.icon.has_value(), icon.find("apps/") != std::string::npos);
    EXPECT_EQ(read->manifest.badges, std::vector<std::string>{"b"});
  }
}

TEST_F(StoreReads, IndexAndDetailPathsStayInsideTheRelease) {
  // A null icon leaves the member out altogether. The values are pasted into the JSON without
  // escaping, so the arguments must not hold quotes or backslashes.
  auto item = [](const char* id, int release, const char* icon) {
    return std::string(R"({"id":")") + id + R"(","name":"n","summary":"s","category":"c","publisher":"p","release":)" +
           std::to_string(release) + (icon ? std::string(R"(,"icon":")") + icon + "\"" : "") +
           R"(,"badges":[],"requires":{"blocks":1},"updated_at":"u"})";
  };
  struct IndexCase {
    std::string items;
    // The text the message must quote: the icon path when the icon is at fault, the id when the id
    // or the release number is.
    const char* shown;
  };
  // An icon must lie under apps/<id>/<release>/assets/. Release 2's icon in an item of release 3
  // fails, and so does a screenshot path. The dotted path begins with the right folder but climbs
  // out of it, so comparing the beginning is not enough. In the first case the good item "calc"
  // does not rescue the index: release 0 in "second" refuses all of it.
  const IndexCase index_cases[] = {
      {item("calc", 3, nullptr) + "," + item("second", 0, nullptr), "second"},
      {item("calc", 3, "apps/calc/2/assets/icon/1"), "apps/calc/2/assets/icon/1"},
      {item("calc", 3, "apps/calc/3/screenshots/a.png"), "apps/calc/3/screenshots/a.png"},
      {item("calc", 3, "apps/calc/3/assets/../../x"), "apps/calc/3/assets/../../x"},
      {item("a:b", 1, nullptr), "a:b"},
  };
  for (const IndexCase& c : index_cases) {
    store_.put("index.json", R"({"format":1,"generated_at":"g","items":[)" + c.items + "]}");
    auto index = fetch_store_index(access(), "perm");
    ASSERT_FALSE(index.ok()) << c.items;
    EXPECT_EQ(index.error().error.id, "STORECLIENT_PATH_OUTSIDE_STORE") << c.items;
    EXPECT_NE(index.error().error.message.find(std::string("스토어 경로 ") + c.shown + "가"), std::string::npos)
        << index.error().error.message;
  }

  // Releases and screenshots are passed as finished JSON arrays, so a case can hold an entry the
  // helpers below would not produce.
  auto detail = [](const std::string& id, int release, const std::string& releases,
                   const std::string& screenshots = "[]") {
    return R"({"format":1,"id":")" + id + R"(","name":"n","summary":"s","description":"d","category":"c",)"
           R"("publisher":"p","release":)" + std::to_string(release) + R"(,"screenshots":)" + screenshots +
           R"(,"releases":)" + releases + "}";
  };
  const std::string r3 = R"({"release":3,"published_at":"t","manifest":"apps/calc/3/manifest.json"})";
  const std::string r2 = R"({"release":2,"published_at":"t","manifest":"apps/calc/2/manifest.json"})";
  const std::string r4 = R"({"release":4,"published_at":"t","manifest":"apps/calc/4/manifest.json"})";
  struct DetailCase {
    std::string body;
    const char* id;
  };
  // Two kinds of refusal. The file contradicts itself or the request: a list led by release 4
  // while the app says 3, an empty list, or the id "other" in answer to "calc". Or a manifest path
  // is not exactly apps/calc/<release>/manifest.json: a space at the end, release 2 pointing at
  // release 3's manifest, or release 0, which is refused even though its path matches. Older
  // entries are checked as strictly as the current one.
  const DetailCase detail_cases[] = {
      {detail("calc", 3, "[" + r4 + "," + r3 + "]"), "STORECLIENT_BUNDLE_DECLARATION_MISMATCH"},
      {detail("calc", 3, "[]"), "STORECLIENT_BUNDLE_DECLARATION_MISMATCH"},
      {detail("other", 3, "[" + r3 + "]"), "STORECLIENT_BUNDLE_DECLARATION_MISMATCH"},
      {detail("calc", 3, "[" + r3 + R"(,{"release":2,"published_at":"t","manifest":"apps/calc/2/manifest.json "}])"),
       "STORECLIENT_PATH_OUTSIDE_STORE"},
      {detail("calc", 3, "[" + r3 + R"(,{"release":0,"published_at":"t","manifest":"apps/calc/0/manifest.json"}])"),
       "STORECLIENT_PATH_OUTSIDE_STORE"},
      {detail("calc", 3, "[" + r3 + R"(,{"release":2,"published_at":"t","manifest":"apps/calc/3/manifest.json"}])"),
       "STORECLIENT_PATH_OUTSIDE_STORE"},
  };
  for (const DetailCase& c : detail_cases) {
    store_.put("apps/calc/index.json", c.body);
    // Empties the log so that the comparison below sees the requests of this case alone.
    store_.take_requests();
    auto read = fetch_store_detail(access(), "calc", "perm");
    ASSERT_FALSE(read.ok()) << c.body;
    EXPECT_EQ(read.error().error.id, c.id) << c.body;
    // Refused before any manifest is read.
    EXPECT_EQ(store_.take_requests(), std::vector<std::string>{"/apps/calc/index.json\t-"}) << c.body;
  }

  // The manifest names another release; a screenshot outside the release's folder.
  store_.put("apps/calc/index.json", detail("calc", 3, "[" + r3 + "," + r2 + "]"));
  // The app's index is consistent by itself this time, so the mismatch can be found only after the
  // manifest at the release 3 path has been read and turns out to say release 2.
  store_.put("apps/calc/3/manifest.json", R"({"format":1,"store_app_id":"calc","release":2,"name":"n","summary":"s",)"
                                          R"("description":"d","category":"c","publisher":"p","published_at":"t",)"
                                          R"("screenshots":[],"requires":{"blocks":1},"permissions":[],"badges":[],"files":{}})");
  auto mismatch = fetch_store_detail(access(), "calc", "perm");
  ASSERT_FALSE(mismatch.ok());
  EXPECT_EQ(mismatch.error().error.id, "STORECLIENT_BUNDLE_DECLARATION_MISMATCH");
  // Restores the good manifest first. With the release 2 manifest still in place, the next read
  // could fail for the mismatch and never show the screenshot rule.
  put_calc_store(store_);
  store_.put("apps/calc/index.json", detail("calc", 3, "[" + r3 + "]", R"(["apps/calc/2/screenshots/a.png"])"));
  auto outside = fetch_store_detail(access(), "calc", "perm");
  ASSERT_FALSE(outside.ok());
  EXPECT_EQ(outside.error().error.id, "STORECLIENT_PATH_OUTSIDE_STORE");
  // The id becomes a folder name in the request path, so a separator, an empty name, ".." and a
  // colon are all refused as ids.
  for (const char* id : {"a/b", "", "..", "c:d"}) {
    auto bad = fetch_store_detail(access(), id, "perm");
    ASSERT_FALSE(bad.ok()) << id;
    EXPECT_EQ(bad.error().error.id, "STORECLIENT_PATH_OUTSIDE_STORE") << id;
  }
}

TEST_F(StoreReads, Screenshots) {
  store_.put("apps/calc/3/screenshots/b.webp", "WEBP");
  // The results follow the order of the paths asked for, so a caller can match them by position.
  auto shots = fetch_store_screenshots(access(), {"apps/calc/3/screenshots/a.png", "apps/calc/3/screenshots/b.webp"});
  ASSERT_TRUE(shots.ok()) << shots.error().error.message;
  EXPECT_EQ(*shots, (std::vector<std::string>{"PNGDATA", "WEBP"}));
  // One missing file fails the whole call. The screenshot that was available is not returned as a
  // partial result.
  auto missing = fetch_store_screenshots(access(), {"apps/calc/3/screenshots/a.png", "apps/calc/3/screenshots/c.png"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().error.id, "STORECLIENT_FETCH_NOT_FOUND");
  // The path is in the app's own release folder but not under screenshots/, and that is enough to
  // refuse it here.
  auto elsewhere = fetch_store_screenshots(access(), {"apps/calc/3/assets/icon/1"});
  ASSERT_FALSE(elsewhere.ok());
  EXPECT_EQ(elsewhere.error().error.id, "STORECLIENT_PATH_OUTSIDE_STORE");
  // One byte over 2 * 1024 * 1024, so 2097153 bytes. Screenshots have a limit of their own, twice
  // that of a manifest.
  store_.put("apps/calc/3/screenshots/big.png", std::string(2 * 1024 * 1024 + 1, 'x'));
  auto big = fetch_store_screenshots(access(), {"apps/calc/3/screenshots/big.png"});
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().error.id, "STORECLIENT_FETCH_TOO_LARGE");
}

TEST_F(StoreReads, InvitesGoWithTheirStore) {
  const std::string url = store_.http_url();
  // With no store window open, the invite kept on the device is the one sent.
  device_.invites = {{url, "devicecode"}};
  store_.take_requests();
  ASSERT_TRUE(fetch_store_index(*authorize_store_server(device_, url), "p").ok());
  // An open store window's invites win over the device's; the first window that names the store wins.
  device_.windows = {*qv::json::parse(R"({"https://elsewhere.example":"x"})"),
                     *qv::json::parse(R"([{"server":")" + url + R"(/","invite":"  Window-Code "}])"),
                     *qv::json::parse(R"({")" + url + R"(":"later"})")};
  // The access is authorized again because the invite is settled at that moment. Of the three
  // windows the first names another store and the second matches despite the slash after its
  // address, so "later" is not reached. "  Window-Code " loses its outer spaces and its capitals
  // and goes out as "window-code".
  ASSERT_TRUE(fetch_store_index(*authorize_store_server(device_, url), "p").ok());
  EXPECT_EQ(store_.take_requests(),
            (std::vector<std::string>{"/index.json\tdevicecode", "/index.json\twindow-code"}));

  // An empty invite kept on the device sends no invite header at all, not an empty one.
  device_.windows.clear();
  // The windows had to be cleared first, or the window code would win again and the empty device
  // invite would never be used.
  device_.invites = {{url, ""}};
  ASSERT_TRUE(fetch_store_index(*authorize_store_server(device_, url), "p").ok());
  EXPECT_EQ(store_.take_requests(), (std::vector<std::string>{"/index.json\t-"}));
}

// Invites come either as an object from address to code or as a list of server and invite pairs.
// Both end up as one map with normalized addresses and codes, and entries that do not fit are
// skipped without an error.
TEST(StoreInvites, ReadFromEitherShape) {
  struct Case {
    const char* value;
    std::map<std::string, std::string> invites;
  };
  const Case cases[] = {
      {R"({"https://store.example/private/":"  AbC  ","bad address":"x","https://b.example":7,"https://c.example":" "})",
       {{"https://store.example/private", "abc"}}},
      {R"([{"server":"https://a.example","invite":"one"},{"server":"https://A.example/","invite":"Two"},
           {"server":"https://b.example"},{"invite":"x"},5,{"server":1,"invite":"y"}])",
       {{"https://a.example", "two"}}},
      {"3", {}},
      {R"("https://a.example")", {}},
      {"null", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(store_invites_from_value(*qv::json::parse(c.value)), c.invites) << c.value;
}

TEST(StoreAuthorization, TransportFollowsTheGrant) {
  Device device;
  auto open = authorize_store_server(device, "https://store.example");
  ASSERT_TRUE(open.ok());
  // The cast gives null for any other transport type, so this checks which transport was chosen
  // without sending anything. An https store needs no grant to be authorized.
  EXPECT_NE(dynamic_cast<const PublicStoreTransport*>(open->transport.get()), nullptr);
  EXPECT_FALSE(open->invite.has_value());
  // Plain http to loopback is refused at authorization, before there is a transport to send with.
  auto local = authorize_store_server(device, "http://127.0.0.1:9/");
  ASSERT_FALSE(local.ok());
  EXPECT_EQ(local.error().id, "STORECLIENT_SERVER_PERMISSION_REQUIRED");
  // Once granted, the https store also moves to the allowed-server transport: the grant decides,
  // not the scheme.
  device.granted = {"https://store.example", "http://127.0.0.1:9"};
  device.invites = {{"https://store.example", "code"}};
  auto granted = authorize_store_server(device, "https://store.example/");
  ASSERT_TRUE(granted.ok());
  EXPECT_NE(dynamic_cast<const AllowedServerTransport*>(granted->transport.get()), nullptr);
  EXPECT_EQ(granted->invite, "code");
  // An address without a scheme is refused as malformed and not completed to https.
  EXPECT_EQ(authorize_store_server(device, "store.example").error().id, "STORECLIENT_URL_COMPONENT_INVALID");

  // Nothing listens on port 9 of the loopback address: a transport failure naming the file.
  auto refused = fetch_store_index(*authorize_store_server(device, "http://127.0.0.1:9"), "p");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().error.id, "STORECLIENT_FETCH_TRANSPORT_FAILED");
  // The first detail names the file, the second gives the cause. The wording of the cause comes
  // from the transport, so only its prefix is compared.
  ASSERT_EQ(refused.error().error.details.size(), 2u);
  EXPECT_EQ(refused.error().error.details[0], "파일: index.json");
  EXPECT_TRUE(refused.error().error.details[1].starts_with("원인: "));
  // No HTTP answer ever came, so there is no status to report.
  EXPECT_FALSE(refused.error().status.has_value());
}

TEST(StoreTransports, AllowedPathsAreCheckedBeforeSending) {
  LocalStore store;
  if (!store.running()) QV_FIXTURE_NOT_STARTED(store.failure(), {"python3"});
  AllowedServerTransport transport;
  // Each path misses the allowed prefix "/shop/" in its own way: another file, dot segments that
  // climb out after a matching start, the same segments percent-encoded, and "/shop" without the
  // slash.
  for (const char* path : {"/other.json", "/shop/../index.json", "/shop/%2e%2e/x", "/shop"}) {
    auto r = transport.get(store.http_url(), {"/shop/"}, path, std::nullopt, 100);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error().kind, PublicHttpError::Kind::kNotAllowed) << path;
  }
  // The refusals must come before anything is sent. An error decided from the answer would look
  // the same above but would leave entries in this log.
  EXPECT_TRUE(store.take_requests().empty());
  store.put("shop/x", "12345");
  // The last argument is the largest body accepted, in bytes, and the limit itself is allowed:
  // five bytes pass with 5 and fail with 4 below.
  auto exact = transport.get(store.http_url(), {"/shop/"}, "/shop/x", std::nullopt, 5);
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(exact->body, "12345");
  auto over = transport.get(store.http_url(), {"/shop/"}, "/shop/x", std::nullopt, 4);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().kind, PublicHttpError::Kind::kTooLarge);
}

// What an allowed store answers comes back as it was sent: a redirect as an answer with its status and
// "location", repeated headers joined, and only header values of visible ASCII and tabs (no cookies).
TEST(StoreTransports, AllowedStoreAnswersAndTheirHeaders) {
  LocalStore store;
  if (!store.running()) QV_FIXTURE_NOT_STARTED(store.failure(), {"python3"});
  store.routes(R"({
    "/shop/moved": {"status": 301, "headers": [["Location", "http://elsewhere.test/x"]]},
    "/shop/h": {"status": 200, "body": "ok", "headers": [["X-Two", "a"], ["X-Two", "b"], ["Set-Cookie", "s=1"],
      ["Set-Cookie2", "t=2"], ["X-Tab", "a\tb"], ["X-Utf", "\u00e9"], ["X-Ctl", "a\u0001b"],
      ["Content-Type", "text/plain"], ["Content-Type", "charset=\u00e9"], ["Retry-After", "7"]]}})");
  AllowedServerTransport transport;
  auto moved = transport.get(store.http_url(), {"/shop/"}, "/shop/moved", std::nullopt, 100);
  ASSERT_TRUE(moved.ok()) << moved.error().text;
  // At this level a redirect is a successful answer. Turning it into an error is left to the store
  // reads built on top.
  EXPECT_EQ(moved->status, 301);
  EXPECT_EQ(moved->headers.at("location"), "http://elsewhere.test/x");

  auto got = transport.get(store.http_url(), {"/shop/"}, "/shop/h", std::nullopt, 100);
  ASSERT_TRUE(got.ok()) << got.error().text;
  EXPECT_EQ(got->body, "ok");
  // Header names are stored in lower case, and the two X-Two values are joined in the order they
  // were sent.
  EXPECT_EQ(got->headers.at("x-two"), "a, b");
  EXPECT_EQ(got->headers.at("x-tab"), "a\tb");
  // The two cookie headers are dropped for their names, since their values are plain ASCII. The
  // other two are dropped for their values.
  for (const char* left_out : {"set-cookie", "set-cookie2", "x-utf", "x-ctl"}) {
    EXPECT_FALSE(got->headers.contains(left_out)) << left_out;
  }
  // The content type is the headers' entry: the value that is not ASCII is left out of it too.
  EXPECT_EQ(got->headers.at("content-type"), "text/plain");
  EXPECT_EQ(got->content_type, "text/plain");
  // Retry-After stays text here; the store reads turn it into seconds.
  EXPECT_EQ(got->retry_after, "7");
  // Without an invite the request carries none; with one, exactly it.
  ASSERT_TRUE(transport.get(store.http_url(), {"/shop/"}, "/shop/h", std::string("abc"), 100).ok());
  EXPECT_EQ(store.take_requests(), (std::vector<std::string>{"/shop/moved\t-", "/shop/h\t-", "/shop/h\tabc"}));
}

// A reply whose declared length passes the cap is refused as too large before its body, whether or not
// the body that follows is as long as declared (a length that lies would otherwise hold the read until its
// time limit and end as a failed connection).
TEST(StoreTransports, ADeclaredLengthPastTheCapIsTooLargeAtOnce) {
  LocalStore store;
  if (!store.running()) QV_FIXTURE_NOT_STARTED(store.failure(), {"python3"});
  // A "length" member makes the fixture declare that number whatever the body holds. With the cap
  // of 100 used below, 101 is the smallest length that is too large. "/shop/exact" declares no
  // length of its own.
  store.routes(R"({
    "/shop/lies": {"status": 200, "body": "{}", "length": 99999999999},
    "/shop/long": {"status": 200, "body": "", "length": 101},
    "/shop/exact": {"status": 200, "body": "0123456789"}})");
  AllowedServerTransport transport;
  for (const char* path : {"/shop/lies", "/shop/long"}) {
    auto got = transport.get(store.http_url(), {"/shop/"}, path, std::nullopt, 100);
    ASSERT_FALSE(got.ok()) << path;
    EXPECT_EQ(got.error().kind, PublicHttpError::Kind::kTooLarge) << path << ": " << got.error().text;
  }
  // Ten bytes with a cap of ten must pass, so the early check refuses lengths above the cap and
  // not those equal to it.
  auto exact = transport.get(store.http_url(), {"/shop/"}, "/shop/exact", std::nullopt, 10);
  ASSERT_TRUE(exact.ok()) << exact.error().text;
  EXPECT_EQ(exact->body, "0123456789");
}

// A store that cannot be reached fails with the client's text, which never holds the request address.
TEST(StoreTransports, AnUnreachableAllowedStoreFailsWithoutItsAddress) {
  auto seam = std::make_shared<TransportSeam>();
  // This resolver fails for any name, so "shop.test" gives a lookup failure without asking the
  // network's real name service.
  seam->resolver = [](const std::string&, std::uint16_t) -> qv::Result<std::vector<qv::https::IpAddress>, std::string> {
    return qv::Err(std::string("name not known"));
  };
  AllowedServerTransport transport(seam);
  for (const std::string origin : {"http://127.0.0.1:9", "http://shop.test:8080"}) {
    auto r = transport.get(origin, {"/shop/"}, "/shop/secret-file.json", std::nullopt, 100);
    ASSERT_FALSE(r.ok()) << origin;
    EXPECT_EQ(r.error().kind, PublicHttpError::Kind::kFailed) << origin;
    // The text has to say something, so leaving out the address must not be achieved by returning
    // an empty cause.
    EXPECT_FALSE(r.error().text.empty()) << origin;
    EXPECT_EQ(r.error().text.find("secret-file"), std::string::npos) << origin << ": " << r.error().text;
    EXPECT_EQ(r.error().text.find(origin), std::string::npos) << origin << ": " << r.error().text;
  }
}

TEST(StoreTransports, PublicStoresOverTls) {
  LocalStore store(/*tls=*/true);
  if (!store.running()) QV_FIXTURE_NOT_STARTED(store.failure(), {"python3", "openssl"});
  put_calc_store(store);
  auto seam = std::make_shared<TransportSeam>();
  qv::https::TestSeam pub;
  pub.port = store.port();
  pub.ca_file = store.ca_file();
  // One name is known and it leads to loopback, where the fixture listens. Whether that address
  // counts as public is a separate question, which the two halves of this test answer differently.
  pub.resolver = [](const std::string& host, std::uint16_t) -> qv::Result<std::vector<qv::https::IpAddress>, std::string> {
    if (host == "public.test") return std::vector<qv::https::IpAddress>{*qv::https::parse_ip("127.0.0.1")};
    return qv::Err(std::string("unknown host"));
  };
  // The seam keeps its own copy of pub, so the later change to is_public has to be made through
  // seam.
  seam->public_seam = pub;
  Device device;
  device.invites = {{"https://public.test", "Code"}};
  // The real address test: loopback is not public, so the store needs a grant after all.
  auto strict = authorize_store_server(device, "https://public.test", seam);
  // Authorization still succeeds because the address looks like any public one. That it leads to
  // loopback is known only after the name is resolved, so the refusal comes at the fetch.
  ASSERT_TRUE(strict.ok());
  auto refused = fetch_store_index(*strict, "p");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().error.id, "STORECLIENT_SERVER_PERMISSION_REQUIRED");
  EXPECT_EQ(refused.error().error.message,
            "스토어 https://public.test에 접근하려면 이 기기에서 주소를 허용해야 합니다. 스토어 접근 허용을 확인하세요.");
  // The address is checked before the request goes out, so the store saw nothing, not even the
  // invite.
  EXPECT_TRUE(store.take_requests().empty());

  // Loopback standing in for a public address.
  seam->public_seam->is_public = [](const qv::https::IpAddress&) { return true; };
  auto index = fetch_store_index(*authorize_store_server(device, "https://public.test", seam), "p");
  ASSERT_TRUE(index.ok()) << index.error().error.message;
  EXPECT_EQ(index->server, "https://public.test");
  EXPECT_EQ(index->items.size(), 2u);
  // The device's "Code" arrives as "code": invites kept on the device are lower-cased just like
  // those from a window.
  EXPECT_EQ(store.take_requests(), std::vector<std::string>{"/index.json\tcode"});
}

}  // namespace
