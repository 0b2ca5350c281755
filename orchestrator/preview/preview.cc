/*
 * Produces the JSON report of a preview: it settles the definition and its inputs, runs the
 * sources, evaluates the expressions and gathers values, notes and warnings. Data flows one way,
 * from storage and window state into run_preview_sources, from its SourceWork into the view
 * evaluation, and from those results into the reported values. Bad arguments and failed loads end
 * the call with an error, whereas failed expressions, missing connections and an unusable badge
 * are described inside the report. The order of the steps therefore also decides which error a
 * caller sees first.
 */
#include "orchestrator/preview/preview.h"

#include <cmath>
#include <cstdio>

#include "contract/codec/codec.h"
#include "contract/definition/block_walk.h"
#include "contract/error/catalogue_gen.h"
#include "contract/validation/call_rate_warnings.h"
#include "contract/validation/definition_slots.h"
#include "contract/validation/load.h"
#include "contract/validation/source_reads.h"
#include "data/expression_eval.h"
#include "data/view_bindings.h"
#include "orchestrator/db/access.h"
#include "orchestrator/apps/records/app_records.h"
#include "orchestrator/db/builtin_apps.h"
#include "orchestrator/preview/context.h"
#include "orchestrator/preview/values.h"
#include "platform/json/writer.h"
#include "platform/sql/statement.h"

