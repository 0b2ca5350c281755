/*
 * Turns a declared data source into a concrete fetch by evaluating its bindings and checking the
 * results. resolve_source_request finds the declaration, gathers the window's data into one
 * expression input and visits the declaration with a Resolver, whose overloads each handle one
 * kind of source. Within an overload the bindings are evaluated in a fixed order, and the first
 * failure or null target ends the work before later bindings run. Paging is separate:
 * evaluate_page_next_expression works from a page and two counters and touches no window data.
 */
#include "data/source_request.h"

#include "contract/definition/block_walk.h"
#include "contract/error/catalogue_gen.h"
#include "data/action_steps.h"
#include "data/expression_eval.h"
#include "contract/validation/path_safety.h"

namespace qv::data {

namespace {

Err<CheckFailure> reason_failure(std::string_view text) { return Err(CheckFailure(std::string(text))); }
Err<CheckFailure> error_failure(CoreError error) { return Err(CheckFailure(std::move(error))); }

// Holds references to its caller's index, data and input, so it must not outlive the
// resolve_source_request call that builds it.
struct Resolver {
  const DefinitionIndex& index;
  const SourceWindowData& data;
  const ExpressionInput& input;
  std::string pointer;  // "/sources/<escaped id>"

  // Joins the source's pointer and the field's suffix, because expressions are registered by their
  // place in the definition: "/path" of source a is evaluated at "/sources/a/path". A wrong suffix
  // would miss the expression.
  EvalOutcome at(const def::Binding& binding, std::string_view suffix) const {
    std::string p = pointer;
    p += suffix;
    return evaluate_binding_in_core(index, binding, p, data.state, input);
  }

  // A path binding: none for null, the text, or a reason.
  Result<std::optional<std::string>, CheckFailure> path_at(const def::Binding& binding, std::string_view suffix) const {
    auto value = at(binding, suffix);
    if (!value) return Err(CheckFailure(std::move(value).error()));
    // Null has to be caught before the conversion below, which accepts strings only and would turn
    // "nothing to fetch" into a failure.
    if (value->is_null()) return std::optional<std::string>();
    auto text = path_string_from_value(std::move(*value));
    if (!text) return Err(CheckFailure(std::move(text).error()));
    return std::optional<std::string>(std::move(*text));
  }

  Result<SourceFetch, CheckFailure> operator()(const def::RequestSource& s) const {
    auto path = path_at(s.path, "/path");
    if (!path) return Err(std::move(path).error());
    // Tests the optional inside the Result, that is, a null path. It comes before the query so
    // that a source with no path now does not fail on its query.
    if (!*path) return SourceFetch(NoFetch{});
    if (!validation::is_safe_request_path(**path)) return reason_failure(reason::kBadRequestPath);
    auto query = evaluate_binding_texts(index, s.query, pointer + "/query", data.state, input);
    if (!query) return Err(CheckFailure(std::move(query).error()));
    return SourceFetch(RequestFetch{s.permission, std::move(**path), std::move(*query)});
  }

  Result<SourceFetch, CheckFailure> operator()(const def::FileSource& s) const {
    auto path = path_at(s.path, "/path");
    if (!path) return Err(std::move(path).error());
    if (!*path) return SourceFetch(NoFetch{});
    if (!validation::is_valid_relative_path(**path, false)) return reason_failure(reason::kBadFilePath);
    return SourceFetch(FileFetch{s.permission, std::move(**path), s.format});
  }

  Result<SourceFetch, CheckFailure> operator()(const def::FolderSource& s) const {
    // An absent dir binding leaves this empty and goes on to the path check, while a binding that
    // gives null fetches nothing.
    std::string dir;
    if (s.dir) {
      auto value = path_at(*s.dir, "/dir");
      if (!value) return Err(std::move(value).error());
      if (!*value) return SourceFetch(NoFetch{});
      dir = std::move(**value);
    }
    if (!validation::is_valid_relative_path(dir, true)) return reason_failure(reason::kBadFolderPath);
    return SourceFetch(FolderFetch{s.permission, std::move(dir), s.recursive, s.extensions});
  }

