#pragma once
// The editions of the block set from which the checks accept a feature that no field's own mark and no
// catalogue entry carries (the check's message says the same edition in words). A gate of a field that
// carries its edition asks the field (`field_edition`). The editions the
// catalogue's entries name are compared with as `catalogue_fixed::…` where those failures are reported.

#include <cstdint>

namespace qv::validation::gate_editions {

// The document's sections.
inline constexpr std::uint32_t kOpens = 3;
inline constexpr std::uint32_t kExpressions = 4;
inline constexpr std::uint32_t kSources = 4;
inline constexpr std::uint32_t kStorageDeclarations = 6;
inline constexpr std::uint32_t kAgentProvider = 6;
inline constexpr std::uint32_t kShortcutsMessagesLocale = 14;
inline constexpr std::uint32_t kClientNewFields = 14;
inline constexpr std::uint32_t kClientProcessPermissions = 17;
inline constexpr std::uint32_t kClientChannels = 18;
inline constexpr std::uint32_t kClientInstructionsCapture = 18;
inline constexpr std::uint32_t kDeviceStorageScope = 18;
inline constexpr std::uint32_t kSettingsTitle = 19;
inline constexpr std::uint32_t kRequestPaging = 22;
inline constexpr std::uint32_t kClientRealtimePermissions = 23;

// Bindings, actions and media references.
inline constexpr std::uint32_t kClientActions = 12;
inline constexpr std::uint32_t kMessageAndItemBindings = 14;
inline constexpr std::uint32_t kLabelBindings = 16;
inline constexpr std::uint32_t kCopyTextAction = 18;
inline constexpr std::uint32_t kMessageItem = 19;
inline constexpr std::uint32_t kFileActionShortcuts = 44;
inline constexpr std::uint32_t kBlobMedia = 52;
inline constexpr std::uint32_t kAppIconMedia = 63;
inline constexpr std::uint32_t kRefreshWait = 69;

// Block kinds' rules.
inline constexpr std::uint32_t kTableDeltaAndSparkline = 9;
inline constexpr std::uint32_t kSelectLabelAndGroups = 12;
inline constexpr std::uint32_t kButtonBoundLabelAndIcon = 12;
inline constexpr std::uint32_t kDialogConfirm = 19;
inline constexpr std::uint32_t kEdition21Fields = 21;
inline constexpr std::uint32_t kTableDynamicColumns = 24;
inline constexpr std::uint32_t kListIcons = 30;

// The files module's edition from which a files permission may name a default folder.
inline constexpr std::uint32_t kFilesDefaultFolderModule = 4;

}  // namespace qv::validation::gate_editions
