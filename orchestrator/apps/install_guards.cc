/*
 * Decides whether a store release may take the place of a live app, and writes the connections it
 * brings. check_install_origin works only on the values handed to it, so its answer holds just as
 * long as the caller's transaction keeps the row behind them. insert_install_connections writes
 * through the caller's connection and leaves commit or rollback to the caller.
 */
#include "orchestrator/apps/install_guards.h"

#include <algorithm>

#include "contract/codec/describe.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/conn.h"
#include "contract/validation/path_safety.h"
#include "platform/url/url.h"
#include "platform/json/value.h"
#include "platform/json/writer.h"
#include "platform/sql/statement.h"

namespace qv::apps {

const codec::TypeDesc& qv_describe(const StoreConnectionKind*) {
  static const codec::TypeDesc d = codec::Enumeration<StoreConnectionKind>("StoreConnectionKind", {"oauth"}).build();
  return d;
}

const codec::TypeDesc& qv_describe(const StoreConnection*) {
  static const codec::TypeDesc d = codec::Record<StoreConnection>("StoreConnection")
                                       .field<&StoreConnection::name>("name")
                                       .field<&StoreConnection::kind>("kind")
                                       .field<&StoreConnection::base_url>("base_url")
                                       .field<&StoreConnection::issuer>("issuer")
                                       .field<&StoreConnection::resource>("resource")
                                       .field<&StoreConnection::scopes>("scopes")
                                       .field<&StoreConnection::paths>("paths")
                                       .field<&StoreConnection::writable>("writable")
                                       .field<&StoreConnection::description>("description")
                                       .build();
  return d;
}

// Name, URL and paths are tested in that order and the first failure returns. An empty path list
// passes.
Result<void, CoreError> check_store_connection(const StoreConnection& connection) {
  if (!conn_setting_name_valid(connection.name)) return Err(err_conn_setting_name_invalid());
  auto url = url::parse(connection.base_url);
  // Plain http passes only for two loopback host names: http on "localhost" is accepted, http on
  // another host is refused. A query, fragment, user name or password fails under either scheme.
  const bool url_ok = url && url->query == std::nullopt && url->fragment == std::nullopt && url->username.empty() &&
                      url->password.empty() &&
                      (url->scheme == "https" ||
                       (url->scheme == "http" && (url->hostname() == "127.0.0.1" || url->hostname() == "localhost")));
  if (!url_ok) return Err(err_conn_setting_url_invalid());
  for (const std::string& path : connection.paths) {
    if (!validation::is_safe_request_path(path)) return Err(err_conn_setting_path_invalid());
  }
  return Ok();
}

Result<bool, CoreError> check_install_origin(const InstallContext& install, const std::optional<LiveApp>& live,
                                             std::string_view app_id) {
  // Without a live row, a request that names an expected version is a conflict: the version it was
  // based on is gone.
  if (!live) {
    if (install.expected_current_version) return Err(err_registryinstall_expected_version_conflict(app_id));
    return false;
  }
  // An absent expectation also differs from a number, so installing over a live app must name its
  // current version. The replace flag does not lift this.
  if (install.expected_current_version != live->current_version) {
    return Err(err_registryinstall_expected_version_conflict(app_id));
  }
  const auto& record = live->installation;
  const bool same_origin = record && record->origin.store_url == install.origin.store_url &&
                           record->origin.store_app_id == install.origin.store_app_id;
  // Replacing an app of another origin returns before the release and digest comparisons, which
  // only make sense within one origin.
  if (!same_origin) {
    if (install.replace) return false;
    return Err(err_registryinstall_origin_conflict(app_id));
  }
  // A publication after the install moves current_version on: installed_version 3 against
  // current_version 4 means local changes.
  const bool unmodified = record->installed_version == live->current_version;
  if (!unmodified && !install.replace) return Err(err_registryinstall_local_modified(app_id));
  // An older release is refused even with replace.
  if (install.origin.release < record->origin.release) return Err(err_registryinstall_release_downgrade(app_id));
  if (install.origin.release == record->origin.release) {
    if (install.origin.digest != record->origin.digest) return Err(err_registryinstall_release_digest_conflict(app_id));
    // The same release over local changes gets here only with replace; the false result lets the
    // publication go on and put the release's definition back.
    return unmodified;
  }
  return false;
}

Result<bool, CoreError> insert_install_connections(sql::Connection& db, const InstallContext& install,
                                                   std::string_view app_id, std::string_view now) {
  bool inserted = false;
  for (const StoreConnection& c : install.connections) {
    json::Value paths = json::Value::array();
    for (const std::string& p : c.paths) paths.push_back(json::Value(p));
    const std::string paths_text = json::to_string(paths);
    // Trailing slashes are cut from the view only, so a base ending in "/api//" is stored ending
    // in "/api".
    std::string_view base = c.base_url;
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    auto changed = sql::execute(
        db,
        "INSERT INTO connections(account_id,name,kind,base_url,writable,paths,headers,issuer,scopes,resource,"
        "description,updated_at) VALUES(?1,?2,'oauth',?3,?4,?5,'{}',?6,?7,?8,?9,?10) "
        "ON CONFLICT(account_id,name) DO NOTHING",
        {install.account_id, c.name, base, c.writable, paths_text, c.issuer, c.scopes, c.resource, c.description,
         now});
    if (!changed) return Err(err_registryinstall_connection_database_failed(app_id, c.name, changed.error().text));
    // A name that already exists changes 0 rows and does not count as an insertion. If a release
    // lists a name twice, the first entry wins.
    if (*changed > 0) inserted = true;
  }
  return inserted;
}

}  // namespace qv::apps
