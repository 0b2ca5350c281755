/*
 * Maps the install and remove bodies onto JSON member names through two field tables, each built
 * on its first call and then handed out by reference.
 */
#include "contract/declarations/device_installs.h"

namespace qv::decl {

using codec::Omit;
using codec::Presence;
using codec::Record;
using codec::TypeDesc;

const TypeDesc& qv_describe(const DeviceInstallRequest*) {
  using R = DeviceInstallRequest;
  // Presence::Required on an optional member separates a null version from a missing key. Without
  // it, a forgotten version would read as a first installation.
  static const TypeDesc d =
      Record<R>("DeviceInstallRequest")
          .field<&R::definition_json>("definition_json")
          .field<&R::asset_uploads>("asset_uploads")
          .field<&R::manifest_base64>("manifest_base64")
          .field<&R::approved_digest>("approved_digest")
          .field<&R::origin>("origin")
          .field<&R::connections>("connections", {.omit = Omit::IfNone})
          .field<&R::expected_current_version>("expected_current_version", {.presence = Presence::Required})
          .field<&R::replace>("replace", {.presence = Presence::Defaulted, .omit = Omit::IfFalse})
          .build();
  return d;
}

const TypeDesc& qv_describe(const DeviceRemoveRequest*) {
  using R = DeviceRemoveRequest;
  // False is left out and absent reads as false, so {"expected_current_version":3} reads and
  // writes back unchanged.
  static const TypeDesc d =
      Record<R>("DeviceRemoveRequest")
          .field<&R::expected_current_version>("expected_current_version")
          .field<&R::allow_custom>("allow_custom", {.presence = Presence::Defaulted, .omit = Omit::IfFalse})
          .build();
  return d;
}

}  // namespace qv::decl
