#pragma once
// The DevTools channel of a view that can only run scripts: every call the web control makes is
// answered by a helper inside the page, installed by the first call (and again after each new
// document). The helper builds an accessibility tree of its own from the DOM (roles and names of
// elements, their states, text nodes), keeps backend ids for nodes, gives boxes, resolves and focuses
// nodes, runs functions on them, and turns mouse, key and text input into DOM events and edits.
//
// The view should run the scripts in a script world of its own, so that the page neither sees nor
// changes the helper; the DOM is shared. Events made this way are not trusted events of the page.

#include <cstdint>
#include <functional>
#include <string>

#include "core/web_control/devtools.h"

namespace qv::web_control {

// The last node id the helper has handed out in a view, over all its documents so far: the helper of
// each new document goes on from it, so that an id names one node of one document for as long as the
// view lives (a read keeps reference numbers by node id while the document's address stays the same).
struct ScriptNodeIds {
  std::int64_t last = 0;
};

class ScriptDevTools : public DevTools {
 public:
  // Runs one synchronous expression in the page: its value as JSON text, or a failure text.
  using Evaluate = std::function<Result<std::string, std::string>(const std::string& script)>;
  // `ids`: the view's node ids, kept by whoever keeps the view (the channel's own when none).
  explicit ScriptDevTools(Evaluate evaluate, ScriptNodeIds* ids = nullptr)
      : evaluate_(std::move(evaluate)), ids_(ids ? ids : &own_ids_) {}
  Result<json::Value, std::string> call(std::string_view method, const json::Value& params) override;
  // The calls in one evaluation in the page.
  std::vector<Result<json::Value, std::string>> call_all(std::span<const DevToolsCall> calls) override;

 private:
  // The value of `expression` in the page (null when its answer cannot be read), or the failure's text.
  Result<json::Value, std::string> run(const std::string& expression);
  Evaluate evaluate_;
  ScriptNodeIds own_ids_;
  ScriptNodeIds* ids_;
};

// The methods the helper answers.
bool script_channel_answers(std::string_view method);

}  // namespace qv::web_control
