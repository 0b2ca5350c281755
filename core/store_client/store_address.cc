/*
 * Turns store addresses into one comparable form, builds request paths inside a store and decides
 * which stores may be used. normalize_store_url makes the StoreUrl that the other steps rely on:
 * its url is matched against the grants, and its base_path is put before each file path. Paths and
 * ids are refused rather than repaired, and the errors show them with control bytes escaped.
 */
#include "core/store_client/store_address.h"

#include "contract/error/catalogue_gen.h"
#include "contract/validation/references.h"
#include "platform/https/ip_address.h"
#include "platform/text/white_space.h"
#include "platform/url/url.h"

namespace qv::store {

namespace {

// Takes off every slash at the end: "/shop//" becomes "/shop", and "/" becomes the empty base path
// of a store at the root.
std::string_view trim_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

// A control byte (below 0x20, or 0x7F) has no place in a store path or app id.
bool has_control_byte(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// The text as a message may show it: each control byte written as "\x" and two upper-case hex digits.
std::string shown_text(std::string_view text) {
  // The high four bits pick the first digit and the low four the second, so a line feed (0x0A) is
  // written as "\x0A".
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0x0f];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool has_blank_or_backslash(std::string_view text) {
  return text.find('\\') != std::string_view::npos || qv::text::contains_unicode_white_space(text);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// A host on this machine or a non-public network: "localhost", "*.localhost", or an IP address that is
// not public.
bool is_local_host(const url::Host& host) {
  if (host.kind == url::HostKind::kIpv4) return !https::is_public_ip(https::IpAddress::v4_of(host.ipv4));
  if (host.kind == url::HostKind::kIpv6) return !https::is_public_ip(https::IpAddress::v6_of(host.ipv6));
  const std::string lower = ascii_lower(host.text);
  // The dot is part of the suffix, so "app.localhost" counts as local but "mylocalhost" does not.
  return lower == "localhost" || lower.ends_with(".localhost");
}

}  // namespace

Result<StoreUrl, CoreError> normalize_store_url(std::string_view text) {
  auto invalid = [] { return Err(err_storeclient_url_component_invalid()); };
  auto parsed = url::parse(text);
  if (!parsed) return invalid();
  const url::Url& u = *parsed;
  if (u.scheme != "https" && u.scheme != "http") return invalid();
  // From here several checks read the text as given, not the parsed address, because a URL parser
  // may already have tidied away what they look for.
  if (has_blank_or_backslash(text)) return invalid();
  if (!u.username.empty() || !u.password.empty() || u.query || u.fragment) return invalid();
  if (!u.host || u.host->kind == url::HostKind::kEmpty) return invalid();
  const std::size_t sep = text.find("://");
  if (sep == std::string_view::npos) return invalid();
  const std::string_view rest = text.substr(sep + 3);
  const std::size_t slash = rest.find('/');
  if (rest.substr(0, slash).find('@') != std::string_view::npos) return invalid();
  const std::string_view raw_path =
      slash == std::string_view::npos ? std::string_view() : trim_trailing_slashes(rest.substr(slash));
  if (!raw_path.empty() && !validation::is_safe_url_path(raw_path)) return invalid();
  StoreUrl out;
  out.origin = u.origin();
  out.base_path = std::string(trim_trailing_slashes(u.pathname()));
  out.url = out.origin + out.base_path;
  return out;
}

CoreError store_path_outside_error(std::string_view path) {
  if (path.find("://") != std::string_view::npos || path.starts_with("//")) {
    return err_storeclient_path_outside_store("외부 주소");
  }
  return err_storeclient_path_outside_store(shown_text(path.substr(0, path.find_first_of("?#"))));
}

Result<std::string, CoreError> store_join_path(const StoreUrl& store, std::string_view path) {
  // The validator is given the path with a slash in front, the form it will have after the base
  // path. With base path "/shop", "apps/notes/3/app.json" becomes "/shop/apps/notes/3/app.json".
  if (path.empty() || path.find(':') != std::string_view::npos || has_control_byte(path) ||
      !validation::is_safe_url_path("/" + std::string(path))) {
    return Err(store_path_outside_error(path));
  }
  return store.base_path + "/" + std::string(path);
}

Result<std::string, CoreError> store_release_dir(std::string_view id, std::uint32_t release) {
  // The id must stay a single path segment, hence no "/"; refusing "%" keeps an escaped character
  // from standing in for a refused one. Id "notes" and release 3 give "apps/notes/3/".
  if (id.empty() || release == 0 || id.find_first_of("/:%") != std::string_view::npos || has_control_byte(id) ||
      !validation::is_safe_url_path("/" + std::string(id))) {
    // An id is named whole: what follows a "?" or "#" in it is part of what was refused.
    return Err(err_storeclient_path_outside_store(shown_text(id)));
  }
  return "apps/" + std::string(id) + "/" + std::to_string(release) + "/";
}

Result<bool, CoreError> check_store_server_allowed(const StoreUrl& store, const std::vector<std::string>& granted) {
  for (const std::string& g : granted) {
    // Compared byte for byte, so a grant takes effect only if it is stored in the normalized form.
    if (g == store.url) return true;
  }
  auto parsed = url::parse(store.url);
  if (!parsed || !parsed->host) return Err(err_storeclient_server_permission_required(store.url));
  // The port is present only when it is not the scheme's default, so any port found here calls for
  // a grant.
  if (parsed->scheme == "http" || parsed->port || is_local_host(*parsed->host)) {
    return Err(err_storeclient_server_permission_required(store.url));
  }
  return false;
}

void permitted_store_urls(const std::vector<std::optional<std::string>>& addresses,
                          const std::vector<std::string>& granted, std::set<std::string>& out) {
  for (const auto& address : addresses) {
    if (!address) continue;
    auto store = normalize_store_url(*address);
    if (!store) continue;
    // This tests whether there is a result, not its bool: false means usable without a grant, so
    // it is added just like true.
    if (check_store_server_allowed(*store, granted)) out.insert(store->url);
  }
}

}  // namespace qv::store
