#pragma once
// Small decisions other parts of the system make about a definition: what a shell without the
// worker module receives, and which button grid owns an action path.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "contract/definition/app_definition.h"
#include "contract/validation/supported.h"

namespace qv::validation {

// The definition as a shell receives it. Unless the shell's supported record gives the module
// "worker" a version other than 0, or the definition's UI runs a worker action, the worker section
// is dropped and "worker" leaves requires.modules. `supported` is null when the shell reported none.
def::AppDefinition strip_worker_for_device(def::AppDefinition definition, const Supported* supported);

// A button grid found by its "on_press" path.
struct ButtonGridMatch {
  def::Binding buttons;  // a copy of the grid's "buttons", whatever it holds
  std::uint8_t columns = 0;
  std::string path;  // the grid's path followed by "/buttons"
};

// A block visitor that keeps the button grid whose "<path>/on_press" is the wanted action path.
class ButtonGridFinder {
 public:
  explicit ButtonGridFinder(std::string action_path) : action_path_(std::move(action_path)) {}
  void operator()(const std::string& path, const def::Block& block);
  const std::optional<ButtonGridMatch>& match() const { return match_; }

 private:
  std::string action_path_;
  std::optional<ButtonGridMatch> match_;
};

// The finder for one walk.
inline ButtonGridFinder find_button_grid_visitor(std::string action_path) {
  return ButtonGridFinder(std::move(action_path));
}

}  // namespace qv::validation
