#pragma once
// Pictures of a store (app icons and screenshots) as media references name them: the reference checked
// and keyed, and the picture downloaded with the store's size cap and accepted only as SVG, PNG or WebP.

#include <string>
#include <string_view>

#include "contract/definition/media_ref.h"
#include "core/store_client/store_fetch.h"

namespace qv::store {

struct StoreMediaSource {
  std::string server;  // the store's normalized address
  std::string key;     // "store:" + server + ":" + path
};

// The query must hold only "server", a store address; the path must be a picture of a release:
// apps/{id}/{version}/screenshots/{name} or apps/{id}/{version}/assets/{asset}/{asset version}.
Result<StoreMediaSource, CoreError> resolve_store_media(const def::ResourceMediaRef& ref);

struct StorePicture {
  std::string mime;  // "image/svg+xml", "image/png" or "image/webp"
  std::string bytes;
};

// The picture at `path` (2 MiB for a screenshot, else 20 MiB); a PNG or WebP by its first bytes, SVG only
// outside the screenshots and when the store says so, each passing the asset content check; anything
// else STORECLIENT_MEDIA_FORMAT_INVALID.
Result<StorePicture, StoreFetchError> fetch_store_media(const StoreAccess& access, std::string_view path);

}  // namespace qv::store
