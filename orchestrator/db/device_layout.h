#pragma once
// The layout a shell reports (its workspaces, desktops, windows, granted folders and data errors),
// kept here as the JSON document the shell sent. The layout service owns its record types; the
// database layer only needs to read the document, check its shape and pass it on.

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::orch {

struct DeviceLayout {
  json::Value document = json::Value::object();

  // The records of one list ("workspaces", "desktops", "windows", "folders", "data_errors").
  std::vector<const json::Value*> records(std::string_view list) const;
  friend bool operator==(const DeviceLayout&, const DeviceLayout&) = default;
};

// Reads a layout from JSON text: an object whose lists, where present, are arrays of objects.
// The failure is the reader's text.
Result<DeviceLayout, std::string> parse_device_layout(std::string_view text);

// A text member of a layout record, or an error text naming the member.
Result<std::string, std::string> layout_record_text(const json::Value& record, std::string_view member);

}  // namespace qv::orch
