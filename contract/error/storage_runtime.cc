/*
 * Passes a finished CoreError through, or builds the general storage runtime entry and overwrites
 * its message, and its id only when the failure carries one.
 */
#include "contract/error/storage_runtime.h"

#include "contract/error/catalogue_gen.h"

namespace qv {

CoreError storage_runtime_error(std::variant<CoreError, StorageRuntimeFailureText> failure) {
  if (auto* record = std::get_if<CoreError>(&failure)) return std::move(*record);
  auto& f = std::get<StorageRuntimeFailureText>(failure);
  CoreError out = err_storage_runtime_failed();
  out.message = std::move(f.text);
  if (f.id) out.id = std::move(*f.id);
  return out;
}

}  // namespace qv
