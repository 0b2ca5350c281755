#pragma once
// How store files are requested. A store the user allowed on this device is reached directly (also over
// plain http and on local or private addresses) with short time limits; every other store through the
// public HTTPS request, which insists on https and public addresses. Both send one GET, refuse a path
// outside the allowed paths before sending, never follow a redirect and stop reading past the size
// limit, and both answer with the public request's response and error records.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/https/public_https.h"

namespace qv::store {

using https::PublicHttpError;
using https::PublicHttpResponse;
using StoreResponse = Result<PublicHttpResponse, PublicHttpError>;

class StoreTransport {
 public:
  virtual ~StoreTransport() = default;
  // One GET of `origin` + `path`; `invite`, when given, goes in the header "x-quorvellanta-invite".
  virtual StoreResponse get(std::string_view origin, const std::vector<std::string>& allowed_paths,
                            std::string_view path, const std::optional<std::string>& invite,
                            std::uint64_t max_bytes) const = 0;
};

// Name resolution and trust for tests that serve a store on this machine; production passes none.
struct TransportSeam {
  https::Resolver resolver;  // none: the system's resolver
  std::string ca_file;       // empty: the system's certificate store
  // The public request's seam (port, resolver, CA, which addresses count as public).
  std::optional<https::TestSeam> public_seam;
};

// A store the user allowed: 2 seconds to connect, 5 for the whole request, no proxy, no user agent.
class AllowedServerTransport final : public StoreTransport {
 public:
  // `stopped`, when given, ends a request under way at once once it says so (the core stopping).
  explicit AllowedServerTransport(std::shared_ptr<const TransportSeam> seam = nullptr, std::function<bool()> stopped = {})
      : seam_(std::move(seam)), stopped_(std::move(stopped)) {}
  StoreResponse get(std::string_view origin, const std::vector<std::string>& allowed_paths, std::string_view path,
                    const std::optional<std::string>& invite, std::uint64_t max_bytes) const override;

 private:
  std::shared_ptr<const TransportSeam> seam_;
  std::function<bool()> stopped_;
};

// Every other store: the public HTTPS request (kNonPublicAddress when the host is not public).
class PublicStoreTransport final : public StoreTransport {
 public:
  // `stopped`, when given, ends a request under way at once once it says so (the core stopping).
  explicit PublicStoreTransport(std::shared_ptr<const TransportSeam> seam = nullptr, std::function<bool()> stopped = {})
      : seam_(std::move(seam)), stopped_(std::move(stopped)) {}
  StoreResponse get(std::string_view origin, const std::vector<std::string>& allowed_paths, std::string_view path,
                    const std::optional<std::string>& invite, std::uint64_t max_bytes) const override;

 private:
  std::shared_ptr<const TransportSeam> seam_;
  std::function<bool()> stopped_;
};

inline constexpr std::string_view kInviteHeader = "x-quorvellanta-invite";

}  // namespace qv::store
