/*
 * Tells the codec how the transfer records map to JSON, with one overload per record type. Each
 * description is built on the first call and returned by reference from then on. The order of the
 * fields sets both the written order and the positions in the array form.
 */
#include "contract/registry/transfer_records.h"

#include "contract/codec/describe.h"

namespace qv::registry {

// The pointer has no name because only its type matters: it selects the overload.
const codec::TypeDesc& qv_describe(const TransferValue*) {
  static const auto d = codec::Record<TransferValue>("TransferValue")
                            .field<&TransferValue::app_id>("app_id")
                            .field<&TransferValue::key>("key")
                            .field<&TransferValue::kind>("kind")
                            .field<&TransferValue::content>("content")
                            .field<&TransferValue::workspace_id>("workspace_id")
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const TransferBundle*) {
  static const auto d = codec::Record<TransferBundle>("TransferBundle")
                            .field<&TransferBundle::assets>("assets")
                            .field<&TransferBundle::apps>("apps")
                            .field<&TransferBundle::layout>("layout")
                            .field<&TransferBundle::values>("values")
                            .build();
  return d;
}

const codec::TypeDesc& qv_describe(const TransferResult*) {
  // lenient() makes the reader pass over undeclared members of the import's reply; the bundle,
  // built without it, refuses them.
  static const auto d = codec::Record<TransferResult>("TransferResult")
                            .field<&TransferResult::imported>("imported")
                            .field<&TransferResult::skipped>("skipped")
                            .lenient()
                            .build();
  return d;
}

}  // namespace qv::registry
