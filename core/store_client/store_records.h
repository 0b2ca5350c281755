#pragma once
// The files a store publishes (its index, one detail per app, one manifest per release) and the values
// the store client makes of them for app windows.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "contract/declarations/assets.h"
#include "contract/definition/declarations.h"
#include "contract/definition/media_ref.h"
#include "contract/definition/permission.h"

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::store {

// One file of a release as its manifest lists it. Unknown members are ignored.
struct ManifestFile {
  std::string sha256;
  std::uint64_t bytes = 0;
  std::optional<decl::AssetFormat> format;
  std::optional<std::string> source;
  std::optional<std::string> license;
  bool operator==(const ManifestFile&) const = default;
};

// A release's "manifest.json". Unknown members are ignored; every member but `icon` is required.
struct Manifest {
  std::uint32_t format = 0;
  std::string store_app_id;
  std::uint32_t release = 0;
  std::string name;
  std::string summary;
  std::string description;
  std::string category;
  std::string publisher;
  std::string published_at;
  std::optional<std::string> icon;
  std::vector<std::string> screenshots;
  def::Requires requires_;
  std::vector<def::PermissionDecl> permissions;
  std::vector<std::string> badges;
  std::map<std::string, ManifestFile> files;
  bool operator==(const Manifest&) const = default;
};

// One app of a store's "index.json".
struct RawItem {
  std::string id;
  std::string name;
  std::string summary;
  std::string category;
  std::string publisher;
  std::uint32_t release = 0;
  std::optional<std::string> icon;
  std::vector<std::string> badges;
  def::Requires requires_;
  std::string updated_at;
  bool operator==(const RawItem&) const = default;
};

// A store's "index.json".
struct RawIndex {
  std::uint32_t format = 0;
  std::string generated_at;
  std::vector<RawItem> items;
  bool operator==(const RawIndex&) const = default;
};

// One published release of an app, as its detail lists it.
struct StoreRelease {
  std::uint32_t release = 0;
  std::string published_at;
  std::string manifest;  // store path of the release's manifest
  bool operator==(const StoreRelease&) const = default;
};

// An app's detail file, "apps/{id}/index.json".
struct RawDetail {
  std::uint32_t format = 0;
  std::string id;
  std::string name;
  std::string summary;
  std::string description;
  std::string category;
  std::string publisher;
  std::uint32_t release = 0;
  std::optional<std::string> icon;
  std::vector<std::string> screenshots;
  std::vector<StoreRelease> releases;  // the current release first
  bool operator==(const RawDetail&) const = default;
};

// One app of the index value windows see. An absent icon is written as null.
struct StoreIndexItem {
  std::string id;
  std::string name;
  std::string summary;
  std::string category;
  std::string publisher;
  std::uint32_t release = 0;
  std::optional<def::MediaRef> icon;
  std::vector<std::string> badges;
  def::Requires requires_;
  std::string updated_at;
  bool compatible = false;
  bool operator==(const StoreIndexItem&) const = default;
};

// A store's index as windows see it.
struct StoreIndexValue {
  std::uint32_t format = 0;
  std::string generated_at;
  std::string server;  // the store's normalized address
  std::vector<StoreIndexItem> items;
  bool operator==(const StoreIndexValue&) const = default;
};

// One app's details as windows see them: the detail file with what its current release's manifest
// declares.
struct StoreDetailValue {
  std::uint32_t format = 0;
  std::string id;
  std::string name;
  std::string summary;
  std::string description;
  std::string category;
  std::string publisher;
  std::uint32_t release = 0;
  std::optional<def::MediaRef> icon;
  std::vector<def::MediaRef> screenshots;
  std::vector<StoreRelease> releases;
  std::string server;
  bool compatible = false;
  def::Requires requires_;
  std::vector<def::PermissionDecl> permissions;
  std::vector<std::string> badges;
  bool operator==(const StoreDetailValue&) const = default;
};

const codec::TypeDesc& qv_describe(const ManifestFile*);
const codec::TypeDesc& qv_describe(const Manifest*);
const codec::TypeDesc& qv_describe(const RawItem*);
const codec::TypeDesc& qv_describe(const RawIndex*);
const codec::TypeDesc& qv_describe(const StoreRelease*);
const codec::TypeDesc& qv_describe(const RawDetail*);
const codec::TypeDesc& qv_describe(const StoreIndexItem*);
const codec::TypeDesc& qv_describe(const StoreIndexValue*);
const codec::TypeDesc& qv_describe(const StoreDetailValue*);

}  // namespace qv::store
