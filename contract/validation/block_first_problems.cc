/*
 * Runs the loading checks that give back one error instead of collecting lines. Each check walks
 * the blocks of the kinds it needs through first_in_trees, which keeps the first error a visitor
 * returns. Timelines are read as raw JSON, so a wrong value can be quoted in the error as it was
 * written. Values that are bound rather than literal are mostly passed over, since their content
 * is not in the definition.
 */
#include "contract/validation/block_first_problems.h"

#include <unordered_set>

#include "contract/codec/codec.h"
#include "contract/definition/block_walk.h"
#include "contract/definition/input_options.h"
#include "contract/error/app_block.h"
#include "contract/error/catalogue_gen.h"
#include "platform/json/writer.h"

namespace qv::validation {

// The editions the catalogue's entries name, compared with where their failures are reported.
namespace fixed = catalogue_fixed;
namespace {

// Walks the blocks of the given kinds of both trees and fails with the first error a visitor gives.
template <class... Kinds, class F>
Result<void, CoreError> first_in_trees(const def::AppDefinition& d, F&& visit) {
  Result<void, CoreError> checked = Ok();
  def::walk_ui_trees_of<Kinds...>(d, [&](const std::string& path, const def::Block& block) {
    // The walk itself is not cut short: after the first error the remaining blocks are still
    // reached, but `visit` is no longer called and the error stays as it is.
    if (checked) checked = visit(path, block);
  });
  return checked;
}

// Builds an error from an id and a message written out here, for the problems that have no err_
// function in use below.
CoreError direct(std::string_view id, std::string message) {
  return core_error_new(id, ErrorCode::InvalidAppDefinition, std::move(message));
}

// One shared null that member() can return by reference, so a missing key and an explicit null
// look the same to its callers.
const json::Value kNull;

// The value of a key of a literal object, or null when the key is missing (or the value no object).
const json::Value& member(const json::Value& v, std::string_view key) {
  if (!v.is_object()) return kNull;
  const json::Value* m = v.find(key);
  return m != nullptr ? *m : kNull;
}

// has_key is true for a key whose value is null, while given is false for it. The timeline check
// uses the first for version tests and the second for the waveform.
bool has_key(const json::Value& v, std::string_view key) { return v.is_object() && v.contains(key); }
bool given(const json::Value& v, std::string_view key) { return !member(v, key).is_null(); }

std::string text_of(const json::Value& v) { return json::to_string(v); }

std::string field_json(const def::Binding& b) {
  // A literal is printed as its bare JSON value; other bindings are printed in their encoded form.
  if (const json::Value* lit = b.literal()) return json::to_string(*lit);
  return codec::to_text(b);
}

// Null means that the field is absent or bound; a literal null still gives a pointer.
const json::Value* literal_of(const std::optional<def::Binding>& b) { return b ? b->literal() : nullptr; }

}  // namespace

bool is_calendar_date(const json::Value& value) {
  // The type is tested first, so as_string is reached only for a string.
  return value.is_string() && def::is_valid_date_text(value.as_string());
}

Result<void, CoreError> check_blocks50_fields(const def::AppDefinition& d) {
  return first_in_trees<def::ListBlock, def::StackBlock>(d, [](const std::string& path, const def::Block& block) -> Result<void, CoreError> {
    // The mere presence of the field is the error; no edition is compared in here, so the caller
    // decides when this check applies.
    if (const auto* list = std::get_if<def::ListBlock>(&block); list && list->current) {
      return Err(err_app_list_current_version_low(path));
    }
    if (const auto* stack = std::get_if<def::StackBlock>(&block); stack && stack->scroll_reset) {
      return Err(err_app_stack_scroll_reset_version_low(path));
    }
    return Ok();
  });
}

Result<void, CoreError> check_stack_fill_lists(const def::AppDefinition& d) {
  std::uint32_t blocks = d.requires_.blocks;
  return first_in_trees<def::StackBlock>(d, [blocks](const std::string& path, const def::Block& block) -> Result<void, CoreError> {
    const auto* stack = std::get_if<def::StackBlock>(&block);
    if (stack == nullptr || !stack->fill) return Ok();
    const auto* list = std::get_if<std::vector<std::uint32_t>>(&*stack->fill);
    // A fill given as a single number passes here; the stack rule of the block kinds compares that
    // form with the child count.
    if (list == nullptr) return Ok();
    // The edition comes before the content, so an empty list under an old block set is reported as
    // a version problem.
    if (blocks < fixed::app_stack_fill_version_low_blocks) return Err(err_app_stack_fill_version_low(path));
    if (list->empty()) {
      return Err(direct("APP_STACK_FILL_EMPTY", path + "의 stack.fill 목록이 비었습니다. 채울 자식의 번호를 하나 이상 넣으세요."));
    }
    // The numbers are widened to 64 bits for the shared function, which gets the child count and
    // gives the final verdict on the list.
    std::vector<std::uint64_t> fill(list->begin(), list->end());
    return app_stack_fill_error(path, blocks, fill, stack->children.size());
  });
}

Result<void, CoreError> check_timeline(const def::TimelineBlock& t, const std::string& path, std::uint32_t blocks) {
  const json::Value* tracks = t.tracks.literal();
  bool tracks_array = tracks != nullptr && tracks->is_array();
  bool extras = false;
  if (tracks_array) {
    // Looks for the track keys `meta` and `image` and the item key `muted`. Their presence is
    // enough, even with a null value, and the search stops at the first track that has one.
    for (const json::Value& track : tracks->items()) {
      if (has_key(track, "meta") || has_key(track, "image")) extras = true;
      const json::Value& items = member(track, "items");
      if (!extras && items.is_array()) {
        for (const json::Value& item : items.items()) extras = extras || has_key(item, "muted");
      }
      if (extras) break;
    }
  }
  // These are tested for being given, so `today` set to false counts as a date feature as well.
  bool date_features = t.scale || t.lanes || t.today || t.off_days || extras;
  bool dates = false;
  // This must come before the mode is chosen. Past this line a timeline under an older block set
  // has no scale, so it falls to the seconds rules below.
  if (blocks < fixed::app_timeline_version_required_required && date_features) return Err(err_app_timeline_version_required(path, blocks));
  if (blocks >= fixed::app_timeline_version_required_required && t.scale && *t.scale == def::TimelineScale::Dates) {
    dates = true;
    // On a date scale the playback fields are refused. The first one found is reported, in the
    // order written here, together with its value.
    if (t.duration) return Err(err_app_timeline_dates_field_forbidden(path, "duration", field_json(*t.duration)));
    if (t.position) return Err(err_app_timeline_dates_field_forbidden(path, "position", field_json(*t.position)));
    if (t.on_seek) return Err(err_app_timeline_dates_field_forbidden(path, "on_seek", codec::to_text(*t.on_seek)));
    if (t.ticks) return Err(err_app_timeline_dates_field_forbidden(path, "ticks", field_json(*t.ticks)));
    if (t.snap) return Err(err_app_timeline_dates_field_forbidden(path, "snap", field_json(*t.snap)));
  } else {
    // On a seconds scale duration and position are required; the date fields are refused even when
    // `today` is false.
    if (!t.duration) return Err(err_app_timeline_field_required(path, "duration"));
    if (!t.position) return Err(err_app_timeline_field_required(path, "position"));
    if (t.today) return Err(err_app_timeline_seconds_field_forbidden(path, "today", *t.today ? "true" : "false"));
    if (t.off_days) return Err(err_app_timeline_seconds_field_forbidden(path, "off_days", field_json(*t.off_days)));
    // Single is accepted on a seconds scale; the other values are refused by name.
    if (t.lanes && *t.lanes != def::TimelineLanes::Single) {
      return Err(err_app_timeline_seconds_field_forbidden(path, "lanes",
                                                          *t.lanes == def::TimelineLanes::Pack ? "Pack" : "Each"));
    }
  }
  if (tracks_array) {
    for (const json::Value& track : tracks->items()) {
      // A waveform of null counts as not given and passes.
      if (dates && given(track, "waveform")) {
        return Err(err_app_timeline_dates_field_forbidden(path, "waveform", text_of(member(track, "waveform"))));
      }
      const json::Value& items = member(track, "items");
      if (!items.is_array()) continue;
      for (const json::Value& item : items.items()) {
        const json::Value& idv = member(item, "id");
        // The id serves only the error texts, so an id that is not a string becomes empty here
        // instead of being an error.
        std::string id = idv.is_string() ? std::string(idv.as_string()) : std::string();
        const json::Value& start = member(item, "start");
        const json::Value& end = member(item, "end");
        if (!dates) {
          // In seconds both ends must be numbers, and a missing one arrives here as null and
          // fails. Their order is not compared in this function.
          if (!start.is_number() || !end.is_number()) {
            return Err(err_app_timeline_item_seconds_invalid(path, id, text_of(start), text_of(end)));
          }
          continue;
        }
        // An item with neither date is allowed. With only one of them, the error names the missing
        // side.
        if (start.is_null() && end.is_null()) continue;
        if (start.is_null()) return Err(err_app_timeline_item_date_pair_incomplete(path, id, "start"));
        if (end.is_null()) return Err(err_app_timeline_item_date_pair_incomplete(path, id, "end"));
        if (!is_calendar_date(start)) return Err(err_app_timeline_item_date_invalid(path, "start", text_of(start)));
        if (!is_calendar_date(end)) return Err(err_app_timeline_item_date_invalid(path, "end", text_of(end)));
        // Both texts have passed the date test, so their fixed YYYY-MM-DD form lets a text
        // comparison order them: "2024-03-01" is after "2024-02-01". Equal dates pass.
        if (start.as_string() > end.as_string()) {
          return Err(err_app_timeline_item_date_reversed(path, id, text_of(start), text_of(end)));
        }
      }
    }
  }
  if (const json::Value* markers = literal_of(t.markers); markers && markers->is_array()) {
    for (const json::Value& marker : markers->items()) {
      const json::Value& time = member(marker, "time");
      // A marker must have a time in either mode, because a missing one reads as null and fails
      // both tests.
      if (dates && !is_calendar_date(time)) return Err(err_app_timeline_marker_date_invalid(path, text_of(time)));
      if (!dates && !time.is_number()) return Err(err_app_timeline_marker_seconds_invalid(path, text_of(time)));
    }
  }
  if (dates) {
    if (const json::Value* off = literal_of(t.off_days)) {
      // A literal off_days must be a list, so a literal null is refused too.
      if (!off->is_array()) return Err(err_app_timeline_off_day_invalid(path, text_of(*off)));
      for (const json::Value& day : off->items()) {
        if (!is_calendar_date(day)) return Err(err_app_timeline_off_day_invalid(path, text_of(day)));
      }
    }
    if (const json::Value* viewport = literal_of(t.viewport)) {
      // A viewport that is not an object yields null for both keys and is reported at `start`.
      // Unlike an item, it may not leave both dates out.
      const json::Value& start = member(*viewport, "start");
      const json::Value& end = member(*viewport, "end");
      if (!is_calendar_date(start)) return Err(err_app_timeline_viewport_date_invalid(path, "start", text_of(start)));
      if (!is_calendar_date(end)) return Err(err_app_timeline_viewport_date_invalid(path, "end", text_of(end)));
      if (start.as_string() > end.as_string()) {
        return Err(err_app_timeline_viewport_date_reversed(path, text_of(start), text_of(end)));
      }
    }
  }
  return Ok();
}

Result<void, CoreError> check_late_block_problems(const def::AppDefinition& d) {
  std::uint32_t blocks = d.requires_.blocks;
  // Each pass covers both trees before the next begins. A wrong split near the end is therefore
  // reported ahead of a wrong timeline near the start.
  auto split_repeat = first_in_trees<def::SplitBlock, def::RepeatBlock>(d, [blocks](const std::string& path, const def::Block& block) -> Result<void, CoreError> {
    if (const auto* split = std::get_if<def::SplitBlock>(&block); split && split->column_below) {
      // Within one split the order is zero, direction, edition: a column split with column_below 0
      // is reported for the zero.
      if (*split->column_below == 0) {
        return Err(direct("APP_SPLIT_COLUMN_BELOW_ZERO", path + ": split.column_below는 0보다 커야 합니다. 앱 정의에서 양수로 바꾸세요."));
      }
      if (split->direction == def::SplitDirection::Column) {
        return Err(direct("APP_SPLIT_COLUMN_BELOW_DIRECTION_INVALID",
                          path + ": split.column_below는 direction이 row인 split에만 씁니다. 앱 정의의 direction을 row로 바꾸거나 column_below를 지우세요."));
      }
      if (blocks < fixed::app_split_column_below_version_required_blocks) return Err(err_app_split_column_below_version_required(path));
    }
    if (const auto* repeat = std::get_if<def::RepeatBlock>(&block); repeat && repeat->gap && blocks < fixed::app_repeat_gap_version_required_blocks) {
      return Err(err_app_repeat_gap_version_required(path));
    }
    return Ok();
  });
  // Returns the split or repeat error here, before the later passes run.
  QV_TRY(split_repeat);
  std::optional<std::string> fixed_grid;
  def::walk_ui_trees_of<def::RepeatBlock>(d, [&](const std::string& path, const def::Block& block) {
    const auto* repeat = std::get_if<def::RepeatBlock>(&block);
    if (repeat && repeat->grid && repeat->grid->item_width &&
        std::holds_alternative<std::uint32_t>(repeat->grid->columns)) {
      // Each match overwrites the one before, so the last repeat is reported. That is why this
      // pass does not use first_in_trees, which keeps the first.
      fixed_grid = path;
    }
  });
  if (fixed_grid) return Err(err_app_repeat_grid_item_width_fixed_columns(*fixed_grid));
  return first_in_trees<def::TimelineBlock>(d, [blocks](const std::string& path, const def::Block& block) -> Result<void, CoreError> {
    if (const auto* t = std::get_if<def::TimelineBlock>(&block)) return check_timeline(*t, path, blocks);
    return Ok();
  });
}

}  // namespace qv::validation
