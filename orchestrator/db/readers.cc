/*
 * Loads layout texts and device reports and turns failures into the errors callers expect. A
 * report row carries a JSON parse failure inside a DbError, and layout_report_parse_failure takes
 * its text out again.
 */
#include "orchestrator/db/readers.h"

#include "contract/codec/describe.h"
#include "contract/error/catalogue_gen.h"
#include "platform/json/reader.h"

namespace qv::orch {
Result<std::vector<std::string>, CoreError> read_layout_entity_texts(sql::Connection& db, std::string_view statement,
                                                                     std::string_view account_id) {
  auto texts = sql::collect_rows(db, statement, {account_id}, sql::read_text0);
  if (!texts) return Err(err_server_layout_entities_read_failed(texts.error().text));
  return std::move(*texts);
}

CoreError layout_entity_parse_error(std::string_view parse_failure) {
  return err_server_layout_entities_json_parse_failed(parse_failure);
}

Result<DeviceLayoutReport, sql::DbError> device_layout_report_from_row(const sql::Row& row) {
  return layout_report_from_row<DeviceLayout>(row, [](std::string_view text) { return parse_device_layout(text); });
}

std::optional<std::string> layout_report_parse_failure(const sql::DbError& error) {
  if (!error.is(sql::DbErrorKind::ConversionFailed)) return std::nullopt;
  // Must match the text that conversion_failed_error gives for "Text" and 3 in
  // layout_report_from_row; if the layout column moves, this index must move too, or parse
  // failures are taken for other failures.
  constexpr std::string_view kPrefix = "Conversion error from type Text at index: 3, ";
  if (error.text.rfind(kPrefix, 0) != 0) return std::nullopt;
  return error.text.substr(kPrefix.size());
}

}  // namespace qv::orch
