#include "core/data_runtime/feature/app_file_import.h"

#include <fstream>
#include <system_error>

#include "contract/error/catalogue_gen.h"
#include "contract/error/desk.h"
#include "contract/error/path_text.h"
#include "core/link/app_import.h"

namespace qv::runtime {

namespace {

// The file's name as messages show it: its last component, or the whole path when it has none.
std::string display_name(const std::filesystem::path& file) {
  const std::filesystem::path name = last_component(file);
  return path_text(name.empty() ? file : name);
}

}  // namespace

Result<bool, CoreError> import_app_from_file(core::Core& core) {
  core::ShellHost& host = core.host();
  if (!host.can_pick_files()) return Err(err_desk_app_import_picker_unavailable());
  auto picked = host.pick_files({{"application/json", {"json"}}}, false);
  if (!picked || picked->empty()) return false;
  const std::filesystem::path file = picked->front();
  const std::string shown = display_name(file);

  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::symlink_status(file, ec);
  if (ec || !std::filesystem::is_regular_file(status)) return Err(err_desk_app_import_file_read_failed(shown));
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec) return Err(err_desk_app_import_file_read_failed(shown));
  QV_TRY(desk_app_import_size_error(file, size));

  // At most one byte past the limit is read, so a file that grew since its size was read is refused
  // without reading it whole.
  std::ifstream in(file, std::ios::binary);
  if (!in) return Err(err_desk_app_import_file_read_failed(shown));
  std::string text(kDeskAppImportFileLimit + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) return Err(err_desk_app_import_file_read_failed(shown));
  text.resize(static_cast<std::size_t>(in.gcount()));
  QV_TRY(desk_app_import_size_error(file, text.size()));
  if (!is_valid_utf8(text)) return Err(err_desk_app_import_file_encoding_invalid(shown));

  core_request::AppImport request;
  request.definition_json = std::move(text);
  QV_TRY(core::import_linked_app(core, request));
  return true;
}

}  // namespace qv::runtime
