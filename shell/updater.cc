/*
 * Checks for a newer release in the background, downloads its installer, verifies the signature
 * and holds the bytes until an install is asked for. start_updater builds the settings, hands the
 * Updater to the host and starts a thread on which run() repeats check_once() until one installer
 * is prepared or the object is destroyed. Each check walks the endpoints through http_get and
 * read_release, then passes the download through minisign_verify before it reaches prepared_. That
 * slot is shared with install_and_restart under slot_mu_, while wait_mu_ guards the stop flag for
 * the waits between checks. Progress and failures leave through the report callback.
 */
#include "shell/updater.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/apps/semantic_version.h"
#include "core/apps/update_changes.h"
#include "core/apps/update_status.h"
#include "data/asset_validation.h"
#include "platform/base/thread_start.h"
#include "platform/json/reader.h"
#include <cstring>
#include "shell/linux_host.h"
#include "shell/shell_app.h"

// POSIX leaves this declaration to the program; run_installer passes it on so the installer
// inherits the shell's environment.
extern char** environ;

namespace qv::shell {

namespace {

constexpr std::string_view kSignatureFailed = "서명이 맞지 않아 깔지 않았습니다";
constexpr std::string_view kCheckFailed = "업데이트를 확인하지 못했습니다";
constexpr std::string_view kDownloadFailed = "업데이트를 받지 못했습니다";
constexpr std::string_view kNothingPrepared = "준비된 업데이트가 없습니다";
constexpr std::string_view kInstallFailed = "업데이트 설치를 시작하지 못했습니다";
// Bodies are collected whole in memory, so these two limits, 4 MiB and 1 GiB, also bound how much
// one transfer can store.
constexpr std::size_t kManifestLimit = 4u * 1024 * 1024;
constexpr std::size_t kInstallerLimit = 1024u * 1024 * 1024;

// The public half that signs published installers (base64 of its two-line text).
constexpr const char* kBuiltinPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRjFCODNGNzVEMUQ5OTgzNQpSV1ExbU5uUmRUKzQ4Wmk3dGt0d2c3WlA0S1gybmthWGpDRXZVUHhidDBmaFJRWmUreGtINUZLRgo=";

// Each line-break character becomes its own space, so "a\r\nb" gets two spaces and the length
// stays the same.
std::string one_line(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

std::string error_text(std::string_view prefix, std::string_view detail) {
  return std::string(prefix) + ": " + one_line(detail);
}

// An HTTP error status still arrives here as a successful fetch: callers must look at status
// before using body. It stays 0 when no response code was received.
struct Fetched {
  long status = 0;
  std::string body;
};

// `stop` ends the transfer at once (looked at several times a second, also while the peer sends nothing).
Result<Fetched, std::string> http_get(const std::string& url, const char* accept, std::size_t limit,
                                      const std::atomic<bool>& stop) {
  if (stop.load()) return Err(std::string("the program is stopping"));
  CURL* curl = curl_easy_init();
  if (!curl) return Err(std::string("cannot create an HTTP client"));
  struct Sink {
    std::string body;
    std::size_t limit;
    bool over = false;
  } sink{{}, limit};
  // curl does not copy this list, so it is freed only after the transfer has ended.
  curl_slist* headers = curl_slist_append(nullptr, (std::string("Accept: ") + accept).c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // The first address may be http or https, but a redirect may only lead to https.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  // This bounds the whole transfer, not a pause in it: an installer of the full 1 GiB has to
  // arrive at about 1.2 MB/s to finish within 900 seconds.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 900L);
  // Transfers run on the updater's thread, where libcurl must not use signals for its timeouts.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "quorvellanta-updater");
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  // The unary plus turns the lambda into a plain function pointer, which the variadic
  // curl_easy_setopt needs.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* p, size_t size, size_t n, void* u) -> size_t {
    auto* s = static_cast<Sink*>(u);
    // Tested before appending, so the body never grows past the limit; a body of exactly the limit
    // is accepted. Returning 0 for a non-empty block makes curl end the transfer with a write
    // error.
    if (s->body.size() + size * n > s->limit) {
      s->over = true;
      return 0;
    }
    s->body.append(p, size * n);
    return size * n;
  });
  // curl calls the progress function only when NOPROGRESS is off; without this line the stop flag
  // would not be seen during a transfer.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stop);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION,
                   +[](void* u, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
                     return static_cast<const std::atomic<bool>*>(u)->load() ? 1 : 0;
                   });
  CURLcode rc = curl_easy_perform(curl);
  Fetched out;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  // Asked before rc, because a body over the limit also shows up as a curl write error and would
  // otherwise be reported with curl's less useful text.
  if (sink.over) return Err(std::string("the response is larger than allowed"));
  if (rc == CURLE_ABORTED_BY_CALLBACK) return Err(std::string("the program is stopping"));
  if (rc != CURLE_OK) return Err(std::string(curl_easy_strerror(rc)));
  out.body = std::move(sink.body);
  return out;
}

// The search goes on behind the inserted text, so a replacement that itself contains `from` is not
// expanded again. `from` must not be empty, or the loop would not end.
std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
  return s;
}

