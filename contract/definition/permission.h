// Permission declarations of an app definition (`permissions`), tagged by
// "module".
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <cstdint>

#include "contract/codec/describe.h"

namespace qv::def {

// Order matters in these three enums: the name lists in permission.cc pair with them by position.
enum class FileAccess : std::uint8_t { Read, Readwrite };
enum class FilesScope : std::uint8_t { Folder, Pc };
enum class KnownFolder : std::uint8_t { Desktop, Documents, Downloads, Pictures, Music, Videos };

struct FilesPermission {
  std::string id;
  // Starts at the lesser right, so a permission built in code grants no writing unless that is
  // set.
  FileAccess access = FileAccess::Read;
  std::string label;
  // Folder is also the meaning of a declaration without a scope, so changing this initialiser
  // would change existing declarations.
  FilesScope scope = FilesScope::Folder;
  // Set only when the app suggests a folder; there is no enumerator for "none".
  std::optional<KnownFolder> default_folder;
  bool operator==(const FilesPermission&) const = default;
};

struct ConnectionPermission {
  std::string id;
  // The registered name on the server, separate from id, which names this permission.
  std::string connection;
  FileAccess access = FileAccess::Read;
  std::string label;
  bool operator==(const ConnectionPermission&) const = default;
};

struct HttpPermission {
  std::string id;
  std::string label;
  std::string base_url;
  // Compared element by element, so the same paths in another order make the permissions unequal.
  std::vector<std::string> paths;
  FileAccess access = FileAccess::Read;
  bool operator==(const HttpPermission&) const = default;
};

struct ProcessPermission {
  std::string id;
  std::string label;
  // Unset and an empty string compare unequal and mean different things.
  std::optional<std::string> command;
  bool operator==(const ProcessPermission&) const = default;
};

struct ProfilerPermission {
  std::string id;
  std::string label;
  bool operator==(const ProfilerPermission&) const = default;
};

// Same members as ProfilerPermission, yet a separate type, so the variant can tell the two kinds
// apart.
struct StorePermission {
  std::string id;
  std::string label;
  bool operator==(const StorePermission&) const = default;
};

// Kinds in tag order: "files", "connection", "http", "process", "profiler", "store".
struct PermissionDecl : std::variant<FilesPermission, ConnectionPermission, HttpPermission,
                               ProcessPermission, ProfilerPermission, StorePermission> {
  using Variant = std::variant<FilesPermission, ConnectionPermission, HttpPermission,
                               ProcessPermission, ProfilerPermission, StorePermission>;
  using Variant::Variant;
  using Variant::operator=;
};

// These overloads are chosen by pointer type, so a null pointer cast to the wanted type is enough
// to call one.
const codec::TypeDesc& qv_describe(const FileAccess*);
const codec::TypeDesc& qv_describe(const FilesScope*);
const codec::TypeDesc& qv_describe(const KnownFolder*);
const codec::TypeDesc& qv_describe(const FilesPermission*);
const codec::TypeDesc& qv_describe(const ConnectionPermission*);
const codec::TypeDesc& qv_describe(const HttpPermission*);
const codec::TypeDesc& qv_describe(const ProcessPermission*);
const codec::TypeDesc& qv_describe(const ProfilerPermission*);
const codec::TypeDesc& qv_describe(const StorePermission*);
const codec::TypeDesc& qv_describe(const PermissionDecl*);

}  // namespace qv::def
