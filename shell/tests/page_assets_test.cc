/*
 * Checks four things by direct calls, with no shell process or server running: the lookup of the
 * page's files, the media type chosen from a path's extension, the content security policy sent
 * with the page, and the cleaning of a device name. The lookup test walks the files by index,
 * turns each index into a path and asks for that path again, so the list and the lookup must
 * agree.
 */
#include "shell/page_assets.h"

#include <gtest/gtest.h>

#include "shell/device_name.h"

namespace qv::shell {
namespace {

TEST(PageAssets, EveryFileUnpacksAndIndexIsTheRoot) {
  ASSERT_GT(page_file_count(), 0u);
  for (std::size_t i = 0; i < page_file_count(); ++i) {
    auto f = page_file(page_file_path(i));
    ASSERT_TRUE(f) << page_file_path(i);
    EXPECT_FALSE(f->bytes->empty()) << page_file_path(i);
  }
  auto index = page_file("/index.html");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->mime, "text/html; charset=utf-8");
  EXPECT_NE(index->bytes->find("<div id=\"root\">"), std::string::npos);
  auto root = page_file("/");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->bytes, index->bytes);  // unpacked once, the same bytes
  EXPECT_FALSE(page_file("/missing.js"));
  // The lookup takes exact paths: the leading slash is required and `..` is not resolved.
  EXPECT_FALSE(page_file("index.html"));
  EXPECT_FALSE(page_file("/../index.html"));
}

TEST(PageAssets, TypesByExtension) {
  EXPECT_EQ(mime_for_path("/assets/index-x.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(mime_for_path("/assets/index-x.css"), "text/css; charset=utf-8");
  EXPECT_EQ(mime_for_path("/assets/f.woff2"), "font/woff2");
  EXPECT_EQ(mime_for_path("/assets/w.webp"), "image/webp");
  EXPECT_EQ(mime_for_path("/x.unknown"), "application/octet-stream");
}

TEST(PageAssets, ContentSecurityPolicyDirectivesInOrder) {
  // The origin passed in lands in connect-src alone; media-src names the loopback host with any
  // port.
  const std::string csp = page_content_security_policy("http://127.0.0.1:5000");
  EXPECT_EQ(csp,
            "default-src 'self'; frame-src data: blob:; script-src 'self' 'unsafe-eval' data: blob:; "
            "style-src 'self' 'unsafe-inline' data: blob:; connect-src 'self' http://127.0.0.1:5000 data: blob:; "
            "img-src 'self' data: blob:; font-src 'self' data: blob:; media-src 'self' data: blob: "
            "http://127.0.0.1:*; worker-src 'self' blob:");
}

TEST(DeviceName, TrimsCutsAndFallsBack) {
  EXPECT_EQ(resolve_device_name("  "), std::nullopt);
  EXPECT_EQ(resolve_device_name(""), std::nullopt);
  EXPECT_EQ(resolve_device_name("\xe3\x80\x80 pc-1\t"), "pc-1");  // ideographic space counts as white space
  const std::string long_name(150, 'a');
  EXPECT_EQ(resolve_device_name(long_name), std::string(100, 'a'));
  // The limit counts characters. A cut at 100 bytes would end one byte into the 34th syllable.
  std::string hangul;
  for (int i = 0; i < 120; ++i) hangul += "한";
  auto cut = resolve_device_name(hangul);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->size(), 300u);  // 100 characters of three bytes each
  EXPECT_EQ(device_name("  given  "), "given");
}

}  // namespace
}  // namespace qv::shell
