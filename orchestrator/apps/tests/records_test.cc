// The written and read forms of the records of the app life cycle: shared views and share uploads,
// the transfer bundle, asset uploads and the store-update exchange.
#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "contract/declarations/assets.h"
#include "contract/declarations/store_update.h"
#include "contract/layout/layout_records.h"
#include "orchestrator/apps/registry_http.h"
#include "orchestrator/apps/shared_views.h"
#include "orchestrator/apps/tests/apps_fixture.h"
#include "orchestrator/apps/tests/store_release.h"
#include "orchestrator/apps/transfer_export.h"
#include "orchestrator/apps/transfer_records.h"
#include "platform/json/writer.h"

namespace qv::apps {
namespace {

// Reduces a read to one comparable text: the word "read" when codec::from_text accepts the input,
// else the error's message. The decoded value is dropped, so a "read" outcome proves acceptance
// and says nothing about what the fields hold.
template <class T>
std::string read_error(std::string_view text) {
  auto r = codec::from_text<T>(text);
  return r ? std::string("read") : r.error().message;
}

// Compares whole texts, so member order is pinned too, and so is the treatment of an absent value,
// which differs by record: a store update request without a URL leaves `store_url` out, while a
// TransferValue without a workspace writes `"workspace_id":null`.
TEST(AppRecords, WrittenForms) {
  json::Value view;
  codec::to_value(SharedView{"w1", "ws", "메모 📝", "PC", "2025-03-01T09:30:12.345Z", false, ""}, view);
  layout::SentShareContext only_app;
  only_app.app_name = "Notes";
  // The values are positional: request id, app id, store URL, replace, expiry. `std::nullopt` and
  // `false` are the two that leave their members out of the text; `full` sets both, and they then
  // appear between `app_id` and `expires_at`.
  decl::StoreUpdateRequest plain{"r1", "memo", std::nullopt, false, "2026-12-16T16:52:45.123Z"};
  decl::StoreUpdateRequest full{"r2", "memo", std::string("https://s"), true, "2026-12-16T16:52:45.123Z"};
  decl::UpdateAppFromStoreResult consent{"r", "d", "a", decl::StoreUpdateStatus::ConsentRequired};
  // The written form carries this id as its last member, after `status`; whatever else the result
  // leaves unset does not show up in the expected text.
  consent.consent_request_id = "c";
  struct Case {
    const char* name;
    std::string written;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"shared view: all seven members, empty text kept", json::to_string(view),
       R"({"window_id":"w1","workspace_id":"ws","app_name":"메모 📝","device_name":"PC",)"
       R"("updated_at":"2025-03-01T09:30:12.345Z","visual":false,"text":""})"},
      {"sent share context with only its app", codec::to_text(only_app), R"({"app_name":"Notes"})"},
      {"empty sent share context", codec::to_text(layout::SentShareContext{}), "{}"},
      {"transfer value without workspace", codec::to_text(TransferValue{"a", "k", def::StorageKind::Md, json::Value("x"), {}}),
       R"({"app_id":"a","key":"k","kind":"md","content":"x","workspace_id":null})"},
      {"import result", codec::to_text(TransferResult{2, {"app:x"}}), R"({"imported":2,"skipped":["app:x"]})"},
      {"store update request without url and replace", codec::to_text(plain),
       R"({"request_id":"r1","app_id":"memo","expires_at":"2026-12-16T16:52:45.123Z"})"},
      {"store update request with both", codec::to_text(full),
       R"({"request_id":"r2","app_id":"memo","store_url":"https://s","replace":true,"expires_at":"2026-12-16T16:52:45.123Z"})"},
      {"tool result asking for consent", codec::to_text(consent),
       R"({"request_id":"r","device_id":"d","app_id":"a","status":"consent_required","consent_request_id":"c"})"},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the trace names the failing row,
  // since both strings were already computed when the table was built.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.written, c.expected);
  }
}

// Messages are matched whole, including the order of the listed field names. Some inputs are
// incomplete on purpose: `{"id":"a","version":-1}` lacks five members and still reports the bad
// version, so a bad value is reported before missing members. With only `format` given, the first
// missing field named is `id`, not `version`.
TEST(AppRecords, ReadForms) {
  // The seven members come without braces, so a case can close the object as it is or append an
  // eighth key first. The empty `data_base64` still reads: content is not judged at this stage, as
  // the version 0 case with "!" for data also shows.
  const std::string asset =
      R"("id":"logo","version":1,"format":"png","sha256":"h","source":"s","license":"l","data_base64":"")";
  // A complete object with its braces, ready to be spliced in as the value of `origin`.
  const std::string origin = R"({"store_url":"u","store_app_id":"a","release":1,"digest":"d"})";
  struct Case {
    const char* name;
    std::string error;  // "read" when the text reads
    std::string expected;
  };
  // The version rows walk the edges of u32: -1 is below it, 4294967296 is one above its maximum of
  // 4294967295, and 1.0 is refused for being floating point although it is whole. A unit variant
  // reads both as `"png"` and as `{"png":null}`. An array is matched by position and must have all
  // seven elements.
  const std::vector<Case> cases = {
      {"share upload with a fifth member",
       read_error<ShareUpload>(R"({"workspace_id":"w","app_name":"a","text":"t","visual":true,"x":1})"),
       "unknown field `x`, expected one of `workspace_id`, `app_name`, `text`, `visual`"},
      {"asset upload in any order", read_error<decl::AssetUpload>("{" + asset + "}"), "read"},
      {"asset upload with an eighth key", read_error<decl::AssetUpload>("{" + asset + R"(,"size":1})"),
       "unknown field `size`, expected one of `id`, `version`, `format`, `sha256`, `source`, `license`, `data_base64`"},
      {"asset version 0 reads", read_error<decl::AssetUpload>(R"({"id":"a","version":0,"format":"svg","sha256":"","source":"","license":"","data_base64":"!"})"), "read"},
      {"asset version -1", read_error<decl::AssetUpload>(R"({"id":"a","version":-1})"),
       "invalid value: integer `-1`, expected u32"},
      {"asset version 2^32", read_error<decl::AssetUpload>(R"({"id":"a","version":4294967296})"),
       "invalid value: integer `4294967296`, expected u32"},
      {"asset version 1.0", read_error<decl::AssetUpload>(R"({"id":"a","version":1.0})"),
       "invalid type: floating point `1.0`, expected u32"},
      {"asset version as text", read_error<decl::AssetUpload>(R"({"id":"a","version":"1"})"),
       "invalid type: string \"1\", expected u32"},
      {"asset format as a unit object", read_error<decl::AssetUpload>(R"({"id":"a","version":1,"format":{"png":null},"sha256":"","source":"","license":"","data_base64":""})"), "read"},
      {"asset format in capitals", read_error<decl::AssetUpload>(R"({"id":"a","version":1,"format":"PNG"})"),
       "unknown variant `PNG`, expected one of `html`, `svg`, `png`, `webp`, `jpeg`, `gif`, `javascript`, `woff2`, `ttf`, `otf`"},
      {"asset upload missing id and version", read_error<decl::AssetUpload>(R"({"format":"png"})"), "missing field `id`"},
      {"asset upload as a seven-element array", read_error<decl::AssetUpload>(R"(["a",1,"png","h","s","l",""])"), "read"},
      {"asset upload as a six-element array", read_error<decl::AssetUpload>(R"(["a",1,"png","h","s","l"])"),
       "invalid length 6, expected struct AssetUpload with 7 elements"},
      {"transfer bundle with a fifth member",
       read_error<TransferBundle>(R"({"assets":[],"apps":[],"layout":{},"values":[],"extra":1})"),
       "unknown field `extra`, expected one of `assets`, `apps`, `layout`, `values`"},
      {"transfer value kind as a unit object",
       read_error<TransferValue>(R"({"app_id":"a","key":"k","kind":{"json":null},"content":1,"workspace_id":null})"), "read"},
      {"store update answer: installed", read_error<decl::StoreUpdateResponse>(R"({"request_id":"r","result":{"status":"installed","origin":)" + origin + R"(,"version":2}})"), "read"},
      {"store update answer: error with an extra member",
       read_error<decl::StoreUpdateResult>(R"({"status":"error","error":{"id":"X","code":"server","message":"m","details":[]},"extra":1})"),
       "unknown field `extra`, expected `error`"},
      {"store update answer: unknown status", read_error<decl::StoreUpdateResult>(R"({"status":"done"})"),
       "unknown variant `done`, expected one of `installed`, `unchanged`, `consent_required`, `error`"},
      {"store update answer: no status", read_error<decl::StoreUpdateResult>(R"({"version":1})"), "missing field `status`"},
      {"store update answer: installed without version",
       read_error<decl::StoreUpdateResult>(R"({"status":"installed","origin":)" + origin + "}"), "missing field `version`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error, c.expected);
  }
}

// The store and install records as the device routes read them: "read", or a part of the refusal.
TEST(AppRecords, StoreAndInstallBodies) {
  testing::Release release;
  json::Value install;
  // The fixture's install request is encoded once; the cases below derive their bodies from this
  // value and never change it.
  codec::to_value(release.request(), install);
  // Builds an install body that differs in one member. The argument has three distinct meanings:
  // `std::nullopt` leaves the member out and is refused as missing, `json::Value()` writes null
  // and reads, and `json::Value(0)` writes 0 and is refused as not nonzero.
  auto install_with = [&](std::optional<json::Value> expected) {
    json::Value v = json::Value::object();
    for (const auto& m : install.members()) {
      if (m.key() != "expected_current_version") v.append_member(m.key(), m.value);
    }
    // The member goes to the end of the object whatever its place was before, which is harmless
    // because object members are matched by name.
    if (expected) v.append_member("expected_current_version", *expected);
    return json::to_string(v);
  };
  // Members only, without braces, so that a case can put an extra key inside the origin itself.
  const std::string origin = R"("store_url":"u","store_app_id":"a","release":1,"digest":"d")";
  struct Case {
    const char* name;
    std::string outcome;
    std::string expected;
  };
  // Strictness differs by record: StoreOrigin refuses an undeclared key, StoreLatest skips it. In
  // positional form `[3]` gives only the version to a removal and leaves `allow_custom` out, while
  // an upload takes exactly one element. The origin's release tops out at 4294967295, and 3.0 is
  // refused there as well.
  const std::vector<Case> cases = {
      {"store origin with a fifth key", read_error<decl::StoreOrigin>("{" + origin + R"(,"x":1})"), "unknown field `x`"},
      {"store origin as an array of four", read_error<decl::StoreOrigin>(R"(["u","a",1,"d"])"), "read"},
      {"store origin release beyond u32", read_error<decl::StoreOrigin>(R"(["u","a",4294967296,"d"])"), "expected u32"},
      {"store origin with a null digest", read_error<decl::StoreOrigin>(R"({"store_url":"u","store_app_id":"a","release":1,"digest":null})"),
       "invalid type: null, expected a string"},
      // Inside a shell's store-update answer, where the origin is read from the buffered variant.
      {"answer origin carrying its sibling's key",
       read_error<decl::StoreUpdateResult>(R"({"status":"unchanged","version":1,"origin":{)" + origin + R"(,"version":1}})"),
       "unknown field `version`, expected one of `store_url`, `store_app_id`, `release`, `digest`"},
      {"answer origin release 3.0", read_error<decl::StoreUpdateResult>(R"({"status":"installed","version":1,"origin":["u","a",3.0,"d"]})"),
       "expected u32"},
      {"answer origin release at the top of u32",
       read_error<decl::StoreUpdateResult>(R"({"status":"installed","version":1,"origin":["u","a",4294967295,"d"]})"), "read"},
      {"answer origin as an empty array", read_error<decl::StoreUpdateResult>(R"({"status":"installed","version":1,"origin":[]})"),
       "invalid length 0, expected struct StoreOrigin with 4 elements"},
      {"answer origin lacking its url and digest",
       read_error<decl::StoreUpdateResult>(R"({"status":"installed","version":1,"origin":{"store_app_id":"a","release":1}})"),
       "missing field `store_url`"},
      {"store latest skips what it does not know", read_error<decl::StoreLatest>(R"({"release":2,"compatible":true,"x":1})"), "read"},
      {"install without the current version", read_error<DeviceInstallRequest>(install_with(std::nullopt)),
       "missing field `expected_current_version`"},
      {"install expecting no app", read_error<DeviceInstallRequest>(install_with(json::Value())), "read"},
      {"install expecting version 0", read_error<DeviceInstallRequest>(install_with(json::Value(0))), "nonzero"},
      {"removal with version 0", read_error<DeviceRemoveRequest>(R"({"expected_current_version":0})"), "nonzero"},
      {"removal as an array without allow_custom", read_error<DeviceRemoveRequest>("[3]"), "read"},
      {"removal with an undeclared key", read_error<DeviceRemoveRequest>(R"({"expected_current_version":1,"force":true})"),
       "unknown field `force`"},
      {"upload as an array of one", read_error<DeviceUploadRequest>(R"(["{}"])"), "read"},
      {"upload with a second element", read_error<DeviceUploadRequest>(R"(["{}","x"])"), "trailing characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Acceptance needs full equality. With the substring search used for refusals, an error
    // message that happened to contain "read" would pass as a successful read.
    if (c.expected == "read") {
      EXPECT_EQ(c.outcome, "read");
    } else {
      // Only a fragment has to occur, so the full message is streamed: a failed comparison with
      // `npos` would otherwise print just two positions.
      EXPECT_NE(c.outcome.find(c.expected), std::string::npos) << c.outcome;
    }
  }
}

// Adds nothing to the fixture but a suite name; `state` and `account` come from AppsFixture, and
// the test stores nothing before it exports.
class EmptyAccount : public testing::AppsFixture {};

// All four members are written even with nothing to export: the lists as `[]` and the layout as
// `{}`. That matters to a reader of the bundle, which can then tell an empty list from a missing
// one.
TEST_F(EmptyAccount, ExportsEmptyListsAndAnEmptyLayout) {
  auto bundle = export_account(*state, account);
  // ASSERT, because the next line dereferences the bundle.
  ASSERT_TRUE(bundle.ok()) << bundle.error().message;
  EXPECT_EQ(codec::to_text(*bundle), R"({"assets":[],"apps":[],"layout":{},"values":[]})");
}

}  // namespace
}  // namespace qv::apps
