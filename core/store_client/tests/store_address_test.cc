// Store addresses: normalization, paths inside a store, release folders, and which stores need the
// user's grant on this device.
#include <gtest/gtest.h>

#include "core/store_client/store_address.h"

namespace {

using namespace qv::store;

TEST(StoreAddress, NormalizedForms) {
  struct Case {
    const char* text;
    const char* url;
    const char* origin;
    const char* base_path;
  };
  const Case cases[] = {
      {"https://Store.Example:443/apps///", "https://store.example/apps", "https://store.example", "/apps"},
      {"https://store.example", "https://store.example", "https://store.example", ""},
      {"https://store.example/", "https://store.example", "https://store.example", ""},
      {"http://localhost:8080/", "http://localhost:8080", "http://localhost:8080", ""},
      {"HTTPS://store.example/a@b", "https://store.example/a@b", "https://store.example", "/a@b"},
      {"https://[::1]:8443/s/", "https://[::1]:8443/s", "https://[::1]:8443", "/s"},
      {"https://bücher.example/x", "https://xn--bcher-kva.example/x", "https://xn--bcher-kva.example", "/x"},
  };
  for (const Case& c : cases) {
    auto r = normalize_store_url(c.text);
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(r->url, c.url) << c.text;
    EXPECT_EQ(r->origin, c.origin) << c.text;
    EXPECT_EQ(r->base_path, c.base_path) << c.text;
  }
}

// Refusals share one id, one fixed message and empty details, so the text does not repeat the
// address, which may hold a password. Dot segments and slashes are refused in encoded form too, as
// in "%2E%2E" and "%2f".
TEST(StoreAddress, RefusedAddresses) {
  const char* refused[] = {
      "https:store.example",        // parses, but without "://"
      "https://user@store.example",  // a user name
      "https://:pw@store.example",   // a password with an empty user name
      "https://@store.example",      // an empty user name
      "https://store.example/?",     // an empty query
      "https://store.example/#top",
      " https://store.example",
      "https://store.example/a b",
      "https://store.example/a\\b",
      "https://store.example/\xC2\xA0",  // U+00A0
      "https://store.example/a/../b",
      "https://store.example/%2E%2E/x",
      "https://store.example/a%2fb",
      "https://store.example/%25",
      "ftp://store.example",
      "file:///C:/store",
      "not an address",
      "",
  };
  for (const char* text : refused) {
    auto r = normalize_store_url(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error().id, "STORECLIENT_URL_COMPONENT_INVALID") << text;
    EXPECT_EQ(r.error().message,
              "스토어 주소에 사용할 수 없는 구성 요소가 있습니다. 인증정보와 쿼리를 빼고 기준 주소를 입력하세요.");
    EXPECT_TRUE(r.error().details.empty());
  }
}

TEST(StoreAddress, PathsInsideTheStore) {
  const StoreUrl under = *normalize_store_url("https://store.example/apps");
  const StoreUrl root = *normalize_store_url("https://store.example");
  // The result is a path from the root of the host, with the store's base path in front and no
  // origin: "/apps" and "index.json" give "/apps/index.json".
  EXPECT_EQ(*store_join_path(under, "index.json"), "/apps/index.json");
  EXPECT_EQ(*store_join_path(root, "index.json"), "/index.json");
  EXPECT_EQ(*store_join_path(root, "apps/calc/3/manifest.json"), "/apps/calc/3/manifest.json");

  struct Refusal {
    std::string path;
    std::string shown;
  };
  using namespace std::string_literals;
  // `shown` is what the message may print. A query or fragment is cut off, so "index.json?x=1"
  // appears as "index.json", and a full address is replaced by a fixed phrase that leaves out its
  // host. The `s` suffix is needed for the embedded zero byte, where a plain literal would end at
  // "a".
  const Refusal refusals[] = {
      {"", ""},
      // Control bytes are refused by name, shown escaped.
      {"apps/calc/3/screenshots/a\0.png"s, "apps/calc/3/screenshots/a\\x00.png"},
      {"apps/calc/3/app\x01.json", "apps/calc/3/app\\x01.json"},
      {"apps/calc/3/app\x1b[2J.json", "apps/calc/3/app\\x1B[2J.json"},
      {"apps/calc/3/app\x7f.json", "apps/calc/3/app\\x7F.json"},
      {"../index.json", "../index.json"},
      {"a/./b", "a/./b"},
      {"https://other.example/x", "외부 주소"},
      {"apps/a:b", "apps/a:b"},
      {"index.json?x=1", "index.json"},
      {"index.json#top", "index.json"},
      {"a/%2e%2e/b", "a/%2e%2e/b"},
      {"a\\b", "a\\b"},
  };
  for (const Refusal& c : refusals) {
    auto r = store_join_path(root, c.path);
    ASSERT_FALSE(r.ok()) << c.shown;
    EXPECT_EQ(r.error().id, "STORECLIENT_PATH_OUTSIDE_STORE") << c.path;
    EXPECT_EQ(r.error().code, qv::ErrorCode::PermissionDenied);
    // The whole sentence is compared, so a raw control byte in the message would fail here: byte
    // 0x1b must come out as the four characters "\x1B", with upper-case hex digits.
    EXPECT_EQ(r.error().message, std::string("스토어 경로 ") + c.shown +
                                     "가 허용된 범위를 벗어났습니다. 게시자가 경로를 고쳐야 합니다.")
        << c.path;
  }
}

TEST(StoreAddress, ReleaseFolders) {
  EXPECT_EQ(*store_release_dir("calc", 3), "apps/calc/3/");
  // The largest 32-bit release number must be written out in full; going through a signed type
  // would turn it into -1.
  EXPECT_EQ(*store_release_dir("calc", 4294967295u), "apps/calc/4294967295/");
  struct Refusal {
    std::string id;
    std::uint32_t release;
    std::string shown;  // the whole id as given, control bytes escaped
  };
  using namespace std::string_literals;
  // Release 0 is refused even with a good id, and the message then names the id, not the number.
  // Unlike a path given to store_join_path, an id is shown uncut: "calc?x" keeps its "?x".
  const Refusal refusals[] = {
      {"calc", 0, "calc"},  {"", 1, ""},          {"a/b", 1, "a/b"},       {"a%2f", 1, "a%2f"},
      {"c:d", 1, "c:d"},    {"..", 1, ".."},      {"a b", 1, "a b"},       {"calc?x", 1, "calc?x"},
      {"calc#", 1, "calc#"}, {"calc\0x"s, 1, "calc\\x00x"}, {"calc\x01", 1, "calc\\x01"},
  };
  for (const Refusal& c : refusals) {
    auto r = store_release_dir(c.id, c.release);
    ASSERT_FALSE(r.ok()) << c.shown;
    EXPECT_EQ(r.error().id, "STORECLIENT_PATH_OUTSIDE_STORE");
    EXPECT_EQ(r.error().message, "스토어 경로 " + c.shown + "가 허용된 범위를 벗어났습니다. 게시자가 경로를 고쳐야 합니다.")
        << c.shown;
  }
}

TEST(StoreAddress, StoresThatNeedAGrant) {
  struct Case {
    const char* address;
    int expected;  // 0: usable without a grant, 2: grant needed
  };
  const Case cases[] = {
      {"https://store.example", 0},     {"https://store.example:443", 0}, {"https://8.8.8.8", 0},
      {"http://store.example", 2},      {"https://store.example:8443", 2}, {"https://localhost", 2},
      {"https://Api.LocalHost", 2},     {"https://10.0.0.5", 2},           {"https://[::1]", 2},
      {"https://192.168.1.20", 2},      {"https://100.64.0.1", 2},         {"https://198.18.0.1", 2},
      {"https://127.0.0.1/apps", 2},
  };
  for (const Case& c : cases) {
    const StoreUrl store = *normalize_store_url(c.address);
    // The list holds a grant for an unrelated store, so the outcome also shows that a grant for
    // one address does not open another.
    auto r = check_store_server_allowed(store, {"https://other.example"});
    if (c.expected == 0) {
      ASSERT_TRUE(r.ok()) << c.address;
      // Success carries a flag: false means the store was usable without a grant, true that an
      // explicit grant let it through.
      EXPECT_FALSE(*r) << c.address;
    } else {
      ASSERT_FALSE(r.ok()) << c.address;
      EXPECT_EQ(r.error().id, "STORECLIENT_SERVER_PERMISSION_REQUIRED");
      EXPECT_EQ(r.error().message, "스토어 " + store.url +
                                       "에 접근하려면 이 기기에서 주소를 허용해야 합니다. 스토어 접근 허용을 확인하세요.");
      // Once the exact normalized address is granted, the store is explicitly allowed.
      auto granted = check_store_server_allowed(store, {store.url});
      ASSERT_TRUE(granted.ok()) << c.address;
      EXPECT_TRUE(*granted);
      // A grant of another form of the address does not count.
      EXPECT_FALSE(check_store_server_allowed(store, {store.url + "/"}).ok()) << c.address;
    }
  }
}

// Of the six entries two are added. The missing one, the malformed one and the ungranted http one
// are skipped without an error, the granted one matches after its trailing slash is dropped, and
// the last equals the first once normalized, so the set holds it once.
TEST(StoreAddress, PermittedStoreUrls) {
  // Starts with an entry already in the set, to show that the call adds to it and does not replace
  // it.
  std::set<std::string> out{"https://kept.example"};
  permitted_store_urls({std::string("https://Store.Example/"), std::nullopt, std::string("bad address"),
                        std::string("http://private.example"), std::string("http://granted.example:81/x/"),
                        std::string("https://store.example")},
                       {"http://granted.example:81/x"}, out);
  EXPECT_EQ(out, (std::set<std::string>{"https://kept.example", "https://store.example",
                                        "http://granted.example:81/x"}));
}

}  // namespace
