/*
 * Builds a manifest whose file entries are computed from the definition and the uploads, then
 * packs all of them into an install request that passes the checks. A test changes the public
 * members between construction and request() to produce one chosen mismatch.
 */
#pragma once
// A store release of "notes" (release 3, one SVG asset) as a shell receives it, and the install request
// it sends for it.

#include "data/asset_validation.h"
#include "orchestrator/apps/install_checks.h"
#include "orchestrator/apps/tests/apps_fixture.h"

namespace qv::apps::testing {

inline const std::string kDefinition =
    R"({"id":"notes","name":"Notes","requires":{"blocks":40,"modules":{"assets":1}},"assets":[{"id":"logo","version":1}],"ui":{"type":"text","value":"hi"}})";

// A release of "notes" (release 3) with one asset, and the request a shell sends for it.
struct Release {
  // files starts out empty here and is filled by the constructor, which needs the definition and
  // the uploads first.
  json::Value manifest = *json::parse(R"({"name":"Notes","summary":"s","description":"d","category":"c",
    "publisher":"p","published_at":"2026-01-01T00:00:00Z","icon":null,"screenshots":[],"badges":["new"],
    "requires":{"modules":{"assets":1},"blocks":40},"permissions":[],"format":1,"store_app_id":"notes","release":3,
    "files":{}})");
  std::string definition = kDefinition;
  std::vector<decl::AssetUpload> uploads{svg_upload("logo", 1)};

  // Sizes and digests are taken once, at construction. Changing definition or uploads afterwards
  // leaves the manifest's entries describing the old content.
  Release() {
    json::Value files = json::Value::object();
    json::Value app = json::Value::object();
    app.set("bytes", json::Value(std::uint64_t{definition.size()}));
    app.set("sha256", json::Value(orch::sha256_hex(definition)));
    files.set("apps/notes/3/app.json", std::move(app));
    files.set("apps/notes/2/assets/other/1", json::Value::object());  // another release: ignored
    // The size and digest cover the decoded SVG, not its longer base64 text. The upload must be
    // strict base64, because the result is dereferenced unchecked.
    const std::string svg = *decode(uploads[0].data_base64);
    json::Value asset = json::Value::object();
    asset.set("bytes", json::Value(std::uint64_t{svg.size()}));
    asset.set("sha256", json::Value(orch::sha256_hex(svg)));
    asset.set("format", json::Value("svg"));
    asset.set("source", json::Value(uploads[0].source));
    asset.set("license", json::Value(uploads[0].license));
    files.set("apps/notes/3/assets/logo/1", std::move(asset));
    manifest.set("files", std::move(files));
  }
  static std::optional<std::string> decode(const std::string& b64) {
    auto bytes = data::decode_base64_strict(b64);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
  }
  // Writes the manifest out at the time of the call, so earlier edits are included, and uses one
  // digest for both the approval and the origin. The origin's release is fixed at 3; a test that
  // changes the manifest's release has to set the origin itself.
  DeviceInstallRequest request() const {
    const std::string text = json::to_string(manifest);
    const std::string digest = orch::sha256_hex(text);
    return DeviceInstallRequest{definition, uploads, base64(text), digest, {"https://store.example", "notes", 3, digest},
                                std::nullopt, std::nullopt, false};
  }
};

}  // namespace qv::apps::testing
