/*
 * Checks one block and adds a line to the context for each problem it finds. check_block compares
 * the edition the block needs with the definition's block set, looks at the menus, tests for block
 * set 14 features and last hands the block to check_block_kind_rules. No step returns early, so
 * one block can gather several lines.
 */
#include "contract/validation/block_checks.h"

#include "contract/validation/block_edition.h"
#include "contract/validation/block_kind_rules.h"
#include "contract/validation/text_rules.h"
#include "platform/text/white_space.h"

namespace qv::validation {
namespace {

void item_menu_labels(CheckContext& cx, const std::optional<std::vector<def::ItemMenuEntry>>& menu,
                      const std::string& path, std::string_view field) {
  if (!menu) return;
  for (std::size_t i = 0; i < menu->size(); ++i) {
    // The label is trimmed before the test, so one made of spaces counts as empty. The first entry
    // of a list's menu is reported at item_menu/0/label below the block's path.
    if (text::trim_unicode_white_space((*menu)[i].label).empty()) {
      cx.add(path + "/" + std::string(field) + "/" + std::to_string(i) + "/label: 메뉴 항목의 이름이 비어 있습니다");
    }
  }
}

// The fields of block set 14 stand on their descriptions; a few values count as such fields too.
bool uses_edition14_fields(const CheckContext& cx, const def::Block& block) {
  if (block_gives_fields_of(block, kNewFieldsEdition)) return true;
  return std::visit(
      [&](const auto& b) -> bool {
        using K = std::decay_t<decltype(b)>;
        using namespace def;
        if constexpr (std::is_same_v<K, CanvasBlock>) {
          const json::Value* lit = b.surface.literal();
          // A surface that is bound, or a literal that is not text, counts as a block set 14
          // feature.
          return lit == nullptr || !lit->is_string();
        } else if constexpr (std::is_same_v<K, SliderBlock>) {
          return slider_value_is_clock(cx, b);
        } else if constexpr (std::is_same_v<K, TextBlock>) {
          return b.format == DisplayTextFormat::Time;
        } else if constexpr (std::is_same_v<K, ButtonBlock>) {
          // The variant is an old field, so its value decides: literal "chip" counts, while a
          // bound variant is not looked into.
          const json::Value* lit = b.variant.literal();
          return lit && lit->is_string() && lit->as_string() == "chip";
        } else {
          return false;
        }
      },
      static_cast<const def::BlockVariant&>(block));
}

}  // namespace

void check_block(CheckContext& cx, const def::Block& block, const std::string& path) {
  std::uint32_t needed = block_required_edition(block);
  // With blocks 20 and a block that needs 24, the line names 24 twice: as the block's edition and
  // as the least requires.blocks.
  if (cx.blocks() < needed) {
    std::string n = std::to_string(needed);
    cx.add(path + ": " + std::string(def::block_type_name(block)) + " 블록은 블록 세트 " + n + "판이라 requires.blocks가 " + n +
           " 이상이어야 합니다");
  }
  if (const auto* b = std::get_if<def::TreeBlock>(&block)) item_menu_labels(cx, b->item_menu, path, "item_menu");
  if (const auto* b = std::get_if<def::ListBlock>(&block)) item_menu_labels(cx, b->item_menu, path, "item_menu");
  if (const auto* b = std::get_if<def::TableBlock>(&block)) item_menu_labels(cx, b->item_menu, path, "item_menu");
  if (const auto* b = std::get_if<def::FeedBlock>(&block)) item_menu_labels(cx, b->item_menu, path, "item_menu");
  if (const auto* s = std::get_if<def::SectionBlock>(&block); s && s->menu) {
    if (s->menu->empty() || s->menu->size() > 4) cx.add(path + "/menu: 메뉴는 1개 이상 4개 이하여야 합니다");
    item_menu_labels(cx, s->menu, path, "menu");
  }
  // Both tests are needed: the edition above leaves these fields out, and from block set 14 on
  // they are allowed.
  if (cx.blocks() < kNewFieldsEdition && uses_edition14_fields(cx, block)) cx.add(path, "새 필드는 블록 세트 14판이 필요합니다");
  check_block_kind_rules(cx, block, path);
}

}  // namespace qv::validation
