/*
 * Describes the pairing exchange to the codec. The `device_code` from the start reply is what the
 * poll request carries back, and the poll reply is a union whose variants are described separately
 * and joined under one tag. Requests are strict; the start reply and both poll variants skip
 * undeclared members.
 */
#include "contract/registry/pairing_records.h"

#include "contract/codec/describe.h"

namespace qv::registry {

using codec::Record;
using codec::Union;

const codec::TypeDesc& qv_describe(const PairStartRequest*) {
  static const auto d =
      Record<PairStartRequest>("PairStartRequest").field<&PairStartRequest::device_name>("device_name").build();
  return d;
}
const codec::TypeDesc& qv_describe(const PairStartReply*) {
  // Plain fields have to be present. The initializer of 3 for `interval_secs` fills a reply built
  // in code, not one read without that key.
  static const auto d = Record<PairStartReply>("PairStartReply")
                            .field<&PairStartReply::device_code>("device_code")
                            .field<&PairStartReply::user_code>("user_code")
                            .field<&PairStartReply::expires_at>("expires_at")
                            .field<&PairStartReply::interval_secs>("interval_secs")
                            .lenient()
                            .build();
  return d;
}
const codec::TypeDesc& qv_describe(const PairPollRequest*) {
  static const auto d =
      Record<PairPollRequest>("PairPollRequest").field<&PairPollRequest::device_code>("device_code").build();
  return d;
}
const codec::TypeDesc& qv_describe(const PairPending*) {
  // It declares no fields, so the tag alone makes a whole reply: {"status":"pending"}.
  static const auto d = Record<PairPending>::variant_of("PairPollReply", "Pending").lenient().build();
  return d;
}
const codec::TypeDesc& qv_describe(const PairApproved*) {
  static const auto d = Record<PairApproved>::variant_of("PairPollReply", "Approved")
                            .field<&PairApproved::device_id>("device_id")
                            .field<&PairApproved::token>("token")
                            .lenient()
                            .build();
  return d;
}
const codec::TypeDesc& qv_describe(const PairPollReply*) {
  // The tag sits among the variant's own members, as in
  // {"status":"approved","device_id":"d","token":"t"}. A variant must therefore not declare a
  // field called `status`. The lower-case tags are the text on the wire; "Pending" and "Approved"
  // above are not.
  static const auto d = Union<PairPollReply>("PairPollReply")
                            .internally_tagged("status")
                            .variant<PairPending>("pending")
                            .variant<PairApproved>("approved")
                            .build();
  return d;
}

}  // namespace qv::registry
