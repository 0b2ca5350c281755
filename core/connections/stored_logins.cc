/*
 * Reads, renews and replaces stored logins while several callers may be doing so at once. A mutex
 * for each connection lets one refresh run at a time, and map_mu_ guards the steps that write to
 * the store; where both are needed, the refresh mutex is taken first. The network exchange runs
 * without map_mu_, so a login can be stored meanwhile. For that reason the entry is read again
 * afterwards and compared with the one that was sent, and a newer login wins over the result.
 */
#include "core/connections/stored_logins.h"

#include <set>

#include "core/connections/oauth_http.h"
#include "core/state/core.h"
#include "core/state_files/login_store.h"
#include "platform/text/utf8.h"
#include "platform/text/white_space.h"

namespace qv::connections {

namespace {

// The words of a scope list, split at every run of Unicode white space. A byte that is not valid
// UTF-8 belongs to the word it stands in.
std::set<std::string> scope_words(std::string_view text) {
  // The set drops order and repeats, so "b a b" equals "a b". In the loop, start marks where the
  // current word begins; in a run of spaces i equals start, so no empty word is added.
  std::set<std::string> out;
  std::size_t i = 0;
  std::size_t start = 0;
  while (i < text.size()) {
    char32_t c = 0;
    std::size_t n = text::decode_utf8(text, i, c);
    if (n != 0 && text::is_unicode_white_space(c)) {
      if (i > start) out.emplace(text.substr(start, i - start));
      i += n;
      start = i;
    } else {
      // A length of 0 means the byte could not be decoded; stepping over it by one keeps the loop
      // moving.
      i += n == 0 ? 1 : n;
    }
  }
  if (i > start) out.emplace(text.substr(start, i - start));
  return out;
}

// The token the caller saw fail is ruled out even if its expiry lies ahead, since the server may
// have withdrawn it.
bool usable(const core::LoginEntry& e, const std::string& failed) {
  return e.access_token && !e.access_token->empty() && *e.access_token != failed && !login_expired(e);
}

}  // namespace

// Nothing required is covered by anything, even by an entry without scopes. Otherwise each word
// must be present: "read write" covers "write" but not "write admin".
bool scopes_cover(const std::optional<std::string>& granted, const std::optional<std::string>& required) {
  const auto want = scope_words(required ? *required : std::string());
  if (want.empty()) return true;
  if (!granted) return false;
  const auto have = scope_words(*granted);
  for (const auto& w : want)
    if (!have.contains(w)) return false;
  return true;
}

bool login_expired(const core::LoginEntry& entry) {
  if (!entry.expires_at) return false;
  // Tested before the cast, which would turn -1 into a huge number and make the login last
  // forever.
  if (*entry.expires_at < 0) return true;
  // The second of expiry itself counts as expired: with 1000 stored, 999 is still valid and 1000
  // is not.
  return unix_now() >= static_cast<std::uint64_t>(*entry.expires_at);
}

StoredLogins::StoredLogins(core::Core& core, Refresher refresher) : core_(core), refresher_(std::move(refresher)) {}

// Returns a copy, so a change takes effect only once it is stored. It does not take map_mu_, which
// lets refresh_login call it while holding that lock.
std::optional<core::LoginEntry> StoredLogins::find_login(const std::string& connection) const {
  core::Logins logins = core_.logins();
  auto it = logins.find(connection);
  if (it == logins.end()) return std::nullopt;
  return it->second;
}

// Takes map_mu_ itself; code in this class that already holds it calls core::store_login directly.
Result<void, CoreError> StoredLogins::store_login(const std::string& connection, core::LoginEntry entry) {
  std::lock_guard lock(map_mu_);
  return core::store_login(core_, connection, std::move(entry));
}

Result<void, CoreError> StoredLogins::store_registered_client(const std::string& connection, const std::string& issuer,
                                                              const std::string& client_id, std::uint16_t port,
                                                              const std::optional<std::string>& scopes) {
  core::LoginEntry e;
  e.issuer = issuer;
  e.client_id = client_id;
  e.redirect_port = port;
  e.scopes = scopes;
  return store_login(connection, std::move(e));
}

void StoredLogins::reset_login_client(const std::string& connection, const std::string& issuer) {
  std::lock_guard lock(map_mu_);
  core::reset_login(core_, connection, issuer);
}

// Each connection's mutex is made on first use and then reused. locks_mu_ covers only this lookup,
// so waiting for one connection's refresh does not hold up another's.
std::shared_ptr<std::mutex> StoredLogins::refresh_lock(const std::string& connection) {
  std::lock_guard lock(locks_mu_);
  auto& slot = refresh_locks_[connection];
  if (!slot) slot = std::make_shared<std::mutex>();
  return slot;
}

// The caller holds map_mu_ and passes the entry it has just read. Issuer, client id, port and
// scopes stay, so the next login can reuse the client.
void StoredLogins::drop_tokens_locked(const std::string& connection, core::LoginEntry entry) {
  entry.access_token.reset();
  entry.refresh_token.reset();
  entry.expires_at.reset();
  (void)core::store_login(core_, connection, std::move(entry));
}

Result<std::optional<std::string>, CoreError> StoredLogins::login_access_token(const std::string& connection,
                                                                               const std::optional<std::string>& scopes) {
  auto login = find_login(connection);
  if (!login) return std::optional<std::string>();
  // Missing scopes give no token and no refresh, as the refresh request asks for no further
  // scopes.
  if (!scopes_cover(login->scopes, scopes) || !login->access_token || login->access_token->empty())
    return std::optional<std::string>();
  // The expired token is passed as the failed one, so a token renewed by another caller is
  // recognized by being different.
  if (login_expired(*login)) return refresh_login(connection, *login->access_token);
  return login->access_token;
}

Result<std::optional<std::string>, CoreError> StoredLogins::refresh_login(const std::string& connection,
                                                                          const std::string& failed) {
  auto lock_handle = refresh_lock(connection);
  // Two callers may fail with the same token T1. The first renews it to T2; the second waits here,
  // then finds T2 stored and returns it without a second exchange.
  std::lock_guard refresh(*lock_handle);
  auto login = find_login(connection);
  if (!login) return std::optional<std::string>();
  // Another caller renewed it meanwhile.
  if (login->access_token && *login->access_token != failed) {
    if (!login_expired(*login)) return login->access_token;
  }
  // The entry is read again under map_mu_, because store_login does not wait for the refresh mutex
  // and a new login may have replaced the failed token.
  if (!login->refresh_token) {
    std::lock_guard lock(map_mu_);
    auto now = find_login(connection);
    if (now && now->access_token && *now->access_token == failed) drop_tokens_locked(connection, *now);
    return std::optional<std::string>();
  }
  auto outcome = refresher_(connection, *login);
  std::lock_guard lock(map_mu_);
  auto now = find_login(connection);
  if (!now) return std::optional<std::string>();
  if (!outcome) {
    // The refresh failed, but a login stored in the meantime can still serve the caller.
    if (*now != *login && usable(*now, failed)) return now->access_token;
    return Err(std::move(outcome).error());
  }
  if (std::holds_alternative<NotRefreshable>(*outcome)) {
    // The refusal concerns the refresh token that was sent. If the store now holds a different
    // one, its tokens are left alone.
    if (now->refresh_token == login->refresh_token) {
      drop_tokens_locked(connection, *now);
      return std::optional<std::string>();
    }
    if (usable(*now, failed)) return now->access_token;
    return std::optional<std::string>();
  }
  auto& fresh = std::get<Refreshed>(*outcome);
  // The entry changed during the exchange, so the fresh tokens are discarded and what is stored
  // now decides the answer.
  if (*now != *login) {
    if (now->access_token && !now->access_token->empty() && !login_expired(*now)) return now->access_token;
    return std::optional<std::string>();
  }
  core::LoginEntry next = *now;
  next.access_token = fresh.access_token;
  // An answer without a refresh token means the old one stays in use.
  if (fresh.refresh_token) next.refresh_token = fresh.refresh_token;
  if (fresh.expires_at) {
    const std::uint64_t max = static_cast<std::uint64_t>(INT64_MAX);
    next.expires_at = static_cast<std::int64_t>(*fresh.expires_at > max ? max : *fresh.expires_at);
  } else {
    // The new token must not inherit the old expiry, which may already have passed and would
    // trigger a refresh on each use.
    next.expires_at.reset();
  }
  QV_TRY(core::store_login(core_, connection, std::move(next)));
  return std::optional<std::string>(fresh.access_token);
}

// Takes the locks in the same order as refresh_login; the reverse could leave the two waiting for
// each other. A refresh already running for this connection finishes first.
void StoredLogins::logins_invalidate(const std::string& connection, const std::string& token) {
  auto lock_handle = refresh_lock(connection);
  std::lock_guard refresh(*lock_handle);
  std::lock_guard lock(map_mu_);
  core::drop_login_tokens(core_, connection, token);
}

}  // namespace qv::connections
