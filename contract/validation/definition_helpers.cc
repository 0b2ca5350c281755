/*
 * Trims a definition for a shell without the worker module, and finds the button grid behind an
 * action path by testing each visited block's path.
 */
#include "contract/validation/definition_helpers.h"

#include "contract/validation/definition_slots.h"

namespace qv::validation {

def::AppDefinition strip_worker_for_device(def::AppDefinition definition, const Supported* supported) {
  if (supported != nullptr) {
    auto it = supported->modules.find("worker");
    if (it != supported->modules.end() && it->second != 0) return definition;
  }
  if (ui_has_worker_action(definition)) return definition;
  definition.worker.reset();
  definition.requires_.modules.erase("worker");
  return definition;
}

void ButtonGridFinder::operator()(const std::string& path, const def::Block& block) {
  // The 9 is the length of "/on_press": a block at "/ui/a" (5 characters) can only match the
  // 14-character action path "/ui/a/on_press", and no joined string is built per block.
  if (path.size() + 9 != action_path_.size() || action_path_.compare(0, path.size(), path) != 0 ||
      action_path_.compare(path.size(), std::string::npos, "/on_press") != 0) {
    return;
  }
  const auto* grid = std::get_if<def::ButtonGridBlock>(&block);
  if (grid == nullptr) return;
  match_ = ButtonGridMatch{grid->buttons, grid->columns, path + "/buttons"};
}

}  // namespace qv::validation
