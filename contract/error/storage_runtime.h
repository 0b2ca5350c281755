#pragma once
// The error of a failed request to the core's storage runtime.

#include <optional>
#include <string>
#include <variant>

#include "contract/error/core_error.h"

namespace qv {

// A failure of the storage runtime given only as a text, with the identifier it carries, if any.
struct StorageRuntimeFailureText {
  std::string text;
  std::optional<std::string> id;
};

// A failure that already is a CoreError is passed on unchanged (its kind and details kept). A failure given
// as a text becomes STORAGE_RUNTIME_FAILED with that text as its message, and with the failure's identifier
// when it carries one; kind server, no details.
CoreError storage_runtime_error(std::variant<CoreError, StorageRuntimeFailureText> failure);

}  // namespace qv
