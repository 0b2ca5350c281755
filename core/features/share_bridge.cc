/*
 * Connects the sharing feature to two consumers: conversation messages, and the contexts prepared
 * for client code. Both adapters take the same path: they capture pictures and build text, hand
 * out the content together with a baseline describing it, and take that baseline back in a
 * separate commit call. Capturing and building here commit nothing themselves, so the caller
 * decides when the content counts as sent. Both hold the sharing feature weakly; once it is gone
 * they hand out no content and their commits do nothing.
 */
#include "core/features/share_bridge.h"

#include <utility>

#include "core/sharing/sharing_feature.h"
#include "data/asset_validation.h"

namespace qv::core {

namespace {

// Fills the pair as app name, then text. The context methods below unpack `first` and `second` in
// that same order, so the two directions have to change together.
sharing::SentViews sent_views_of(const std::map<std::string, conv::SentView>& views) {
  sharing::SentViews out;
  for (const auto& [key, v] : views) out[key] = {v.app_name, v.text};
  return out;
}

std::vector<sharing::SentVisual> visuals_of(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<sharing::SentVisual> out;
  for (const auto& [window, hash] : pairs) out.push_back(sharing::SentVisual{window, hash});
  return out;
}

// Keeps a plain reference to the core, which therefore has to outlive the bridge; only the sharing
// feature may go away earlier.
class ConversationShareBridge final : public conv::ConversationShare {
 public:
  ConversationShareBridge(Core& core, std::weak_ptr<sharing::SharingFeature> sharing)
      : core_(core), sharing_(std::move(sharing)) {}
  Images capture(const std::string& workspace_id, const std::string& share_key, std::size_t attachments,
                 std::uint64_t bytes) override {
    Images out;
    auto feature = sharing_.lock();
    // Without the feature the message simply goes on with no pictures; this is not reported as an
    // error.
    if (!feature) return out;
    sharing::ShareImages images = sharing::share_capture_views(*feature, workspace_id, share_key, attachments, bytes);
    for (auto& u : images.uploads) out.uploads.push_back(conv::ConversationUpload{std::move(u.name), std::move(u.mime), std::move(u.data_base64)});
    for (auto& v : images.visuals) out.visuals.emplace_back(std::move(v.window_id), std::move(v.visual_hash));
    return out;
  }
  std::optional<Text> context(const std::string& workspace_id, const std::string& share_key) override {
    // The feature only decides whether there is an answer; the text itself is built from the core.
    // No block to share also ends in none, so the caller cannot tell the two cases apart.
    if (!sharing_.lock()) return std::nullopt;
    auto block = sharing::build_share_context(core_, workspace_id, share_key);
    if (!block) return std::nullopt;
    Text out;
    out.text = std::move(block->text);
    for (auto& [key, sent] : block->sent) out.views[key] = conv::SentView{std::move(sent.first), std::move(sent.second)};
    return out;
  }
  void commit_text(const std::string& share_key, const std::map<std::string, conv::SentView>& views) override {
    if (sharing_.lock()) sharing::share_commit_text_baseline(core_, share_key, sent_views_of(views));
  }
  void commit_images(const std::string& share_key,
                     const std::vector<std::pair<std::string, std::string>>& visuals) override {
    if (sharing_.lock()) sharing::share_commit_image_baseline(core_, share_key, visuals_of(visuals));
  }

 private:
  Core& core_;
  std::weak_ptr<sharing::SharingFeature> sharing_;
};

// The baselines travel inside the prepared entry as JSON: {"key": [app name, text]} for the text and
// [[window id, picture hash]] for the pictures.
class ClientShareSource final : public connections::ShareContextSource {
 public:
  ClientShareSource(Core& core, std::weak_ptr<sharing::SharingFeature> sharing)
      : core_(core), sharing_(std::move(sharing)) {}
  Captures capture_views(const std::string& workspace, const std::string& source_key, std::uint64_t count,
                         std::uint64_t bytes) override {
    Captures out;
    // Set before the early return, so that even a capture without the feature gives an empty
    // array, the shape `commit_image_baseline` accepts.
    out.baseline = json::Value::array();
    auto feature = sharing_.lock();
    if (!feature) return out;
    sharing::ShareImages images =
        sharing::share_capture_views(*feature, workspace, source_key, static_cast<std::size_t>(count), bytes);
    for (auto& u : images.uploads) {
      auto decoded = data::decode_base64_strict(u.data_base64);
      if (!decoded) continue;
      out.images.push_back(connections::ContextImage{u.name, u.mime, std::string(decoded->begin(), decoded->end())});
    }
    for (auto& v : images.visuals)
      out.baseline.push_back(json::Value::array({json::Value(v.window_id), json::Value(v.visual_hash)}));
    return out;
  }
  std::optional<Text> build_context(const std::string& workspace, const std::string& source_key) override {
    if (!sharing_.lock()) return std::nullopt;
    auto block = sharing::build_share_context(core_, workspace, source_key);
    if (!block) return std::nullopt;
    Text out;
    out.text = std::move(block->text);
    out.baseline = json::Value::object();
    // For example, a key "k" sent with app name "Notes" and text "hi" becomes {"k": ["Notes",
    // "hi"]}. `commit_text_baseline` reads item 0 back as the name and item 1 as the text.
    for (auto& [key, sent] : block->sent)
      out.baseline.append_member(key, json::Value::array({json::Value(sent.first), json::Value(sent.second)}));
    return out;
  }
  void commit_text_baseline(const std::string& source_key, const json::Value& baseline) override {
    // A baseline of the wrong shape is ignored as a whole, while an empty object still goes
    // through and commits an empty set.
    if (!sharing_.lock() || !baseline.is_object()) return;
    sharing::SentViews sent;
    for (const auto& m : baseline.members()) {
      const json::Value& v = m.value;
      // A member that is not an array of exactly two items is skipped, and the others are still
      // committed.
      if (v.is_array() && v.items().size() == 2)
        sent[std::string(m.key())] = {std::string(v.items()[0].as_string()), std::string(v.items()[1].as_string())};
    }
    sharing::share_commit_text_baseline(core_, source_key, sent);
  }
  void commit_image_baseline(const std::string& source_key, const json::Value& baseline) override {
    if (!sharing_.lock() || !baseline.is_array()) return;
    std::vector<sharing::SentVisual> visuals;
    for (const auto& v : baseline.items())
      if (v.is_array() && v.items().size() == 2)
        visuals.push_back(sharing::SentVisual{std::string(v.items()[0].as_string()), std::string(v.items()[1].as_string())});
    sharing::share_commit_image_baseline(core_, source_key, visuals);
  }

 private:
  Core& core_;
  std::weak_ptr<sharing::SharingFeature> sharing_;
};

}  // namespace

// The result may outlive the sharing feature, but not `core`.
std::shared_ptr<conv::ConversationShare> conversation_share(Core& core, std::weak_ptr<sharing::SharingFeature> sharing) {
  return std::make_shared<ConversationShareBridge>(core, std::move(sharing));
}

std::shared_ptr<connections::ShareContextSource> client_share_source(Core& core,
                                                                     std::weak_ptr<sharing::SharingFeature> sharing) {
  return std::make_shared<ClientShareSource>(core, std::move(sharing));
}

}  // namespace qv::core
