#include "orchestrator/storage/comment_support.h"

#include "contract/codec/codec.h"
#include "contract/error/byte_size.h"
#include "contract/error/catalogue_gen.h"
#include "data/asset_validation.h"

namespace qv::storage {
namespace {

std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
         std::uint32_t{b[at + 3]};
}

std::optional<std::string> text_member(const json::Value& record, std::string_view name) {
  const json::Value* v = record.is_object() ? record.find(name) : nullptr;
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return std::string(v->as_string());
}

}  // namespace

Result<orch::AppCommentReply, sql::DbError> parse_comment_last_reply(std::string text) {
  auto reply = codec::from_text<orch::AppCommentReply>(text);
  if (!reply) return Err(sql::conversion_failed_error("Text", 19, reply.error().text()));
  return std::move(reply).value();
}

CoreError layout_child_relation_read_error(sql::DbError) { return err_server_layout_child_relation_read_failed(); }

std::optional<json::Value> window_folder_entry(const json::Value& window, const orch::DeviceLayoutReport& report,
                                               const json::Value& folder) {
  auto window_id = text_member(window, "id");
  auto folder_window = text_member(folder, "window_id");
  if (!window_id || !folder_window || *folder_window != *window_id) return std::nullopt;
  return json::Value::object({{"device_id", report.device_id},
                              {"device_name", report.device_name},
                              {"permission", text_member(folder, "permission").value_or("")},
                              {"root_name", text_member(folder, "root_name").value_or("")}});
}

Result<std::optional<std::vector<std::uint8_t>>, CoreError> decode_comment_image(
    const std::optional<AppCommentImage>& image) {
  using Out = std::optional<std::vector<std::uint8_t>>;
  if (!image) return Out();
  const std::string limit = format_byte_size(kCommentImageMaxBytes);
  if (image->image_base64.size() > kCommentImageMaxBase64) return Err(err_comment_create_image_too_large(limit));
  auto bytes = data::decode_base64_strict(image->image_base64);
  if (!bytes) return Err(err_comment_create_image_invalid());
  if (bytes->size() > kCommentImageMaxBytes) return Err(err_comment_create_image_too_large(limit));
  std::string_view view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (!data::validate_asset_content(decl::AssetFormat::Png, view)) return Err(err_comment_create_image_invalid());
  if (bytes->size() < 24 || be32(*bytes, 16) != image->meta.width || be32(*bytes, 20) != image->meta.height ||
      bytes->size() != image->meta.byte_size) {
    return Err(err_comment_create_image_invalid());
  }
  return Out(std::move(bytes).value());
}

}  // namespace qv::storage