// The string carries raw bytes, possibly with zeros among them, so callers go by its size and not
// by a terminator.
std::optional<std::string> b64(std::string_view text) {
  auto bytes = data::decode_base64_strict(text);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// Splits at '\n' and drops one '\r' before it. Empty lines are kept, also the one after a final
// line break: "a\r\nb\n" gives "a", "b" and "". An empty text gives one empty line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at <= text.size()) {
    auto end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

std::string trim(std::string s) {
  auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

}  // namespace

UpdaterSettings builtin_updater_settings() {
  UpdaterSettings s;
  s.endpoints = {
      "https://store.quorvellanta.example/releases/latest.json",
      "https://updates.quorvellanta.example/update/quorvellanta?platform={{target}}&arch={{arch}}&bundle_type={{bundle_type}}&current_version={{current_version}}",
  };
  s.public_key = kBuiltinPublicKey;
  s.current_version = std::string(kShellVersion);
#ifdef QV_BUNDLE_TYPE
  // Without the macro the default of UpdaterSettings stays, and with it the names read_release
  // looks up.
  s.bundle_type = QV_BUNDLE_TYPE;
#endif
  // A set variable replaces the built-in list rather than adding to it. Set but blank, it leaves
  // no endpoint, and start_updater then makes no updater.
  if (const char* e = std::getenv("QUORVELLANTA_UPDATE_ENDPOINTS")) {
    s.endpoints.clear();
    std::string list = e;
    std::size_t at = 0;
    while (at < list.size()) {
      auto end = list.find_first_of(" \t\n", at);
      if (end == std::string::npos) end = list.size();
      // Skips the empty pieces between neighbouring separators: with "a  b" the second space is
      // found at its own position, so nothing is added for it.
      if (end > at) s.endpoints.push_back(list.substr(at, end - at));
      at = end + 1;
    }
  }
  if (const char* k = std::getenv("QUORVELLANTA_UPDATE_PUBLIC_KEY"); k && *k) s.public_key = k;
  return s;
}

namespace {

// The key's text: a comment line, then base64 of "Ed", the 8-byte key id and the 32-byte key.
std::optional<std::string> read_public_key(const std::string& public_key_b64) {
  auto key_text = b64(trim(public_key_b64));
  if (!key_text) return std::nullopt;
  std::optional<std::string> key;
  for (const auto& l : lines_of(*key_text))
    if (!l.empty() && !l.starts_with("untrusted comment:")) {
      // Only the first line that is neither empty nor a comment counts; if it does not decode,
      // later lines are not tried.
      key = b64(trim(l));
      break;
    }
  // 42 bytes are the 2 of the algorithm, 8 of the key id and 32 of the key. Callers rely on this
  // size when they read at fixed offsets.
  if (!key || key->size() != 42 || key->substr(0, 2) != "Ed") return std::nullopt;
  return key;
}

}  // namespace

bool updater_settings_usable(const UpdaterSettings& s) {
  return !s.endpoints.empty() && read_public_key(s.public_key).has_value();
}

// Both signatures in the text must hold: the first covers the data, the second covers the first
// one together with the trusted comment. Text that is malformed in any checked part gives false,
// the same answer as a wrong signature.
bool minisign_verify(const std::string& data, const std::string& signature_b64, const std::string& public_key_b64) {
  // sodium_init may be called repeatedly: it returns 1 when the library is already set up, so only
  // a negative value is a failure.
  if (sodium_init() < 0) return false;
  auto key = read_public_key(public_key_b64);
  auto sig_text = b64(trim(signature_b64));
  if (!key || !sig_text) return false;
  // The signature's text: a comment, base64 of the algorithm, key id and signature, the trusted comment,
  // and base64 of the signature over the signature and the trusted comment.
  auto sig_lines = lines_of(*sig_text);
  if (sig_lines.size() < 4 || !sig_lines[0].starts_with("untrusted comment:")) return false;
  auto sig = b64(trim(sig_lines[1]));
  const std::string trusted_prefix = "trusted comment: ";
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature; the offsets below
  // depend on it.
  if (!sig || sig->size() != 74 || !sig_lines[2].starts_with(trusted_prefix)) return false;
  auto global = b64(trim(sig_lines[3]));
  if (!global || global->size() != 64) return false;
  const std::string alg = sig->substr(0, 2);
  // The key ids must agree before any signature is computed: a signature made with another key is
  // refused here.
  if (sig->substr(2, 8) != key->substr(2, 8)) return false;
  // Skips the algorithm and the key id, 2 + 8 bytes, in both the key and the signature.
  const auto* pk = reinterpret_cast<const unsigned char*>(key->data() + 10);
  const auto* s = reinterpret_cast<const unsigned char*>(sig->data() + 10);
  // The case matters: "Ed" signs the data itself, "ED" signs its 64-byte BLAKE2b hash.
  if (alg == "Ed") {
    if (crypto_sign_verify_detached(s, reinterpret_cast<const unsigned char*>(data.data()), data.size(), pk) != 0)
      return false;
  } else if (alg == "ED") {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    if (crypto_sign_verify_detached(s, hash, sizeof hash, pk) != 0) return false;
  } else {
    return false;
  }
  const std::string comment = sig_lines[2].substr(trusted_prefix.size());
  // The comment goes in without its "trusted comment: " prefix, directly behind the 64 signature
  // bytes. Including the prefix or a line break would make valid signatures fail.
  std::string signed_part = sig->substr(10, 64) + comment;
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                     reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size(),
                                     pk) == 0;
}

