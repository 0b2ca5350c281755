#pragma once
// What to fetch for a data source now: its bindings evaluated over the window's data and the
// results checked. Reads only.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "contract/declarations/store.h"
#include "contract/definition/enums.h"
#include "data/check_failure.h"
#include "data/definition_index.h"
#include "data/expression_input.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::data {

// Nothing to fetch now: a binding that decides the target gave null, or the server list is empty.
struct NoFetch {
  bool operator==(const NoFetch&) const = default;
};
struct RequestFetch {
  std::string permission;
  std::string path;
  std::map<std::string, std::string> query;
  bool operator==(const RequestFetch&) const = default;
};
struct FileFetch {
  std::string permission;
  std::string path;
  def::SourceFormat format = def::SourceFormat::Json;
  bool operator==(const FileFetch&) const = default;
};
struct FolderFetch {
  std::string permission;
  std::string dir;  // empty: the folder the permission grants
  bool recursive = false;
  std::vector<std::string> extensions;
  bool operator==(const FolderFetch&) const = default;
};
struct StoreIndexFetch {
  std::string permission;
  std::string server;
  bool operator==(const StoreIndexFetch&) const = default;
};
struct StoreIndexesFetch {
  std::string permission;
  std::vector<std::string> servers;
  bool operator==(const StoreIndexesFetch&) const = default;
};
struct StoreAppFetch {
  std::string permission;
  std::string server;
  std::string id;
  bool operator==(const StoreAppFetch&) const = default;
};

using SourceFetch =
    std::variant<NoFetch, RequestFetch, FileFetch, FolderFetch, StoreIndexFetch, StoreIndexesFetch, StoreAppFetch>;

// The window data source bindings are evaluated over (no event, item or modifier keys; the source
// metadata stays empty).
struct SourceWindowData {
  const JsonMap& state;
  const JsonMap& sources;
  const JsonMap& storage;
  const JsonMap& storage_meta;
  const std::vector<decl::InstalledAppValue>* apps;
};

namespace reason {
inline constexpr std::string_view kNoSource = "없는 원천입니다";
inline constexpr std::string_view kBadFilePath = "올바르지 않은 파일 경로입니다";
inline constexpr std::string_view kBadFolderPath = "올바르지 않은 폴더 경로입니다";
}  // namespace reason

// The fetch of source `source_id`: a reason text, or STORECLIENT_* errors for store sources whose
// server, id or server list has the wrong form.
Result<SourceFetch, CheckFailure> resolve_source_request(const DefinitionIndex& index, std::string_view source_id,
                                                         const SourceWindowData& data);

// The next-page expression of a paged request source over the page just read, with $loaded and
// $pages bound; the result converted as every expression result (no size limit).
Result<json::Value, std::string> evaluate_page_next_expression(std::string_view expression, const json::Value& page,
                                                               std::uint64_t items_loaded, std::uint64_t pages_loaded);

}  // namespace qv::data
