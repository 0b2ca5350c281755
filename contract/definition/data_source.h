// Data source declarations (`sources`), tagged by "kind"; a store source is
// tagged again by "store" in the same object.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "contract/codec/describe.h"
#include "contract/definition/binding.h"
#include "contract/definition/declarations.h"
#include "contract/definition/enums.h"

namespace qv::def {

// Alternative 0 of StoreSource. An absent `refresh_secs` stays distinct from 0, also when two
// sources are compared.
struct IndexStoreSource {
  std::string permission;
  Binding server;
  std::optional<std::uint32_t> refresh_secs;
  bool operator==(const IndexStoreSource&) const = default;
};

// Alternative 1 of StoreSource: the index fields plus the Binding that names the app.
struct AppStoreSource {
  std::string permission;
  Binding server;
  Binding id;
  std::optional<std::uint32_t> refresh_secs;
  bool operator==(const AppStoreSource&) const = default;
};

// Alternative 2 of StoreSource. `servers` is one Binding, not a vector of them.
struct IndexesStoreSource {
  std::string permission;
  Binding servers;
  bool operator==(const IndexesStoreSource&) const = default;
};

// Kinds in tag order: "index", "app", "indexes".
struct StoreSource : std::variant<IndexStoreSource, AppStoreSource, IndexesStoreSource> {
  using Variant = std::variant<IndexStoreSource, AppStoreSource, IndexesStoreSource>;
  using Variant::Variant;
  using Variant::operator=;
};

// Alternative 0 of SourceDecl, so a default-constructed SourceDecl holds an empty request.
struct RequestSource {
  std::string permission;
  Binding path;
  // Keys are unique and kept sorted, so the order in which they were added does not affect
  // equality. An entry whose value turns out null is left out of the request.
  std::map<std::string, Binding> query;
  SourceFormat format = SourceFormat::Json;
  std::optional<std::uint32_t> refresh_secs;
  std::optional<PageDecl> page;
  std::optional<WatchDecl> watch;
  // When true, expressions read the source as missing until its first value arrives, instead of
  // waiting or failing.
  bool optional = false;
  bool operator==(const RequestSource&) const = default;
};

// Alternative 2 of SourceDecl. With the initial Json format, content that cannot be parsed counts
// as a failure, as does a missing file.
struct FileSource {
  std::string permission;
  Binding path;
  SourceFormat format = SourceFormat::Json;
  std::optional<std::uint32_t> refresh_secs;
  bool operator==(const FileSource&) const = default;
};

struct FolderSource {
  std::string permission;
  // Absent means the chosen folder itself, which is not the same as a Binding that yields null:
  // that leaves the source uncalled.
  std::optional<Binding> dir;
  bool recursive = false;
  // Empty means no filtering by extension.
  std::vector<std::string> extensions;
  std::optional<std::uint32_t> refresh_secs;
  bool operator==(const FolderSource&) const = default;
};

// Kinds in tag order: "request", "store", "file", "folder".
struct SourceDecl : std::variant<RequestSource, StoreSource, FileSource, FolderSource> {
  using Variant = std::variant<RequestSource, StoreSource, FileSource, FolderSource>;
  using Variant::Variant;
  using Variant::operator=;
};

// These overloads differ only in pointer type, so a new source struct needs its own one here.
const codec::TypeDesc& qv_describe(const IndexStoreSource*);
const codec::TypeDesc& qv_describe(const AppStoreSource*);
const codec::TypeDesc& qv_describe(const IndexesStoreSource*);
const codec::TypeDesc& qv_describe(const StoreSource*);
const codec::TypeDesc& qv_describe(const RequestSource*);
const codec::TypeDesc& qv_describe(const FileSource*);
const codec::TypeDesc& qv_describe(const FolderSource*);
const codec::TypeDesc& qv_describe(const SourceDecl*);

}  // namespace qv::def
