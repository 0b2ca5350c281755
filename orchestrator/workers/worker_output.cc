#include "orchestrator/workers/worker_output.h"

#include "contract/error/catalogue_gen.h"
#include "contract/error/source_error.h"
#include "orchestrator/storage/broadcast.h"
#include "orchestrator/storage/fixed_entries.h"
#include "platform/json/reader.h"
#include "platform/text/utf8.h"

namespace qv::workers {
namespace {

bool blank(std::string_view s) {
  for (char c : s) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v') return false;
  }
  return true;
}

}  // namespace

Result<json::Value, CoreError> parse_worker_output(std::string_view app_id, std::string_view out) {
  std::string text = text::to_valid_utf8(out);
  auto whole = json::parse(text);
  if (whole) return std::move(whole).value();
  // The last line that is not blank, alone.
  std::string_view rest = text;
  std::optional<std::string_view> last;
  while (!rest.empty()) {
    std::size_t nl = rest.rfind('\n', rest.size() - 1);
    std::string_view line = nl == std::string_view::npos ? rest : rest.substr(nl + 1);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!blank(line)) {
      last = line;
      break;
    }
  }
  if (!last) return Err(err_worker_output_parse_failed(app_id, json_error_text(whole.error())));
  auto line = json::parse(*last);  // the reader allows white space around the value
  if (!line) return Err(err_worker_output_parse_failed(app_id, json_error_text(line.error())));
  return std::move(line).value();
}

Result<WorkerRunOutcome, CoreError> apply_worker_output(orch::OrchestratorState& state, std::string_view account_id,
                                                        std::string_view app_id,
                                                        const std::optional<std::string>& workspace_id,
                                                        std::string_view out, RevisionMap& revisions) {
  QV_TRY_ASSIGN(json::Value doc, parse_worker_output(app_id, out));
  if (!doc.is_object()) return Err(err_worker_output_not_object(app_id));
  WorkerRunOutcome outcome;
  if (const json::Value* writes = doc.find("set_storage")) {
    if (!writes->is_object()) return Err(err_worker_output_storage_not_object(app_id));
    storage::StorageAddress at{std::string(account_id), std::string(app_id), workspace_id};
    for (const auto& member : writes->members()) {
      std::string entry(member.key());
      std::optional<std::string> expected;
      if (auto it = revisions.find(entry); it != revisions.end()) expected = it->second;
      QV_TRY_ASSIGN(auto written, storage::write_storage_item(state, at, entry, member.value, expected));
      revisions[entry] = written.reply.revision;
      storage::broadcast_storage_change(state, app_id, written.account_id, written.change);
      outcome.updated_entries.push_back(std::move(entry));
    }
  }
  if (json::Value* r = doc.find("result")) outcome.result = std::move(*r);
  if (json::Value* r = doc.find("http_response")) outcome.http_response = std::move(*r);
  if (json::Value* r = doc.find("defer")) outcome.defer = std::move(*r);
  return outcome;
}

}  // namespace qv::workers
