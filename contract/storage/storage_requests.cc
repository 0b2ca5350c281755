/*
 * Tells the codec how the five request records map to JSON: the key of each member, the order of
 * the members and what happens when one is absent. The pointer parameters are unnamed and never
 * read; their type alone selects the overload. Each description is a function-local static, so it
 * is built on the first call, with that first call guarded by the language against concurrent
 * callers, and later calls return a reference to the same object.
 */
#include "contract/storage/storage_requests.h"

#include "contract/codec/describe.h"
#include "contract/codec/field_opts.h"

namespace qv::storage {

using codec::Record;
using codec::TypeDesc;
using namespace codec::opts;

// The two optional members take different options: an absent expected revision still goes out as a
// null key, while `workspace_id` belongs in the body only when there is one.
const TypeDesc& qv_describe(const AppValueWrite*) {
  static const TypeDesc d = Record<AppValueWrite>("AppValueWrite")
                                .field<&AppValueWrite::kind>("kind", kRequired)
                                .field<&AppValueWrite::content>("content", kRequired)
                                .field<&AppValueWrite::expected_revision>("expected_revision", kTrailingNull)
                                .field<&AppValueWrite::workspace_id>("workspace_id", kTrailing)
                                .build();
  return d;
}

const TypeDesc& qv_describe(const StorageWriteRequest*) {
  static const TypeDesc d = Record<StorageWriteRequest>("StorageWriteRequest")
                                .field<&StorageWriteRequest::content>("content", kRequired)
                                .field<&StorageWriteRequest::expected_revision>("expected_revision", kTrailingNull)
                                .build();
  return d;
}

const TypeDesc& qv_describe(const StorageResetRequest*) {
  static const TypeDesc d = Record<StorageResetRequest>("StorageResetRequest")
                                .field<&StorageResetRequest::expected_revision>("expected_revision", kTrailingNull)
                                .build();
  return d;
}

// `operation` is described as a plain required string, so nothing here limits it to "move". The
// revision is a plain string too, hence required rather than null when absent.
const TypeDesc& qv_describe(const AppValueMoveRequest*) {
  static const TypeDesc d = Record<AppValueMoveRequest>("AppValueMoveRequest")
                                .field<&AppValueMoveRequest::operation>("operation", kRequired)
                                .field<&AppValueMoveRequest::from_key>("from_key", kRequired)
                                .field<&AppValueMoveRequest::to_key>("to_key", kRequired)
                                .field<&AppValueMoveRequest::expected_revision>("expected_revision", kRequired)
                                .build();
  return d;
}

const TypeDesc& qv_describe(const CollectionMove*) {
  static const TypeDesc d = Record<CollectionMove>("CollectionMove")
                                .field<&CollectionMove::from>("from", kRequired)
                                .field<&CollectionMove::to>("to", kRequired)
                                .field<&CollectionMove::expected_revision>("expected_revision", kRequired)
                                .build();
  return d;
}

}  // namespace qv::storage
