/*
 * Answers media requests of app windows: turns a media reference into a payload, writes media to a
 * file the user picks, and closes or reports on open streams. load chooses a source by the kind of
 * the reference and, for a resource, by the kind of the permission the window's app declares.
 * Files, blobs, HTTP, connections and store pictures each run their own checks, then give
 * through_cache a key and a fetch function, so a cached entry is served only after those checks.
 * Bundled assets do their own caching. attach_media binds this to the core by a weak pointer.
 */
#include "core/media/media_feature.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <system_error>
#include <variant>

#include "contract/codec/codec.h"
#include "contract/codec/core_error_codec.h"
#include "contract/core_request/operation_families_gen.h"
#include "contract/core_request/reply_records.h"
#include "contract/declarations/builtin_catalogue.h"
#include "contract/definition/media_ref.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/error_reply.h"
#include "contract/error/media.h"
#include "contract/error/path_text.h"
#include "core/files/files_access.h"
#include "core/files/rooted_fs.h"
#include "core/apps/builtin_assets.h"
#include "core/connections/connection_requests.h"
#include "core/connections/oauth_http.h"
#include "core/state/connection_services.h"
#include "core/state/readiness.h"
#include "core/store_client/core_store_client.h"
#include "core/store_client/store_media.h"
#include "data/public_http.h"
#include "platform/https/rate_limit.h"
#include "core/registry/registry_client.h"
#include "core/media/media_feature_parts.h"
#include "core/media/media_transform.h"
#include "data/asset_validation.h"
#include "platform/digest/sha256.h"
#include "platform/text/base64.h"
#include "core/state/state_commands.h"
#include "platform/http/server.h"
#include "platform/json/writer.h"
#include "platform/text/random.h"

