/*
 * Compares the list, tree, section and file-drop features a definition uses with the editions and
 * modules it requires, and reports one problem at most. Lists are checked in a single walk that
 * shares one error slot. Trees go through separate walks, one per rule, so an earlier rule wins
 * even when a later rule fails on a block nearer the start. Items are looked into only when they
 * are written literally in the definition.
 */
#include "contract/validation/list_tree_checks.h"

#include <algorithm>
#include <vector>

#include "contract/error/catalogue_gen.h"
#include "contract/validation/block_edition.h"
#include "contract/validation/block_tree.h"
#include "contract/validation/icon_names.h"
#include "platform/json/writer.h"

namespace qv::validation {

// The editions the catalogue's entries name, compared with where their failures are reported.
namespace fixed = catalogue_fixed;
namespace {

// Calls `fn` for each element of an array, or for the value itself otherwise.
template <class F>
void each_member(const json::Value& v, F&& fn) {
  if (v.is_array()) {
    for (const json::Value& item : v.items()) fn(item);
  } else {
    fn(v);
  }
}

// The first failing rule fills the slot and returns, so a problem of the list itself is reported
// before any problem of its items.
void check_list(const def::AppDefinition& d, const std::string& p, const def::ListBlock& list,
                std::optional<CoreError>& slot) {
  const std::uint32_t blocks = d.requires_.blocks;
  if (list.selection == def::ListSelection::Multiple) {
    // The edition is tested before the shape of the selection, so a definition with too low an
    // edition hears about that first.
    if (blocks < fixed::app_list_multiple_version_low_blocks) {
      slot = err_app_list_multiple_version_low(p);
      return;
    }
    // Multiple selection needs `selected` to refer to a declared state and `on_select` to be
    // present. A missing `selected`, another kind of value, an undeclared state or a missing
    // handler all give the same error.
    const auto* state = list.selected ? std::get_if<def::StateRef>(&*list.selected) : nullptr;
    if (state == nullptr || d.state.count(state->state) == 0 || !list.on_select) {
      slot = err_app_list_multiple_selected_invalid(p);
      return;
    }
  }
  if (list.on_activate && blocks < fixed::app_list_activate_version_low_blocks) {
    slot = err_app_list_activate_version_low(p);
    return;
  }
  if (list.item_width) {
    // A width on a layout other than Grid is wrong at every edition, so this comes before the
    // edition test.
    if (list.layout != def::ListLayout::Grid) {
      slot = err_app_list_item_width_layout_invalid(p);
      return;
    }
    if (blocks < fixed::app_list_item_width_version_low_blocks) {
      slot = err_app_list_item_width_version_low(p);
      return;
    }
  }
  const json::Value* items = list.items.literal();
  // Without a literal value there are no items to look at here.
  if (items == nullptr) return;
  // The loop runs on after an error, because a later item with "selectable" may still replace an
  // icon error from an earlier one.
  each_member(*items, [&](const json::Value& item) {
    if (!list.grouped) {
      check_list_item(d, p, item, slot);
      return;
    }
    // A group's own members are not items; the members of its "items" are.
    if (!item.is_object()) return;
    if (const json::Value* members = item.find("items")) {
      each_member(*members, [&](const json::Value& member) { check_list_item(d, p, member, slot); });
    }
  });
}

bool has_edit_or_move(const def::TreeBlock& t) { return t.on_edit || t.on_edit_cancel || t.on_move; }

}  // namespace

void check_list_item(const def::AppDefinition& definition, const std::string& path, const json::Value& item,
                     std::optional<CoreError>& slot) {
  if (!item.is_object()) return;
  const std::uint32_t blocks = definition.requires_.blocks;
  // Presence alone counts: "selectable" set to false needs the edition too.
  if (item.contains("selectable") && blocks < fixed::app_list_activate_version_low_blocks) {
    slot = err_app_list_activate_version_low(path);
    return;
  }
  const json::Value* icon = item.find("icon");
  // Testing the slot here, after "selectable", keeps the first icon error while letting the
  // edition error above overwrite it.
  if (icon == nullptr || slot) return;
  if (icon->is_string()) {
    // Names of the second set need 53 and all others 46, the edition of list item icons as such,
    // even for older names. At edition 50 "crop" and "bell" pass and "timer" fails with 53; at 45
    // "bell" fails with 46. An unknown name gets the edition error below 46 and the name error
    // from there on.
    const std::uint32_t g =
        icon_min_blocks(icon->as_string()) == kSecondIconSetEdition ? kSecondIconSetEdition : kListItemIconsEdition;
    if (blocks < g) slot = err_app_list_icon_version_low(path, g);
    else if (!is_shell_icon_name(icon->as_string())) slot = err_app_list_icon_name_invalid(path, json::to_string(*icon));
  } else if (blocks < kListItemIconsEdition) {
    slot = err_app_list_icon_version_low(path, kListItemIconsEdition);
  } else {
    // A value that is not a string can never name an icon, so once the edition suffices it is
    // reported as an invalid name, written out as JSON.
    slot = err_app_list_icon_name_invalid(path, json::to_string(*icon));
  }
}

Result<void, CoreError> check_list_blocks(const def::AppDefinition& definition) {
  std::optional<CoreError> slot;
  def::walk_ui_trees_of<def::ListBlock>(definition, [&](const std::string& path, const def::Block& block) {
    // Once a list has failed, the remaining blocks are passed over, which keeps the first failing
    // list's error.
    if (slot) return;
    if (const auto* list = std::get_if<def::ListBlock>(&block)) check_list(definition, path, *list, slot);
  });
  return failure_if(std::move(slot));
}

bool tree_items_have_editing(const json::Value& items) {
  // An explicit stack of values still to search, in the order the recursive search would take.
  std::vector<const json::Value*> stack{&items};
  while (!stack.empty()) {
    const json::Value* v = stack.back();
    stack.pop_back();
    if (v->is_array()) {
      auto elements = v->items();
      // Elements are pushed last to first so that the first is popped next: for [A, B], A and its
      // children are searched before B.
      for (auto it = elements.rbegin(); it != elements.rend(); ++it) stack.push_back(&*it);
    } else if (v->is_object()) {
      const json::Value* editing = v->find("editing");
      // Only the boolean true counts; a string or a number under "editing" does not.
      if (editing != nullptr && editing->is_bool() && editing->as_bool()) return true;
      if (const json::Value* children = v->find("children")) stack.push_back(children);
    }
  }
  return false;
}

Result<void, CoreError> check_tree_blocks(const def::AppDefinition& definition) {
  Result<void, CoreError> checked = Ok();
  // Each pass looks at trees (and the last one at sections too).
  auto pass = [&](def::BlockKinds kinds, auto&& visit) {
    // `checked` is shared by all passes: after a failure later passes do not walk at all, and the
    // rest of the current walk does nothing.
    if (!checked) return;
    def::walk_ui_trees_of(definition, kinds, [&](const std::string& path, const def::Block& block) {
      if (checked) checked = visit(path, block);
    });
  };
  constexpr def::BlockKinds kTrees = def::block_kinds<def::TreeBlock>();
  pass(kTrees, [](const std::string& path, const def::Block& block) -> Result<void, CoreError> {
    const auto* t = std::get_if<def::TreeBlock>(&block);
    // This rule is for trees filled from a root alone; a tree that also has items is left to the
    // edition passes. It depends on no edition, so it runs for every definition.
    if (t == nullptr || !t->root || t->items) return Ok();
    if (t->on_check || t->default_expanded) return Err(err_app_tree_check_root_unsupported(path));
    if (has_edit_or_move(*t)) return Err(err_app_tree_edit_move_root_unsupported(path));
    return Ok();
  });
  const std::uint32_t blocks = definition.requires_.blocks;
  // Each gate turns at the edition its fields came with; fields named by one message share it.
  static const std::uint32_t check = field_edition<def::TreeBlock>("on_check");
  if (blocks < check) {
    pass(kTrees, [](const std::string& path, const def::Block& block) -> Result<void, CoreError> {
      const auto* t = std::get_if<def::TreeBlock>(&block);
      if (t != nullptr && (t->on_check || t->default_expanded)) return Err(err_app_tree_check_version_low(path, check));
      return Ok();
    });
  }
  // The editions are static locals, looked up on the first call only, which also lets the lambdas
  // use them without capturing them.
  static const std::uint32_t tree_edit = field_edition<def::TreeBlock>("on_edit");
  static const std::uint32_t section_edit = field_edition<def::SectionBlock>("on_edit");
  // The larger edition decides whether to walk at all, and each kind is then held to its own. If
  // trees needed 5 and sections 8, a definition at 6 would be walked but only its sections could
  // fail.
  if (blocks < std::max(tree_edit, section_edit)) {
    pass(def::block_kinds<def::TreeBlock, def::SectionBlock>(), [blocks](const std::string& path, const def::Block& block) -> Result<void, CoreError> {
      // A tree whose edition suffices falls through to the section branch, where get_if gives
      // null, and so passes.
      if (const auto* t = std::get_if<def::TreeBlock>(&block); t && blocks < tree_edit) {
        // Editing can also be asked for inside the items, so literal ones are searched even when
        // the tree has no edit or move handler.
        const json::Value* items = t->items ? t->items->literal() : nullptr;
        if (has_edit_or_move(*t) || (items != nullptr && tree_items_have_editing(*items))) {
          return Err(err_app_tree_edit_move_version_low(path, tree_edit));
        }
      } else if (const auto* s = std::get_if<def::SectionBlock>(&block); s && blocks < section_edit) {
        if (s->menu || s->editing || s->on_edit || s->on_edit_cancel) return Err(err_app_section_edit_menu_version_low(path, section_edit));
      }
      return Ok();
    });
  }
  static const std::uint32_t empty_text = field_edition<def::TreeBlock>("empty_text");
  if (blocks < empty_text) {
    pass(kTrees, [](const std::string& path, const def::Block& block) -> Result<void, CoreError> {
      const auto* t = std::get_if<def::TreeBlock>(&block);
      if (t != nullptr && t->empty_text) return Err(err_app_tree_empty_text_version_low(path, empty_text));
      return Ok();
    });
  }
  return checked;
}

// Requirements are tested from the outside in, and the order matters: the client section must be
// known to exist before its actions are read.
Result<void, CoreError> check_file_drop(const def::AppDefinition& definition) {
  if (!definition.file_drop) return Ok();
  if (definition.requires_.blocks < fixed::app_file_drop_block_set_version_low_blocks) return Err(err_app_file_drop_block_set_version_low());
  auto client = definition.requires_.modules.find("client");
  // A client module that is not required at all gives the same error as one required at too low a
  // version.
  if (client == definition.requires_.modules.end() || client->second < fixed::app_file_drop_client_version_low_client_version) return Err(err_app_file_drop_client_version_low());
  if (!definition.client) return Err(err_app_file_drop_client_required());
  const auto& actions = definition.client->actions;
  if (std::find(actions.begin(), actions.end(), definition.file_drop->client) == actions.end()) {
    return Err(err_app_file_drop_action_undeclared(definition.file_drop->client));
  }
  return Ok();
}

}  // namespace qv::validation
