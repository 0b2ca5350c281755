/*
 * Decides for each data source of a definition how the preview gets its value, and carries it out.
 * The sources run one after another in index order over the shared maps of SourceWork, because a
 * later source reads the values and statuses earlier ones left there. Each run ends in exactly one
 * outcome, which writes both the status and the report entry; a value is stored only when the
 * source is ready. Failures become outcomes too, so the loop goes on to the next source.
 */
#include "orchestrator/preview/sources.h"

#include <ctime>

#include "contract/error/catalogue_gen.h"
#include "data/public_http.h"
#include "data/source_request.h"
#include "orchestrator/db/access.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/sql/statement.h"
#include "platform/text/utf8.h"
#include "platform/text/rfc3339.h"
#include "platform/url/percent.h"

namespace qv::preview {
namespace {

constexpr std::string_view kDeviceOnlyNote = "기기에서만 받는 원천: ";

// Holds references only and lives for one run_preview_sources call; the methods share their
// results through `work`.
struct Loop {
  orch::OrchestratorState& state;
  const SourceInputs& in;
  const PreviewServices& services;
  SourceWork& work;

  std::string now() const { return services.now ? services.now() : text::now_rfc3339(); }

  // `bytes` is the length of the compact JSON text for samples and public answers, but the length
  // of the received body for relayed ones.
  void ready(const std::string& id, json::Value value, std::uint64_t bytes) {
    SourceState s;
    s.kind = SourceState::Kind::Ready;
    s.updated_at = now();
    s.has_value = true;
    work.values[id] = std::move(value);
    work.statuses[id] = std::move(s);
    work.reports[id] = json::Value::object({{"state", "ready"}, {"bytes", bytes}});
  }
  // Leaves a status without a value, so a source that reads this one can take the idle state over.
  void idle(const std::string& id) {
    work.statuses[id] = SourceState{};
    work.reports[id] = json::Value::object({{"state", "idle"}});
  }
  // Idle in the report, plus a note telling the user that a sample in `data` would let the source
  // be computed.
  void device_only(const std::string& id) {
    idle(id);
    work.notes.push_back(std::string(kDeviceOnlyNote) + id + ". data로 표본을 주면 계산합니다");
  }
  void fail(const std::string& id, CoreError error, std::optional<std::uint64_t> bytes = std::nullopt) {
    record_failed_source(work.statuses, work.reports, id, std::move(error), bytes);
  }

  // Takes over the status of the highest-ranked source it reads that has a status but no value.
  bool take_over(const std::string& id) {
    // The state that most needs the user's action wins: a missing login before a failure, a
    // failure before loading, and anything else last.
    auto rank = [](SourceState::Kind k) {
      switch (k) {
        case SourceState::Kind::LoginRequired: return 3;
        case SourceState::Kind::Failed: return 2;
        case SourceState::Kind::Loading: return 1;
        default: return 0;
      }
    };
    const SourceState* chosen = nullptr;
    for (const std::string& dep : data::expr_index_lookup(in.index, id)) {
      // A source with a value does not hold its reader back, and one without a status has nothing
      // to pass on.
      if (work.values.count(dep)) continue;
      auto s = work.statuses.find(dep);
      if (s == work.statuses.end()) continue;
      // ">=" lets the later of two equal ranks win: with Failed, LoginRequired, Failed the login
      // is chosen; with two failures, the second.
      if (!chosen || rank(s->second.kind) >= rank(chosen->kind)) chosen = &s->second;
    }
    if (!chosen) return false;
    // Copied first because `chosen` points into the map that is written below.
    SourceState copy = *chosen;
    work.reports[id] = source_state_json(copy);
    work.statuses[id] = std::move(copy);
    return true;
  }

