#pragma once
// Stored values against their declaration: md entries take a text, json entries a value that fits
// the entry's schema; both at most 1 MiB. And the content revision of a stored value.

#include <optional>
#include <string>
#include <string_view>

#include "contract/definition/declarations.h"
#include "contract/error/core_error.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::validation {

// The most a stored md text or a json value's canonical compact text may hold, in bytes.
inline constexpr std::size_t kStorageValueLimit = 1048576;

// Success, or the STORAGE_WRITE_* error that names the entry's key (or label) and the first problem.
Result<void, CoreError> validate_storage_value(const def::StorageEntryDecl& entry, const json::Value& value);

// Success when `value` fits `schema`, else the reason, located by `label` ("값 전체" when none is
// given, "값 전체/a/0" below it).
Result<void, std::string> check_storage_value(const def::StorageValueSchema& schema, const json::Value& value,
                                              std::optional<std::string_view> label = std::nullopt);

// The SHA-256 of the md text's bytes, or of the json value's canonical compact text, as 64
// lower-case hexadecimal digits; or the reason it cannot be made.
Result<std::string, std::string> storage_value_revision(bool md, const json::Value& value);

// The name of a JSON type in messages ("객체", "목록", "글", ...).
std::string_view json_value_type_name(def::JsonValueType type);

}  // namespace qv::validation
