#pragma once
// Editions: the shell gate on the raw `requires`, the feature flags read from the raw document, the
// root gates that end loading at the first failure, and the collected gates whose lines join the
// problem list.

#include <cstdint>
#include <optional>

#include "contract/definition/app_definition.h"
#include "contract/error/core_error.h"
#include "platform/base/result.h"
#include "contract/validation/check_context.h"
#include "contract/validation/supported.h"
#include "platform/json/value.h"

namespace qv::validation {

struct RawFeatureFlags {
  bool tabs_folder_or_migrate = false;
  bool chat_channels = false;
  bool settings_or_title = false;
  bool message_item = false;
  bool device_storage_scope = false;
  bool dialog_confirm = false;
  bool edition_19_fields = false;
  bool edition_20_fields = false;
  bool edition_21_fields = false;
};

// The raw scans over a JSON value (depth first, stopping at the first match).
bool has_tabs_or_folder_header(const json::Value& v);
bool has_chat_client_or_footer(const json::Value& v);
bool has_message_item_binding(const json::Value& v);
bool has_dialog_confirm_fields(const json::Value& v);
bool uses_edition19_block_fields(const json::Value& v);
bool uses_edition20_block_fields(const json::Value& v);
bool uses_edition21_block_fields(const json::Value& v);

RawFeatureFlags read_feature_flags(const json::Value& root);
// The same for a definition that requires block set `blocks`: only the flags whose gate applies at
// that edition are looked for (append_collected_gates reads no other), so from block set 21 on the
// document is not walked at all; the flags no gate reads at that edition stay false.
RawFeatureFlags read_feature_flags(const json::Value& root, std::uint32_t blocks);

// APP_DEFINITION_REQUIRES_NEWER_SHELL when the raw `requires` asks more than the record gives.
Result<void, CoreError> check_shell_gate(const json::Value& root, const Supported& supported);

// Default folders, window size, single window, attached instructions, badge.
Result<void, CoreError> check_early_root_gates(const def::AppDefinition& definition, bool single_window_member);
// Receiving messages, list on_remove and open_url below block set 36, the app icon.
Result<void, CoreError> check_late_root_gates(const def::AppDefinition& definition);

// Typed scans: a label-like field held other than as a literal string ("/ui" and "/settings/ui"), and
// the block set 18 fields of the "/ui" tree.
bool label_binding_scan(const def::AppDefinition& definition);
bool ui_uses_edition18_fields(const def::AppDefinition& definition);

// The collected gate lines, in their fixed order.
void append_collected_gates(CheckContext& cx, const RawFeatureFlags& flags);

}  // namespace qv::validation