// Each placeholder is replaced in its plain form and with percent-encoded braces in either case,
// such as {{arch}}, %7B%7Barch%7D%7D and %7b%7barch%7d%7d. Names not in the table stay in the
// address as they are.
std::string expand_endpoint(const std::string& endpoint, const UpdaterSettings& s) {
  std::string out = endpoint;
  const std::pair<const char*, const std::string*> names[] = {
      {"current_version", &s.current_version}, {"target", &s.target}, {"arch", &s.arch}, {"bundle_type", &s.bundle_type}};
  for (const auto& [name, value] : names) {
    out = replace_all(out, std::string("{{") + name + "}}", *value);
    out = replace_all(out, std::string("%7B%7B") + name + "%7D%7D", *value);
    out = replace_all(out, std::string("%7b%7b") + name + "%7d%7d", *value);
  }
  return out;
}

std::optional<Release> read_release(const json::Value& m, const UpdaterSettings& s) {
  if (!m.is_object()) return std::nullopt;
  const json::Value* version = m.find("version");
  if (!version || !version->is_string()) return std::nullopt;
  Release r;
  r.version = std::string(version->as_string());
  // "v1.4.0" becomes "1.4.0", the form the version parser and the reported status get.
  if (!r.version.empty() && r.version.front() == 'v') r.version.erase(0, 1);
  if (!core::parse_semantic_version(r.version)) return std::nullopt;
  const json::Value* entry = nullptr;
  if (const json::Value* platforms = m.find("platforms"); platforms && platforms->is_object()) {
    // The most specific name wins: with target "linux", arch "x86_64" and bundle type "deb" it
    // tries "linux-x86_64-deb", then "linux-x86_64". If neither is there, the url and signature
    // are taken from the top level of the manifest.
    entry = platforms->find(s.target + "-" + s.arch + "-" + s.bundle_type);
    if (!entry) entry = platforms->find(s.target + "-" + s.arch);
  }
  if (!entry) entry = &m;
  const json::Value* url = entry->find("url");
  const json::Value* sig = entry->find("signature");
  if (!url || !url->is_string()) return std::nullopt;
  r.url = std::string(url->as_string());
  // A missing signature is one that does not verify: the release is found, its installer never taken.
  if (sig && sig->is_string()) r.signature = std::string(sig->as_string());
  r.manifest = m;
  return r;
}

