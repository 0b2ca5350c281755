/*
 * Describes a built-in app's runtime declarations to the codec, with one description built on the
 * first call and shared by later ones; the identifier and version are written unconditionally, the
 * two sections only when held.
 */
#include "contract/registry/builtin_runtime.h"

#include "contract/codec/describe.h"

namespace qv::registry {

const codec::TypeDesc& qv_describe(const BuiltinRuntimeSpec*) {
  static const codec::TypeDesc d =
      codec::Record<BuiltinRuntimeSpec>("BuiltinRuntimeSpec")
          .field<&BuiltinRuntimeSpec::app_id>("app_id")
          .field<&BuiltinRuntimeSpec::version>("version")
          .field<&BuiltinRuntimeSpec::storage>("storage", codec::FieldOpts{.omit = codec::Omit::IfNone})
          .field<&BuiltinRuntimeSpec::worker>("worker", codec::FieldOpts{.omit = codec::Omit::IfNone})
          .build();
  return d;
}

}  // namespace qv::registry
