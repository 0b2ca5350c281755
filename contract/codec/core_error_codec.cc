#include "contract/codec/core_error_codec.h"

#include <vector>

namespace qv {

const codec::TypeDesc& qv_describe(const ErrorCode*) {
  // The names are the error module's own (error_code_name), in the order of the kinds' numbers.
  static const codec::TypeDesc d =
      codec::Enumeration<ErrorCode>("ErrorCode",
                                    [] {
                                      std::vector<codec::VariantName> names;
                                      for (int i = 0; i < kErrorCodeCount; ++i)
                                        names.emplace_back(error_code_name(static_cast<ErrorCode>(i)));
                                      return names;
                                    }())
          .index_in_content()
          .doc("The kind of a failure.")
          .build();
  return d;
}

const codec::TypeDesc& qv_describe(const CoreError*) {
  using codec::Omit;
  using codec::Presence;
  static const codec::TypeDesc d =
      codec::Record<CoreError>("CoreError")
          // A positional form that ends before `code` has no id (an empty array fails at `code`, count 1).
          .field<&CoreError::id>("id", {.presence = Presence::Defaulted, .omit = Omit::IfNone, .doc = "The catalogue identifier."})
          .field<&CoreError::code>("code", {.doc = "The kind of the failure."})
          .field<&CoreError::message>("message", {.doc = "Korean sentences for the user."})
          .field<&CoreError::details>("details", {.presence = Presence::Defaulted, .doc = "Lines for agents and logs."})
          .lenient()
          .doc("A failure as reported by every component.")
          .build();
  return d;
}

}  // namespace qv
