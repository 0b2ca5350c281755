/*
 * Turns a store request into the JSON or the failure that a source load returns. A request for one
 * index or one app passes its failure on as the result of the whole load, with HTTP 429 as a rate
 * limit for the caller to handle. A request for several servers instead gives each server a row,
 * so one failing server does not spoil the others; only this path consults and updates the backoff
 * gates here. Index fetches run under a per-server lock, and every fetch needs an authorisation
 * first.
 */
#include "core/data_runtime/store_sources.h"

#include <ctime>
#include <set>

#include "contract/error/catalogue_gen.h"

namespace qv::runtime {

namespace {

constexpr std::string_view kPermissionRequired = "STORECLIENT_SERVER_PERMISSION_REQUIRED";

json::Value index_value(const StoreIndex& index, const std::string& server) {
  json::Value items = json::Value::array();
  for (const auto& item : index.items) items.push_back(item);
  json::Value out = json::Value::object();
  out.append_member("format", json::Value(index.format));
  out.append_member("generated_at", json::Value(index.generated_at));
  out.append_member("server", json::Value(server));
  out.append_member("items", std::move(items));
  return out;
}

json::Value error_value(const CoreError& e) {
  json::Value details = json::Value::array();
  for (const auto& d : e.details) details.push_back(json::Value(d));
  json::Value out = json::Value::object();
  out.append_member("id", e.id ? json::Value(*e.id) : json::Value());
  out.append_member("message", json::Value(e.message));
  out.append_member("details", std::move(details));
  return out;
}

// Items is an empty array rather than missing, so a reader can walk the rows without checking the
// status. Unlike a ready row, this one has no generated_at.
json::Value failed_row(const std::string& server, const CoreError& e) {
  json::Value out = json::Value::object();
  out.append_member("server", json::Value(server));
  out.append_member("status", json::Value(e.id && *e.id == kPermissionRequired ? "permission_required" : "error"));
  out.append_member("error", error_value(e));
  out.append_member("items", json::Value::array());
  return out;
}

// Only an answered 429 becomes a rate limit, which keeps the retry seconds but not the error text.
// Without an answer the status is empty, the comparison is false and the plain error is returned.
SourceLoadResult fetch_failure(const StoreFetchError& e) {
  if (e.status == 429) return LoadRateLimited{e.retry_after};
  return e.error;
}

}  // namespace

std::string store_retry_time_text(WallTime t) {
  // Rounding down, not towards zero, keeps the fraction from going negative for times before 1970.
  auto secs = std::chrono::floor<std::chrono::seconds>(t);
  auto frac = std::chrono::duration_cast<std::chrono::nanoseconds>(t - secs).count();
  std::time_t tt = WallClock::to_time_t(std::chrono::time_point_cast<WallClock::duration>(secs));
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  std::string out = buf;
  if (frac != 0) {
    // A quarter second is 250000000 ns, printed as ".250000000" and trimmed to ".25". The trimming
    // stops in time because a fraction that is not zero has a digit other than 0.
    char digits[16];
    std::snprintf(digits, sizeof digits, ".%09lld", static_cast<long long>(frac));
    std::string f = digits;
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  return out + " UTC";
}

StoreSources::StoreSources(BackoffGates& gates, RunAll run_all) : gates_(gates), run_all_(std::move(run_all)) {}

// The lock is handed out as a shared pointer, so locks_mu_ is held only for the lookup and not
// during a fetch.
std::shared_ptr<std::mutex> StoreSources::server_lock(StoreClient& client, const std::string& server) {
  if (auto shared = client.fetch_lock(server)) return shared;
  std::lock_guard lock(locks_mu_);
  auto& slot = locks_[server];
  if (!slot) slot = std::make_shared<std::mutex>();
  return slot;
}

// Every failure becomes a row. One that cannot be normalised carries the address as written, the
// others the normalised one.
json::Value StoreSources::index_row(StoreClient& client, std::string_view app_id, std::string_view permission,
                                    const std::string& written, const Result<std::string, CoreError>& normalized) {
  if (!normalized) return failed_row(written, normalized.error());
  const std::string& server = *normalized;
  auto lock = server_lock(client, server);
  std::lock_guard held(*lock);
  const std::string gate_key = "store:" + server;
  auto authorization = client.authorize(app_id, server);
  if (!authorization) return failed_row(server, authorization.error());
  // Checked with the server lock held, so a lookup that waited behind one answered with 429 finds
  // the gate closed and does not ask again.
  if (auto blocked = gates_.check(gate_key)) {
    return failed_row(server, err_storeclient_fetch_http_rejected(
                                  {"파일: index.json", "HTTP 429; 재시도 가능 시각: " + store_retry_time_text(*blocked)}));
  }
  auto index = client.fetch_index(*authorization, permission);
  if (!index) {
    // Other failures leave the gate as it was.
    if (index.error().status == 429) gates_.record_failure(gate_key, index.error().retry_after);
    return failed_row(server, index.error().error);
  }
  gates_.record_success(gate_key);
  client.record_index(server, *index);
  json::Value items = json::Value::array();
  for (const auto& item : index->items) items.push_back(item);
  json::Value out = json::Value::object();
  out.append_member("server", json::Value(server));
  out.append_member("status", json::Value("ready"));
  out.append_member("error", json::Value());
  out.append_member("generated_at", json::Value(index->generated_at));
  out.append_member("items", std::move(items));
  return out;
}

SourceLoadResult StoreSources::load(StoreClient& client, std::string_view app_id, const SourceRequest& request) {
  if (const auto* one = std::get_if<data::StoreIndexFetch>(&request)) {
    auto authorization = client.authorize(app_id, one->server);
    if (!authorization) return authorization.error();
    auto server = client.normalize(one->server);
    if (!server) return server.error();
    auto lock = server_lock(client, *server);
    // Only a placeholder, so that the result outlives the block that holds the lock.
    Result<StoreIndex, StoreFetchError> index = Err(StoreFetchError{});
    {
      std::lock_guard held(*lock);
      index = client.fetch_index(*authorization, one->permission);
    }
    if (!index) return fetch_failure(index.error());
    client.record_index(*server, *index);
    return index_value(*index, *server);
  }
  if (const auto* app = std::get_if<data::StoreAppFetch>(&request)) {
    auto authorization = client.authorize(app_id, app->server);
    if (!authorization) return authorization.error();
    auto detail = client.fetch_detail(*authorization, app->id, app->permission);
    if (!detail) return fetch_failure(detail.error());
    return std::move(*detail);
  }
  const auto& several = std::get<data::StoreIndexesFetch>(request);
  // Every server once, in the order of its first appearance.
  struct Entry {
    std::string written;
    Result<std::string, CoreError> normalized = std::string();
    json::Value row;
  };
  std::vector<Entry> entries;
  std::set<std::string> seen;
  for (const auto& written : several.servers) {
    Entry e;
    e.written = written;
    e.normalized = client.normalize(written);
    // Two spellings with the same normalised address share one row, under the first spelling. An
    // address that cannot be normalised is compared as written and still gets its error row.
    const std::string key = e.normalized ? *e.normalized : written;
    if (!seen.insert(key).second) continue;
    entries.push_back(std::move(e));
  }
  std::vector<std::function<void()>> lookups;
  lookups.reserve(entries.size());
  // The lookups keep references into `entries`, so the list must not grow from here on, and
  // run_all_ must not return before all have ended. Each writes only its own row, which needs no
  // lock.
  for (auto& e : entries) {
    lookups.push_back([this, &client, app_id, &several, &e] {
      e.row = index_row(client, app_id, several.permission, e.written, e.normalized);
    });
  }
  if (!lookups.empty()) run_all_(lookups);
  json::Value stores = json::Value::array();
  // Rows follow the request, not the order in which the lookups finished.
  for (auto& e : entries) stores.push_back(std::move(e.row));
  return json::Value::object({{"stores", std::move(stores)}});
}

}  // namespace qv::runtime
