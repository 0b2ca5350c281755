#include "orchestrator/db/utilities.h"

#include <cstdio>
#include <ctime>

#include "contract/error/catalogue_gen.h"

namespace qv::orch {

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
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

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

std::string format_rfc3339(std::chrono::system_clock::time_point t, bool millis, bool use_z) {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  int frac = static_cast<int>(ms - static_cast<long long>(secs) * 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[40];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                        tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out(buf, static_cast<std::size_t>(n));
  if (millis) {
    std::snprintf(buf, sizeof buf, ".%03d", frac);
    out += buf;
  }
  out += use_z ? "Z" : "+00:00";
  return out;
}

std::string now_rfc3339() { return format_rfc3339(std::chrono::system_clock::now(), false, true); }

}  // namespace qv::orch
