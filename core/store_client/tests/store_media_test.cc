// Store pictures named by media references: which references are refused, and which downloads are
// accepted as pictures, against a store served on a loopback port.
#include <gtest/gtest.h>

#include "core/store_client/store_media.h"
#include "core/store_client/tests/local_store.h"
#include "platform/testing/fixture_start.h"

namespace qv::store {
namespace {

// Checks the two steps that turn a media reference into a picture. resolve_store_media judges the
// reference alone and gives a normalized server and a key, so its test needs no running store.
// fetch_store_media then downloads a path through a StoreAccess and accepts or refuses the result
// by size and format. Refusals in both tests are told apart by error id.
def::ResourceMediaRef ref(std::string path, std::map<std::string, std::string> query) {
  return def::ResourceMediaRef{"store", std::move(path), std::move(query), std::nullopt};
}

TEST(StoreMedia, References) {
  // Capitals in the host and a slash at the end, to show that both are gone from the resolved
  // address.
  const std::map<std::string, std::string> server{{"server", "https://Store.Example/shop/"}};
  auto shot = resolve_store_media(ref("apps/calc/3/screenshots/s.png", server));
  ASSERT_TRUE(shot.ok()) << shot.error().message;
  EXPECT_EQ(shot->server, "https://store.example/shop");
  // The key is "store:", the normalized address, ":" and the path, so spellings that normalize to
  // the same address share a key.
  EXPECT_EQ(shot->key, "store:https://store.example/shop:apps/calc/3/screenshots/s.png");
  // A plus sign before the release number is accepted.
  EXPECT_TRUE(resolve_store_media(ref("apps/calc/+3/assets/icon/1", server)).ok());

  struct Case {
    def::ResourceMediaRef ref;
    const char* id;
  };
  // Query cases come first: the query must hold "server" and nothing else. The path cases then
  // break one part each: release 0, an empty app id, a missing or extra segment after assets, an
  // unknown folder, a release that is no number, and "..". The last release, 4294967296, is one
  // more than 32 unsigned bits can hold.
  const Case cases[] = {
      {ref("apps/calc/3/screenshots/s.png", {}), "STORECLIENT_MEDIA_QUERY_INVALID"},
      {ref("apps/calc/3/screenshots/s.png", {{"server", "https://store.example"}, {"x", "1"}}),
       "STORECLIENT_MEDIA_QUERY_INVALID"},
      {ref("apps/calc/3/screenshots/s.png", {{"host", "https://store.example"}}), "STORECLIENT_MEDIA_QUERY_INVALID"},
      {ref("apps/calc/3/screenshots/s.png", {{"server", "https://user@store.example"}}),
       "STORECLIENT_URL_COMPONENT_INVALID"},
      {ref("apps/calc/0/screenshots/s.png", server), "STORECLIENT_PATH_OUTSIDE_STORE"},
      {ref("apps//3/screenshots/s.png", server), "STORECLIENT_PATH_OUTSIDE_STORE"},
      {ref("apps/calc/3/assets/icon", server), "STORECLIENT_PATH_OUTSIDE_STORE"},
      {ref("apps/calc/3/assets/icon/1/2", server), "STORECLIENT_PATH_OUTSIDE_STORE"},
      {ref("apps/calc/3/other/s.png", server), "STORECLIENT_PATH_OUTSIDE_STORE"},
      {ref("apps/calc/x/screenshots/s.png", server), "STORECLIENT_PATH_OUTSIDE_STORE"},
      {ref("apps/calc/3/screenshots/../s.png", server), "STORECLIENT_PATH_OUTSIDE_STORE"},
      {ref("apps/calc/4294967296/screenshots/s.png", server), "STORECLIENT_PATH_OUTSIDE_STORE"},
  };
  for (const Case& c : cases) {
    auto r = resolve_store_media(c.ref);
    ASSERT_FALSE(r.ok()) << c.ref.path;
    EXPECT_EQ(r.error().id, c.id) << c.ref.path;
  }
}

// The length is passed because the bytes contain zeros; without it the string would end at the
// first one, after eight bytes.
const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00"
    "\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x00\x03\x01\x01\x00\xc9\xfe\x92"
    "\xef\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    69);

TEST(StoreMedia, PicturesAreSvgPngOrWebp) {
  testing::LocalStore store;
  if (!store.running()) QV_FIXTURE_NOT_STARTED(store.failure(), {"python3"});
  store.put("apps/calc/3/screenshots/s.png", kPng);
  store.put("apps/calc/3/assets/png/1", kPng);
  // The eight signature bytes of a PNG followed by six letters, 14 in all: it starts like a
  // picture but has no valid content.
  store.put("apps/calc/3/screenshots/broken.png", std::string("\x89PNG\r\n\x1a\nbroken", 14));
  // A good picture followed by 2 MiB of zeros, 2097221 bytes in all, so its size is the reason for
  // the refusal and not how it starts.
  store.put("apps/calc/3/screenshots/big.png", kPng + std::string(2 * 1024 * 1024, '\0'));
  // The same text as the route bodies below, where the quotes are escaped for JSON; change them
  // together, or the comparison of bytes fails.
  const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"/>)";
  // Routes are used where the test must choose the Content-Type itself. The icon's header carries
  // a charset, and the accepted type is expected without it.
  store.routes(R"({"/apps/calc/3/assets/icon/1": {"headers": [["Content-Type", "image/svg+xml; charset=utf-8"]],
                    "body": ")" + std::string(R"(<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"1\"/>)") + R"("},
                   "/apps/calc/3/assets/text/1": {"headers": [["Content-Type", "text/plain"]], "body": "hello"},
                   "/apps/calc/3/screenshots/s.svg": {"headers": [["Content-Type", "image/svg+xml"]],
                    "body": ")" + std::string(R"(<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"1\"/>)") + R"("}})");
  // Filled by hand with just an address and a transport, so no core is needed.
  StoreAccess access;
  access.store = *normalize_store_url(store.http_url());
  access.transport = std::make_shared<AllowedServerTransport>();

