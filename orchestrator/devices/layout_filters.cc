/*
 * Cuts lists of layout records in place and keeps the order of what stays. The report's lists go
 * through keep_listed, which finds the list by name and lets keep_in_array compact it, while a
 * plain vector of desktops is filtered directly. A record that is no object, or has no text in the
 * tested field, is dropped.
 */
#include "orchestrator/devices/layout_filters.h"

#include <utility>

namespace qv::orch {
namespace {

// The text of `field`, or nullptr when the record has none.
const json::Value* text_field(const json::Value& record, std::string_view field) {
  const json::Value* v = record.is_object() ? record.find(field) : nullptr;
  return v != nullptr && v->is_string() ? v : nullptr;
}

template <class Pass>
void keep_in_array(json::Value& array, Pass pass) {
  if (!array.is_array()) return;
  auto items = array.items();
  std::size_t kept = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!pass(items[i])) continue;
    // Moves each passing item down to the next free place. With [a, b, c] where b fails, c is
    // swapped with b and the tail is then popped, leaving [a, c].
    if (kept != i) items[kept].swap(items[i]);
    ++kept;
  }
  while (array.size() > kept) array.pop_back();
}

void keep_listed(DeviceLayout& layout, std::string_view list, std::string_view field, const IdSet& ids) {
  json::Value* array = layout.document.find(list);
  // A list that is absent stays absent.
  if (array == nullptr) return;
  keep_in_array(*array, [&](const json::Value& record) {
    const json::Value* v = text_field(record, field);
    return v != nullptr && ids.find(v->as_string()) != ids.end();
  });
}

}  // namespace

void keep_desktops_of_workspace(std::vector<json::Value>& desktops, std::string_view workspace_id) {
  std::erase_if(desktops, [&](const json::Value& d) {
    const json::Value* v = text_field(d, "workspace_id");
    return v == nullptr || v->as_string() != workspace_id;
  });
}

void keep_listed_workspaces(DeviceLayout& layout, const IdSet& ids) { keep_listed(layout, "workspaces", "id", ids); }
void keep_listed_desktops(DeviceLayout& layout, const IdSet& ids) { keep_listed(layout, "desktops", "id", ids); }
void keep_listed_windows(DeviceLayout& layout, const IdSet& ids) { keep_listed(layout, "windows", "id", ids); }
void keep_folders_of_listed_windows(DeviceLayout& layout, const IdSet& ids) {
  keep_listed(layout, "folders", "window_id", ids);
}
void keep_data_errors_of_listed_windows(DeviceLayout& layout, const IdSet& ids) {
  keep_listed(layout, "data_errors", "window_id", ids);
}

}  // namespace qv::orch
