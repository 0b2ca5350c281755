// Carrying the own server's data over to a linked account: the layout changes still owed to the own
// server go there first, then its export ("/api/device/transfer", GET) is handed unchanged to the linked
// server as an import (the same route, POST). The core's current state is not touched: the imported
// data comes back through the linked server's device events, whose stream is restarted at the end.

#include <string>

#include "contract/codec/codec.h"
#include "contract/codec/core_error_codec.h"
#include "contract/error/byte_size.h"
#include "contract/error/call_failure.h"
#include "contract/error/catalogue_gen.h"
#include "contract/registry/transfer_records.h"
#include "core/link/device_events.h"
#include "core/link/layout_sync.h"
#include "core/state/sync_state.h"
#include "core/linking/linking_internal.h"
#include "core/state_files/state_files.h"
#include "core/state_files/sync_file.h"

namespace qv::linking {

namespace fs = std::filesystem;
using core::Core;
using core::CoreState;
using core::LinkFile;
using core::RegistryError;

namespace {

constexpr std::chrono::seconds kTransferWait{120};

std::string_view reason_phrase(std::uint16_t status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "<unknown status code>";
  }
}

std::string status_text(std::uint16_t status) { return std::to_string(status) + " " + std::string(reason_phrase(status)); }

std::string host_of(std::string_view url) { return core::registry_host(url); }

// A reply whose body could not be read (it broke off, or the time ran out) or did not hold the record.
CoreError response_error(const std::string& error, const std::string& host, std::uint16_t status) {
  return err_server_sync_response_invalid(host, "HTTP " + status_text(status) + "; host=" + host + "; " + error);
}
CoreError response_unreadable(const std::string& error, const std::string& host, std::uint16_t status) {
  return err_server_sync_response_unreachable(host, "HTTP " + status_text(status) + "; host=" + host + "; " + error);
}

CoreError layout_error(const RegistryError& e, std::string_view local_url) {
  const std::string host = host_of(local_url);
  switch (e.variant) {
    case RegistryError::Variant::Unauthorized: return err_server_sync_layout_rejected(host, status_failure_text(401, host));
    case RegistryError::Variant::NotFound: return err_server_sync_layout_rejected(host, status_failure_text(404, host));
    case RegistryError::Variant::Server: return e.server;
    case RegistryError::Variant::Failure: break;
  }
  switch (e.kind) {
    case core::FailureKind::Request: return err_server_sync_layout_unreachable(host, e.message);
    case core::FailureKind::Status: return err_server_sync_layout_rejected(host, e.message);
    case core::FailureKind::Read: break;
  }
  return err_server_sync_layout_response_read_failed(host, e.message);
}

// The import's reply as the registry client hands it on: a 413 becomes the server's own error (with
// the status and host added) or a refusal naming the request's size; every other reply is as it came.
Result<core::HttpReply, CoreError> post_import(LinkingFeature& f, const LinkFile& remote, const std::string& body) {
  Core& core = f.core;
  const std::string host = host_of(remote.server_url);
  core::HttpExchange x;
  x.method = "POST";
  x.url = remote.server_url + "/api/device/transfer";
  x.headers.emplace_back("Authorization", "Bearer " + remote.token);
  x.body = body;
  x.timeout = kTransferWait;
  x.cancel = f.exchanges;
  auto reply = core.registry().exchange(x);
  if (!reply) {
    return Err(err_server_sync_unreachable(host, send_failure_text(mask_token(reply.error(), remote.token), host)));
  }
  if (reply->status == 413) {
    if (reply->body_failure)
      return Err(err_server_sync_unreachable(host, read_failure_text(mask_token(*reply->body_failure, remote.token), host)));
    if (auto server = codec::from_text<CoreError>(reply->body)) {
      CoreError e = std::move(*server);
      e.details.push_back(status_failure_text(413, host));
      return Err(std::move(e));
    }
    return Err(err_server_sync_rejected(host, request_too_large_text(format_byte_size(body.size()), host)));
  }
  return std::move(*reply);
}

}  // namespace

Result<registry::TransferResult, CoreError> link_sync_local_to_remote(LinkingFeature& f) {
  Core& core = f.core;
  QV_TRY(core.flush_state_now());
  if (!f.settings.local_server) return Err(err_server_sync_local_unavailable());
  const LocalServer& local = *f.settings.local_server;
  const std::uint64_t generation = core.link_generation();
  auto remote = core.current_link();
  if (!remote || remote->mode == core::LinkMode::Embedded) return Err(err_server_sync_remote_not_selected());

  // The layout changes the own server has not taken yet.
  const fs::path folder = server_states_root(f.data_dir) / "local";
  QV_TRY_ASSIGN(auto local_link, core::load_link_json(folder));
  std::optional<std::string> local_device;
  if (local_link) local_device = local_link->device_id;
  QV_TRY_ASSIGN(auto sync, core::load_sync_json(folder, local_device));
  if (!sync.pending.empty()) {
    QV_TRY_ASSIGN(auto shared, core::load_shared_state(folder));
    auto batch = core::build_layout_sync_batch(shared.value, sync);
    auto sent = core.registry().post_layout_changes(local.url, local.token, batch.changes);
    if (!sent) return Err(layout_error(sent.error(), local.url));
    sync.pending.clear();
    QV_TRY(core::save_sync_json(folder, sync));
  }

  // The export of the own server.
  const std::string local_host = host_of(local.url);
  core::HttpExchange get;
  get.method = "GET";
  get.url = local.url + "/api/device/transfer";
  get.headers.emplace_back("Authorization", "Bearer " + local.token);
  get.timeout = kTransferWait;
  get.cancel = f.exchanges;
  auto exported = core.registry().exchange(get);
  if (!exported)
    return Err(err_server_sync_local_read_unreachable(local_host, mask_token(exported.error(), local.token) +
                                                                      "; host=" + local_host));
  if (exported->status >= 400)
    return Err(err_server_sync_local_read_rejected(local_host, status_failure_text(exported->status, local_host)));
  if (exported->body_failure)
    return Err(response_unreadable(mask_token(*exported->body_failure, local.token), local_host, exported->status));
  if (auto bundle = codec::from_text<registry::TransferBundle>(exported->body); !bundle)
    return Err(response_error(bundle.error().rendered(), local_host, exported->status));

  // The import into the linked account.
  const std::string remote_host = host_of(remote->server_url);
  QV_TRY_ASSIGN(auto imported, post_import(f, *remote, exported->body));
  if (imported.status >= 400) return Err(err_server_sync_rejected(remote_host, status_failure_text(imported.status, remote_host)));
  if (imported.body_failure)
    return Err(response_unreadable(mask_token(*imported.body_failure, remote->token), remote_host, imported.status));
  auto result = codec::from_text<registry::TransferResult>(imported.body);
  if (!result) return Err(response_error(result.error().rendered(), remote_host, imported.status));

  // Recorded, and the event stream restarted so the imported data arrives, only while the link is
  // still the one the transfer began with, under the generation it began with. The generation moves
  // on only then: a link that replaced it meanwhile keeps its generation, and with it its event stream.
  bool recorded = false;
  core.change_memory([&](CoreState& s) {
    auto held = core.current_link();
    if (!held || held->token != remote->token || held->server_url != remote->server_url) return false;
    if (!core.advance_link_generation_from(generation)) return false;
    s.last_transfer = *result;
    s.transfer_error.reset();
    recorded = true;
    return true;
  });
  if (recorded) core::spawn_registry_events_thread(core, generation + 1, *remote);
  return std::move(*result);
}

}  // namespace qv::linking
