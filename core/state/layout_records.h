#pragma once
// The layout records of the shell state: workspaces, desktops, windows, shortcuts and wallpapers,
// shared with the local server (contract/layout).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "contract/codec/describe.h"
#include "contract/core_request/request_records.h"
#include "contract/layout/layout_records.h"
#include "contract/definition/declarations.h"
#include "platform/json/value.h"

namespace qv::core {

using core_request::Rect;

using layout::Workspace;
using layout::SentShareContext;
using layout::Desktop;
using layout::AppWindow;
// Every field equal; state values by json_same.
bool same_window(const AppWindow& a, const AppWindow& b);
using layout::RawDesktopShortcut;
using layout::RawDesktopWallpaper;

}  // namespace qv::core
