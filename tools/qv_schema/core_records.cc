#include "tools/qv_schema/core_records.h"

#include <utility>

#include "contract/codec/core_error_codec.h"
#include "contract/comments/comment_anchor.h"
#include "contract/comments/comment_records.h"
#include "contract/core_request/reply_records.h"
#include "contract/core_request/request_records.h"
#include "contract/declarations/assets.h"
#include "contract/declarations/process_launch.h"
#include "contract/declarations/window_control_exchange.h"
#include "contract/definition/media_ref.h"
#include "contract/layout/layout_records.h"
#include "contract/layout/window_records.h"
#include "contract/page_events/page_events.h"
#include "contract/registry/app_records.h"
#include "contract/registry/transfer_records.h"
#include "contract/schema/described_bodies.h"
#include "contract/schema/generator.h"
#include "contract/schema/key_order.h"
#include "contract/schema/page_event_schema.h"
#include "contract/schema/schema_ops.h"
#include "contract/storage/account_preferences.h"
#include "contract/storage/storage_records.h"
#include "core/apps/update_changes.h"
#include "core/conversations/records.h"
#include "core/data_runtime/data_view.h"
#include "core/state/device_records.h"
#include "core/state/link_records.h"
#include "core/state/snapshot.h"
#include "data/expression_input.h"
#include "platform/json/writer.h"

