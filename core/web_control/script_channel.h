#pragma once
// The DevTools channel of a view that can only run scripts: every call the web control makes is
// answered by a helper inside the page, installed by the first call (and again after each new
// document). The helper builds an accessibility tree of its own from the DOM (roles and names of
// elements, their states, text nodes), keeps backend ids for nodes, gives boxes, resolves and focuses
// nodes, runs functions on them, and turns mouse, key and text input into DOM events and edits.
//
// The view should run the scripts in a script world of its own, so that the page neither sees nor
// changes the helper; the DOM is shared. Events made this way are not trusted events of the page.

#include <functional>
#include <string>

#include "core/web_control/devtools.h"

namespace qv::web_control {

class ScriptDevTools : public DevTools {
 public:
  // Runs one synchronous expression in the page: its value as JSON text, or a failure text.
  using Evaluate = std::function<Result<std::string, std::string>(const std::string& script)>;
  explicit ScriptDevTools(Evaluate evaluate) : evaluate_(std::move(evaluate)) {}
  Result<json::Value, std::string> call(std::string_view method, const json::Value& params) override;
  // The calls in one evaluation in the page.
  std::vector<Result<json::Value, std::string>> call_all(std::span<const DevToolsCall> calls) override;

 private:
  Result<std::string, std::string> run(const std::string& expression);
  Evaluate evaluate_;
};

// The methods the helper answers.
bool script_channel_answers(std::string_view method);

}  // namespace qv::web_control
