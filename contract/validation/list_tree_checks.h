#pragma once
// Checks of list, tree and section features and of the file drop against the block-set edition and
// modules a definition requires. Each gives nothing, or the first problem in walk order.

#include <optional>
#include <string>

#include "contract/definition/app_definition.h"
#include "contract/error/core_error.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::validation {

// Multiple selection, on_activate, item_width and the literal items' "selectable" and icons.
Result<void, CoreError> check_list_blocks(const def::AppDefinition& definition);

// One literal list item of the list at `path`. A "selectable" member below edition 49 replaces any
// error already in `slot`; otherwise an icon problem is stored only when `slot` is empty.
void check_list_item(const def::AppDefinition& definition, const std::string& path, const json::Value& item,
                     std::optional<CoreError>& slot);

// Folder trees that ask for checks or editing, then the tree and section editions.
Result<void, CoreError> check_tree_blocks(const def::AppDefinition& definition);

// True when some item, at any depth of "children", has "editing" true.
bool tree_items_have_editing(const json::Value& items);

// The block set, client module, client section and client action a file drop needs.
Result<void, CoreError> check_file_drop(const def::AppDefinition& definition);

}  // namespace qv::validation
