/*
 * Checks the shape of a shell's JSON layout and reads records out of it. parse_device_layout tests
 * only the five lists and keeps the whole document, so other members pass through unchecked.
 */
#include "orchestrator/db/device_layout.h"

#include "platform/json/reader.h"

namespace qv::orch {
namespace {
constexpr std::string_view kLists[] = {"workspaces", "desktops", "windows", "folders", "data_errors"};
}

// The pointers lead into `document` and hold only while this layout lives unchanged. A missing
// list gives an empty result.
std::vector<const json::Value*> DeviceLayout::records(std::string_view list) const {
  std::vector<const json::Value*> out;
  const json::Value* v = document.find(list);
  if (v == nullptr || !v->is_array()) return out;
  for (const json::Value& item : v->items()) out.push_back(&item);
  return out;
}

Result<DeviceLayout, std::string> parse_device_layout(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return Err(parsed.error().text());
  if (!parsed->is_object()) return Err(std::string("invalid type: expected struct DeviceLayout"));
  for (std::string_view list : kLists) {
    const json::Value* v = parsed->find(list);
    // An absent list is accepted, so {} parses, while {"windows": 5} fails with "invalid type:
    // `windows` is not a sequence".
    if (v == nullptr) continue;
    if (!v->is_array()) return Err("invalid type: `" + std::string(list) + "` is not a sequence");
    for (const json::Value& item : v->items()) {
      if (!item.is_object()) return Err("invalid type: an entry of `" + std::string(list) + "` is not a map");
    }
  }
  DeviceLayout out;
  out.document = std::move(parsed).value();
  return out;
}

Result<std::string, std::string> layout_record_text(const json::Value& record, std::string_view member) {
  const json::Value* v = record.find(member);
  if (v == nullptr || !v->is_string()) return Err("missing field `" + std::string(member) + "`");
  return std::string(v->as_string());
}

}  // namespace qv::orch
