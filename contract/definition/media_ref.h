#pragma once
// Media references: where an image, sound or video shown by a block comes from.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::def {

// The part of a picture to show, as fractions of its width and height. Lenient: other keys skipped.
struct Crop {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  bool operator==(const Crop&) const = default;
};

// A resource reached through one of the app's permissions.
struct ResourceMediaRef {
  std::string permission;
  std::string path;
  std::map<std::string, std::string> query;
  std::optional<Crop> crop;
  bool operator==(const ResourceMediaRef&) const = default;
};

// An asset the definition declares, optionally pinned to a version.
struct AssetMediaRef {
  std::string asset;
  std::optional<std::uint32_t> version;
  std::optional<Crop> crop;
  bool operator==(const AssetMediaRef&) const = default;
};

// A blob the client runtime stored in device storage.
struct BlobMediaRef {
  std::string blob;
  std::optional<Crop> crop;
  bool operator==(const BlobMediaRef&) const = default;
};

// The icon of an installed app.
struct AppIconMediaRef {
  std::string app_icon;
  std::uint32_t app_version = 0;
  bool operator==(const AppIconMediaRef&) const = default;
};

// Untagged, tried in this order.
struct MediaRef : std::variant<ResourceMediaRef, AssetMediaRef, BlobMediaRef, AppIconMediaRef> {
  using Variant = std::variant<ResourceMediaRef, AssetMediaRef, BlobMediaRef, AppIconMediaRef>;
  using Variant::Variant;
  using Variant::operator=;
};

// Codec descriptions (contract/definition/*_codec.cc).
const codec::TypeDesc& qv_describe(const Crop*);
const codec::TypeDesc& qv_describe(const ResourceMediaRef*);
const codec::TypeDesc& qv_describe(const AssetMediaRef*);
const codec::TypeDesc& qv_describe(const BlobMediaRef*);
const codec::TypeDesc& qv_describe(const AppIconMediaRef*);
const codec::TypeDesc& qv_describe(const MediaRef*);

}  // namespace qv::def
