/*
 * Formats and writes the error log line, and carries the text of a database error over into the
 * errors that callers return.
 */
#include "orchestrator/db/utilities.h"

#include <cstdio>
#include <ctime>

#include "contract/error/catalogue_gen.h"

namespace qv::orch {

// The error's details are left out of the line.
std::string core_error_log_line(const CoreError& error, std::string_view error_class) {
  std::string line = "[오류] ";
  line += error.id ? *error.id : "-";
  line += " 분류=";
  line += error_code_name(error.code);
  line += " 상태=";
  line += error_class;
  line += ' ';
  line += error.message;
  line += '\n';
  return line;
}

void log_core_error(const CoreError& error, std::string_view error_class) {
  std::string line = core_error_log_line(error, error_class);
  // The finished line goes out in one call, so its pieces cannot mix with those of another thread,
  // and the explicit length also writes a message that holds a zero byte.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// The error is taken by value, so the caller's object stays as it was unless it is moved in.
CoreError error_with_source_detail(CoreError error, const sql::DbError& source) {
  error.details.push_back(source.text);
  return error;
}

CoreError layout_report_save_failed_with_detail(const sql::DbError& source) {
  return err_server_layout_report_save_failed(std::string_view(source.text));
}

CoreError layout_entities_read_failed_with_detail(const sql::DbError& source) {
  return err_server_layout_entities_read_failed(source.text);
}


}  // namespace qv::orch
