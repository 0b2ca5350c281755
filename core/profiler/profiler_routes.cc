/*
 * Answers profiler requests by checking the body, the path and the method in that order, before
 * anything is changed. Clearing or benchmarking then runs first, and every successful request ends
 * with the same report, so its tables reflect that action.
 */
#include "core/profiler/profiler_routes.h"

#include "contract/error/catalogue_gen.h"

namespace qv::core {

std::string_view http_method_name(def::HttpMethod method) {
  switch (method) {
    case def::HttpMethod::Get: return "GET";
    case def::HttpMethod::Post: return "POST";
    case def::HttpMethod::Put: return "PUT";
    case def::HttpMethod::Patch: return "PATCH";
    case def::HttpMethod::Delete: return "DELETE";
  }
  return "GET";
}

Result<json::Value, CoreError> profiler_routes(ProfilerStore& store, def::HttpMethod method, std::string_view path,
                                               const std::map<std::string, std::string>& query,
                                               const std::optional<json::Value>& body,
                                               const ProfilerBenchmark& benchmark) {
  // Any body is refused, even a JSON null, and even on an unknown path.
  if (body) return Err(err_data_profiler_body_not_allowed());
  def::HttpMethod allowed;
  if (path == "/snapshot") allowed = def::HttpMethod::Get;
  else if (path == "/clear" || path == "/benchmark") allowed = def::HttpMethod::Post;
  else return Err(err_data_profiler_route_not_found(path));
  if (method != allowed)
    return Err(err_data_profiler_method_not_allowed(path, http_method_name(method), http_method_name(allowed)));
  if (path == "/clear") store.clear();
  if (path == "/benchmark") {
    // An unset benchmark is an error; one that fails returns its own error and no report.
    if (!benchmark) return Err(err_shell_feature_unavailable("/benchmark", "profiler"));
    QV_TRY(benchmark());
  }
  // The view points into query, which outlives the call to report_tables.
  auto it = query.find("category");
  return store.report_tables(it == query.end() ? std::string_view("all") : std::string_view(it->second));
}

}  // namespace qv::core
