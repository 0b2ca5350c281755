#pragma once
// The records that the core's operation table names (in its requests and replies), by their names
// there, each with the description the core reads or writes it with; and their JSON Schema.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::schema {

// The description of the record the table calls `name`; null when the table names no such record.
const codec::TypeDesc* core_record(std::string_view name);

// The root schema ("title" "CoreRecords") of the named records: "properties" maps each name to the
// reference of its definition under "$defs" (a definition's name may differ from the table's where
// two descriptions share one). None, with the unknown name in `unknown`, when one is not described.
std::optional<std::string> core_records_schema_text(const std::vector<std::string>& names, std::string& unknown);

}  // namespace qv::schema
