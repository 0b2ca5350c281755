/*
 * Describes device access records and the default folder result to the codec, pairing each C++
 * member with its JSON key. Each function builds its descriptor once, on first use, and returns a
 * reference to it. The four plain records are marked lenient; the three result variants are not.
 * One union joins those variants and tells them apart by a status key.
 */
#include "contract/device/device_records.h"

#include "contract/codec/describe.h"

namespace qv::core {

// The member is a template argument, so the compiler catches a rename, but the quoted key is
// unchecked: changing that string changes the JSON form while the code still builds.
const codec::TypeDesc& qv_describe(const Grant*) {
  static const auto d = codec::Record<Grant>("Grant")
                            .field<&Grant::window_id>("window_id")
                            .field<&Grant::permission>("permission")
                            .field<&Grant::root_path>("root_path")
                            .field<&Grant::root_name>("root_name")
                            .field<&Grant::granted_at>("granted_at")
                            .lenient()
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const PcAccess*) {
  static const auto d = codec::Record<PcAccess>("PcAccess")
                            .field<&PcAccess::app_id>("app_id")
                            .field<&PcAccess::permission>("permission")
                            .field<&PcAccess::granted_at>("granted_at")
                            .lenient()
                            .build();
  return d;
}

// Carries folder and access besides the keys PcAccess has, the same two keys that a
// consent_required result reports.
const codec::TypeDesc& qv_describe(const DefaultFolderAccess*) {
  static const auto d = codec::Record<DefaultFolderAccess>("DefaultFolderAccess")
                            .field<&DefaultFolderAccess::app_id>("app_id")
                            .field<&DefaultFolderAccess::permission>("permission")
                            .field<&DefaultFolderAccess::folder>("folder")
                            .field<&DefaultFolderAccess::access>("access")
                            .field<&DefaultFolderAccess::granted_at>("granted_at")
                            .lenient()
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const ProcessAccess*) {
  static const auto d = codec::Record<ProcessAccess>("ProcessAccess")
                            .field<&ProcessAccess::app_id>("app_id")
                            .field<&ProcessAccess::permission>("permission")
                            .field<&ProcessAccess::spec_hash>("spec_hash")
                            .field<&ProcessAccess::granted_at>("granted_at")
                            .lenient()
                            .build();
  return d;
}

// Here variant_of takes the names of the union and the variant; the status text is given
// separately, where the union is built.
const codec::TypeDesc& qv_describe(const DefaultFolderReady*) {
  static const auto d = codec::Record<DefaultFolderReady>::variant_of("DefaultFolderResult", "Ready")
                            .field<&DefaultFolderReady::grant>("grant")
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const DefaultFolderConsentRequired*) {
  static const auto d = codec::Record<DefaultFolderConsentRequired>::variant_of("DefaultFolderResult", "ConsentRequired")
                            .field<&DefaultFolderConsentRequired::folder>("folder")
                            .field<&DefaultFolderConsentRequired::access>("access")
                            .build();
  return d;
}

// Has no fields, so nothing but the status tag marks this outcome.
const codec::TypeDesc& qv_describe(const DefaultFolderUnavailable*) {
  static const auto d = codec::Record<DefaultFolderUnavailable>::variant_of("DefaultFolderResult", "Unavailable").build();
  return d;
}

// Internally tagged means the status sits in the same object as the variant's own keys:
// consent_required comes with folder and access beside it. A variant must therefore not gain a
// field keyed "status".
const codec::TypeDesc& qv_describe(const DefaultFolderResult*) {
  static const auto d = codec::Union<DefaultFolderResult>("DefaultFolderResult")
                            .internally_tagged("status")
                            .variant<DefaultFolderReady>("ready")
                            .variant<DefaultFolderConsentRequired>("consent_required")
                            .variant<DefaultFolderUnavailable>("unavailable")
                            .build();
  return d;
}

}  // namespace qv::core