namespace qv::schema {

namespace {

struct Entry {
  std::string_view name;
  const codec::TypeDesc* (*desc)();
};

template <class T>
const codec::TypeDesc* desc() {
  return codec::desc_of<T>();
}

namespace cr = core_request;

// By the table's names, sorted.
constexpr Entry kRecords[] = {
    {"AccountPreferences", &desc<storage::AccountPreferences>},
    {"AdoptableConversation", &desc<conv::AdoptableConversation>},
    {"App", &desc<registry::App>},
    {"AppCommentAppMeta", &desc<comments::AppCommentAppMeta>},
    {"AppCommentCreateRequest", &desc<comments::AppCommentCreateRequest>},
    {"AppCommentImage", &desc<comments::AppCommentImage>},
    {"AppCommentRect", &desc<comments::AppCommentRect>},
    {"AppCommentReply", &desc<comments::AppCommentReply>},
    {"AppCommentReplyRequest", &desc<cr::AppCommentReplyRequest>},
    {"AppCommentResolveRequest", &desc<comments::AppCommentResolveRequest>},
    {"AppCommentSummary", &desc<comments::AppCommentSummary>},
    {"AppCommentThread", &desc<comments::AppCommentThread>},
    {"AppVersion", &desc<registry::AppVersion>},
    {"AppWindow", &desc<layout::AppWindow>},
    {"AssetFormat", &desc<decl::AssetFormat>},
    {"ClientFile", &desc<cr::ClientFile>},
    {"CollectionListReply", &desc<storage::CollectionListReply>},
    {"ContextAttachments", &desc<cr::ContextAttachments>},
    {"ContextImage", &desc<cr::ContextImage>},
    {"ConversationItem", &desc<conv::ConversationItem>},
    {"ConversationModel", &desc<conv::ConversationModel>},
    {"ConversationProfile", &desc<conv::ConversationProfile>},
    {"ConversationStart", &desc<cr::ConversationStart>},
    {"ConversationThread", &desc<conv::ConversationThread>},
    {"ConversationUpload", &desc<cr::ConversationUpload>},
    {"CoreError", &desc<CoreError>},
    {"DataView", &desc<runtime::DataView>},
    {"DefaultFolderResult", &desc<core::DefaultFolderResult>},
    {"Desktop", &desc<layout::Desktop>},
    {"EventModifiers", &desc<data::EventModifiers>},
    {"FileAccept", &desc<cr::FileAccept>},
    {"FileOpResult", &desc<cr::FileOpResult>},
    {"FolderEntry", &desc<cr::FolderEntry>},
    {"Grant", &desc<core::Grant>},
    {"InstallConsentOwner", &desc<cr::InstallConsentOwner>},
    {"MediaData", &desc<cr::MediaData>},
    {"MediaPlayback", &desc<cr::MediaPlayback>},
    {"MediaRef", &desc<def::MediaRef>},
    {"MediaSaveSource", &desc<cr::MediaSaveSource>},
    {"PcAccess", &desc<core::PcAccess>},
    {"ProcessAttachment", &desc<cr::ProcessAttachment>},
    {"ProcessExit", &desc<cr::ProcessExit>},
    {"ProcessSpec", &desc<decl::ProcessSpec>},
    {"ProcessStartResult", &desc<cr::ProcessStartResult>},
    {"RawDesktopShortcut", &desc<layout::RawDesktopShortcut>},
    {"RawDesktopWallpaper", &desc<layout::RawDesktopWallpaper>},
    {"RealtimeItem", &desc<cr::RealtimeItem>},
    {"RealtimeKind", &desc<cr::RealtimeKind>},
    {"RealtimePayload", &desc<cr::RealtimePayload>},
    {"Rect", &desc<layout::Rect>},
    {"ShellTheme", &desc<cr::ShellTheme>},
    {"StateSnapshot", &desc<core::StateSnapshot>},
    {"StorageReadReply", &desc<storage::StorageReadReply>},
    {"TransferResult", &desc<registry::TransferResult>},
    {"UiFrameSample", &desc<cr::UiFrameSample>},
    {"UiInputSample", &desc<cr::UiInputSample>},
    {"VisibleView", &desc<cr::VisibleView>},
    {"WebHistoryAction", &desc<cr::WebHistoryAction>},
    {"WebPageState", &desc<page_events::WebPageState>},
    {"WindowControlOperation", &desc<decl::WindowControlOperation>},
    {"WindowControlResponse", &desc<decl::WindowControlResponse>},
    {"WindowControlResult", &desc<decl::WindowControlResult>},
    {"WindowGeometry", &desc<decl::WindowGeometry>},
    {"Workspace", &desc<layout::Workspace>},
};

// The snapshot holds the link and update statuses and the last transfer's result as the values their
// writers made: their schemas are those of their own descriptions.
json::Value transfer_result_schema(Generator& g) { return g.embed_type(*codec::desc_of<registry::TransferResult>()); }
json::Value link_status_schema(Generator& g) { return g.embed_type(*codec::desc_of<core::LinkStatus>()); }
json::Value update_status_schema(Generator& g) { return g.embed_type(*codec::desc_of<core::UpdateStatus>()); }

// A data view's values and sources are written by writers of their own, one form per state.
struct Member {
  std::string_view name;
  bool optional;
  json::Value schema;
};

json::Value tagged_form(std::string_view tag, std::string_view value, std::vector<Member> members) {
  json::Value alt = json::Value::object({{"type", json::Value("object")}});
  add_property(alt, tag, false, string_const(value));
  for (auto& m : members) add_property(alt, m.name, m.optional, std::move(m.schema));
  alt.append_member("additionalProperties", json::Value(false));
  return alt;
}

json::Value text_schema() { return json::Value::object({{"type", json::Value("string")}}); }
json::Value flag_schema() { return json::Value::object({{"type", json::Value("boolean")}}); }
json::Value texts_schema() {
  return json::Value::object({{"type", json::Value("array")}, {"items", text_schema()}});
}

json::Value view_value_body(Generator& g) {
  json::Value one_of = json::Value::array();
  one_of.push_back(tagged_form("status", "ready",
                               {{"value", false, json::Value(true)},
                                {"more", true, g.embed_type(*codec::desc_of<runtime::PageMore>())}}));
  one_of.push_back(tagged_form("status", "loading", {}));
  one_of.push_back(tagged_form("status", "failed",
                               {{"message", false, text_schema()},
                                {"id", true, text_schema()},
                                {"retry", false, texts_schema()},
                                {"details", true, texts_schema()}}));
  one_of.push_back(tagged_form("status", "login_required", {{"permission", false, text_schema()}}));
  return json::Value::object({{"oneOf", std::move(one_of)}});
}

json::Value source_status_body(Generator&) {
  json::Value one_of = json::Value::array();
  one_of.push_back(tagged_form("state", "idle", {}));
  one_of.push_back(tagged_form("state", "loading", {{"has_value", false, flag_schema()}}));
  one_of.push_back(tagged_form("state", "ready", {{"updated_at", false, text_schema()}}));
  one_of.push_back(tagged_form("state", "failed",
                               {{"message", false, text_schema()},
                                {"has_value", false, flag_schema()},
                                {"id", true, text_schema()},
                                {"details", true, texts_schema()}}));
  one_of.push_back(tagged_form("state", "login_required", {{"permission", false, text_schema()}}));
  return json::Value::object({{"oneOf", std::move(one_of)}});
}

void register_record_bodies() {
  static const bool done = [] {
    register_described_bodies();
    (void)page_event_schema_text();  // registers the bodies the events' records need
    const codec::TypeDesc& snapshot = *codec::desc_of<core::StateSnapshot>();
    set_body_builder(*codec::desc_of<runtime::ViewValue>(), &view_value_body);
    set_body_builder(*codec::desc_of<runtime::ViewSourceStatus>(), &source_status_body);
    set_field_schema(snapshot, "last_transfer", &transfer_result_schema);
    set_field_schema(snapshot, "link", &link_status_schema);
    set_field_schema(snapshot, "update", &update_status_schema);
    return true;
  }();
  (void)done;
}

}  // namespace

const codec::TypeDesc* core_record(std::string_view name) {
  for (const auto& e : kRecords)
    if (e.name == name) return e.desc();
  return nullptr;
}

std::optional<std::string> core_records_schema_text(const std::vector<std::string>& names, std::string& unknown) {
  std::vector<std::pair<std::string, const codec::TypeDesc*>> found;
  for (const auto& name : names) {
    const codec::TypeDesc* d = core_record(name);
    if (!d) {
      unknown = name;
      return std::nullopt;
    }
    found.emplace_back(name, d);
  }
  register_record_bodies();
  static const int identity = 0;
  Generator g;
  json::Value root = std::move(g).make_root_named(&identity, "CoreRecords", [&](Generator& gen) {
    json::Value props = json::Value::object();
    for (const auto& [name, d] : found) props.set(name, gen.embed_type(*d));
    return json::Value::object({{"type", json::Value("object")}, {"properties", std::move(props)}});
  });
  return json::to_string(ordered_schema_value(root));
}

}  // namespace qv::schema
