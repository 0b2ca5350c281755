#pragma once
// Connections: failures of the shell's calls to its server, connection setting names, allowed paths,
// pairing limits and names, realtime limits and the realtime send envelope.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "contract/error/call_failure.h"
#include "contract/error/catalogue_gen.h"
#include "platform/base/result.h"

namespace qv {

// Opening the server's event stream: a record of the server passes unchanged; a "not found" answer gives
// CONN_EVENTS_NOT_FOUND; refused credentials give CONN_EVENTS_STATUS_FAILED without details; a staged failure
// gives CONN_EVENTS_SEND_FAILED / _STATUS_FAILED / _READ_FAILED with the masked text.
CoreError conn_events_open_error(const RegistryCallFailure& failure, std::string_view device_token);
// An error while reading the open stream: CONN_EVENTS_READ_FAILED with its masked text.
CoreError conn_events_read_error(std::string_view text, std::string_view device_token);

// CONN_REGISTRY_STORAGE_RESPONSE_INVALID with the detail "HTTP {status}; host={host}".
CoreError conn_registry_storage_response_invalid(std::uint32_t status, std::optional<std::string_view> host);

// A connection that the shell does not know: without a server link to fetch it from,
// CONN_AUTHORIZE_SERVER_NOT_CONNECTED / CONN_LOGIN_SERVER_NOT_CONNECTED; with one,
// CONN_AUTHORIZE_CONNECTION_MISSING / CONN_LOGIN_CONNECTION_MISSING.
CoreError conn_authorize_unknown_connection_error(std::string_view connection, bool has_server_link);
CoreError conn_login_unknown_connection_error(std::string_view connection, bool has_server_link);

// A connection name: 1 to 64 bytes, each of "a"-"z", "0"-"9" or "-". The one rule for the names that
// set_connection and installations store and that connection permissions of definitions name.
bool conn_setting_name_valid(std::string_view name);
// Whether a connection with these allowed paths lets `path` through: no allowed paths allow every path,
// otherwise the path must begin with one of them, compared byte by byte.
bool conn_allowed_paths_permit(std::span<const std::string> allowed_paths, std::string_view path);

// "/api/pair/start": refused with 20 or more pairings waiting for approval.
inline constexpr std::size_t kConnPairWaitingLimit = 20;
Result<void, CoreError> conn_pair_start_limit_error(std::size_t waiting);
// A device name that, trimmed of white space at both ends, has 1 to 100 characters.
bool conn_pair_device_name_valid(std::string_view name);

// "connection.realtime.open": refused when the window already holds 4 connections, open or opening.
inline constexpr std::size_t kConnRealtimeOpenLimit = 4;
Result<void, CoreError> conn_realtime_open_limit_error(std::size_t held);
// "connection.realtime.close": code 1000 or 3000-4999, and a reason of at most 123 bytes.
Result<void, CoreError> conn_realtime_close_error(std::uint32_t code, std::string_view reason);

// A text frame's payload must be valid UTF-8.
Result<void, CoreError> conn_realtime_text_payload_error(std::string_view payload);

}  // namespace qv
