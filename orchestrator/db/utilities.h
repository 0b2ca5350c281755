#pragma once
// Small operations the whole local server shares: the one-line error log, attaching a database
// error to a catalogue error, the hexadecimal SHA-256 and the time stamp form of every table.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "contract/error/core_error.h"
#include "platform/digest/sha256.h"
#include "platform/sql/error.h"
#include "platform/text/rfc3339.h"

namespace qv::orch {

// "[오류] <id or -> 분류=<kind> 상태=<class> <message>\n" on the standard error stream.
void log_core_error(const CoreError& error, std::string_view error_class);
// The line that log_core_error writes.
std::string core_error_log_line(const CoreError& error, std::string_view error_class);

CoreError error_with_source_detail(CoreError error, const sql::DbError& source);
CoreError layout_report_save_failed_with_detail(const sql::DbError& source);
CoreError layout_entities_read_failed_with_detail(const sql::DbError& source);

// SHA-256 as hex text (platform/digest), reached here by the server's code as before.
using digest::sha256_hex;

// RFC 3339 text in UTC: whole seconds (or milliseconds) and "Z" (or "+00:00").
// Time stamps have one home in platform/text.
using text::format_rfc3339;
using text::now_rfc3339;

}  // namespace qv::orch
