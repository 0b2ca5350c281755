// The desktop of this machine through GIO: the freedesktop trash, the default program of a path and the
// file manager's folder view.

#include <gio/gio.h>

#include "core/files/files_feature.h"

namespace qv::files {

namespace {

std::string take_message(GError* error) {
  std::string text = error && error->message ? error->message : "unknown failure";
  if (error) g_error_free(error);
  return text;
}

Result<void, IoError> launch_uri_of(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  g_object_unref(file);
  GError* error = nullptr;
  const gboolean ok = g_app_info_launch_default_for_uri(uri, nullptr, &error);
  g_free(uri);
  if (!ok) return Err(IoError::other(take_message(error)));
  return Ok();
}

class GioDesktop final : public Desktop {
 public:
  Result<void, TrashFailure> trash(const std::filesystem::path& path) override {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    const gboolean ok = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (ok) return Ok();
    const bool busy = error && error->domain == G_IO_ERROR && error->code == G_IO_ERROR_BUSY;
    return Err(TrashFailure{busy, take_message(error)});
  }
  Result<void, IoError> open_path(const std::string& path) override { return launch_uri_of(path); }
  Result<void, IoError> reveal_path(const std::string& path) override {
    // The file manager shows the item's folder; a folder is shown itself.
    GFile* file = g_file_new_for_path(path.c_str());
    const GFileType type = g_file_query_file_type(file, G_FILE_QUERY_INFO_NONE, nullptr);
    g_object_unref(file);
    if (type == G_FILE_TYPE_DIRECTORY) return launch_uri_of(path);
    return launch_uri_of(std::filesystem::path(path).parent_path().string());
  }
};

}  // namespace

std::shared_ptr<Desktop> system_desktop() { return std::make_shared<GioDesktop>(); }

}  // namespace qv::files