Updater::Updater(UpdaterSettings settings, std::function<void(core::UpdateStatus)> report)
    : s_(std::move(settings)), report_(std::move(report)) {}

Updater::~Updater() {
  {
    // The flag is set under the mutex run() waits with, so the wake-up cannot fall between its
    // test of the flag and its sleep. transfers_stop_ does the same job for a transfer in
    // progress, which keeps the join short.
    std::lock_guard lock(wait_mu_);
    stop_ = true;
    transfers_stop_.store(true);
  }
  wait_cv_.notify_all();
  if (task_.joinable()) task_.join();
}

void Updater::start() {
  // Reported before the thread exists, so this idle status cannot overwrite one from a check.
  report_(core::UpdateIdle{s_.current_version});
  auto started = start_thread([this] { run(); });
  if (!started) {  // no thread for the checks: the shell runs on without them, and says why
    report_(core::UpdateFailed{s_.current_version, std::nullopt, "the update check cannot be started: " + started.error()});
    return;
  }
  task_ = std::move(*started);
}

void Updater::run() {
  // True when the time has passed, false when the destructor has set stop_, also if that happened
  // before the wait began.
  auto wait = [this](std::chrono::milliseconds d) {
    std::unique_lock lock(wait_mu_);
    return !wait_cv_.wait_for(lock, d, [this] { return stop_; });
  };
  if (!wait(s_.first_delay)) return;
  for (;;) {
    // A prepared installer ends the thread's work: no later check replaces it.
    if (check_once()) return;
    if (!wait(s_.interval)) return;
  }
}

// Returns true only when a verified installer lies in prepared_; false makes run() try again after
// the interval. The `failed` and `idle` helpers return false so that they can serve as the result
// directly.
bool Updater::check_once() {
  const std::string& current = s_.current_version;
  auto failed = [&](std::optional<std::string> version, std::string reason) {
    if (transfers_stop_.load()) return false;  // a transfer cut short by the stop is no failure to show
    report_(core::UpdateFailed{current, std::move(version), std::move(reason)});
    return false;
  };
  // Whether the manifest names a release version that is not higher than this program's.
  auto not_newer = [this](const json::Value& m) {
    const json::Value* version = m.is_object() ? m.find("version") : nullptr;
    if (!version || !version->is_string()) return false;
    std::string v(version->as_string());
    if (!v.empty() && v.front() == 'v') v.erase(0, 1);
    auto mine = core::parse_semantic_version(s_.current_version);
    auto theirs = core::parse_semantic_version(v);
    // Equal versions count as not newer. If either version does not parse, the answer is false and
    // the manifest is treated as an error.
    return mine && theirs && core::compare_versions(*theirs, *mine) <= 0;
  };
  // The check: the first endpoint with a usable answer counts.
  std::optional<Release> release;
  bool none = false;
  // Each failing endpoint overwrites this, so the reported reason is the last one's.
  std::string last_error = "no update endpoint is configured";
  for (const auto& endpoint : s_.endpoints) {
    auto got = http_get(expand_endpoint(endpoint, s_), "application/json", kManifestLimit, transfers_stop_);
    if (!got) {
      last_error = got.error();
      continue;
    }
    // 204 is an endpoint's way to say there is no update; it settles the check and later endpoints
    // are not asked.
    if (got->status == 204) {
      none = true;
      break;
    }
    if (got->status < 200 || got->status > 299) {
      last_error = "the update endpoint answered with status " + std::to_string(got->status);
      continue;
    }
    auto manifest = json::parse(got->body);
    if (!manifest) {
      last_error = "the release manifest is not JSON: " + manifest.error().message();
      continue;
    }
    release = read_release(*manifest, s_);
    if (!release) {
      // A release that is not newer needs no installer for this platform: the answer is "no update".
      if (not_newer(*manifest)) {
        none = true;
        break;
      }
      last_error = "the release manifest has no installer for " + s_.target + "-" + s_.arch;
      continue;
    }
    break;
  }
  auto idle = [&] {
    report_(core::UpdateIdle{current});
    return false;
  };
  if (none) return idle();
  if (!release) return failed(std::nullopt, error_text(kCheckFailed, last_error));
  auto mine = core::parse_semantic_version(s_.current_version);
  auto theirs = core::parse_semantic_version(release->version);
  // An older or equal release ends the check as idle, even if a later endpoint would offer a
  // higher one.
  if (!mine || !theirs || !(core::compare_versions(*theirs, *mine) > 0)) return idle();
  report_(core::UpdateDownloading{current, release->version});
  // Without a signature the verification is bound to fail, so the download is spared.
  if (release->signature.empty()) return failed(release->version, std::string(kSignatureFailed));
  auto installer = http_get(release->url, "application/octet-stream", kInstallerLimit, transfers_stop_);
  if (!installer) return failed(release->version, error_text(kDownloadFailed, installer.error()));
  if (installer->status < 200 || installer->status > 299)
    return failed(release->version,
                  error_text(kDownloadFailed, "the download answered with status " + std::to_string(installer->status)));
  if (!minisign_verify(installer->body, release->signature, s_.public_key))
    return failed(release->version, std::string(kSignatureFailed));
  {
    std::lock_guard lock(slot_mu_);
    // Stored before the ready status goes out, so that whoever reacts to that status finds the
    // installer in place.
    prepared_ = std::move(installer->body);
  }
  report_(core::ready_update_status(release->manifest, s_.current_version, release->version));
  return true;
}

