#pragma once
// One load of one resolved source request, on the calling thread: a GET through the window app's
// permission, one file, or a folder listing of a files permission. Keeps no state.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "contract/definition/app_definition.h"
#include "core/data_runtime/runtime_host.h"
#include "core/data_runtime/source_kinds.h"

namespace qv::runtime {

inline constexpr std::uint64_t kFileSourceLimit = 16ull * 1024 * 1024;
inline constexpr std::size_t kFolderEntryLimit = 5000;

SourceLoadResult load_source_plan(RuntimeHost& host, const def::AppDefinition& definition, std::string_view window_id,
                                  std::string_view source_id, const SourceRequest& request, bool text,
                                  StoreSources* store = nullptr);

// The value of a file's bytes: the text as a JSON string, or the parsed JSON.
SourceLoadResult decode_file_content(std::string_view source_id, std::string_view path, std::string_view bytes,
                                     bool text);

// The reason a failed response gives: the first text among the body's "error", "message",
// "error"."message", "detail", "detail"."error", "detail"."message", else the trimmed body, else a fixed
// text; runs of blanks made single, cut to 299 characters and "…".
std::string response_error_reason(const ConnectionResponse& response);

// How request errors name the server, and its host.
std::optional<std::string> request_server_label(const def::AppDefinition& definition, std::string_view permission);
std::optional<std::string> request_host(RuntimeHost& host, const def::AppDefinition& definition,
                                        std::string_view permission);

struct FolderListing {
  std::string source_id;
  std::vector<std::string> extensions;
  bool recursive = false;
};
// The folder as a JSON array of {name, path, kind, ext, size, modified}: folders first, then by path
// without regard to case; at most 5000 entries.
Result<json::Value, CoreError> list_folder(RuntimeHost& host, const std::filesystem::path& root,
                                           const std::filesystem::path& folder, std::string_view prefix,
                                           const FolderListing& listing);

}  // namespace qv::runtime
