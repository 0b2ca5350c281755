#pragma once
// Reading store files: one GET of one store path through the transport the store's authorization chose,
// with a size cap the caller sets, every failure and every status other than 2xx turned into a precise
// error with the server's retry hint; and the JSON documents of a store (the "format" member checked
// before the record is read), among them a release's manifest.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "contract/codec/codec.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/core_error.h"
#include "core/store_client/store_address.h"
#include "core/store_client/store_records.h"
#include "core/store_client/store_transport.h"
#include "platform/base/result.h"
#include "platform/json/reader.h"

namespace qv::store {

// What every store read takes; made by the authorization of a store server, read-only afterwards.
struct StoreAccess {
  StoreUrl store;
  std::optional<std::string> invite;  // trimmed, ASCII lower case, never empty
  std::shared_ptr<const StoreTransport> transport;
};

// `invite` trimmed of white space at both ends and in ASCII lower case; an empty result means none.
StoreAccess store_access_with_invite(StoreAccess access, const std::optional<std::string>& invite);

struct StoreFetchError {
  std::optional<https::RateLimitHint> rate_limit;  // the answer's hint, when the server answered
  CoreError error;
  std::optional<std::uint16_t> status;  // the status of an answer other than 2xx
};

inline constexpr std::uint64_t kStoreDocumentMaxBytes = 16ull * 1024 * 1024;
inline constexpr std::uint64_t kStoreManifestMaxBytes = 1024ull * 1024;

// The whole answer when its status is 200 to 299.
Result<PublicHttpResponse, StoreFetchError> store_fetch(const StoreAccess& access, std::string_view path,
                                                        std::uint64_t max_bytes);

// A store JSON document: the body parsed, "format" a non-negative integer (1 is read, 2 or more is
// STORECLIENT_FORMAT_UNSUPPORTED, anything else STORECLIENT_JSON_INVALID without details), then the record
// (a failure is STORECLIENT_JSON_INVALID with the reader's text).
Result<json::Value, StoreFetchError> read_store_json(std::string_view path, std::string_view body);

template <class T>
Result<T, StoreFetchError> decode_store_record(std::string_view path, const json::Value& document) {
  auto record = codec::from_value<T>(document);
  if (!record) {
    return Err(StoreFetchError{std::nullopt, err_storeclient_json_invalid(path, record.error().text()), std::nullopt});
  }
  return std::move(record).value();
}

struct ManifestRead {
  Manifest manifest;
  std::string bytes;  // as received, for the caller's digest
};

// A release's manifest (cap 1 MiB).
Result<ManifestRead, StoreFetchError> read_store_manifest(const StoreAccess& access, std::string_view path);

}  // namespace qv::store