namespace qv::preview {
namespace {

// Copies the entries, so the argument or definition they came from stays unchanged.
data::JsonMap to_json_map(const std::map<std::string, json::Value>& m) { return data::JsonMap(m.begin(), m.end()); }

// The connections the definition's connection permissions name that the account has not registered,
// sorted and without repeats.
Result<std::vector<std::string>, CoreError> missing_connections(orch::OrchestratorState& state,
                                                                const def::AppDefinition& definition) {
  // The account and its registered names are read fresh for each call, and the lock ends with this
  // function, before any source runs.
  QV_TRY_ASSIGN(std::string account, orch::mcp_principal_account_id(state));
  QV_TRY_ASSIGN(auto db, orch::lock_database(state));
  auto names = sql::collect_rows(*db, "SELECT name FROM connections WHERE account_id=?1 ORDER BY name", {account},
                                 sql::read_text0);
  if (!names) return Err(err_conn_setting_list_database_failed(names.error().text));
  std::set<std::string> have(names->begin(), names->end());
  std::set<std::string> missing;
  for (const def::PermissionDecl& p : definition.permissions) {
    // Other kinds of permission are skipped. If the permissions name b, a and b again and only a
    // is registered, the result is just b.
    if (const auto* c = std::get_if<def::ConnectionPermission>(&p); c && !have.count(c->connection)) {
      missing.insert(c->connection);
    }
  }
  return std::vector<std::string>(missing.begin(), missing.end());
}

// The binding outcomes of the view as the preview reports them; failures of the expressions themselves
// carry DATA_BINDING_EXPR_FAILED with the pointer and the reason.
ExpressionResults expression_results(const data::ViewValues& values, const SourceStates& statuses) {
  // Keeps one result per pointer. The source states are needed only to find the error id of a
  // binding that failed because of its sources.
  ExpressionResults out;
  for (const auto& [pointer, entry] : values) {
    BindingResult r;
    switch (entry.status) {
      case data::BindingViewEntry::Status::Ready: r = BindingResult::ready(entry.value); break;
      case data::BindingViewEntry::Status::Loading: r.kind = BindingResult::Kind::Loading; break;
      case data::BindingViewEntry::Status::LoginRequired:
        r.kind = BindingResult::Kind::LoginRequired;
        r.permission = entry.permission;
        break;
      case data::BindingViewEntry::Status::Failed:
        r.kind = BindingResult::Kind::Failed;
        r.message = entry.message;
        r.retry = entry.failed_sources;
        // A failure caused by sources keeps the message of the entry and borrows the id from the
        // first failed source; if that source has no state, the id stays unset. With no failed
        // source the expression itself is at fault, and message, id and details all come from the
        // error built for this pointer.
        if (!entry.failed_sources.empty()) {
          auto s = statuses.find(entry.failed_sources.front());
          if (s != statuses.end()) r.id = s->second.id;
          r.details = entry.details;
        } else {
          CoreError e = err_data_binding_expr_failed(pointer, entry.message);
          r.message = e.message;
          r.id = e.id;
          r.details = e.details;
        }
        break;
    }
    out.emplace(pointer, std::move(r));
  }
  return out;
}

// The badge outcome: a whole number from 0 to 4294967295, else none with the outcome's debug form.
std::optional<std::uint32_t> badge_number(const data::EvalOutcome& outcome, std::string& debug) {
  // Tries the unsigned form first, then a double without a fraction: 3 and 3.0 both give 3, while
  // 2.5 gives none and the debug text "Ok(2.5)". Text such as "3" is not converted. The debug
  // string is written only when no number is returned.
  if (outcome) {
    const json::Value& v = *outcome;
    if (v.is_uint() && v.as_uint() <= 4294967295u) return static_cast<std::uint32_t>(v.as_uint());
    if (v.is_double()) {
      const double d = v.as_double();
      // The finite and range tests must come before the cast, because converting a double that
      // does not fit the integer type is undefined behaviour.
      if (std::isfinite(d) && d == std::floor(d) && d >= 0 && d <= 4294967295.0) return static_cast<std::uint32_t>(d);
      if (d == 0) return 0u;  // negative zero
    }
    debug = "Ok(" + json::to_string(v) + ")";
  } else {
    debug = "Err(" + json::to_string(json::Value(outcome.error())) + ")";
  }
  return std::nullopt;
}

// Expects that the caller has made sure exactly one of the two arguments is present, since app_id
// is dereferenced without a test. A definition given inline is written back to text because the
// loader takes text, and it passes the loader's checks there.
Result<def::AppDefinition, CoreError> load_definition(orch::OrchestratorState& state, const tool_args::PreviewArgs& args) {
  if (!args.definition.is_null()) {
    return validation::load_app_definition(json::to_string(args.definition));
  }
  QV_TRY_ASSIGN(auto record, orch::load_app_record(state, *args.app_id));
  if (!record) return Err(err_app_preview_app_not_found(*args.app_id));
  return std::move(record->version.definition);
}

}  // namespace

// Each step uses results of the ones before it, so steps cannot be swapped freely. Nothing is
// returned until the whole report is built.
Result<std::string, CoreError> preview_app_definition(orch::OrchestratorState& state, const tool_args::PreviewArgs& args,
                                                      const PreviewServices& services) {
  // 1-2. Built-in apps, then exactly one of app_id and definition.
  if (args.app_id && orch::is_builtin_app_id(*args.app_id)) {
    return Err(err_app_preview_builtin_app_unsupported(*args.app_id));
  }
  // Only an object can carry an id to test here. Any other value that is not null goes on to
  // load_definition, which has to judge it.
  if (args.definition.is_object()) {
    const json::Value* id = args.definition.find("id");
    if (id && id->is_string() && orch::is_builtin_app_id(id->as_string())) {
      return Err(err_app_preview_builtin_app_unsupported(id->as_string()));
    }
  }
  // The two sides are equal when both arguments are given (true and true) or neither is (false and
  // false); one alone makes them differ and passes.
  if (args.app_id.has_value() == !args.definition.is_null()) return Err(err_app_preview_arguments_invalid());
  // 3-4. The definition and the limit.
  QV_TRY_ASSIGN(def::AppDefinition definition, load_definition(state, args));
  // A limit out of range is refused, not clamped: 0 fails, and kMaxMaxChars itself is still
  // accepted.
  const std::uint64_t max_chars = args.max_chars ? args.max_chars->value : kDefaultMaxChars;
  if (max_chars < 1 || max_chars > kMaxMaxChars) return Err(err_app_preview_max_chars_invalid(max_chars));
  // 5-6. Storage context and window state.
  QV_TRY_ASSIGN(PreviewStorage storage, load_preview_storage(state, definition, args.workspace_id, args.window_id));
  data::JsonMap window_state;
  // One origin supplies the whole state and nothing is merged: the state argument wins, then the
  // named window's last known state, then the initial state of the definition. A state argument
  // with a single key thus hides all the definition's other initial keys.
  if (args.state) {
    window_state = to_json_map(*args.state);
  } else if (args.window_id) {
    QV_TRY_ASSIGN(auto reported, load_preview_window_state(state, *args.window_id));
    // Only an unknown window is an error; a known window with an empty state goes on.
    if (!reported) return Err(err_app_preview_window_not_reported(*args.window_id));
    window_state = std::move(*reported);
  } else {
    window_state = to_json_map(definition.state);
  }
  // 7. Samples and apps.
  const data::JsonMap samples = args.data ? to_json_map(*args.data) : data::JsonMap();
  const std::vector<decl::InstalledAppValue> app_list = args.apps.value_or(std::vector<decl::InstalledAppValue>{});
  bool store = false;
  for (const def::PermissionDecl& p : definition.permissions) store = store || std::holds_alternative<def::StorePermission>(p);
  // Null means the definition has no store permission, which is different from an empty list,
  // where it has the permission but no apps were passed. The pointer refers to app_list, which
  // must stay alive through the badge evaluation.
  const std::vector<decl::InstalledAppValue>* apps = store ? &app_list : nullptr;
  // 8-11. Index, missing connections, sources, notes.
  const data::DefinitionIndex index = data::collect_definition_expressions(definition);
  // Missing connections do not stop the preview; they become notes after the sources have run.
  QV_TRY_ASSIGN(std::vector<std::string> missing, missing_connections(state, definition));
  SourceWork work;
  run_preview_sources(state, SourceInputs{definition, index, window_state, samples, storage.values, storage.meta, apps},
                      services, work);
  for (const std::string& name : missing) work.notes.push_back("서버에 없는 연결: " + name);
  // 12-14. Source metadata and every expression.
  const std::map<std::string, json::Value> meta = source_meta_json(work.statuses);
  const data::JsonMap source_meta(meta.begin(), meta.end());
  data::SourceStatuses view_statuses;
  for (const auto& [id, s] : work.statuses) {
    data::SourceStatus v;
    // The cast carries the number over, so both Kind enums must keep the same order of values;
    // changing one alone would mislabel states.
    v.kind = static_cast<data::SourceStatus::Kind>(s.kind);
    v.message = s.message;
    v.details = s.details;
    v.permission = s.permission;
    view_statuses.emplace(id, std::move(v));
  }
  // Built after the sources have run, when their values and states are final.
  const data::ViewData view{window_state, work.values, storage.values, storage.meta, source_meta, apps, view_statuses};
  const ExpressionResults results =
      expression_results(data::evaluate_view_bindings(index, view, nullptr, nullptr), work.statuses);
  // 15. Blocks of the UI tree.
  BlockList blocks;
  def::walk_blocks(definition.ui, "/ui", [&](const std::string& path, const def::Block& block) {
    std::string_view type = def::block_type_name(block);
    blocks.emplace_back(path, type.empty() ? std::string("unknown") : std::string(type));
  });
  // 16-17. Notes about window-only values, then the values.
  if (definition.client) work.notes.push_back("클라이언트 출력은 기본값으로 표시하며 실제 값은 창의 런타임에서 계산합니다");
  std::vector<std::pair<std::string, const def::Binding*>> slots;
  // Item, parent item and message references that are not fixed have no single value outside a
  // window. Their slots are still passed on below; the flag adds one note however many there are.
  bool item_values = false;
  for (const auto& slot : validation::collect_value_slots(definition)) {
    const def::Binding& b = *slot.binding;
    if (b.kind() == def::Binding::Kind::Item || b.kind() == def::Binding::Kind::ParentItem ||
        (b.kind() == def::Binding::Kind::Message && !std::get<def::MessageRef>(b).message.is_fixed())) {
      item_values = true;
    }
    slots.emplace_back(slot.path, slot.binding);
  }
  if (item_values) work.notes.push_back("반복 항목 값은 창의 런타임에서 계산합니다");
  // The slots hold pointers to bindings inside the definition, so the definition must not be moved
  // or changed before this call.
  json::Value values = collect_binding_entries(slots, results, window_state, definition, blocks, max_chars);
  // 18. Warnings: call rates of the default screen, then the badge.
  std::vector<std::string> warnings = validation::default_screen_call_rate_warnings(definition);
  // Keeps its default value when no badge is declared or its result is unusable, and is added to
  // the report in either case.
  json::Value badge;
  if (definition.badge) {
    std::string debug;
    if (auto n = badge_number(data::evaluate_app_badge(index, *definition.badge, apps), debug)) {
      badge = json::Value(std::uint64_t{*n});
    } else {
      // An unusable badge costs only a warning; the rest of the report is still delivered.
      warnings.push_back("앱 정의의 badge 식 결과는 0 이상의 정수여야 합니다: " + debug);
    }
  }
  // 19. The report.
  json::Value report = json::Value::object();
  json::Value sources = json::Value::object();
  for (auto& [id, entry] : work.reports) sources.append_member(id, std::move(entry));
  json::Value source_meta_value = json::Value::object();
  for (const auto& [id, m] : meta) source_meta_value.append_member(id, m);
  json::Value notes = json::Value::array();
  // The note texts are moved out here, so every step that adds a note has to come earlier.
  for (auto& n : work.notes) notes.push_back(json::Value(std::move(n)));
  report.append_member("sources", std::move(sources));
  report.append_member("source_meta", std::move(source_meta_value));
  report.append_member("values", std::move(values));
  report.append_member("notes", std::move(notes));
  report.append_member("badge", std::move(badge));
  // Unlike "notes", which is present even when empty, "warnings" appears only when there is at
  // least one.
  if (!warnings.empty()) {
    json::Value w = json::Value::array();
    for (auto& t : warnings) w.push_back(json::Value(std::move(t)));
    report.append_member("warnings", std::move(w));
  }
  return json::to_string(report);
}

}  // namespace qv::preview
