#pragma once
// What the layout change route checks before anything is applied, and the registry version a shell
// announces in "x-quorvellanta-registry".

#include <cstdint>
#include <optional>
#include <string_view>

#include "contract/error/core_error.h"
#include "contract/layout/layout_records.h"
#include "platform/base/result.h"

namespace qv::devices {

inline constexpr std::size_t kWindowStateLimit = 65536;
inline constexpr std::size_t kShareContextTextLimit = 16384;

// Shortcut ids, wallpaper ids, then each desktop's sharing entries and shared-view context texts; the
// first fault is the result.
Result<void, CoreError> validate_layout_changes(const layout::LayoutChanges& changes);
bool layout_changes_valid(const layout::LayoutChanges& changes);

// SERVER_LAYOUT_CHANGE_STATE_TOO_LARGE for the first window whose state is longer than 64 KiB as
// compact JSON.
Result<void, CoreError> check_window_states(const layout::LayoutChanges& changes);

// Visible ASCII or tabs, an optional single "+", then decimal digits up to 4294967295; anything else,
// and no header, is 0.
std::uint32_t read_registry_version(std::optional<std::string_view> header);

}  // namespace qv::devices
