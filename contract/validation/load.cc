/*
 * Takes a definition text through stages that each rely on the one before: JSON value, typed
 * definition, checks that return at once, and last the checks that collect messages. QV_TRY leaves
 * the function at the first failure, so the order of the calls decides which error a user sees.
 * Uploaded and built-in definitions take the same path and differ in one flag.
 */
#include "contract/validation/load.h"

#include <optional>

#include "contract/definition/block_walk.h"
#include "contract/definition/definition_parse.h"
#include "contract/definition/input_rules.h"
#include "contract/error/app.h"
#include "contract/error/catalogue_gen.h"
#include "contract/validation/block_first_problems.h"
#include "contract/validation/block_scan.h"
#include "contract/validation/button_checks.h"
#include "contract/validation/definition_check.h"
#include "contract/validation/edition_gates.h"
#include "contract/validation/list_tree_checks.h"
#include "contract/validation/store_shell_requirements.h"
#include "platform/json/reader.h"

namespace qv::validation {
namespace {

using LoadResult = Result<def::AppDefinition, CoreError>;

}  // namespace

LoadResult parse_app_definition(std::string_view text, bool builtin, const Supported& supported) {
  Result<json::Value, json::ParseError> parsed = json::parse(text);
  if (!parsed) return Err(def::app_definition_json_invalid(parsed.error().text()));
  const json::Value& root = *parsed;
  // These read the raw document before the typed read, so their specific errors come ahead of a
  // general format error.
  QV_TRY(def::check_removed_features(root, text));
  QV_TRY(check_shell_gate(root, supported));
  QV_TRY(def::check_store_source_ids(root));
  // Taken from the raw root, where the presence of the member can be seen whatever its value; the
  // early root gates need it later.
  bool single_window_member = root.is_object() && root.contains("single_window");

  Result<def::AppDefinition, std::string> read = def::deserialize_app_definition(root);
  if (!read) return Err(def::app_definition_format_invalid(read.error()));
  def::AppDefinition d = std::move(*read);
  // The checks below each walk the block trees; they share this one walk (d does not change).
  std::optional<def::GatheredUiTrees> walked(std::in_place, d);

  QV_TRY(def::check_input_rules(d));
  QV_TRY(check_button_blocks(d));
  // A list's current and a stack's scroll_reset came with the same edition.
  static_assert(catalogue_fixed::app_list_current_version_low_blocks == catalogue_fixed::app_stack_scroll_reset_version_low_blocks);
  // The walk for these fields is skipped when the edition already allows them.
  if (d.requires_.blocks < catalogue_fixed::app_list_current_version_low_blocks) {
    QV_TRY(check_blocks50_fields(d));
  }
  QV_TRY(check_list_blocks(d));
  QV_TRY(check_tree_blocks(d));
  QV_TRY(check_file_drop(d));
  QV_TRY(check_early_root_gates(d, single_window_member));
  QV_TRY(check_stack_fill_lists(d));
  // Collected once and used by the store, shell and semantic checks.
  std::vector<ActionEntry> actions = collect_actions(d);
  QV_TRY(check_store_requirements(d, actions));
  QV_TRY(check_shell_requirements(d, actions));
  QV_TRY(check_late_root_gates(d));
  QV_TRY(check_late_block_problems(d));

  // Only the flags whose gates apply at the definition's edition are looked for in the raw document.
  RawFeatureFlags flags = read_feature_flags(root, d.requires_.blocks);
  DefinitionCheckReport report;
  {
    // The context works on `report` by reference; the inner block ends it before the messages are
    // moved out below.
    CheckContext cx(d, report);
    validate_app_definition(cx, actions);
    append_collected_gates(cx, flags);
  }
  // Adds to the same messages as the semantic check, so a missing provider is reported together
  // with other problems. An agent in the definition or a built-in app skips it.
  if (!builtin && !d.agent) chat_provider_scan(d, report.messages);
  // The shared walk was built over d, so it ends before d is handed over as the result.
  walked.reset();
  // A single message is enough to reject the definition.
  if (report.messages.empty()) return d;
  return Err(definition_check_error(std::move(report.messages), report.webhook_token_secret_missing,
                                    report.when_condition_missing));
}

LoadResult load_app_definition(std::string_view text) {
  Supported supported = current_supported();
  return parse_app_definition(text, false, supported);
}

LoadResult load_builtin_app_definition(std::string_view text) {
  Supported supported = current_supported();
  return parse_app_definition(text, true, supported);
}

std::map<std::string, std::string> permission_modules_by_id(const def::AppDefinition& definition) {
  std::map<std::string, std::string> out;
  for (const def::PermissionDecl& p : definition.permissions) {
    // Ids and names are copied into strings, so the map does not depend on the definition staying
    // alive.
    out[std::string(permission_id(p))] = std::string(permission_module(p));
  }
  return out;
}

}  // namespace qv::validation
