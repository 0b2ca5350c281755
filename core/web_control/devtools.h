#pragma once
// The one way the web control talks to a page: a DevTools call (a method name and its parameters) and
// its answer (the protocol's result object), or a failure text. Two channels speak it: the DevTools
// protocol of a chromium page (chromium.h) and script injection into a view that only runs scripts
// (script_channel.h), which answers the same methods from inside the page.
//
// Calls of one operation are made one after another; a channel need not take calls from two threads at
// once. A failure text is for the caller only and never reaches the user.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::web_control {

struct DevToolsCall {
  std::string_view method;
  json::Value params;
};

class DevTools {
 public:
  virtual ~DevTools() = default;
  virtual Result<json::Value, std::string> call(std::string_view method, const json::Value& params) = 0;
  // Calls that do not depend on each other's answers, carried out in their order; their answers in the
  // same order. A channel may hand them over at once instead of waiting for each answer in turn.
  virtual std::vector<Result<json::Value, std::string>> call_all(std::span<const DevToolsCall> calls) {
    std::vector<Result<json::Value, std::string>> answers;
    answers.reserve(calls.size());
    for (const DevToolsCall& c : calls) answers.push_back(call(c.method, c.params));
    return answers;
  }
};

}  // namespace qv::web_control
