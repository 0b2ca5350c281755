#pragma once
// Files handed to an app's client code (picked, opened through a permission, stored blobs) under random
// ids tied to the window, and exports written through a temporary file beside the target the user chose.
// The client file table and the export table each have a lock of their own, never held with the state lock.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "contract/error/core_error.h"
#include "core/state/binary_ops.h"
#include "core/state/core.h"
#include "core/files/rooted_fs.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::files {

inline constexpr std::uint64_t kClientFileSizeCap = 536870912;

// The MIME type registered for a file name's extension (ASCII case ignored), or none.
std::optional<std::string> mime_for_extension(std::string_view extension);

class ClientFiles {
 public:
  explicit ClientFiles(core::Core& core) : core_(core) {}
  // Exports still open are given up: each file is closed and its temporary file deleted (a failure to
  // delete one does not keep the others).
  ~ClientFiles();
  ClientFiles(const ClientFiles&) = delete;
  ClientFiles& operator=(const ClientFiles&) = delete;

  Result<core_request::ClientFile, CoreError> register_file(const std::string& window_id, const std::filesystem::path& path);
  Result<std::filesystem::path, CoreError> lookup_path(const std::string& window_id, const std::string& id);
  Result<std::string, CoreError> read_bytes(const std::string& window_id, const std::string& id);
  void release(const std::string& window_id);
  void release_all();

  Result<core::CoreResponse, CoreError> pick(const core_request::FilesPick& q);
  Result<core::CoreResponse, CoreError> open(const core_request::ClientFileOpen& q);
  Result<std::optional<std::string>, CoreError> begin_export(const std::string& window_id, const std::string& suggested,
                                                             const std::string& mime, bool register_on_close);
  Result<void, CoreError> write_export(const std::string& window_id, const std::string& sink, std::uint64_t offset,
                                       std::string_view bytes);
  Result<void, CoreError> truncate_export(const std::string& window_id, const std::string& sink, std::uint64_t size);
  Result<void, CoreError> finish_export(const std::string& window_id, const std::string& sink, bool close);

 private:
  struct Entry {
    std::string window_id;
    std::filesystem::path path;
  };
  struct Export {
    std::string window_id;
    std::filesystem::path target;
    std::filesystem::path temp;
    UniqueFd fd;
    bool register_on_close = false;
  };
  core::Core& core_;
  std::mutex files_mu_;
  std::map<std::string, Entry> files_;
  std::mutex exports_mu_;
  std::map<std::string, Export> exports_;
};

// The client files' own operations, one call per operation: the picker, file handles, exports and
// the release of a window's files.
Result<core::CoreResponse, CoreError> answer_client_file(ClientFiles& c, const core_request::FilesPick& q);
Result<core::CoreResponse, CoreError> answer_client_file(ClientFiles& c, const core_request::ClientFileOpen& q);
Result<core::CoreResponse, CoreError> answer_client_file(ClientFiles& c, const core_request::ClientRelease& q);
Result<core::CoreResponse, CoreError> answer_client_file(ClientFiles& c, const core_request::FilesSavePrompt& q);
Result<core::CoreResponse, CoreError> answer_client_file(ClientFiles& c, const core_request::ExportBegin& q);
Result<core::CoreResponse, CoreError> answer_client_file(ClientFiles& c, const core_request::ExportTruncate& q);
Result<core::CoreResponse, CoreError> answer_client_file(ClientFiles& c, const core_request::ExportClose& q);
Result<core::CoreResponse, CoreError> answer_client_file(ClientFiles& c, const core_request::ExportAbort& q);
Result<std::string, CoreError> handle_client_bytes(ClientFiles& clients, const core::BinaryRequest& request);

}  // namespace qv::files
