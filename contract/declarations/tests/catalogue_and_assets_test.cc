// Built-in apps and assets, asset formats and uploads, the icon rule and device paths.
#include <gtest/gtest.h>

#include "contract/declarations/assets.h"
#include "contract/declarations/builtin_catalogue.h"
#include "contract/declarations/device_paths.h"
#include "contract/declarations/tests/read_helpers.h"
#include "contract/definition/app_definition.h"
#include "contract/error/byte_size.h"
#include "contract/error/catalogue_gen.h"
#include "platform/json/writer.h"

namespace qv::decl {
namespace {

using testing::read_ok;
using testing::read_text;
using testing::read_value;

// Lookup compares the id byte by byte, so a caller must pass it exactly as listed. The near misses
// below differ by a capital, a trailing space, or an underscore for the hyphen, and each gives
// nullptr.
TEST(BuiltinCatalogue, AppLookupsAreByteExact) {
  const BuiltinApp* store = builtin_app("store");
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->name, "앱스토어");
  EXPECT_EQ(store->version, 10u);
  EXPECT_EQ(store->blocks, 63u);
  EXPECT_EQ(store->released_at, "2026-11-12T00:00:00Z");
  // The size is asserted, not just expected, because modules[2] is read next and a shorter list
  // would be read past its end.
  ASSERT_EQ(store->modules.size(), 4u);
  EXPECT_EQ(store->modules[2], (std::pair<std::string_view, std::uint32_t>{"store", 4}));
  // "md-viewer" is here because it is a retired id: retired apps are no longer found by lookup.
  // The two functions must agree on every id in this list.
  for (const char* id : {"Store", "store ", "md_editor", "", "md-viewer"}) {
    EXPECT_EQ(builtin_app(id), nullptr) << id;
    EXPECT_FALSE(is_builtin_app_id(id)) << id;
  }
  for (const char* id : {"store", "explorer", "web-browser", "weather", "md-editor", "profiler", "html-report",
                         "agent", "calculator"})
    EXPECT_TRUE(is_builtin_app_id(id)) << id;
  // Every asset a record lists is in the asset table.
  for (const BuiltinApp& app : builtin_apps()) {
    // Both id and version must match, so raising an asset version in an app record without adding
    // that version to the table fails here.
    for (const auto& [id, version] : app.assets) EXPECT_TRUE(is_builtin_asset(id, version)) << app.id << " " << id;
  }
  // The fixed total catches an asset added or dropped that no app lists, which the loop above
  // cannot see.
  EXPECT_EQ(builtin_assets().size(), 39u);
}

TEST(BuiltinCatalogue, AssetsAndRetiredIds) {
  // Version 1 stays known although version 2 exists, while version 3, past the newest, is refused.
  EXPECT_TRUE(is_builtin_asset("builtin-icon-store", 2));
  EXPECT_TRUE(is_builtin_asset("builtin-icon-store", 1));
  EXPECT_FALSE(is_builtin_asset("builtin-icon-store", 3));
  // The sweep goes one past both ends: 0 and 14 must be refused and 1 to 13 accepted, so the range
  // has no gap.
  for (std::uint32_t v = 0; v <= 14; ++v)
    EXPECT_EQ(is_builtin_asset("builtin-agent-client", v), v >= 1 && v <= 13) << v;
  EXPECT_EQ(builtin_asset_format("builtin-agent-client", 13), 6);
  EXPECT_EQ(builtin_asset_format("builtin-weather-fog", 1), 1);
  // For version 2 the answer is 255, which lies outside the codes 0 to 9 that
  // FormatsAndRecordsRead maps, so it cannot be mistaken for a format.
  EXPECT_EQ(builtin_asset_format("builtin-weather-fog", 2), 255);
  EXPECT_TRUE(is_retired_builtin_id("md-viewer"));
  EXPECT_TRUE(is_retired_builtin_id("slackbot"));
  EXPECT_FALSE(is_retired_builtin_id("md-editor"));
  EXPECT_FALSE(is_retired_builtin_id("reader"));
  // Retired app ids and retired spec ids are separate sets: "reader" is in the second but not the
  // first, and "slackbot" the other way round. A caller has to ask the one that fits the id it
  // holds.
  EXPECT_TRUE(is_retired_builtin_spec_id("reader"));
  EXPECT_TRUE(is_retired_builtin_spec_id("earth"));
  EXPECT_TRUE(is_retired_builtin_spec_id("market"));
  EXPECT_FALSE(is_retired_builtin_spec_id("slackbot"));
}

// One definition grows step by step, so each expectation rests on the lines before it and the
// order matters.
TEST(BuiltinCatalogue, MessageReceivingMode) {
  def::AppDefinition d;
  EXPECT_EQ(message_receiving_mode(d), MessageReceivingMode::None);
  d.client = def::ClientDecl{};
  EXPECT_EQ(message_receiving_mode(d), MessageReceivingMode::None);
  // An unset capability list and an empty one mean the same: no messages are received.
  d.client->capabilities = std::vector<def::ClientCapability>{};
  EXPECT_EQ(message_receiving_mode(d), MessageReceivingMode::None);
  d.client->capabilities = {{def::ClientCapability::Share, def::ClientCapability::KeepAwake}};
  EXPECT_EQ(message_receiving_mode(d), MessageReceivingMode::None);
  d.client->capabilities->push_back(def::ClientCapability::ReceiveMessage);
  EXPECT_EQ(message_receiving_mode(d), MessageReceivingMode::Client);
  // ReceiveMessage is still in the client's list at this point, so the result shows that an agent
  // takes precedence over a client.
  d.agent = def::AgentProvider{};
  EXPECT_EQ(message_receiving_mode(d), MessageReceivingMode::Agent);
}

// The two lists together hold ten formats, three accepted and seven refused. A new format has to
// be added to one of them by hand.
TEST(Assets, IconFormatRule) {
  def::AppIconRef icon{"logo", 3};
  for (AssetFormat ok : {AssetFormat::Svg, AssetFormat::Png, AssetFormat::Webp})
    EXPECT_TRUE(check_app_icon_format(icon, "notes", ok)) << asset_format_name(ok);
  for (AssetFormat bad : {AssetFormat::Jpeg, AssetFormat::Gif, AssetFormat::Html, AssetFormat::Javascript,
                          AssetFormat::Woff2, AssetFormat::Ttf, AssetFormat::Otf}) {
    auto checked = check_app_icon_format(icon, "notes", bad);
    // The assertion stops the test before error() is read from a result that holds no error.
    ASSERT_FALSE(checked) << asset_format_name(bad);
    const CoreError* e = &checked.error();
    EXPECT_EQ(e->id, std::optional<std::string>("ASSET_APP_ICON_FORMAT_INVALID"));
    EXPECT_EQ(e->code, ErrorCode::InvalidAppDefinition);
    EXPECT_TRUE(e->details.empty());
    // App id, asset id and version in the text come from the arguments; the refused format itself
    // is not named.
    EXPECT_EQ(e->message,
              "앱 ID notes, 아이콘 자산 logo 3판: 아이콘 형식으로 사용할 수 없습니다. SVG, PNG 또는 WebP 자산을 지정하세요.");
  }
}

TEST(Assets, FormatsAndRecordsRead) {
  EXPECT_EQ(read_ok<AssetFormat>("\"svg\""), AssetFormat::Svg);
  // A format may also come as an object with its name as the one key and null as the value. Names
  // are case-sensitive, and a number is not taken as a format code.
  EXPECT_EQ(read_ok<AssetFormat>("{\"svg\":null}"), AssetFormat::Svg);
  EXPECT_NE(read_text<AssetFormat>("\"SVG\""), "ok");
  EXPECT_NE(read_text<AssetFormat>("3"), "ok");
  // Each code goes to a format, then to its quoted name, then back to the same format. The bound
  // must stay at 10, because the optional is dereferenced unchecked and code 10 gives an empty
  // one.
  for (std::uint8_t code = 0; code < 10; ++code) {
    AssetFormat f = *asset_format_from_code(code);
    EXPECT_EQ(codec::to_text(f), "\"" + std::string(asset_format_name(f)) + "\"");
    EXPECT_EQ(read_ok<AssetFormat>(codec::to_text(f)), f);
  }
  EXPECT_FALSE(asset_format_from_code(10).has_value());

  // A record can also be read from an array holding its members in order. The extra parentheses
  // keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(read_ok<def::AssetDep>("[\"logo\", 2]"), (def::AssetDep{"logo", 2}));
  EXPECT_NE(read_text<def::AppIconRef>(R"({"asset":"logo","version":1,"size":3})"), "ok");
  // 4294967296 is 2^32, one more than a 32-bit version can hold; it must be refused, not wrapped
  // to 0.
  EXPECT_NE(read_text<def::AssetDep>(R"({"id":"logo","version":4294967296})"), "ok");

  // Members stand in writing order without blanks, so the record written back can be compared byte
  // for byte.
  std::string upload = R"({"id":"logo","version":1,"format":"png","sha256":"ab","source":"me","license":"MIT",)"
                       R"("data_base64":"AA=="})";
  AssetUpload u = read_ok<AssetUpload>(upload);
  EXPECT_EQ(u.format, AssetFormat::Png);
  EXPECT_EQ(codec::to_text(u), upload);
  std::string without_license = R"({"id":"logo","version":1,"format":"png","sha256":"ab","source":"me",)"
                                R"("data_base64":"AA=="})";
  EXPECT_NE(read_text<AssetUpload>(without_license), "ok");
  // Text and parsed values enter the codec by different functions, so the missing licence is tried
  // through both.
  EXPECT_NE(read_value<AssetUpload>(without_license), "ok");
  EXPECT_NE(read_text<AssetUpload>("\"logo\""), "ok");
}

TEST(StorageWriteErrors, MessagesAndKinds) {
  // The limit reaches the message as ready text: 1048576 is 1024 * 1024, which format_byte_size
  // turns into "1MB".
  CoreError md = err_storage_write_md_too_large("memo", format_byte_size(1048576));
  EXPECT_EQ(md.code, ErrorCode::InvalidRequest);
  EXPECT_EQ(md.message, "저장 항목 memo의 마크다운 글이 허용 크기 1MB보다 큽니다. 내용을 줄인 뒤 다시 저장하세요.");
  EXPECT_EQ(err_storage_write_md_not_string("memo").message,
            "저장 항목 memo의 마크다운 값이 글이 아닙니다. 글로 바꾼 뒤 다시 저장하세요.");
  EXPECT_EQ(err_storage_write_json_too_large("cfg", "1MB").message,
            "저장 항목 cfg의 JSON 값이 허용 크기 1MB보다 큽니다. 값을 줄인 뒤 다시 저장하세요.");
  CoreError schema = err_storage_write_schema_mismatch("cfg", "필드 a가 없습니다");
  // The cause goes at the end of the message and not into details, which stay empty.
  EXPECT_TRUE(schema.message.ends_with("원인: 필드 a가 없습니다"));
  EXPECT_TRUE(schema.details.empty());
}

TEST(ByteSizeText, RoundingEdges) {
  // Values are divided by 1024 or 1048576 and rounded to two decimals. 1152 / 1024 is exactly
  // 1.125 and gives 1.12, so a tie goes to the even digit; 2047 / 1024 is about 1.999 and gives 2,
  // with trailing zeros dropped. 10737418240 / 1048576 is 10240 and stays in MB.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {1100, "1.07KB"}, {1160, "1.13KB"}, {1152, "1.12KB"}, {2047, "2KB"}, {1572864, "1.5MB"},
      {10737418240ull, "10240MB"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_byte_size(bytes), text) << bytes;
}

// Arguments are joined in as given, with no percent-encoding: the space in "a b" stays, the slash
// in "x/y" makes a further path segment, and an empty item key leaves the trailing slash.
TEST(DevicePaths, PlainConcatenation) {
  EXPECT_EQ(device_app_storage_items_path("notes"), "/api/device/app-storage/notes/items");
  EXPECT_EQ(device_app_storage_item_path("notes", "memo"), "/api/device/app-storage/notes/items/memo");
  EXPECT_EQ(device_app_storage_item_path("notes", ""), "/api/device/app-storage/notes/items/");
  EXPECT_EQ(device_app_storage_item_path("a b", "x/y"), "/api/device/app-storage/a b/items/x/y");
}

}  // namespace
}  // namespace qv::decl