  Result<SourceFetch, CheckFailure> operator()(const def::StoreSource& store) const {
    return std::visit([this](const auto& s) { return store_fetch(s); }, static_cast<const def::StoreSource::Variant&>(store));
  }

  Result<SourceFetch, CheckFailure> store_fetch(const def::IndexesStoreSource& s) const {
    auto value = at(s.servers, "/servers");
    if (!value) return Err(CheckFailure(std::move(value).error()));
    if (value->is_null()) return SourceFetch(NoFetch{});
    if (!value->is_array()) return error_failure(err_storeclient_indexes_servers_invalid("servers"));
    auto items = value->items();
    if (items.empty()) return SourceFetch(NoFetch{});
    std::vector<std::string> servers;
    servers.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      // A null inside the list is an error, unlike a null list: ["a", null] is reported as
      // "servers[1]".
      if (!items[i].is_string())
        return error_failure(err_storeclient_indexes_servers_invalid("servers[" + std::to_string(i) + "]"));
      servers.emplace_back(items[i].as_string());
    }
    return SourceFetch(StoreIndexesFetch{s.permission, std::move(servers)});
  }

  Result<SourceFetch, CheckFailure> store_fetch(const def::IndexStoreSource& s) const {
    auto server = at(s.server, "/server");
    if (!server) return Err(CheckFailure(std::move(server).error()));
    if (server->is_null()) return SourceFetch(NoFetch{});
    if (!server->is_string()) return error_failure(err_storeclient_index_server_invalid());
    return SourceFetch(StoreIndexFetch{s.permission, std::string(server->as_string())});
  }

  Result<SourceFetch, CheckFailure> store_fetch(const def::AppStoreSource& s) const {
    auto server = at(s.server, "/server");
    if (!server) return Err(CheckFailure(std::move(server).error()));
    if (server->is_null()) return SourceFetch(NoFetch{});
    if (!server->is_string()) return error_failure(err_storeclient_detail_server_invalid());
    // The id is evaluated only once the server is known to be a string, so a null server gives no
    // fetch even when the id would fail.
    auto id = at(s.id, "/id");
    if (!id) return Err(CheckFailure(std::move(id).error()));
    if (id->is_null()) return SourceFetch(NoFetch{});
    if (!id->is_string()) return error_failure(err_storeclient_detail_id_invalid());
    return SourceFetch(StoreAppFetch{s.permission, std::string(server->as_string()), std::string(id->as_string())});
  }
};

}  // namespace

Result<SourceFetch, CheckFailure> resolve_source_request(const DefinitionIndex& index, std::string_view source_id,
                                                         const SourceWindowData& data) {
  auto decl = index.sources.find(source_id);
  if (decl == index.sources.end()) return reason_failure(reason::kNoSource);
  ExpressionInput input = build_expr_input(data.state, data.sources, data.storage, data.storage_meta);
  input = set_expr_input_apps(std::move(input), data.apps);
  // The resolver refers to the local input, which therefore has to be complete, apps included,
  // before the visit. The id is escaped so that a "/" in it is not read as a pointer step.
  Resolver resolver{index, data, input, "/sources/" + def::escape_pointer_token(source_id)};
  return std::visit(resolver, static_cast<const def::SourceDecl::Variant&>(decl->second));
}

Result<json::Value, std::string> evaluate_page_next_expression(std::string_view expression, const json::Value& page,
                                                               std::uint64_t items_loaded, std::uint64_t pages_loaded) {
  auto compiled = compile_expression(expression);
  if (!compiled) return Err(std::move(compiled).error());
  Variables variables;
  // Both counters reach the expression as doubles, which hold whole numbers exactly up to 2^53.
  // After 40 items in 2 pages, $loaded is 40 and $pages is 2.
  variables.emplace_back("loaded", jsonata::Value(static_cast<double>(items_loaded)));
  variables.emplace_back("pages", jsonata::Value(static_cast<double>(pages_loaded)));
  // Passed by pointer below, so it needs a name that lives until run_expression returns.
  jsonata::Value context = jsonata::from_json(page);
  return run_expression(**compiled, std::move(variables), &context);
}

}  // namespace qv::data
