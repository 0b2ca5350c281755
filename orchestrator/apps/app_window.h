#pragma once
// An open app window as the `windows` table keeps it in its `data` column.

#include <cstdint>
#include <map>
#include <string>

#include "contract/layout/window_records.h"
#include "orchestrator/apps/records/registry_records.h"
#include "platform/json/value.h"

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::apps {

using layout::Rect;
using layout::AppWindow;

// A window's `data` text read as a record; the failure is the reader's text.
Result<AppWindow, std::string> read_app_window(std::string_view text);
std::string write_app_window(const AppWindow& window);

}  // namespace qv::apps
