/*
 * Applies the rules for input, select and button blocks across a definition and reports the first
 * one broken. check_input_rules chooses how to walk the UI trees and passes each block to
 * validate_input_rules, which picks the checks by block type. The shared InputRulesState carries
 * the declared edition in and the first error out; once an error is set, later blocks are skipped.
 * Without gathered trees the walk may run twice: once to find out whether anything fails, and
 * again to give the failure its path.
 */
#include "contract/definition/input_rules.h"

#include <string_view>

#include "contract/definition/app_definition.h"
#include "contract/definition/block_walk.h"
#include "contract/definition/input_options.h"
#include "contract/error/catalogue_gen.h"
#include "platform/json/writer.h"

namespace qv::def {
namespace {

// `rows` of 1 still counts as a single line; 2 or more counts as multiline even when `multiline`
// is false.
bool is_multiline(const InputBlock& in) { return in.multiline || (in.rows && *in.rows >= 2); }

// The first literal bound (min, then max) whose text is not of the given form.
Result<void, CoreError> check_bounds(const std::string& path, const InputBlock& in, bool date) {
  const std::pair<const char*, const std::optional<Binding>*> bounds[] = {{"min", &in.min}, {"max", &in.max}};
  for (const auto& [name, bound] : bounds) {
    if (!*bound) continue;
    const json::Value* v = (*bound)->literal();
    // A bound that is not a literal has no value to look at yet, so it passes.
    if (v == nullptr) continue;
    // A literal of another type fails as well: the number 5 is rejected before as_string is
    // reached.
    bool ok = v->is_string() && (date ? is_valid_date_text(v->as_string()) : is_valid_time_text(v->as_string()));
    if (ok) continue;
    std::string text = json::to_string(*v);
    return Err(date ? err_app_input_date_bound_invalid(path, name, text) : err_app_input_time_bound_invalid(path, name, text));
  }
  return Ok();
}

// Rejects 0, negative numbers and strings such as "60".
bool is_positive_integer(const json::Value& v) { return v.is_uint() && v.as_uint() != 0; }

Result<void, CoreError> check_spin_and_options(const std::string& path, const InputBlock& in, std::uint32_t blocks) {
  if (in.spin) {
    // The edition is tested before the kind, so an app that declares too low an edition is told
    // that first.
    if (blocks < catalogue_fixed::app_input_spin_version_low_blocks) return Err(err_app_input_spin_version_low(path));
    if (in.kind != InputKind::Number) return Err(err_app_input_spin_kind_invalid(path));
  }
  if (!in.options && !in.options_only) return Ok();
  // The edition comes from the field's own description and is looked up once, so this check
  // follows the description.
  static const std::uint32_t options = codec::field_edition<InputBlock>("options");
  if (blocks < options) return Err(err_app_input_options_version_low(path, options, options));
  if (in.options_only && !in.options) return Err(err_app_input_options_only_without_options(path));
  if (in.kind != InputKind::Text && in.kind != InputKind::Search) return Err(err_app_input_options_kind_invalid(path));
  if (is_multiline(in)) return Err(err_app_input_options_multiline_invalid(path));
  // `options` is set by now, since the cases without it have returned above. Only a literal list
  // can be checked here.
  if (const json::Value* literal = in.options->literal()) {
    QV_TRY(check_input_options_value(path, *literal));
  }
  return Ok();
}

Result<void, CoreError> check_input(const std::string& path, const InputBlock& in, std::uint32_t blocks) {
  switch (in.kind) {
    case InputKind::Date: {
      // Worked out first but returned last: a date input with both a bad `min` and a `step`
      // reports the `step`.
      Result<void, CoreError> bound = check_bounds(path, in, true);
      if (blocks < catalogue_fixed::app_input_date_time_version_low_blocks) return Err(err_app_input_date_time_version_low(path));
      if (is_multiline(in)) return Err(err_app_input_date_multiline_invalid(path));
      if (in.step) return Err(err_app_input_date_step_unsupported(path));
      if (!bound) return bound;
      break;
    }
    case InputKind::Time: {
      Result<void, CoreError> bound = check_bounds(path, in, false);
      if (blocks < catalogue_fixed::app_input_date_time_version_low_blocks) return Err(err_app_input_date_time_version_low(path));
      if (is_multiline(in)) return Err(err_app_input_time_multiline_invalid(path));
      if (!bound) return bound;
      // Unlike a date, a time may have a `step`; when it is a literal it must be a positive
      // integer.
      if (in.step) {
        const json::Value* step = in.step->literal();
        if (step != nullptr && !is_positive_integer(*step)) return Err(err_app_input_time_step_invalid(path));
      }
      break;
    }
    default:
      break;
  }
  // Date and time inputs get here too, so `spin` on a date is refused because its kind is not
  // Number.
  return check_spin_and_options(path, in, blocks);
}

}  // namespace

// Keeps the first error in walk order, because a later block returns before it can replace it.
void validate_input_rules(InputRulesState& state, const std::string& path, const Block& block) {
  if (state.error) return;
  if (const auto* in = std::get_if<InputBlock>(&block)) {
    if (auto checked = check_input(path, *in, state.blocks); !checked) state.error = std::move(checked).error();
  } else if (const auto* select = std::get_if<SelectBlock>(&block)) {
    const json::Value* options = select->options.literal();
    // The cheap edition comparison comes before the recursive search through the choices.
    if (options != nullptr && state.blocks < catalogue_fixed::app_select_description_version_low_blocks && options_have_description(*options)) {
      state.error = err_app_select_description_version_low(path);
    }
  } else if (const auto* button = std::get_if<ButtonBlock>(&block)) {
    if (button->description && state.blocks < catalogue_fixed::app_button_description_version_low_blocks) {
      state.error = err_app_button_description_version_low(path);
    }
  }
}

Result<void, CoreError> check_input_rules(const AppDefinition& definition) {
  // Compares addresses: the gathered trees are used only if they were made from this very object,
  // not from an equal copy.
  if (const GatheredUiTrees* g = active_gathered_ui_trees(); g != nullptr && &g->definition() == &definition) {
    // The gathered paths cost nothing: one pass over the kinds the rules look at.
    InputRulesState state;
    state.blocks = definition.requires_.blocks;
    walk_ui_trees_of<InputBlock, SelectBlock, ButtonBlock>(
        definition, [&state](const std::string& path, const Block& block) { validate_input_rules(state, path, block); });
    return failure_if(std::move(state.error));
  }
  // Paths are built only when some block breaks a rule: a first pass without them finds out.
  InputRulesState quick;
  quick.blocks = definition.requires_.blocks;
  // Errors of the first pass hold this empty path; only their presence matters, and they are
  // dropped.
  static const std::string kNoPath;
  auto fine = [&quick](const Block& block) {
    validate_input_rules(quick, kNoPath, block);
    return !quick.error;
  };
  // The settings UI is optional, and it is not walked when "/ui" has already failed.
  if (each_block(definition.ui, fine) && (!definition.settings || each_block(definition.settings->ui, fine))) {
    return Ok();
  }
  // A fresh state is needed: `quick` already holds an error, which would make the visitor skip
  // every block.
  InputRulesState state;
  state.blocks = definition.requires_.blocks;
  walk_ui_trees(definition, [&state](const std::string& path, const Block& block) {
    validate_input_rules(state, path, block);
  });
  return failure_if(std::move(state.error));
}

}  // namespace qv::def
