/*
 * Turns one resolved source request into a JSON value or an error, holding the calling thread
 * until it is done. load_source_plan picks a branch by the request's variant: web request, file,
 * folder walk or store lookup. The host resolves permissions, paths and connections first, and the
 * bytes that come back are then decoded as text or JSON. A failed web answer takes a side path
 * that finds a server name and a one-line reason for the error. The helpers share one per-thread
 * text buffer, whose content must be copied before the next lookup.
 */
#include "core/data_runtime/source_load.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "contract/error/byte_size.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/data.h"
#include "contract/error/server_rules.h"
#include "contract/error/source_error.h"
#include "platform/json/reader.h"
#include "platform/text/rfc3339.h"
#include "platform/text/utf8.h"
#include "platform/text/white_space.h"
#include "platform/url/url.h"

namespace qv::runtime {

namespace {

// Returns the first declaration with this id, or null. The pointer leads into
// definition.permissions, so it holds only while that list lives unchanged.
const def::PermissionDecl* find_permission(const def::AppDefinition& definition, std::string_view id) {
  for (const auto& p : definition.permissions) {
    bool match = std::visit([&](const auto& x) { return x.id == id; }, static_cast<const def::PermissionDecl::Variant&>(p));
    if (match) return &p;
  }
  return nullptr;
}

// Text that does not parse and a URL without a host both give nullopt, so callers need a single
// test.
std::optional<std::string> url_host(std::string_view text) {
  auto u = url::parse(text);
  if (!u) return std::nullopt;
  std::string host = u->hostname();
  if (host.empty()) return std::nullopt;
  return host;
}

// Nothing but Unicode white space (a label such as an ideographic space names nothing).
bool is_blank_text(std::string_view s) { return text::is_unicode_blank(s); }

// Null means that v is no object, the key is missing or the value is no string; an empty string is
// still a hit. The result points to one buffer per thread that the next hit overwrites, so copy
// the text before calling this or nested_text again.
const std::string* text_at(const json::Value& v, std::string_view key) {
  const json::Value* x = v.is_object() ? v.find(key) : nullptr;
  if (x == nullptr || !x->is_string()) return nullptr;
  static thread_local std::string held;
  held = std::string(x->as_string());
  return &held;
}

// Goes one level down and leaves the rest to text_at, so the returned pointer has the same short
// life.
const std::string* nested_text(const json::Value& v, std::string_view outer, std::string_view inner) {
  const json::Value* x = v.is_object() ? v.find(outer) : nullptr;
  if (x == nullptr || !x->is_object()) return nullptr;
  return text_at(*x, inner);
}

// Comparing byte sizes tells whether cut_chars dropped anything. The ellipsis comes on top of the
// limit: 400 characters with a limit of 299 end up as 300.
std::string cut_characters(std::string s, std::size_t limit) {
  const std::size_t kept = text::cut_chars(s, limit).size();
  if (kept == s.size()) return s;
  s.resize(kept);
  s += "…";
  return s;
}

// Call this straight after the failing call, because any later one may change errno.
IoError last_io_error() { return IoError::from_errno(errno); }

// Login and rate-limit answers become results of their own and a core error is passed on. What
// remains is a real response, whose status is checked before its body is decoded.
SourceLoadResult load_request(RuntimeHost& host, const def::AppDefinition& definition, std::string_view window_id,
                              std::string_view source_id, const data::RequestFetch& r, bool text) {
  ConnectionAnswer answer = host.connection_request(window_id, r.permission, r.path, r.query, text);
  if (auto* login = std::get_if<ConnectionLoginNeeded>(&answer)) return LoadLoginRequired{r.permission};
  if (auto* limited = std::get_if<ConnectionRateLimited>(&answer)) return LoadRateLimited{limited->retry_after};
  if (auto* error = std::get_if<CoreError>(&answer)) return std::move(*error);
  auto& response = std::get<ConnectionResponse>(answer);
  // Redirects count as failures too, so 302 comes in here just as 404 does. If
  // source_response_error yields no error for a status, the load goes on and decodes the body
  // below.
  if (response.status >= 300) {
    std::optional<std::string> label = request_server_label(definition, r.permission);
    std::optional<std::string> host_name = request_host(host, definition, r.permission);
    // The declared label wins, then the host name, then the default name.
    std::string server = label ? *label : host_name ? *host_name : default_server_name();
    std::string reason = response_error_reason(response);
    std::optional<std::string_view> host_view;
    if (host_name) host_view = *host_name;
    auto answered = source_response_error(response.status, server, reason, source_id, r.path, host_view);
    if (!answered) return std::move(answered).error();
  }
  if (text) {
    // The body as text: a byte sequence that is not UTF-8 reads as U+FFFD, so the view stays valid JSON.
    if (!response.body) return json::Value(std::string_view());
    if (text::is_valid_utf8(*response.body)) return json::Value(std::string_view(*response.body));
    return json::Value(text::to_valid_utf8(*response.body));
  }
  // In JSON mode a missing body loads as null, while a body that does not parse is an error.
  if (!response.body) return json::Value();
  auto parsed = json::parse(*response.body);
  if (!parsed) return err_data_source_response_json_invalid(source_id);
  return std::move(*parsed);
}

SourceLoadResult load_file(RuntimeHost& host, std::string_view window_id, std::string_view source_id,
                           const data::FileFetch& f) {
  auto root = host.resolve_files_root(window_id, f.permission);
  if (!root) return std::move(root).error();
  auto full = host.resolve_path_under_root(*root, f.path, false);
  if (!full) return std::move(full).error();
  int fd = ::open(full->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    IoError e = last_io_error();
    return io_error_is_not_found(e) ? err_data_source_file_not_found(source_id, f.path, e)
                                    : err_data_source_file_open_failed(source_id, f.path, e);
  }
  std::string bytes;
  // The extra byte makes an oversized file visible: have can reach 16777217, one more than 16 MiB,
  // and no further. Reading stops there, so a huge or growing file takes no more memory than that.
  const std::size_t limit = kFileSourceLimit + 1;
  bytes.resize(64 * 1024);
  std::size_t have = 0;
  for (;;) {
    // The full buffer doubles from 64 KiB to 16 MiB in eight steps, then std::min lets it grow by
    // the one last byte. Once that is filled too, the loop ends.
    if (have == bytes.size()) {
      if (bytes.size() >= limit) break;
      bytes.resize(std::min(limit, bytes.size() * 2));
    }
    ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0) {
      // A signal interrupted the read before any byte came, so the same read is simply repeated.
      if (errno == EINTR) continue;
      // Taken before close, which may overwrite errno.
      IoError e = last_io_error();
      ::close(fd);
      return io_error_is_not_found(e) ? err_data_source_file_read_not_found(source_id, f.path, e)
                                      : err_data_source_file_read_failed(source_id, f.path, e);
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Drops the unread tail of the buffer, whose zero bytes would otherwise be decoded as file
  // content.
  bytes.resize(have);
  if (auto fits = source_file_size_error(source_id, f.path, have); !fits) return std::move(fits).error();
  // For files the plan's format decides between text and JSON; the text flag of load_source_plan
  // has no part in it.
  return decode_file_content(source_id, f.path, bytes, f.format != def::SourceFormat::Json);
}

// Bytes of multi-byte UTF-8 characters are 0x80 or above, so they pass through unchanged.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The lower case of a path for ordering: every letter, not only ASCII ones, in no particular language.
std::string lower_unicode(std::string_view s) {
  bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return lower_ascii(s);
  std::string out;
  // The root locale keeps the order the same on every machine; under Turkish rules "I" would
  // become a dotless letter instead of "i".
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::string rfc3339_offset(const struct timespec& t) {
  return text::format_rfc3339_nanos(t.tv_sec, static_cast<std::uint32_t>(t.tv_nsec), text::NanoDigits::Groups);
}

// One listed item. The path is relative to the files root, and a missing modified time becomes
// JSON null.
struct Entry {
  bool dir = false;
  std::string name, path, ext;
  std::uint64_t size = 0;
  std::optional<std::string> modified;
};

// Depth-first walk that gathers entries in directory order; list_folder sorts them afterwards. It
// holds references to its arguments, so it must not outlive them.
struct Lister {
  RuntimeHost& host;
  const std::filesystem::path& root;
  const FolderListing& listing;
  std::set<std::string> visited;
  std::vector<Entry> out;

  // The folder is the place to read and prefix is that place as written from the root, used to
  // build entry paths. A subfolder that cannot be read fails the whole listing, whereas a single
  // entry that cannot be resolved or examined is left out.
  Result<void, CoreError> list(const std::filesystem::path& folder, const std::string& prefix) {
    if (!visited.insert(folder.string()).second) return Ok();
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) {
      IoError e = IoError::from_errno(ec.value());
      return Err(io_error_is_not_found(e) ? err_data_source_folder_not_found(listing.source_id, folder.string(), e)
                                          : err_data_source_folder_read_failed(listing.source_id, folder.string(), e));
    }
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::string name = text::to_valid_utf8(it->path().filename().string());
      // Names that start with a dot are left out, and a folder so named is not walked either.
      if (name.empty() || name[0] == '.') continue;
      std::string rel = prefix.empty() ? name : prefix + "/" + name;
      // Each entry is resolved under the root again, and one that the host turns down is skipped
      // without an error.
      auto full = host.resolve_path_under_root(root, rel, false);
      if (!full) continue;
      // The entry's own kind decides: a link is never a folder and is never walked into, whatever it
      // leads to (a link that leads back up would list the folder again). A link to a file shows the
      // file's size and time.
      struct stat own {};
      if (::lstat(it->path().c_str(), &own) != 0) continue;
      struct stat st = own;
      // A dead link fails the stat and is skipped. A link to a folder is listed as a file of size
      // 0.
      if (S_ISLNK(own.st_mode)) {
        if (::stat(full->c_str(), &st) != 0) continue;
        if (!S_ISREG(st.st_mode)) st.st_size = 0;
      }
      const bool dir = S_ISDIR(own.st_mode);
      Entry entry;
      entry.dir = dir;
      entry.name = name;
      entry.path = rel;
      auto dot = name.rfind('.');
      // "Photo.JPG" gives "jpg" and "a.tar.gz" gives "gz", while "README" and "notes." give an
      // empty ext. Folder names are treated the same way.
      if (dot != std::string::npos && dot != 0) entry.ext = lower_ascii(std::string_view(name).substr(dot + 1));
      entry.size = dir ? 0 : static_cast<std::uint64_t>(st.st_size);
      std::string when = rfc3339_offset(st.st_mtim);
      if (!when.empty()) entry.modified = when;
      // A recursive listing with an extension filter drops the folders themselves but still walks
      // them below. The ext is lower case without a dot, so the filter must be written that way to
      // match.
      bool keep = dir ? !(listing.recursive && !listing.extensions.empty())
                      : listing.extensions.empty() ||
                            std::find(listing.extensions.begin(), listing.extensions.end(), entry.ext) !=
                                listing.extensions.end();
      if (keep) out.push_back(std::move(entry));
      if (listing.recursive && dir) {
        auto r = list(*full, rel);
        if (!r) return r;
      }
    }
    // A failed increment turns the iterator into the end iterator, so this check is what tells a
    // read error from a normal end.
    if (ec) {
      IoError e = IoError::from_errno(ec.value());
      return Err(source_folder_entry_error(listing.source_id, folder.string(), e));
    }
    return Ok();
  }
};

}  // namespace

std::string response_error_reason(const ConnectionResponse& response) {
  std::string reason;
  // Only a member that is missing or empty, or a blank text answer, is no reason; a member that holds
  // only blanks is the server's reason as it sent it, empty once squeezed.
  bool member_given = false;
  if (response.body) {
    // A body that parses as JSON is not quoted as a whole: {"code":5} ends in the fixed sentence,
    // while the plain text "disk full" is used as it is.
    if (auto parsed = json::parse(*response.body)) {
      // A JSON answer gives its reason only through one of these members.
      const std::string* found = text_at(*parsed, "error");
      if (!found) found = text_at(*parsed, "message");
      if (!found) found = nested_text(*parsed, "error", "message");
      if (!found) found = text_at(*parsed, "detail");
      if (!found) found = nested_text(*parsed, "detail", "error");
      if (!found) found = nested_text(*parsed, "detail", "message");
      if (!found) {
        // Reaches one level deeper, for {"detail":{"error":{"message":"x"}}}.
        const json::Value* detail = parsed->is_object() ? parsed->find("detail") : nullptr;
        if (detail != nullptr) found = nested_text(*detail, "error", "message");
      }
      if (found) reason = *found;
      member_given = found && !found->empty();
    } else {
      reason = *response.body;
    }
  }
  // Every run of Unicode white space becomes one space; none is left at either end.
  const std::string valid = text::to_valid_utf8(reason);
  std::string squeezed;
  bool blank = false;
  for (std::size_t i = 0; i < valid.size();) {
    char32_t c = 0;
    // Advances by at least one byte, so the loop ends even if the decoder reports a length of 0.
    const std::size_t n = std::max<std::size_t>(text::decode_utf8(valid, i, c), 1);
    if (text::is_unicode_white_space(c)) {
      blank = true;
    } else {
      // The space waits until another visible character follows, which drops blanks at both ends:
      // "  a \n b " becomes "a b".
      if (blank && !squeezed.empty()) squeezed.push_back(' ');
      blank = false;
      squeezed.append(valid, i, n);
    }
    i += n;
  }
  if (squeezed.empty() && !member_given) return "서버가 사유를 보내지 않았습니다";
  return cut_characters(std::move(squeezed), 299);
}

// Gives nullopt for an undeclared permission, for a kind without a label and for a blank label, so
// that load_request falls back to the host name.
std::optional<std::string> request_server_label(const def::AppDefinition& definition, std::string_view permission) {
  const def::PermissionDecl* p = find_permission(definition, permission);
  if (p == nullptr) return std::nullopt;
  if (const auto* c = std::get_if<def::ConnectionPermission>(p)) return "연결 " + c->connection;
  std::string label;
  if (const auto* h = std::get_if<def::HttpPermission>(p)) label = h->label;
  else if (const auto* f = std::get_if<def::ProfilerPermission>(p)) label = f->label;
  if (is_blank_text(label)) return std::nullopt;
  return label;
}

// A connection's base URL is asked from the host, while an HTTP permission carries its own. Other
// kinds have no host here.
std::optional<std::string> request_host(RuntimeHost& host, const def::AppDefinition& definition,
                                        std::string_view permission) {
  const def::PermissionDecl* p = find_permission(definition, permission);
  if (p == nullptr) return std::nullopt;
  if (const auto* c = std::get_if<def::ConnectionPermission>(p)) {
    auto base = host.connection_base_url(c->connection);
    if (!base) return std::nullopt;
    return url_host(*base);
  }
  if (const auto* h = std::get_if<def::HttpPermission>(p)) return url_host(h->base_url);
  return std::nullopt;
}

SourceLoadResult decode_file_content(std::string_view source_id, std::string_view path, std::string_view bytes,
                                     bool text) {
  if (text) {
    // Invalid UTF-8 in a file is an error, unlike in a web response, where load_request replaces
    // the bad bytes.
    if (!text::is_valid_utf8(bytes)) return err_data_source_file_text_invalid(source_id, path, "invalid utf-8 sequence");
    return json::Value(bytes);
  }
  auto parsed = json::parse(bytes);
  if (!parsed) return err_data_source_file_json_invalid(source_id, path, json_error_text(parsed.error()));
  return std::move(*parsed);
}

// Walks the whole tree first, then sorts, then cuts, so the entries kept are the first in sorted
// order and not the first found on disk.
Result<json::Value, CoreError> list_folder(RuntimeHost& host, const std::filesystem::path& root,
                                           const std::filesystem::path& folder, std::string_view prefix,
                                           const FolderListing& listing) {
  Lister lister{host, root, listing, {}, {}};
  auto r = lister.list(folder, std::string(prefix));
  if (!r) return Err(std::move(r).error());
  auto& entries = lister.out;
  std::vector<std::pair<std::string, std::size_t>> order;  // lower-cased path, index
  order.reserve(entries.size());
  // The lower-cased path is worked out once per entry instead of in each comparison, and sorting
  // pairs with an index leaves the entries in place.
  for (std::size_t i = 0; i < entries.size(); ++i) order.emplace_back(lower_unicode(entries[i].path), i);
  std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
    const Entry& x = entries[a.second];
    const Entry& y = entries[b.second];
    // Folders come first, then the lower-cased path decides. The raw path settles ties, so "A.txt"
    // comes before "a.txt" whatever order the directory gave.
    if (x.dir != y.dir) return x.dir;
    if (a.first != b.first) return a.first < b.first;
    return x.path < y.path;
  });
  json::Value out = json::Value::array();
  std::size_t n = std::min(order.size(), kFolderEntryLimit);
  out.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    const Entry& e = entries[order[k].second];
    json::Value item = json::Value::object();
    item.append_member("name", json::Value(e.name));
    item.append_member("path", json::Value(e.path));
    item.append_member("kind", json::Value(e.dir ? "dir" : "file"));
    item.append_member("ext", json::Value(e.ext));
    item.append_member("size", json::Value::from_uint(e.size));
    item.append_member("modified", e.modified ? json::Value(*e.modified) : json::Value());
    out.push_back(std::move(item));
  }
  return out;
}

