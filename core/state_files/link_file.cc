#include "core/state_files/link_file.h"

#include "contract/codec/codec.h"
#include "contract/error/desk.h"
#include "core/state_files/state_file.h"
#include "core/state_files/token_protect.h"

namespace qv::core {

Result<std::optional<LinkFile>, CoreError> load_link_json(const std::filesystem::path& folder) {
  const auto path = folder / "link.json";
  auto text = read_file_if_exists(path);
  if (!text) return Err(err_desk_local_link_read_failed(path.string(), text.error()));
  if (!*text) return std::optional<LinkFile>();
  auto link = codec::from_text<LinkFile>(**text);
  if (link) {
    // A key that is there but cannot be read now (no free descriptor) says nothing about the file:
    // it stays where it is and the read fails.
    std::optional<IoError> unreadable;
    auto protector = TokenProtector::for_folder(folder, unreadable);
    if (unreadable) return Err(err_desk_local_link_read_failed(path.string(), protector.error()));
    if (protector) {
      auto token = protector->unprotect(link->token);
      if (token) {
        link->token = std::move(*token);
        return std::optional<LinkFile>(std::move(*link));
      }
    }
  }
  // Unreadable, or its token does not open for this user: set aside, the device counts as unlinked.
  QV_TRY(move_file_aside(path));
  return std::optional<LinkFile>();
}

Result<void, CoreError> save_link_json(const std::filesystem::path& folder, const LinkFile& link) {
  QV_TRY_ASSIGN(auto protector, TokenProtector::for_saving(folder));
  LinkFile stored = link;
  stored.format = 1;
  stored.token = protector.protect(link.token);
  return write_file_atomic(folder / "link.json", codec::to_text(stored, true));
}

Result<void, CoreError> remove_link_json(const std::filesystem::path& folder) {
  const auto path = folder / "link.json";
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (ec) return Err(err_desk_local_link_remove_failed(path.string(), ec.message()));
  return Ok();
}

}  // namespace qv::core
