// The bodies the device sends to install and remove apps and to upload assets, as written: members in
// order, the optional ones left out or written as null by their own rule.
#include <gtest/gtest.h>

#include <string>

#include "contract/codec/codec.h"
#include "contract/declarations/assets.h"
#include "contract/declarations/device_installs.h"

namespace qv::decl {
namespace {

// One request is written, changed and written again, so both expected texts grow from the same
// head. That head stops after origin, before the members whose presence changes.
TEST(InstallBodiesWritten, InstallRemoveAndUpload) {
  DeviceInstallRequest install;
  install.definition_json = "{}";
  install.manifest_base64 = "bQ==";
  install.approved_digest = "sha256:ab";
  install.origin = StoreOrigin{"https://s/", "notes", 4, "sha256:ab"};
  const std::string head =
      R"({"definition_json":"{}","asset_uploads":[],"manifest_base64":"bQ==","approved_digest":"sha256:ab",)"
      R"("origin":{"store_url":"https://s/","store_app_id":"notes","release":4,"digest":"sha256:ab"})";
  // Two rules show here: connections and replace are left out while unset, but
  // expected_current_version is written as null.
  EXPECT_EQ(codec::to_text(install), head + R"(,"expected_current_version":null})");

  AssetUpload font{"font", 2, AssetFormat::Woff2, "h", "own", "OFL", "AA=="};
  install.asset_uploads = {font};
  // A default json::Value is null. Assigning it makes the member given, so it is written as null
  // and no longer left out.
  install.connections = json::Value();  // given, as null
  install.expected_current_version = codec::NonZeroU32{3};
  install.replace = true;
  const std::string font_text =
      R"({"id":"font","version":2,"format":"woff2","sha256":"h","source":"own","license":"OFL","data_base64":"AA=="})";
  std::string full = head;
  // 18 is the length of "asset_uploads":[] with its quotes. If the head no longer held that text,
  // find would return npos and replace would throw.
  full.replace(full.find(R"("asset_uploads":[])"), 18, R"("asset_uploads":[)" + font_text + "]");
  EXPECT_EQ(codec::to_text(install), full + R"(,"connections":null,"expected_current_version":3,"replace":true})");
  EXPECT_EQ(codec::to_text(font), font_text);

  DeviceRemoveRequest remove{codec::NonZeroU32{3}, false};
  // allow_custom is left out while false and written once true.
  EXPECT_EQ(codec::to_text(remove), R"({"expected_current_version":3})");
  remove.allow_custom = true;
  EXPECT_EQ(codec::to_text(remove), R"({"expected_current_version":3,"allow_custom":true})");

  // Uploads and origins refuse members they do not declare.
  auto upload = codec::from_text<AssetUpload>(
      R"({"id":"a","version":1,"format":"png","sha256":"h","source":"s","license":"l","data_base64":"","bytes":1})");
  ASSERT_FALSE(upload);
  // Reading from text adds the place of the failure, so the message is cut at " at line " to leave
  // the part being compared.
  EXPECT_EQ(upload.error().message.substr(0, upload.error().message.find(" at line ")),
            "unknown field `bytes`, expected one of `id`, `version`, `format`, `sha256`, `source`, `license`, "
            "`data_base64`");
  // All declared members are missing as well, yet the unknown one is what gets reported.
  auto origin = codec::from_text<StoreOrigin>(R"({"url":"x"})");
  ASSERT_FALSE(origin);
  EXPECT_EQ(origin.error().message.substr(0, origin.error().message.find(" at line ")),
            "unknown field `url`, expected one of `store_url`, `store_app_id`, `release`, `digest`");
}

}  // namespace
}  // namespace qv::decl