// The text flag matters to web requests alone. Kinds not handled by one of the early returns are
// treated as store requests at the end.
SourceLoadResult load_source_plan(RuntimeHost& host, const def::AppDefinition& definition, std::string_view window_id,
                                  std::string_view source_id, const SourceRequest& request, bool text,
                                  StoreSources* store) {
  if (std::holds_alternative<data::NoFetch>(request)) return json::Value();
  if (const auto* invalid = std::get_if<InvalidFetch>(&request)) {
    return err_data_source_plan_invalid(source_id, invalid->reason);
  }
  if (const auto* failed = std::get_if<FailedFetch>(&request)) return failed->error;
  if (const auto* r = std::get_if<data::RequestFetch>(&request)) {
    return load_request(host, definition, window_id, source_id, *r, text);
  }
  if (const auto* f = std::get_if<data::FileFetch>(&request)) return load_file(host, window_id, source_id, *f);
  if (const auto* d = std::get_if<data::FolderFetch>(&request)) {
    auto root = host.resolve_files_root(window_id, d->permission);
    if (!root) return std::move(root).error();
    auto full = host.resolve_path_under_root(*root, d->dir, true);
    if (!full) return std::move(full).error();
    // The source's own dir serves as prefix, so listed paths start at the files root and not at
    // the listed folder.
    auto listed = list_folder(host, *root, *full, d->dir, FolderListing{std::string(source_id), d->extensions, d->recursive});
    if (!listed) return std::move(listed).error();
    return std::move(*listed);
  }
  // Store kinds: the app must declare the store permission the source names.
  std::string_view permission = request_permission(request);
  bool declared = std::any_of(definition.permissions.begin(), definition.permissions.end(), [&](const auto& p) {
    const auto* store_permission = std::get_if<def::StorePermission>(&p);
    return store_permission != nullptr && store_permission->id == permission;
  });
  if (!declared) return err_storeclient_source_permission_undeclared(permission);
  // The store client is used only if the host has one and the caller passed a StoreSources.
  // Otherwise the host may load the value itself, and if it returns nothing the store counts as
  // unavailable.
  if (StoreClient* client = host.store_client(); client != nullptr && store != nullptr) {
    return store->load(*client, definition.id, request);
  }
  if (auto loaded = host.load_store(window_id, source_id, request)) return std::move(*loaded);
  return err_data_source_store_unavailable(source_id);
}

}  // namespace qv::runtime
