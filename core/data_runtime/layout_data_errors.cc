/*
 * Turns failed sources and failed bindings into flat error records for the layout report.
 * window_data_errors reads one window's model; layout_data_errors joins its results for the
 * windows in models_ under a single hold of models_mu_. Sources fill the shared per-window limit
 * first, so bindings get just the room that is left.
 */
#include "core/data_runtime/layout_data_errors.h"

#include "contract/definition/block_walk.h"
#include "contract/validation/definition_slots.h"
#include "core/data_runtime/data_runtime.h"

namespace qv::runtime {

std::vector<layout::LayoutDataError> window_data_errors(const std::string& window_id, const WindowDataModel& model) {
  std::vector<layout::LayoutDataError> out;
  if (model.attach_count == 0) return out;
  for (const auto& [source_id, source] : model.sources) {  // ascending source id
    if (out.size() >= kLayoutDataErrorsPerWindow) return out;
    const ViewSourceStatus& s = source.status;
    if (s.kind != ViewSourceStatus::Kind::Failed) continue;
    // The id is escaped because it becomes one token of a pointer path.
    out.push_back(layout::LayoutDataError{window_id, "/sources/" + def::escape_pointer_token(source_id), s.message, s.id,
                                          s.details});
  }
  // Without a definition there are no bindings to walk, but the source errors found so far still
  // count.
  if (out.size() >= kLayoutDataErrorsPerWindow || !model.facts || !model.facts->definition) return out;
  for (const auto& entry : validation::collect_bindings(model.definition())) {
    if (out.size() >= kLayoutDataErrorsPerWindow) break;
    if (data::lies_within_any(entry.path, model.hidden_roots)) continue;
    auto it = model.view.values.find(entry.path);
    // A binding with no entry in the view's values has not failed and is passed over.
    if (it == model.view.values.end() || it->second.status != ViewValue::Status::Failed) continue;
    const ViewValue& v = it->second;
    out.push_back(layout::LayoutDataError{window_id, entry.path, v.message, v.id,
                                          v.details.value_or(std::vector<std::string>{})});
  }
  return out;
}

std::vector<layout::LayoutDataError> DataRuntime::layout_data_errors() const {
  std::vector<layout::LayoutDataError> out;
  std::lock_guard lock(models_mu_);
  for (const auto& [window_id, model] : models_) {  // ascending window id
    auto errors = window_data_errors(window_id, model);
    out.insert(out.end(), std::make_move_iterator(errors.begin()), std::make_move_iterator(errors.end()));
  }
  return out;
}

}  // namespace qv::runtime
