/*
 * Gathers facts from one block at a time and reports what a single block can show to be wrong. The
 * caller owns the BlockScanState and passes it to each call, so names, when paths and the web view
 * count build up across blocks. Uniqueness is not tested here; the names are only collected. The
 * chat scan is separate: it walks the trees itself and appends to a plain list.
 */
#include "contract/validation/block_scan.h"

#include "contract/definition/block_walk.h"
#include "contract/validation/block_checks.h"
#include "contract/validation/text_rules.h"
#include "platform/text/white_space.h"

namespace qv::validation {

void definition_block_scan(CheckContext& cx, BlockScanState& s, const std::string& path, const def::Block& block) {
  if (const auto* w = std::get_if<def::WhenBlock>(&block)) {
    // Recorded before the condition test, so a when block with no condition is listed too.
    s.when_paths.push_back(path);
    if (!w->value && !w->min_width && !w->max_width) {
      cx.report().when_condition_missing = true;
      cx.add(path, "when에는 value, min_width, max_width 중 하나 이상이 필요합니다");
    }
  } else if (const auto* a = std::get_if<def::AnchorBlock>(&block)) {
    // Blank ids such as "  " count as empty, but a kept id is stored untrimmed.
    if (text::trim_unicode_white_space(a->id).empty()) {
      cx.add(path + ": anchor id가 비었거나 중복됩니다: " + a->id);
    } else {
      s.names.push_back({a->id, BlockNameEntry::Kind::Anchor, path});
    }
  } else if (const auto* c = std::get_if<def::CanvasBlock>(&block)) {
    // A surface without a literal is neither recorded nor reported.
    if (const json::Value* lit = c->surface.literal()) {
      if (lit->is_string() && !text::trim_unicode_white_space(lit->as_string()).empty()) {
        s.names.push_back({std::string(lit->as_string()), BlockNameEntry::Kind::Canvas, path});
      } else {
        cx.add(path, "canvas 표면 이름이 비었거나 중복됩니다");
      }
    }
  } else if (std::holds_alternative<def::WebViewBlock>(block)) {
    ++s.web_views;
  } else if (std::holds_alternative<def::ButtonGridBlock>(block)) {
    // Parents come before children, so every template around the block is known by now.
    if (cx.enclosing_templates(path) > 0) cx.add(path, "repeat 안에는 button_grid를 둘 수 없습니다. button을 사용하세요");
  }
  // Runs for every block kind, even after a problem was added above.
  check_block(cx, block, path);
}

void chat_provider_scan(const def::AppDefinition& definition, std::vector<std::string>& problems) {
  def::walk_ui_trees_of<def::ChatBlock>(definition, [&](const std::string& path, const def::Block& block) {
    if (const auto* chat = std::get_if<def::ChatBlock>(&block); chat && !chat->client) {
      problems.push_back(path + ": chat에는 대화 제공자가 필요합니다");
    }
  });
}

}  // namespace qv::validation