  void public_request(const std::string& id, const def::HttpPermission& permission, const data::RequestFetch& plan,
                      def::SourceFormat format) {
    const std::string host = connection_server_label(permission.base_url);
    // Used only by the default request; `services.fetch` gets neither the seam nor the stop check.
    const std::optional<https::TestSeam>& seam = state.features.get<PublicRequestSeam>().seam;
    // A request under way when the server stops ends at once, so the stop need not wait out its time limit.
    auto fetched = services.fetch ? services.fetch(permission.base_url, permission.paths, plan.path, plan.query,
                                                   kPreviewResponseLimit)
                                  : https::public_https_get_message(
                                        permission.base_url, permission.paths, plan.path, plan.query,
                                        kPreviewResponseLimit, data::public_request_rules(), seam ? &*seam : nullptr,
                                        [&state = state] { return state.stopping.load(); });
    if (!fetched) return fail(id, err_data_preview_public_request_failed(id, fetched.error()));
    // Only 2xx counts as an answer. The message names the status and the host, not the body.
    if (fetched->status < 200 || fetched->status > 299) {
      return fail(id, err_data_preview_public_status_failed(
                          id, "HTTP " + std::to_string(fetched->status) + "; host=" + host));
    }
    json::Value value;
    if (format == def::SourceFormat::Text) {
      // The text becomes a JSON string, so bytes that are not UTF-8 fail the source instead of
      // reaching the report.
      if (!text::is_valid_utf8(fetched->body)) {
        return fail(id, err_data_preview_public_text_invalid(id, "stream did not contain valid UTF-8"));
      }
      value = json::Value(fetched->body);
    } else {
      auto parsed = json::parse(fetched->body);
      if (!parsed) return fail(id, err_data_preview_public_json_invalid(id, parsed.error().text()));
      value = std::move(*parsed);
    }
    // Counted before the value is moved away, and on the compact text: a body of `{ "a": 1 }`
    // counts 7 bytes, not 10.
    const std::uint64_t bytes = json::to_string(value).size();
    ready(id, std::move(value), bytes);
  }

  // Kind and base URL only: the stored header values are sealed, and the relay hands back the opened ones
  // that its reply's text must not show.
  struct Connection {
    std::string kind, base_url;
  };

  // Three outcomes: an error when the account or the database fails, an empty optional when the
  // account has no connection of that name, else the row. `db` lives only inside this function, so
  // it is gone before a relayed request starts.
  Result<std::optional<Connection>, CoreError> load_connection(const std::string& name) {
    QV_TRY_ASSIGN(std::string account, orch::mcp_principal_account_id(state));
    QV_TRY_ASSIGN(auto db, orch::lock_database(state));
    auto row = sql::query_optional(*db, "SELECT kind,base_url FROM connections WHERE account_id=?1 AND name=?2",
                                   {account, name}, [](const sql::Row& r) -> Result<Connection, sql::DbError> {
                                     Connection c;
                                     QV_TRY_ASSIGN(c.kind, r.text(0));
                                     QV_TRY_ASSIGN(c.base_url, r.text(1));
                                     return c;
                                   });
    if (!row) return Err(err_conn_setting_list_database_failed(row.error().text));
    return std::move(*row);
  }

  void relayed(const std::string& id, const def::ConnectionPermission& permission, const data::RequestFetch& plan,
               def::SourceFormat format) {
    auto connection = load_connection(permission.connection);
    if (!connection) return fail(id, std::move(connection).error());
    if (!*connection) return fail(id, err_data_preview_connection_not_found(permission.connection));
    // Only connections of the kind "relay" are reached through the server; others are left to the
    // device.
    if ((*connection)->kind != "relay") return device_only(id);
    const std::string host = connection_server_label((*connection)->base_url);
    // Adds the status to the details, so a failure without a reply still shows an HTTP code. A
    // missing account counts as 500.
    auto with_status = [](CoreError e, std::uint16_t status) {
      e.details.push_back("HTTP " + std::to_string(status));
      return e;
    };
    auto account = orch::mcp_principal_account_id(state);
    if (!account) return fail(id, with_status(std::move(account).error(), 500));
    // The method is fixed to GET, whatever the source; only path, query, format and access vary.
    RelayRequest request{permission.connection, in.definition.id, "GET", plan.path, plan.query,
                         format == def::SourceFormat::Text ? "text" : "json", permission.access};
    Result<RelayReply, HttpFailure> reply =
        services.relay ? services.relay(*account, request)
                       : Result<RelayReply, HttpFailure>(Err(HttpFailure{502, err_conn_request_relay_disconnected(permission.connection)}));
    if (!reply) return fail(id, with_status(std::move(reply.error().error), static_cast<std::uint16_t>(reply.error().status)));
    if (reply->status < 200 || reply->status > 299) {
      // The answer's text is preferred, then its JSON written out; with neither, the message ends
      // after its label.
      std::string text = reply->text ? *reply->text : reply->json ? json::to_string(*reply->json) : std::string();
      std::vector<std::string> secrets;
      // An error answer may repeat what was sent, so the query values and the connection's header
      // values are both masked before the text is shown.
      for (const auto& [k, v] : plan.query) secrets.push_back(v);
      for (const std::string& value : reply->hidden) secrets.push_back(value);
      for (const std::string& secret : secrets) {
        if (secret.empty()) continue;
        std::string encoded;
        url::percent_encode(encoded, secret, url::percent_sets::kForm);
        std::string spaced;
        // A secret can come back plain or percent-encoded, with a space as "+" or as "%20". For "a
        // b/c" the forms "a b/c", "a+b%2Fc" and "a%20b%2Fc" are masked. A plus sign of the secret
        // itself is encoded, so each "+" here stands for a space.
        for (char c : encoded) spaced += c == '+' ? std::string("%20") : std::string(1, c);
        text = preview_mask_text(text, secret);
        text = preview_mask_text(text, encoded);
        text = preview_mask_text(text, spaced);
      }
      // Cut only after masking: cutting first could split a secret at the edge and leave a part
      // that no longer matches.
      const std::string shown(text::cut_chars(text, 200));
      return fail(id,
                  err_data_preview_relay_status_failed(
                      id, "HTTP " + std::to_string(reply->status) + "; host=" + host + "; 응답: " + shown),
                  reply->bytes);
    }
    // A text source without text becomes an empty string. For JSON, text without a parsed value is
    // an error, while an answer with neither stays null and counts as ready.
    json::Value value;
    if (format == def::SourceFormat::Text) {
      value = json::Value(reply->text.value_or(std::string()));
    } else if (reply->json) {
      value = std::move(*reply->json);
    } else if (reply->text) {
      return fail(id, err_data_preview_relay_json_invalid(id), reply->bytes);
    }
    ready(id, std::move(value), reply->bytes);
  }

