/*
 * Judges button and button grid blocks against the block-set edition in requires.blocks, and turns
 * a grid's JSON buttons into typed ones. The two tree passes run in sequence over one shared
 * result, so the first error found is the one returned. Values that are bound rather than literal
 * are unknown here, so the row and icon tests let them through.
 */
#include "contract/validation/button_checks.h"

#include <unordered_set>

#include "contract/codec/codec.h"
#include "contract/error/app_block.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/text_checks.h"
#include "contract/validation/block_tree.h"
#include "contract/validation/icon_names.h"
#include "platform/text/white_space.h"

namespace qv::validation {
namespace {

// Only a literal string variant equal to "row" is judged. The edition, icon_only and the presence
// of a preview then decide the result in app_button_row_error.
Result<void, CoreError> check_row_form(const std::string& path, const def::ButtonBlock& b, std::uint32_t blocks) {
  const json::Value* variant = b.variant.literal();
  if (variant == nullptr || !variant->is_string() || variant->as_string() != "row") return Ok();
  return app_button_row_error(path, blocks, b.icon_only, b.preview.has_value());
}

Result<void, CoreError> check_editions(const std::string& path, const def::Block& block, std::uint32_t blocks) {
  if (const auto* b = std::get_if<def::ButtonBlock>(&block)) {
    // A bound variant could take any value at run time, so it is refused by edition alone.
    if (blocks < catalogue_fixed::app_button_variant_version_low_blocks && !b->variant.is_literal()) return Err(err_app_button_variant_version_low(path));
    if (b->icon) {
      const json::Value* icon = b->icon->literal();
      if (icon != nullptr && icon->is_string()) {
        const std::uint32_t g = icon_min_blocks(icon->as_string());
        if (blocks < g) return Err(err_app_button_icon_version_low(path, g));
      }
    }
    return Ok();
  }
  if (const auto* grid = std::get_if<def::ButtonGridBlock>(&block)) {
    const json::Value* buttons = grid->buttons.literal();
    if (buttons == nullptr) return Ok();
    std::uint32_t g = 0;
    if (buttons->is_array()) g = items_icon_min_blocks(buttons->items(), 0);
    else if (buttons->is_object()) g = items_icon_min_blocks(std::span<const json::Value>(buttons, 1), 0);
    if (blocks < g) return Err(err_app_button_grid_icon_version_low(path, g));
  }
  return Ok();
}

}  // namespace

Result<void, CoreError> check_button_blocks(const def::AppDefinition& definition) {
  const std::uint32_t blocks = definition.requires_.blocks;
  Result<void, CoreError> checked = Ok();
  def::walk_ui_trees_of<def::ButtonBlock>(definition, [&](const std::string& path, const def::Block& block) {
    // The visitor returns nothing, so later blocks are still visited after an error. This guard
    // keeps them from overwriting the first one.
    if (!checked) return;
    if (const auto* b = std::get_if<def::ButtonBlock>(&block)) checked = check_row_form(path, *b, blocks);
  });
  // Returning here makes a row problem anywhere win over an edition problem, even one at an
  // earlier block.
  QV_TRY(checked);
  def::walk_ui_trees_of<def::ButtonBlock, def::ButtonGridBlock>(definition, [&](const std::string& path, const def::Block& block) {
    if (checked) checked = check_editions(path, block, blocks);
  });
  return checked;
}

Result<std::vector<def::KeypadButton>, std::string> button_grid_buttons(const json::Value& buttons,
                                                                        std::uint64_t columns) {
  if (columns < 1 || columns > 8) return Err(std::string("button_grid columns는 1부터 8까지입니다"));
  // Null becomes an empty list and any other non-array value a list of one, so the decoder below
  // sees an array in every case.
  json::Value list = json::Value::array();
  if (buttons.is_array()) list = buttons;
  else if (!buttons.is_null()) list.push_back(buttons);
  std::vector<def::KeypadButton> out;
  if (!codec::from_value(list, out)) return Err(std::string("button_grid buttons 형식이 올바르지 않습니다"));
  // Both sets hold views into the strings of `out`, so `out` must not change while they are in
  // use.
  std::unordered_set<std::string_view> keys;
  std::unordered_set<std::string_view> shortcuts;
  for (const def::KeypadButton& b : out) {
    // Blankness is tested on the trimmed key but duplicates on the raw one, so "a" and "a " count
    // as two keys.
    if (text::trim_unicode_white_space(b.key).empty() || !keys.insert(b.key).second) {
      return Err(std::string("button_grid 단추 키가 비었거나 중복됩니다"));
    }
    if (b.span == 0 || b.span > columns) return Err(std::string("button_grid 단추 span이 열 범위를 벗어났습니다"));
    if (b.shortcut && (b.shortcut->empty() || !shortcuts.insert(*b.shortcut).second)) {
      return Err(std::string("button_grid 단축키가 비었거나 중복됩니다"));
    }
    if (b.icon && !is_shell_icon_name(*b.icon)) return Err(std::string("button_grid에 쉘에 없는 아이콘이 있습니다"));
  }
  return out;
}

}  // namespace qv::validation
