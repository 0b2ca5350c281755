#pragma once
// The pairing records of the registry's public routes: POST "/api/pair/start" takes a device name and
// answers the device code, the user code, the code's expiry and the poll interval; POST "/api/pair/poll"
// takes the device code and answers "pending" until an agent approved the user code, then "approved"
// with the new device's identifier and token. The local server writes the replies, the core reads them.

#include <cstdint>
#include <string>
#include <variant>

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::registry {

inline constexpr std::uint32_t kPairingPollIntervalSecs = 3;

struct PairStartRequest {
  std::string device_name;
  bool operator==(const PairStartRequest&) const = default;
};
struct PairStartReply {
  std::string device_code;
  std::string user_code;
  std::string expires_at;  // RFC 3339
  std::uint32_t interval_secs = kPairingPollIntervalSecs;
  bool operator==(const PairStartReply&) const = default;
};
struct PairPollRequest {
  std::string device_code;
  bool operator==(const PairPollRequest&) const = default;
};
// Members beside the tag are passed over.
struct PairPending {
  bool operator==(const PairPending&) const = default;
};
struct PairApproved {
  std::string device_id;
  std::string token;
  bool operator==(const PairApproved&) const = default;
};
// Internally tagged by "status": "pending" or "approved".
struct PairPollReply : std::variant<PairPending, PairApproved> {
  using variant::variant;
};

const codec::TypeDesc& qv_describe(const PairStartRequest*);
const codec::TypeDesc& qv_describe(const PairStartReply*);
const codec::TypeDesc& qv_describe(const PairPollRequest*);
const codec::TypeDesc& qv_describe(const PairPending*);
const codec::TypeDesc& qv_describe(const PairApproved*);
const codec::TypeDesc& qv_describe(const PairPollReply*);

}  // namespace qv::registry
