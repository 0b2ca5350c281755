/*
 * Exchanges a stored refresh token for a new access token, after looking up the server's token
 * endpoint from the login's issuer. The result separates three cases: new tokens, a login that
 * cannot be renewed, and an error. StoredLogins acts on the difference: it drops the tokens in the
 * second case and keeps them after an error, so moving a condition from one to the other decides
 * whether the user has to log in again.
 */
#include "core/connections/oauth_refresh.h"

#include "contract/error/catalogue_gen.h"
#include "core/connections/oauth_http.h"
#include "platform/json/reader.h"
#include "platform/url/url.h"

namespace qv::connections {

Result<RefreshOutcome, CoreError> oauth_refresh(const std::string& connection, const core::LoginEntry& login) {
  // Looked up on each call; the login supplies the issuer, client id and refresh token, but no
  // endpoint.
  auto metadata = discover_oauth_metadata(login.issuer);
  if (!metadata) {
    const DiscoveryFailure& f = metadata.error();
    // Each kind returns, which is what allows the use of metadata below without another test.
    switch (f.kind) {
      case DiscoveryFailure::Kind::InvalidUrl:
        return Err(err_conn_refresh_oauth_metadata_invalid(connection, kUnknownServer,
                                                           std::string("저장된 OAuth 서버 주소가 올바르지 않음")));
      case DiscoveryFailure::Kind::ClientFailed: return Err(err_conn_refresh_oauth_client_failed(connection, f.text));
      case DiscoveryFailure::Kind::Unreachable:
        return Err(err_conn_refresh_oauth_discovery_unreachable(connection, f.host, cause_detail(f.text, f.host)));
      case DiscoveryFailure::Kind::Rejected:
        return Err(err_conn_refresh_oauth_discovery_rejected(connection, f.host, status_detail(f.status, f.host)));
      case DiscoveryFailure::Kind::Unreadable:
        return Err(err_conn_refresh_oauth_metadata_invalid(connection, f.host, cause_detail(f.text, f.host)));
    }
  }
  std::string host = host_label(login.issuer);
  // Only the token endpoint is checked, as the other two are not used here.
  if (!url::parse(metadata->token_endpoint) || !oauth_address_allowed(metadata->token_endpoint)) {
    return Err(err_conn_refresh_oauth_metadata_invalid(connection, host, "token_endpoint URL이 올바르지 않음; host=" + host));
  }
  // Comes after discovery, so if the server cannot be reached the result is an error even for a
  // login without a refresh token.
  if (!login.refresh_token || login.refresh_token->empty() || !login.client_id || login.client_id->empty())
    return RefreshOutcome(NotRefreshable{});
  // From here on errors name the token endpoint's host, which may differ from the issuer's.
  host = host_label(metadata->token_endpoint);
  OauthRequest request;
  request.method = "POST";
  request.url = metadata->token_endpoint;
  request.form = std::vector<std::pair<std::string, std::string>>{
      {"grant_type", "refresh_token"}, {"refresh_token", *login.refresh_token}, {"client_id", *login.client_id}};
  auto reply = oauth_send(request);
  if (!reply && reply.error().client_failed) return Err(err_conn_refresh_oauth_client_failed(connection, reply.error().text));
  if (!reply) return Err(err_conn_refresh_oauth_token_unreachable(connection, host, cause_detail(reply.error().text, host)));
  const std::uint16_t status = reply->status;
  // Only an OAuth error code proves that the server itself refused. A 400 with
  // {"error":"invalid_grant"} gives NotRefreshable; a 400 with an HTML page, or a 503, falls
  // through to the error below and the tokens stay.
  if (status == 400 || status == 401) {
    if (auto body = json::parse(reply->body)) {
      auto code = oauth_error_code(*body);
      if (code && !code->empty()) return RefreshOutcome(NotRefreshable{});
    }
  }
  if (status < 200 || status > 299)
    return Err(err_conn_refresh_oauth_token_failed(connection, host, status_detail(status, host)));
  auto tokens = read_token_response(reply->body);
  if (!tokens) {
    CoreError e = err_conn_refresh_oauth_token_invalid(connection, host);
    e.details.push_back(cause_detail(tokens.error(), host));
    return Err(std::move(e));
  }
  // Keeps the promise that Refreshed never holds an empty token.
  if (tokens->access_token.empty()) {
    CoreError e = err_conn_refresh_oauth_token_invalid(connection, host);
    e.details.push_back("빈 access_token; host=" + host);
    return Err(std::move(e));
  }
  Refreshed out;
  out.access_token = std::move(tokens->access_token);
  out.refresh_token = std::move(tokens->refresh_token);
  // Without a lifetime in the answer the expiry stays unset, and StoredLogins then clears the
  // stored one.
  if (tokens->expires_in) out.expires_at = oauth_expires_at(*tokens->expires_in);
  return RefreshOutcome(std::move(out));
}

}  // namespace qv::connections