namespace qv::media {

// Goes from the window to the app version it runs and on to the permission that version declares,
// with a separate error for each missing step. The declaration is returned as a copy, so load can
// go on using it after the store read that called this has ended.
Result<def::PermissionDecl, CoreError> find_media_permission(const core::CoreState& s, const std::string& window_id,
                                                             const std::string& permission) {
  const core::AppWindow* window = nullptr;
  for (const auto& w : s.shared.windows)
    if (w.id == window_id) {
      window = &w;
      break;
    }
  if (!window) return Err(err_media_load_window_not_found(window_id));
  const registry::AppVersion* version = core::find_app_version(s.shared, window->app_id, window->app_version);
  if (!version) return Err(err_media_load_app_definition_not_found(window_id));
  for (const auto& p : version->definition.permissions) {
    // Each kind of permission is its own type, and visit needs one return type for all of them;
    // the explicit reference also avoids copying the id. A new kind without an id member would not
    // compile here.
    const std::string& id = std::visit([](const auto& x) -> const std::string& { return x.id; },
                                       static_cast<const def::PermissionDecl::Variant&>(p));
    if (id == permission) return p;
  }
  return Err(err_media_load_permission_not_declared(permission));
}

// An empty result stands for an unknown window, a permission that is undeclared or not a files
// permission, or one without a grant for this window. The app id and version in the result come
// from the window, not from the grant record.
std::optional<FileGrant> media_file_grant(const core::CoreState& s, const std::string& window_id,
                                          const std::string& permission) {
  const core::AppWindow* window = nullptr;
  for (const auto& w : s.shared.windows)
    if (w.id == window_id) window = &w;
  if (!window) return std::nullopt;
  // Because the declaration is asked first, a grant still on record counts for nothing when the
  // window's present app version does not declare that permission as a files permission.
  auto decl = find_media_permission(s, window_id, permission);
  if (!decl || !std::holds_alternative<def::FilesPermission>(*decl)) return std::nullopt;
  for (const auto& g : s.device.grants)
    if (g.window_id == window_id && g.permission == permission)
      return FileGrant{window->app_id, g.root_path, g.granted_at, window->app_version};
  return std::nullopt;
}

Result<FileAccess, CoreError> authorize_media_file(core::Core& core, const std::string& window_id,
                                                   const def::ResourceMediaRef& ref) {
  files::Resolver r;
  if (core.data_dir()) r.data_folder = *core.data_dir();
  // Declaration, root, grant and path are settled within one store read, so they describe the same
  // state and cannot mix a root from before a change with a grant from after it.
  return core.store().read([&](const core::CoreState& s) -> Result<FileAccess, CoreError> {
    QV_TRY(find_media_permission(s, window_id, ref.permission));
    FileAccess out;
    QV_TRY_ASSIGN(out.root, files::resolve_files_root(s, window_id, ref.permission, false));
    out.grant = *media_file_grant(s, window_id, ref.permission);
    QV_TRY_ASSIGN(out.path, r.under_root(out.root, ref.path, false, false));
    // The resolved path has its links followed; the name as asked for tells whether it is one.
    struct stat own {};
    // relative_path drops a leading slash, since joining an absolute path would replace the root.
    // With root /r and path "/a/./b.png" the name becomes /r/a/b.png. The normalizing works on the
    // text alone, so a link at the end stays unresolved.
    const fs::path named = (out.root / fs::path(ref.path).relative_path()).lexically_normal();
    // lstat reports on the last name itself; links in the folders above it are followed and not
    // noticed here. If it fails, link is just false and the stat below decides whether the load
    // goes on.
    out.link = ::lstat(named.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
    // Size and modification time from this stat become part of the cache key in load.
    if (::stat(out.path.c_str(), &out.metadata) != 0) {
      IoError e = files::last_io_error();
      if (io_error_is_not_found(e)) return Err(err_media_load_file_metadata_not_found(ref.path, e));
      return Err(err_media_load_file_metadata_failed(ref.path, e));
    }
    return out;
  });
}

CoreError file_open_error(std::string_view path, const IoError& e) {
  if (io_error_is_not_found(e)) return err_media_load_file_open_not_found(path, e);
  return err_media_load_file_open_failed(path, e);
}

CoreError file_read_error(std::string_view path, const IoError& e) {
  if (io_error_is_not_found(e)) return err_media_load_file_read_not_found(path, e);
  return err_media_load_file_read_failed(path, e);
}

// Modification time in nanoseconds since the epoch, for use in cache keys: 2 s and 5 ns give
// 2000000005. A time before 1970 becomes 0, as casting negative seconds to unsigned would give a
// huge number.
std::uint64_t mtime_ns(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
}

namespace {

// A media reference's query as compact JSON ("{}" when it has none).
std::string query_json(const std::map<std::string, std::string>& query) {
  // The map iterates in key order, so the same parameters give the same text, and so the same
  // cache key, in whatever order they were filled in.
  json::Value q = json::Value::object();
  for (const auto& [k, v] : query) q.append_member(k, json::Value(v));
  return json::to_string(q);
}

std::string label_of(const def::MediaRef& m) {
  return std::visit(
      [](const auto& r) -> std::string {
        using T = std::decay_t<decltype(r)>;
        // if constexpr is needed because each branch names a member that only its own type has.
        // The last branch takes the remaining kind, the app icon; a further kind without an
        // app_icon member would not compile.
        if constexpr (std::is_same_v<T, def::ResourceMediaRef>) return r.path;
        else if constexpr (std::is_same_v<T, def::AssetMediaRef>) return r.asset;
        else if constexpr (std::is_same_v<T, def::BlobMediaRef>) return r.blob;
        else return r.app_icon;
      },
      static_cast<const def::MediaRef::Variant&>(m));
}

}  // namespace

Result<cr::MediaData, CoreError> MediaFeature::load(const std::string& window_id, const def::MediaRef& media,
                                                  std::optional<std::uint32_t> max_px) {
  // A bound of zero is refused before anything is looked up; an absent bound asks for the original
  // size.
  if (max_px && *max_px == 0) return Err(err_media_load_options_invalid(label_of(media)));
  if (std::holds_alternative<def::AssetMediaRef>(media) || std::holds_alternative<def::AppIconMediaRef>(media)) {
    // The definition is copied out of the state, so the checks below and a possible download run
    // outside the store read.
    QV_TRY_ASSIGN(def::AppDefinition definition, core.store().read([&](const core::CoreState& s) -> Result<def::AppDefinition, CoreError> {
      for (const auto& w : s.shared.windows) {
        if (w.id != window_id) continue;
        const registry::AppVersion* v = core::find_app_version(s.shared, w.app_id, w.app_version);
        if (v == nullptr) return Err(err_media_load_app_definition_not_found(window_id));
        return v->definition;
      }
      return Err(err_media_load_window_not_found(window_id));
    }));
    if (const auto* asset = std::get_if<def::AssetMediaRef>(&media)) {
      const def::AssetDep* declared = nullptr;
      // The first declaration with the id counts; a later one with the same id is not looked at,
      // even if its version would match.
      for (const auto& a : definition.assets)
        if (a.id == asset->asset) {
          declared = &a;
          break;
        }
      if (declared == nullptr) return Err(err_media_load_asset_not_declared(asset->asset));
      // A reference may leave the version out and then gets the declared one. With version 3
      // declared, a reference to version 2 is an error, while one without a version loads 3.
      if (asset->version && *asset->version != declared->version)
        return Err(err_media_load_asset_version_mismatch(asset->asset));
      return load_bundled_asset(declared->id, declared->version, max_px);
    }
    const auto& icon_ref = std::get<def::AppIconMediaRef>(media);
    // The icon may belong to an app other than the window's own, so the window's app must declare
    // a store permission, whichever app the reference names.
    bool store = false;
    for (const auto& p : definition.permissions) store = store || std::holds_alternative<def::StorePermission>(p);
    if (!store) return Err(err_media_load_app_icon_store_permission_missing(icon_ref.app_icon));
    QV_TRY_ASSIGN(std::optional<def::AppIconRef> icon, resolve_app_icon(core, icon_ref.app_icon, icon_ref.app_version));
    if (!icon) return Err(err_media_load_app_icon_not_declared(icon_ref.app_icon, icon_ref.app_version));
    return load_bundled_asset(icon->asset, icon->version, max_px);
  }
  if (const auto* blob = std::get_if<def::BlobMediaRef>(&media)) return load_blob(window_id, *blob, max_px);
  const auto& ref = std::get<def::ResourceMediaRef>(media);
  // From here the kind of the declared permission, not anything in the reference, picks the
  // loader. A kind that none of the branches below handles ends in the unsupported source error.
  QV_TRY_ASSIGN(def::PermissionDecl decl, core.store().read([&](const core::CoreState& s) {
    return find_media_permission(s, window_id, ref.permission);
  }));
  if (const auto* http = std::get_if<def::HttpPermission>(&decl)) return load_http(window_id, *http, ref, max_px);
  if (std::holds_alternative<def::ConnectionPermission>(decl)) return load_connection(window_id, ref, max_px);
  if (std::holds_alternative<def::StorePermission>(decl)) return load_store(ref, max_px);
  if (!std::holds_alternative<def::FilesPermission>(decl)) return Err(err_media_load_source_unsupported(ref.path));
  // Runs on every file load, so the permission and path are checked and the file's size and time
  // read afresh even when the bytes are cached. A file growing from 100 to 120 bytes gets a new
  // key; the entry under the old key is then no longer asked for and leaves by eviction.
  QV_TRY_ASSIGN(FileAccess access, authorize_media_file(core, window_id, ref));
  // The requested path is part of the key: it gives the type (by its extension), so one file reached
  // under two names (a link beside it) is two entries.
  json::Value key_parts = json::Value::array({json::Value("file"), json::Value(path_text(access.path)),
                                              json::Value(ref.path), json::Value(query_json(ref.query)),
                                              json::Value(static_cast<std::uint64_t>(access.metadata.st_size)),
                                              json::Value(mtime_ns(access.metadata))});
  return through_cache(json::to_string(key_parts), ref.path, max_px, true, [&]() -> Result<Fetched, CoreError> {
    auto held = files::open_root(access.root);
    if (!held) return Err(file_open_error(ref.path, held.error()));
    // Opened without waiting, so that a named pipe in the folder is refused instead of holding the load.
    auto fd = held->open(access.path, O_RDONLY | O_NONBLOCK);
    if (!fd) return Err(file_open_error(ref.path, fd.error()));
    // The check is made on the open descriptor, so it judges the same file that is read next, even
    // if the name has come to mean another one in the meantime.
    if (auto regular = files::expect_regular_file(fd->get()); !regular) return Err(file_read_error(ref.path, regular.error()));
    auto bytes = files::read_all(fd->get(), kMediaLoadMaxBytes);
    if (!bytes) return Err(file_read_error(ref.path, bytes.error()));
    return Fetched{std::move(*bytes), media_mime_type(ref.path)};
  });
}

// Looks for the wanted size, then for the original, and fetches only if both are missing; a
// resized copy is then made from the original. fetch is called before this returns, so callers'
// lambdas may capture their locals by reference. The cache locks for single calls only: two loads
// that miss together each fetch, and the later insert replaces the earlier.
Result<cr::MediaData, CoreError> MediaFeature::through_cache(const std::string& source_key, const std::string& label,
                                                           std::optional<std::uint32_t> max_px, bool size_cap,
                                                           const std::function<Result<Fetched, CoreError>()>& fetch) {
  // For source K and a bound of 64 the keys are K|Some(64) and K|original. Without a bound the
  // first lookup, K|None, finds nothing, because an unresized result is stored only as the
  // original.
  const std::string variant_key = source_key + "|" + (max_px ? "Some(" + std::to_string(*max_px) + ")" : "None");
  const std::string full_key = source_key + "|original";
  if (auto hit = cache.get(variant_key)) return media_payload(*hit);
  std::optional<MediaEntry> full = cache.get(full_key);
  if (!full) {
    // A failed fetch returns here and leaves nothing in the cache, so the next load tries again.
    QV_TRY_ASSIGN(Fetched fetched, fetch());
    if (size_cap) {
      QV_TRY(media_data_size_error(label, fetched.bytes.size()));
    }
    MediaEntry e;
    e.mime = std::move(fetched.mime);
    // insert does not stamp the entry itself. Left at its default, last_use would be the clock's
    // epoch and the new entry would be the first to be evicted.
    e.last_use = std::chrono::steady_clock::now();
    e.bytes = std::make_shared<const std::string>(std::move(fetched.bytes));
    fill_dimensions(e);
    // This passes a copy that shares the bytes. The load goes on with its own entry, so it
    // succeeds even if the insert evicts this one at once.
    cache.insert(full_key, e);
    full = std::move(e);
  }
  MediaEntry result = *full;
  // The original is already cached at this point, so after a failed resize a load of another size
  // can still start from it without a new fetch.
  if (max_px) {
    QV_TRY_ASSIGN(result, resize_media_image(*full, *max_px, label));
  }
  // Compares the shared pointers, not the contents: a result that still holds the original's
  // buffer is not stored again. Under a second key the same buffer would count twice towards the
  // cache's total, 5 MB as 10.
  if (result.bytes != full->bytes) cache.insert(variant_key, result);
  return media_payload(result);
}

namespace {

// "/a.png?w=2" gives "/a.png"; without a question mark find returns npos and substr keeps the
// whole path.
std::string without_query(std::string_view path) { return std::string(path.substr(0, path.find('?'))); }

// The type an answer names, without its parameters; an answer that names none, or only plain bytes, is
// typed by the path's extension.
std::string reply_mime(std::string_view content_type, std::string_view path) {
  // "Image/PNG ; q=1" is cut at the semicolon, loses the trailing space and comes out as
  // "image/png". An empty content type stays empty and falls through to the extension.
  std::string_view t = content_type.substr(0, content_type.find(';'));
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  std::string out(t);
  // Lowers ASCII letters by hand, so the result does not depend on the locale and the comparison
  // below works for any spelling of the type.
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // The query has to go first, since the extension is sought at the end of the path and
  // "/a.png?w=2" does not end in one.
  if (out.empty() || out == "application/octet-stream") return media_mime_type(without_query(path));
  return out;
}


}  // namespace

Result<cr::MediaData, CoreError> MediaFeature::load_http(const std::string& window_id, const def::HttpPermission& permission,
                                                       const def::ResourceMediaRef& ref,
                                                       std::optional<std::uint32_t> max_px) {
  (void)window_id;
  const auto& rules = data::public_request_rules();
  // Checked before the cache, so an entry loaded under one permission is not served under another
  // whose path list excludes it. The error names the path without its query.
  if (!rules.path_allowed(permission.paths, ref.path)) return Err(err_media_load_http_path_forbidden(without_query(ref.path)));
  const std::string host = connections::host_label(permission.base_url);
  // Neither the window nor the permission's id is part of the key, so windows that read the same
  // address share one entry. The prefix keeps it apart from the other sources' keys.
  const std::string key = "http:" + permission.base_url + ":" + ref.path + ":" + query_json(ref.query);
  return through_cache(key, ref.path, max_px, true, [&]() -> Result<Fetched, CoreError> {
    const https::TestSeam* seam = options.https_seam ? &*options.https_seam : nullptr;
    // A load under way when the core stops ends at once instead of holding the stop for its time limit.
    auto response = https::public_https_get(permission.base_url, permission.paths, ref.path, ref.query,
                                            kMediaLoadMaxBytes, rules, seam, [this] { return core.shutting_down(); });
    if (!response) {
      const auto& e = response.error();
      // The oversized body was not kept, so its real size is unknown here; one byte over the limit
      // is passed to get the same error that through_cache gives for oversized media.
      if (e.kind == https::PublicHttpError::Kind::kTooLarge)
        return Err(media_data_size_error(ref.path, kMediaLoadMaxBytes + 1).error());
      if (e.kind == https::PublicHttpError::Kind::kNotAllowed)
        return Err(err_media_load_http_path_forbidden(without_query(ref.path)));
      return Err(err_data_client_http_request_transport_failed(ref.path, e.message(), host));
    }
    // Must come before the range check, which would report a 429 as a plain failed response. An
    // answer carrying a rate limit is treated the same whatever its status, and the detail is
    // worded as for 429.
    if (response->rate_limit || response->status == 429)
      return Err(err_media_load_http_rate_limited(ref.path, connections::status_detail(429, host)));
    if (response->status < 200 || response->status > 299)
      return Err(err_media_load_http_response_failed(ref.path, connections::status_detail(response->status, host)));
    return Fetched{std::move(response->body), reply_mime(response->content_type, ref.path)};
  });
}

Result<cr::MediaData, CoreError> MediaFeature::load_connection(const std::string& window_id,
                                                             const def::ResourceMediaRef& ref,
                                                             std::optional<std::uint32_t> max_px) {
  // The connection is authorized for this window and path on each load, ahead of the cache, and
  // its name and address are copied for the key and the error texts.
  QV_TRY_ASSIGN(connections::AuthorizedConnection authorized,
                connections::authorize_connection(core, window_id, ref.permission, false, ref.path));
  const std::string name = authorized.connection.name;
  const std::string host = connections::host_label(authorized.connection.base_url);
  // Keyed by the connection's name and not by the window, so windows authorized for the same
  // connection share its entries.
  const std::string key = "connection:" + name + ":" + ref.path + ":" + query_json(ref.query);
  return through_cache(key, ref.path, max_px, true, [&]() -> Result<Fetched, CoreError> {
    // Asked for only inside the fetch, so media already cached is served even while the connection
    // services are unavailable.
    auto services = core.connection_services();
    if (!services) return Err(err_shell_feature_unavailable("data.media", "connections"));
    core::ConnectionCall call;
    call.window_id = window_id;
    call.permission = ref.permission;
    call.path = ref.path;
    call.query = ref.query;
    call.bytes = true;
    call.base64_body = true;
    auto result = services->connection_call(call);
    // The call has three outcomes: a login that is needed, an error passed on as it is, or a
    // reply. The first two must be ruled out before std::get, which throws if the variant holds
    // something else.
    if (std::holds_alternative<core::LoginRequired>(result))
      return Err(err_media_load_connection_login_required(ref.path, name));
    if (auto* error = std::get_if<CoreError>(&result)) return Err(std::move(*error));
    auto& reply = std::get<core::ConnectionCallReply>(result);
    // As with plain HTTP, this goes before the range check so that a 429 keeps its own error;
    // limits found in the headers count as well, whatever the status.
    if (reply.status == 429 || https::read_rate_limit_headers(reply.status, reply.headers))
      return Err(err_media_load_connection_rate_limited(ref.path, name, connections::status_detail(429, host)));
    if (reply.status < 200 || reply.status > 299)
      return Err(err_media_load_connection_response_failed(ref.path, name, connections::status_detail(reply.status, host)));
    // The body arrives either as base64 or as it is. When the encoded form is present it is
    // decoded strictly and replaces body, so the code below has a single place to take the bytes
    // from.
    if (reply.body_base64) {
      auto bytes = data::decode_base64_strict(*reply.body_base64);
      if (!bytes) return Err(err_media_load_connection_data_invalid(ref.path, name, bytes.error()));
      reply.body.assign(bytes->begin(), bytes->end());
    }
    return Fetched{std::move(reply.body), reply_mime(reply.mime.value_or(""), ref.path)};
  });
}

Result<cr::MediaData, CoreError> MediaFeature::load_store(const def::ResourceMediaRef& ref,
                                                        std::optional<std::uint32_t> max_px) {
  // The reference is resolved to a server and a cache key, then access to that server is settled.
  // Both come before the cache lookup, so a refused access fails even when the picture is cached.
  QV_TRY_ASSIGN(store::StoreMediaSource source, store::resolve_store_media(ref));
  QV_TRY_ASSIGN(store::StoreAccess access, store::authorize_core_store(core, source.server, options.store_seam));
  // The store's own size cap holds for its pictures.
  return through_cache(source.key, ref.path, max_px, false, [&]() -> Result<Fetched, CoreError> {
    auto picture = store::fetch_store_media(access, ref.path);
    if (!picture) return Err(std::move(picture).error().error);
    return Fetched{std::move(picture->bytes), std::move(picture->mime)};
  });
}

namespace {

// Compares whole path components, so /a/bc/x is not inside /a/b, which a comparison of text
// prefixes would accept. The folder itself does not count as inside. Both paths must already be
// canonical, because ".." would be compared like any other name.
bool inside(const fs::path& folder, const fs::path& file) {
  auto f = folder.begin(), p = file.begin();
  for (; f != folder.end(); ++f, ++p) {
    if (p == file.end() || *f != *p) return false;
  }
  return p != file.end();
}

}  // namespace

Result<cr::MediaData, CoreError> MediaFeature::load_blob(const std::string& window_id, const def::BlobMediaRef& ref,
                                                       std::optional<std::uint32_t> max_px) {
  const std::string& key = ref.blob;
  // The blob is located anew on each load, cached or not, and the size and time found there go
  // into the key, so a rewritten blob gets a new entry.
  QV_TRY_ASSIGN(BlobFile located, locate_blob(window_id, key));
  const fs::path& file = located.file;
  const struct stat& st = located.metadata;
  json::Value key_parts = json::Value::array({json::Value("blob"), json::Value(path_text(file)),
                                              json::Value(static_cast<std::uint64_t>(st.st_size)),
                                              json::Value(mtime_ns(st))});
  return through_cache(json::to_string(key_parts), key, max_px, true, [&]() -> Result<Fetched, CoreError> {
    // locate_blob returned a path with its links resolved, so a link at the last name can only
    // have appeared since; O_NOFOLLOW makes the open fail then instead of following it.
    files::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) {
      // Taken straight after the failed open, before another call can overwrite errno.
      const IoError e = files::last_io_error();
      return Err(io_error_is_not_found(e) ? err_media_blob_open_not_found(key, e) : err_media_blob_open_failed(key, e));
    }
    auto bytes = files::read_all(fd.get(), kMediaLoadMaxBytes);
    if (!bytes) return Err(media_blob_read_error(key, bytes.error()));
    return Fetched{std::move(*bytes), media_mime_type(key)};
  });
}

// Asks the blob_target callback where the window's blob lies, then checks the file from the
// outside in: required version, folder, path, containment and file type. Each failure has its own
// error, and the callback's are passed on unchanged. The returned metadata is that of the resolved
// file.
Result<MediaFeature::BlobFile, CoreError> MediaFeature::locate_blob(const std::string& window_id, const std::string& key) {
  if (!options.blob_target) return Err(err_shell_feature_unavailable("data.media", "media"));
  QV_TRY_ASSIGN(MediaBlobTarget target, options.blob_target(window_id, key));
  if (target.required_blocks < catalogue_fixed::media_blob_version_low_blocks) return Err(err_media_blob_version_low(key));
  std::error_code ec;
  // Folder and file are both resolved before they are compared. If /d/blobs/x is a link to
  // /d/other/y, the file becomes /d/other/y and is refused as outside /d/blobs; the unresolved
  // names would have looked nested.
  const fs::path folder = fs::canonical(target.folder, ec);
  if (ec) {
    const IoError e = IoError::from_errno(ec.value());
    return Err(io_error_is_not_found(e) ? err_media_blob_root_not_found(key, e) : err_media_blob_root_resolve_failed(key, e));
  }
  const fs::path file = fs::canonical(target.path, ec);
  if (ec) {
    const IoError e = IoError::from_errno(ec.value());
    return Err(io_error_is_not_found(e) ? err_media_blob_path_not_found(key, e) : err_media_blob_path_resolve_failed(key, e));
  }
  if (!inside(folder, file)) return Err(err_media_blob_path_outside_root(key));
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return Err(media_blob_metadata_error(key, files::last_io_error()));
  // Folders, pipes and devices stop here, before load_blob opens the path, where opening a pipe
  // could block.
  if (!S_ISREG(st.st_mode)) return Err(err_media_blob_not_regular(key));
  return BlobFile{folder, file, st, BlobOwner{target.app_id, target.app_version, target.device_storage}};
}

namespace {

std::string asset_mime(decl::AssetFormat format) {
  switch (format) {
    case decl::AssetFormat::Html: return "text/html";
    case decl::AssetFormat::Svg: return "image/svg+xml";
    case decl::AssetFormat::Png: return "image/png";
    case decl::AssetFormat::Webp: return "image/webp";
    case decl::AssetFormat::Jpeg: return "image/jpeg";
    case decl::AssetFormat::Gif: return "image/gif";
    case decl::AssetFormat::Javascript: return "text/javascript";
    case decl::AssetFormat::Woff2: return "font/woff2";
    case decl::AssetFormat::Ttf: return "font/ttf";
    case decl::AssetFormat::Otf: return "font/otf";
  }
  // Reached only by a value that is none of the formats above. The switch has no default, so a
  // compiler with the usual warnings points out a new format that is not handled.
  return "application/octet-stream";
}

// A failure is split by the stage it happened in: sending, status or reading the answer. The other
// outcomes share one error with the outcome's name as its detail, and the last line catches a
// failure of a kind not listed. load_wallpaper_media tells the status case apart by the error's
// id.
CoreError asset_download_error(const std::string& asset_id, const core::RegistryError& e) {
  using V = core::RegistryError::Variant;
  switch (e.variant) {
    case V::Failure:
      switch (e.kind) {
        case core::FailureKind::Request: return err_media_load_asset_download_send_failed(asset_id, e.message);
        case core::FailureKind::Status: return err_media_load_asset_download_status_rejected(asset_id, e.message);
        case core::FailureKind::Read: return err_media_load_asset_download_response_read_failed(asset_id, e.message);
      }
      break;
    case V::Unauthorized: return err_media_load_asset_download_failed(asset_id, "Unauthorized");
    case V::NotFound: return err_media_load_asset_download_failed(asset_id, "NotFound");
    case V::Server: return err_media_load_asset_download_failed(asset_id, "Server(" + e.server.id.value_or("") + ")");
  }
  return err_media_load_asset_download_failed(asset_id, e.message);
}

}  // namespace

// An empty optional means that the app version exists and declares no icon; an unknown app, an
// unknown version and an icon that does not fit the declared assets are errors. All is read in one
// store read and copied out.
Result<std::optional<def::AppIconRef>, CoreError> resolve_app_icon(core::Core& core, const std::string& app_id,
                                                                   std::uint32_t version) {
  return core.store().read([&](const core::CoreState& s) -> Result<std::optional<def::AppIconRef>, CoreError> {
    if (core::find_app(s.shared, app_id) == nullptr) return Err(err_app_icon_app_not_installed(app_id));
    const registry::AppVersion* v = core::find_app_version(s.shared, app_id, version);
    if (v == nullptr) return Err(err_app_icon_app_version_not_found(app_id, version));
    const auto& icon = v->definition.icon;
    if (!icon) return std::optional<def::AppIconRef>();
    // The icon must match a declared asset in both id and version. If the icon is logo version 2
    // and the assets list logo 1 and then logo 2, the first one decides and the result is a
    // mismatch.
    for (const auto& a : v->definition.assets) {
      if (a.id != icon->asset) continue;  // the first declaration with the id counts
      if (a.version != icon->version)
        return Err(err_app_icon_version_mismatch(app_id, icon->asset, icon->version, a.version));
      return std::optional<def::AppIconRef>(*icon);
    }
    return Err(err_app_icon_asset_undeclared(app_id, icon->asset, icon->version));
  });
}

// Tries the program's own assets first and the linked server second. A downloaded asset is cached
// at its original size under a key that depends on the link.
Result<cr::MediaData, CoreError> MediaFeature::load_bundled_asset(const std::string& asset_id, std::uint32_t version,
                                                                std::optional<std::uint32_t> max_px) {
  if (auto builtin = core::builtin_asset(asset_id, version)) {
    // Carried by the program: never cached, never resized.
    return core_request::MediaData{asset_mime(builtin->format), text::base64_encode(builtin->bytes), std::nullopt,
                                   std::nullopt};
  }
  // A built-in asset of the catalogue that this program does not carry is no server's to give.
  if (decl::is_builtin_asset(asset_id, version)) return Err(err_media_load_bundled_asset_missing(asset_id));
  // Checked before the cache lookup, so an asset downloaded earlier is not served once the link is
  // gone or revoked.
  std::optional<core::LinkFile> link = core.current_link();
  if (!link || link->revoked || link->server_url.empty()) return Err(err_media_load_server_not_connected());
  // Address and token are hashed together, so another link gets entries of its own and the token
  // does not stand readable in the key. The zero byte between them keeps "ab" with "c" apart from
  // "a" with "bc"; push_back is used because appending the literal "\0" would add nothing.
  std::string scope_text = link->server_url;
  scope_text.push_back('\0');
  scope_text += link->token;
  const std::string key = "asset:" + digest::sha256_hex(scope_text) + ":" + asset_id + ":" + std::to_string(version);
  std::optional<MediaEntry> entry = cache.get(key + "|original");
  if (!entry) {
    // A core still starting waits for its link before the download; this request alone waits.
    (void)core::wait_startup_ready(core, core::ReadinessFor::Link);
    auto download = core.registry().download_asset(link->server_url, link->token, asset_id, version);
    if (!download) return Err(asset_download_error(asset_id, download.error()));
    // The digest is compared before the bytes reach the cache, so a damaged download is neither
    // stored nor returned and the next load downloads again.
    if (digest::sha256_hex(download->bytes) != download->sha256) return Err(err_media_load_asset_hash_mismatch(asset_id));
    MediaEntry e;
    e.mime = download->content_type;
    e.last_use = std::chrono::steady_clock::now();
    e.bytes = std::make_shared<const std::string>(std::move(download->bytes));
    fill_dimensions(e);
    cache.insert(key + "|original", e);
    entry = std::move(e);
  }
  // Unlike through_cache, this keeps only the original: each load with a bound resizes it again.
  if (!max_px) return media_payload(*entry);
  QV_TRY_ASSIGN(MediaEntry resized, resize_media_image(*entry, *max_px, asset_id));
  return media_payload(resized);
}

Result<std::optional<cr::MediaData>, CoreError> MediaFeature::load_app_icon(const std::string& app_id,
                                                                          std::uint32_t version) {
  // An app version without an icon is an empty answer, not an error. An icon that is declared but
  // cannot be loaded is an error.
  QV_TRY_ASSIGN(std::optional<def::AppIconRef> icon, resolve_app_icon(core, app_id, version));
  if (!icon) return std::optional<cr::MediaData>();
  QV_TRY_ASSIGN(cr::MediaData payload, load_bundled_asset(icon->asset, icon->version, std::nullopt));
  return std::optional<cr::MediaData>(std::move(payload));
}

Result<std::optional<cr::MediaData>, CoreError> MediaFeature::load_wallpaper_media(const std::string& desktop_id) {
  // Only the asset's id and version are copied out, so the load that follows, which may download,
  // runs outside the store read. A desktop without a wallpaper gives an empty answer.
  auto asset = core.store().read([&](const core::CoreState& s) -> std::optional<std::pair<std::string, std::uint32_t>> {
    for (const auto& w : s.shared.desktop_wallpapers)
      if (w.desktop_id == desktop_id) return std::make_pair(w.asset.id, static_cast<std::uint32_t>(w.asset.version));
    return std::nullopt;
  });
  if (!asset) return std::optional<cr::MediaData>();
  auto loaded = load_bundled_asset(asset->first, asset->second, std::nullopt);
  if (loaded) return std::optional<cr::MediaData>(std::move(*loaded));
  // A download refused by its status is reported as a wallpaper asset that was not found, and any
  // other failure as a failed read; both carry the original error along.
  if (loaded.error().id == "MEDIA_LOAD_ASSET_DOWNLOAD_STATUS_REJECTED")
    return Err(err_desk_wallpaper_asset_not_found(asset->first, asset->second, loaded.error()));
  return Err(err_desk_wallpaper_media_read_failed(loaded.error()));
}

// Both kinds of source, inline bytes and a media reference, end up as raw bytes and a type before
// the user is asked for a path, so content that cannot be read or decoded opens no dialog.
// Cancelling is a normal reply with cancelled set.
Result<cr::reply::DataMediaSave, CoreError> MediaFeature::save(const cr::DataMediaSave& q) {
  auto source = codec::from_value<cr::MediaSaveSource>(q.source);
  if (!source) return Err(err_media_save_content_invalid());
  std::string bytes, mime;
  if (const auto* inline_bytes = std::get_if<cr::MediaSaveBytes>(&*source)) {
    auto decoded = data::decode_base64_strict(inline_bytes->data_base64);
    if (!decoded) return Err(err_media_save_content_invalid());
    bytes.assign(decoded->begin(), decoded->end());
    mime = inline_bytes->mime;
  } else {
    // Goes through load for the requesting window, so saving needs the same permissions as
    // showing; without a bound it takes the original size. load answers in base64, hence the
    // decoding below.
    QV_TRY_ASSIGN(cr::MediaData payload, load(q.window_id, std::get<cr::MediaSaveMedia>(*source).media, std::nullopt));
    auto decoded = data::decode_base64_strict(payload.data_base64);
    if (!decoded) return Err(err_media_save_content_invalid());
    bytes.assign(decoded->begin(), decoded->end());
    mime = std::move(payload.mime);
  }
  cr::reply::DataMediaSave reply;
  std::optional<fs::path> chosen = core.host().host_pick_save_path(q.suggested_name, mime);  // no lock held
  if (!chosen) {
    reply.cancelled = true;
    return reply;
  }
  // A file that is there already is replaced only once the new content is whole: the bytes go to a
  // temporary file beside it (with its owner and permission bits) that is renamed over it, so a save that
  // fails (a full disk) leaves the file as it was. A chosen link keeps standing: the file it leads to is
  // the one replaced.
  fs::path target = *chosen;
  // If the link leads nowhere, canonicalize fails and the target stays the link's own name.
  if (auto own = files::lstat_path(target); own && files::is_link(*own)) {
    if (auto followed = files::canonicalize(target)) target = std::move(*followed);
  }
  // A bare name such as "a.png" has an empty parent path, which open would reject, so "." stands
  // in for the current folder.
  auto folder = ::open(target.parent_path().empty() ? "." : target.parent_path().c_str(),
                       O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return Err(err_media_save_write_failed(q.suggested_name, io_error_text(files::last_io_error())));
  // Takes over the descriptor, so it is closed on each return below.
  files::UniqueFd dir(folder);
  if (auto saved = files::save_file(dir.get(), target.filename().string(), bytes, {}); !saved)
    return Err(err_media_save_write_failed(q.suggested_name, io_error_text(saved.error())));
  reply.cancelled = false;
  // Reports the path the user chose, not the one a link led to.
  reply.saved_to = path_text(*chosen);
  return reply;
}

MediaCache& media_cache(MediaFeature& f) { return f.cache; }
void media_stream_clear(MediaFeature& f) { f.clear(); }

std::shared_ptr<MediaFeature> attach_media(core::Core& core, std::optional<std::string> origin) {
  MediaOptions options;
  options.origin = std::move(origin);
  return attach_media(core, std::move(options));
}

namespace {

// "data.media.close" (`close`) and "data.media.status": both look up the window's stream of a handle.
Result<core::CoreResponse, CoreError> close_or_status(MediaFeature& f, const std::string& window_id,
                                                      const std::string& handle, bool close) {
  // Held for the whole search, so the stream found cannot be removed from the map before the
  // answer is made. The handle is compared with the one in each stream, not with the map's key,
  // and one belonging to another window is refused for close and status alike.
  std::lock_guard lock(f.streams_mu);
  for (auto it = f.streams.begin(); it != f.streams.end(); ++it) {
    if (it->second->handle != handle) continue;
    if (it->second->window_id != window_id) return Err(err_media_stream_handle_owner_mismatch());
    if (close) {
      // The erase invalidates the iterator, so the function has to return without touching it
      // again.
      f.streams.erase(it);
      return core::CoreResponse(cr::reply::DataMediaClose{});
    }
    cr::reply::DataMediaStatus reply;
    // Taken while streams_mu is held. Code that needs both locks must take them in this order, or
    // two threads could each wait for the other.
    std::lock_guard elock(it->second->error_mu);
    if (it->second->last_error) reply.error = *it->second->last_error;
    return core::CoreResponse(std::move(reply));
  }
  // Closing a handle that is not there succeeds, so a second close does no harm, whereas asking
  // for its status is an error.
  if (close) return core::CoreResponse(cr::reply::DataMediaClose{});
  return Err(err_media_stream_handle_invalid());
}

}  // namespace

// The handler and the shutdown step hold the feature weakly, so the core does not keep it alive:
// the caller must hold on to the returned pointer, and once it is released, media requests get the
// unavailable error.
std::shared_ptr<MediaFeature> attach_media(core::Core& core, MediaOptions options) {
  auto feature = std::make_shared<MediaFeature>(core, std::move(options));
  std::weak_ptr<MediaFeature> weak = feature;
  core.attach(cr::CoreHandler::Media, [weak](core::CoreRequest request) -> Result<core::CoreResponse, CoreError> {
    // The locked pointer keeps the feature alive until this request is answered, even if its owner
    // lets go of it meanwhile.
    auto f = weak.lock();
    if (!f) return Err(err_shell_feature_unavailable(cr::core_op_name(request.op()), "media"));
    using Answer = Result<core::CoreResponse, CoreError>;
    // Each lambda answers one type of request, and the last one refuses the operations that none
    // of the others takes. An error from the feature is passed on unchanged by QV_TRY_ASSIGN.
    return cr::answer_media(request, cr::Answers{
      [&](cr::DataMedia& q) -> Answer {
        auto media = codec::from_value<def::MediaRef>(q.media);
        if (!media) return Err(err_shell_feature_unavailable("data.media", "media"));
        QV_TRY_ASSIGN(cr::MediaData payload, f->load(q.window_id, *media, q.max_px));
        cr::reply::DataMedia reply;
        reply.media = std::move(payload);
        return core::CoreResponse(std::move(reply));
      },
      [&](cr::DataMediaOpen& q) -> Answer {
        auto media = codec::from_value<def::MediaRef>(q.media);
        if (!media) return Err(err_shell_feature_unavailable("data.media.open", "media"));
        QV_TRY_ASSIGN(cr::MediaPlayback playback, f->open(q.window_id, *media));
        cr::reply::DataMediaOpen reply;
        reply.playback = std::move(playback);
        return core::CoreResponse(std::move(reply));
      },
      [&](cr::DataMediaClose& q) -> Answer { return close_or_status(*f, q.window_id, q.handle, true); },
      [&](cr::DataMediaStatus& q) -> Answer { return close_or_status(*f, q.window_id, q.handle, false); },
      [&](cr::AppIcon& q) -> Answer {
        QV_TRY_ASSIGN(auto media, f->load_app_icon(q.app_id, q.app_version));
        cr::reply::AppIcon reply;
        reply.media = std::move(media);
        return core::CoreResponse(std::move(reply));
      },
      [&](cr::DesktopWallpaperMedia&) -> Answer {
        QV_TRY_ASSIGN(auto media, f->load_wallpaper_media(request.get<cr::DesktopWallpaperMedia>().desktop_id));
        cr::reply::DesktopWallpaperMedia reply;
        reply.media = std::move(media);
        return core::CoreResponse(std::move(reply));
      },
      [&](cr::DataMediaSave&) -> Answer {
        QV_TRY_ASSIGN(auto reply, f->save(request.get<cr::DataMediaSave>()));
        return core::CoreResponse(std::move(reply));
      }},
      [](const core::CoreRequest& other) -> Answer {
        return Err(err_shell_feature_unavailable(cr::core_op_name(other.op()), "media"));
      });
  });
  // The step runs whether or not the feature still exists; if it is already gone there is nothing
  // left to clear.
  core.add_shutdown_step([weak](bool) {
    if (auto f = weak.lock()) f->clear();
  });
  return feature;
}

}  // namespace qv::media