  struct Ok {
    const char* path;
    const char* mime;
  };
  // Two of these paths have no file extension, so a picture is not judged by its name.
  for (const Ok& c : {Ok{"apps/calc/3/screenshots/s.png", "image/png"}, Ok{"apps/calc/3/assets/png/1", "image/png"},
                      Ok{"apps/calc/3/assets/icon/1", "image/svg+xml"}}) {
    auto picture = fetch_store_media(access, c.path);
    ASSERT_TRUE(picture.ok()) << c.path << ": " << picture.error().error.message;
    EXPECT_EQ(picture->mime, c.mime) << c.path;
  }
  // The bytes arrive unchanged.
  EXPECT_EQ(fetch_store_media(access, "apps/calc/3/assets/icon/1")->bytes, svg);

  // details is the expected number of detail entries in the error, not their text.
  struct Refusal {
    const char* path;
    const char* id;
    std::size_t details;
  };
  // s.svg has the same body as the accepted icon, so only its place under screenshots makes the
  // difference.
  const Refusal refusals[] = {
      {"apps/calc/3/assets/text/1", "STORECLIENT_MEDIA_FORMAT_INVALID", 0},
      {"apps/calc/3/screenshots/s.svg", "STORECLIENT_MEDIA_FORMAT_INVALID", 0},  // no SVG screenshots
      {"apps/calc/3/screenshots/broken.png", "STORECLIENT_MEDIA_FORMAT_INVALID", 1},
      {"apps/calc/3/screenshots/big.png", "STORECLIENT_FETCH_TOO_LARGE", 0},
      {"apps/calc/3/screenshots/none.png", "STORECLIENT_FETCH_NOT_FOUND", 1},  // "HTTP 404; host=..."
  };
  for (const Refusal& c : refusals) {
    auto picture = fetch_store_media(access, c.path);
    ASSERT_FALSE(picture.ok()) << c.path;
    // The fetch error holds the core error as a member, hence the double error;
    // resolve_store_media returns the core error directly.
    EXPECT_EQ(picture.error().error.id, c.id) << c.path;
    EXPECT_EQ(picture.error().error.details.size(), c.details) << c.path;
  }
  // Compares the whole message, which must name the path of the refused picture.
  EXPECT_EQ(fetch_store_media(access, "apps/calc/3/assets/text/1").error().error.message,
            "스토어 그림 apps/calc/3/assets/text/1의 형식이 올바르지 않습니다. 게시자가 그림을 다시 올려야 합니다.");
}

}  // namespace
}  // namespace qv::store
