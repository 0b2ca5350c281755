#pragma once
// Store records: where an installed app came from, the newest release seen in its store, one item
// of the expression variable $apps, and the input of the store-update tool.

#include <cstdint>
#include <optional>
#include <string>

#include "contract/definition/media_ref.h"

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::decl {

// Where an installed app came from. Every field is required; unknown fields are refused.
struct StoreOrigin {
  std::string store_url;
  std::string store_app_id;
  std::uint32_t release = 0;
  std::string digest;
  bool operator==(const StoreOrigin&) const = default;
};

// The newest release of an app in its store, as last seen.
struct StoreLatest {
  std::uint32_t release = 0;
  bool compatible = false;
  bool operator==(const StoreLatest&) const = default;
};

// One item of $apps. Written with all nine members; an absent value is written as null.
struct InstalledAppValue {
  std::string id;
  bool builtin = false;
  std::string name;
  std::uint32_t version = 0;
  std::optional<StoreOrigin> origin;
  std::optional<StoreLatest> latest;
  std::optional<std::uint32_t> installed_version;
  bool modified = false;
  std::optional<def::AppIconMediaRef> icon;
  bool operator==(const InstalledAppValue&) const = default;
};

// The input of the store-update tool; only `app_id` is required, null reads as absent.
struct UpdateAppFromStoreArgs {
  std::string app_id;
  std::optional<std::string> store_url;
  std::optional<bool> replace;
  std::optional<std::string> device_id;
  std::optional<std::string> workspace_id;
  bool operator==(const UpdateAppFromStoreArgs&) const = default;
};

const codec::TypeDesc& qv_describe(const StoreOrigin*);
const codec::TypeDesc& qv_describe(const StoreLatest*);
const codec::TypeDesc& qv_describe(const InstalledAppValue*);
const codec::TypeDesc& qv_describe(const UpdateAppFromStoreArgs*);

}  // namespace qv::decl
