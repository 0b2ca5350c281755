/*
 * Runs the two pairing endpoints over a shared in-memory table. Starting stores a waiting entry
 * under a fresh device code; once its `approval` is filled in, the next poll delivers the result
 * and erases the entry. Both handlers await the request body before they lock the table and await
 * nothing afterwards, so the lock is never held across a suspension. Entries are stored as JSON
 * values, which the type descriptions here convert to and from `PendingPairing`.
 */
#include "orchestrator/devices/pairing.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/conn.h"
#include "orchestrator/db/utilities.h"
#include "orchestrator/http/http_reply.h"
#include "orchestrator/http/json_body.h"
#include "orchestrator/devices/local_device.h"
#include "platform/text/random.h"
#include "platform/text/utf8.h"
#include "platform/text/white_space.h"

namespace qv::orch {

using codec::Record;

// The pointer argument only selects the overload and is not read. The description is built once,
// on first use, and the names given are the keys of the stored JSON.
const codec::TypeDesc& qv_describe(const PairingApproval*) {
  static const auto d = Record<PairingApproval>("PairingApproval")
                            .field<&PairingApproval::device_id>("device_id")
                            .field<&PairingApproval::token>("token")
                            .build();
  return d;
}
const codec::TypeDesc& qv_describe(const PendingPairing*) {
  static const auto d = Record<PendingPairing>("PendingPairing")
                            .field<&PendingPairing::device_name>("device_name")
                            .field<&PendingPairing::user_code>("user_code")
                            .field<&PendingPairing::approval>("approval")
                            .field<&PendingPairing::expires_at>("expires_at")
                            .build();
  return d;
}

namespace {

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

constexpr std::size_t kUserCodeDigits = 6;

// Gives nothing when the stored value does not decode, which callers treat as no pairing at all.
std::optional<PendingPairing> pending_of(const json::Value& v) {
  auto p = codec::from_value<PendingPairing>(v);
  if (!p) return std::nullopt;
  return std::move(*p);
}

}  // namespace

void push_random_digits(const std::function<std::uint8_t()>& random_byte, std::size_t count, std::string& out) {
  for (std::size_t i = 0; i < count;) {
    const std::uint8_t b = random_byte();
    // 250 is 25 times 10, so each digit has 25 bytes that lead to it. With all 256 values, 0 to 5
    // would have 26 and 6 to 9 only 25. Byte 137 gives '7'; byte 253 is dropped without advancing
    // `i`, so the count still comes out right.
    if (b >= 250) continue;
    out += static_cast<char>('0' + b % 10);
    ++i;
  }
}

std::uint8_t secure_random_byte() {
  unsigned char b[1];
  text::random_bytes(b);
  return b[0];
}

PoisonLock<IdMap<json::Value>>& pairings(OrchestratorState& state) {
  return state.features.get<PendingPairings>().table;
}

std::optional<PairingTable> pairings_lock_pruned(OrchestratorState& state, std::optional<std::int64_t> now) {
  const std::int64_t cut = now ? *now : unix_now();
  auto table = pairings(state).lock();
  if (!table) return std::nullopt;
  // Entries that do not decode are removed along with the expired ones. A pairing that expires at
  // second 1000 survives a prune at 999 and goes at 1000.
  std::erase_if(**table, [&](const auto& entry) {
    auto p = pending_of(entry.second);
    return !p || p->expires_at <= cut;
  });
  return table;
}

http::Task<http::Response> http_pair_start(http::Request& req, StateHandle state) {
  auto body = co_await read_json_body<PairStartRequest>(req);
  if (!body) co_return std::move(body).error();
  if (!conn_pair_device_name_valid(body->device_name)) co_return error_response(400, err_conn_pair_start_name_invalid());
  std::string name(text::trim_unicode_white_space(body->device_name));
  auto table = pairings_lock_pruned(*state);
  if (!table) co_return error_response(500, err_server_database_lock_failed());
  // Only entries still waiting for approval count towards the limit; approved ones not yet
  // collected do not.
  std::size_t waiting = 0;
  for (const auto& [code, entry] : **table) {
    auto p = pending_of(entry);
    if (p && !p->approval) ++waiting;
  }
  if (auto room = conn_pair_start_limit_error(waiting); !room) co_return error_response(429, room.error());
  std::string device_code, user_code;
  // `taken` starts as true so that the loop draws at least once. The table stays locked from the
  // prune to the insertion, so codes found free here are still free when stored. Six digits allow
  // only 1,000,000 user codes, and two live pairings sharing one could not be told apart by it, so
  // a clash redraws both codes.
  for (bool taken = true; taken;) {
    device_code = random_bytes_32();
    user_code.clear();
    push_random_digits(secure_random_byte, kUserCodeDigits, user_code);
    taken = (*table)->contains(device_code);
    for (const auto& [code, entry] : **table) {
      auto p = pending_of(entry);
      if (p && p->user_code == user_code) taken = true;
    }
  }
  // Cut to whole seconds so that the stored expiry and the time in the reply agree: a start at
  // 12:00:00.9 expires at 12:10:00 in both.
  auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  std::int64_t expires = now.time_since_epoch().count() + kPairingLifetimeSecs;
  PendingPairing pending{name, user_code, std::nullopt, expires};
  json::Value stored;
  codec::to_value(pending, stored);
  (*table)->emplace(device_code, std::move(stored));
  PairStartReply reply{device_code, user_code,
                       format_rfc3339(now + std::chrono::seconds(kPairingLifetimeSecs), false, true),
                       kPairingPollIntervalSecs};
  co_return write_json_reply(reply);
}

http::Task<http::Response> http_pair_poll(http::Request& req, StateHandle state) {
  auto body = co_await read_json_body<PairPollRequest>(req);
  if (!body) co_return std::move(body).error();
  auto table = pairings_lock_pruned(*state);
  if (!table) co_return error_response(500, err_server_database_lock_failed());
  auto it = (*table)->find(body->device_code);
  // Decoded into a separate object, so the approval can still be read after the table entry is
  // erased.
  std::optional<PendingPairing> pending = it == (*table)->end() ? std::nullopt : pending_of(it->second);
  // Unknown, expired and already collected codes all end here with the same 404.
  if (!pending) co_return error_response(404, err_conn_pair_poll_code_not_found());
  // The entry stays in place, so the shell can poll again until approval or expiry.
  if (!pending->approval) co_return write_json_reply(PairPollReply(PairPending{}));
  (*table)->erase(it);
  // The entry was erased under the same lock that found it, so of two simultaneous polls only one
  // receives the token and the other gets the 404.
  co_return write_json_reply(PairPollReply(PairApproved{pending->approval->device_id, pending->approval->token}));
}

}  // namespace qv::orch
