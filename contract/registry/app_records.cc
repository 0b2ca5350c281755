/*
 * Describes the registry's app records to the codec, which reads and writes their JSON by the same
 * description. The unnamed pointer argument serves only to pick the overload by type; each
 * overload builds its description once, in a function-local static, and returns a reference that
 * stays valid afterwards. Field order fixes both the positional form and the order of written
 * keys, so moving a field changes the format. The app records opt into skipping undeclared keys;
 * the upload body and the install reply do not.
 */
#include "contract/registry/app_records.h"

#include "contract/codec/describe.h"

namespace qv::registry {
namespace {
codec::FieldOpts always() { return codec::FieldOpts{.presence = codec::Presence::Required}; }
// Absent, null or (in the positional form) a missing element reads as none; none is left out.
codec::FieldOpts when_present() {
  // Two such fields lead the app, so "[]" fails as length 2 rather than 0: both read as none, and
  // `id` is the first element really missed.
  return codec::FieldOpts{.presence = codec::Presence::Defaulted, .omit = codec::Omit::IfNone};
}
}  // namespace

// The store origin and installed version come first, so the positional form begins with them.
const codec::TypeDesc& qv_describe(const App*) {
  // The struct itself starts with `id`, so its order is no guide here. An array that starts with
  // "a" is read as an origin and refused.
  static const codec::TypeDesc d = codec::Record<App>("App")
                                       .field<&App::origin>("origin", when_present())
                                       .field<&App::installed_version>("installed_version", when_present())
                                       .field<&App::id>("id", always())
                                       .field<&App::name>("name", always())
                                       .field<&App::current_version>("current_version", always())
                                       .field<&App::created_at>("created_at", always())
                                       .field<&App::updated_at>("updated_at", always())
                                       .lenient()
                                       .build();
  return d;
}

const codec::TypeDesc& qv_describe(const AppVersion*) {
  static const codec::TypeDesc d = codec::Record<AppVersion>("AppVersion")
                                       .field<&AppVersion::app_id>("app_id", always())
                                       .field<&AppVersion::version>("version", always())
                                       .field<&AppVersion::definition>("definition", always())
                                       .field<&AppVersion::created_at>("created_at", always())
                                       .lenient()
                                       .build();
  return d;
}

const codec::TypeDesc& qv_describe(const RegistryApp*) {
  // Each member is read by its own type's description, so a keyed registry app may hold a
  // positional app.
  static const codec::TypeDesc d = codec::Record<RegistryApp>("RegistryApp")
                                       .field<&RegistryApp::app>("app", always())
                                       .field<&RegistryApp::version>("version", always())
                                       .lenient()
                                       .build();
  return d;
}

const codec::TypeDesc& qv_describe(const DeviceUploadRequest*) {
  static const auto d = codec::Record<DeviceUploadRequest>("DeviceUploadRequest")
                            .field<&DeviceUploadRequest::definition_json>("definition_json")
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const DeviceInstallReply*) {
  // Both keys are needed: a missing `unchanged` is an error even though the member has a default
  // of false.
  static const auto d = codec::Record<DeviceInstallReply>("DeviceInstallReply")
                            .field<&DeviceInstallReply::app>("app")
                            .field<&DeviceInstallReply::unchanged>("unchanged")
                            .build();
  return d;
}

}  // namespace qv::registry