  void run(const std::string& id) {
    // A sample wins over everything else, so the source needs no request, no permission and no
    // value from the sources it reads.
    if (auto sample = in.samples.find(id); sample != in.samples.end()) {
      return ready(id, sample->second, json::to_string(sample->second).size());
    }
    // Comes before planning, since the request's expressions would otherwise be evaluated without
    // the values they read.
    if (take_over(id)) return;
    // `work.values` holds what earlier sources produced, which is how one source's result gets
    // into the next one's request.
    const data::SourceWindowData window{in.window_state, work.values, in.storage, in.storage_meta, in.apps};
    auto plan = data::resolve_source_request(in.index, id, window);
    if (!plan) {
      // A plain reason is wrapped in an error naming the source; a ready-made error is passed on
      // unchanged.
      if (auto* reason = std::get_if<std::string>(&plan.error())) return fail(id, err_data_source_plan_invalid(id, *reason));
      return fail(id, std::get<CoreError>(std::move(plan).error()));
    }
    if (std::holds_alternative<data::NoFetch>(*plan)) return idle(id);
    const auto* request = std::get_if<data::RequestFetch>(&*plan);
    if (!request) return device_only(id);
    // A request through a profiler permission is left to the device, so this is settled before the
    // format and the other permissions are looked at.
    for (const def::PermissionDecl& p : in.definition.permissions) {
      if (const auto* profiler = std::get_if<def::ProfilerPermission>(&p); profiler && profiler->id == request->permission) {
        return device_only(id);
      }
    }
    // JSON unless the declaration is a request source that names its format.
    def::SourceFormat format = def::SourceFormat::Json;
    if (auto decl = in.index.sources.find(id); decl != in.index.sources.end()) {
      if (const auto* r = std::get_if<def::RequestSource>(&decl->second)) format = r->format;
    }
    for (const def::PermissionDecl& p : in.definition.permissions) {
      const std::string& pid = std::visit([](const auto& v) -> const std::string& { return v.id; }, p);
      // The first permission with the requested id decides. If it is neither an HTTP nor a
      // connection permission, the search stops and the source fails just as with an unknown id.
      if (pid != request->permission) continue;
      if (const auto* http = std::get_if<def::HttpPermission>(&p)) return public_request(id, *http, *request, format);
      if (const auto* conn = std::get_if<def::ConnectionPermission>(&p)) return relayed(id, *conn, *request, format);
      break;
    }
    fail(id, err_data_preview_permission_not_found(request->permission));
  }
};

}  // namespace

void run_preview_sources(orch::OrchestratorState& state, const SourceInputs& in, const PreviewServices& services,
                         SourceWork& work) {
  Loop loop{state, in, services, work};
  // The order matters: a source placed before one it reads finds neither a value nor a status of
  // it.
  for (const std::string& id : in.index.source_order) loop.run(id);
}

}  // namespace qv::preview
