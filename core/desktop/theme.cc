/*
 * Loads and saves the colour theme as a JSON file, and changes it in a fixed order: the file, then
 * the core state, then the host's window. A failed write or commit returns before the later steps.
 */
#include "core/desktop/theme.h"

#include "contract/codec/codec.h"
#include "core/state/core.h"
#include "core/state_files/state_file.h"

namespace qv::core {

namespace cr = core_request;

Result<Loaded<cr::ShellTheme>, CoreError> load_theme(const std::filesystem::path& folder) {
  return load_local_file<cr::ShellTheme>(folder / "theme.json", [](std::string_view text) -> Result<cr::ShellTheme, std::string> {
    auto t = codec::from_text<cr::ShellTheme>(text);
    if (!t) return Err(t.error().rendered());
    return *t;
  });
}

Result<void, CoreError> save_theme(const std::filesystem::path& folder, cr::ShellTheme theme) {
  return write_file_atomic(folder / "theme.json", codec::to_text(theme));
}

Result<cr::CoreResponse, CoreError> theme_set(Core& core, cr::ShellTheme theme) {
  // With no data folder nothing is written, and the theme is held in the core state alone.
  if (core.data_dir()) QV_TRY(save_theme(*core.data_dir(), theme));
  QV_TRY(core.commit_state<bool>(CommitMode::Tracked, [&](CoreState& s) -> Result<bool, CoreError> {
    s.theme = theme;
    return true;
  }));
  core.host().set_window_theme(theme);
  return *cr::bare_reply(cr::CoreOp::ThemeSet);
}

}  // namespace qv::core
