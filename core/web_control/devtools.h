#pragma once
// The one way the web control talks to a page: a DevTools call (a method name and its parameters) and
// its answer (the protocol's result object), or a failure text. Two channels speak it: the DevTools
// protocol of a chromium page (chromium.h) and script injection into a view that only runs scripts
// (script_channel.h), which answers the same methods from inside the page.
//
// Calls of one operation are made one after another; a channel need not take calls from two threads at
// once. A failure text is for the caller only and never reaches the user.

#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::web_control {

class DevTools {
 public:
  virtual ~DevTools() = default;
  virtual Result<json::Value, std::string> call(std::string_view method, const json::Value& params) = 0;
};

}  // namespace qv::web_control