bool Updater::has_update() const {
  std::lock_guard lock(slot_mu_);
  return prepared_.has_value();
}

// The installer is taken out of the slot first, so of two calls only one gets it and has_update()
// turns false at once. A failed run does not put it back. With run_installer a successful start
// ends the process, and the Ok below is not reached.
Result<void, std::string> Updater::install_and_restart() {
  std::optional<std::string> installer;
  {
    std::lock_guard lock(slot_mu_);
    installer = std::move(prepared_);
    // Moving from an optional leaves it engaged, so without the reset has_update() would still say
    // true.
    prepared_.reset();
  }
  if (!installer) return Err(std::string(kNothingPrepared));
  if (!s_.install) return Err(error_text(kInstallFailed, "no installer runner"));
  auto r = s_.install(*installer);
  if (!r) return Err(error_text(kInstallFailed, r.error()));
  return Ok();
}

namespace {

// The Linux stand-in for an installer run: the downloaded program is written to a private temporary file
// and started on its own (in a new session, with "--passive"), and the shell then ends.
Result<void, std::string> run_installer(const std::string& bytes) {
  std::string path = (std::filesystem::temp_directory_path() / "quorvellanta-installer-XXXXXX").string();
  // mkstemp writes the chosen name over the X's in path itself, which is why the same string
  // serves for the start below.
  int fd = ::mkstemp(path.data());
  if (fd < 0) return Err(std::string("cannot create the installer file: ") + std::strerror(errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) {
      ::close(fd);
      ::unlink(path.c_str());
      return Err(std::string("cannot write the installer file: ") + std::strerror(errno));
    }
    // write may take fewer bytes than asked for; the loop goes on from where it stopped.
    written += static_cast<std::size_t>(n);
  }
  ::fchmod(fd, 0700);
  ::close(fd);
  // The file has to be closed by now: Linux refuses to execute a file that is still open for
  // writing.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A session of its own keeps the installer from being ended along with the shell's terminal or
  // process group.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  char* argv[] = {path.data(), const_cast<char*>("--passive"), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    ::unlink(path.c_str());
    return Err(std::string("cannot start the installer: ") + std::strerror(rc));
  }
  // _Exit runs no destructors or exit handlers and need not flush stdio, so buffered output is
  // written out here.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace

std::unique_ptr<Updater> start_updater(ShellApp& app, LinuxHost& host) {
  UpdaterSettings s = builtin_updater_settings();
  // Without an endpoint to ask or a key to check installers against there is no updater: the status
  // stays "unavailable" and nothing is checked.
  if (!updater_settings_usable(s)) return nullptr;
  s.install = [&app](const std::string& bytes) -> Result<void, std::string> {
    (void)app;
    return run_installer(bytes);
  };
  core::Core* c = &app.core();
  // The callback runs on the thread calling start() and on the updater's own, and keeps the core
  // by pointer: the returned Updater has to be destroyed before the app's core.
  auto u = std::make_unique<Updater>(std::move(s), [c](core::UpdateStatus status) { core::set_update_status(*c, std::move(status)); });
  // The host learns of the updater before the first status goes out. It gets a plain pointer;
  // ownership goes to the caller.
  host.set_updater(u.get());
  u->start();
  return u;
}

}  // namespace qv::shell
