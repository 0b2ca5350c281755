#pragma once
// The files the shell carries for its built-in apps, built into the program from the source tree's
// "apps" folder: the nine definition texts ("apps/builtin/<id>.json"), the asset files (pictures and
// the agent's client script, by their path under "apps/assets") and the asset manifest.

#include <span>
#include <string_view>

namespace qv::core {

struct EmbeddedFile {
  std::string_view path;     // relative to its folder, "/"-separated
  std::string_view content;  // the file's bytes
};

// "<id>.json" for each built-in app, sorted by path.
std::span<const EmbeddedFile> builtin_definition_files();
// The table of built-in asset files ("icons/store-v2.svg", "agent/client-v13.js", ...), sorted by path.
std::span<const EmbeddedFile> builtin_asset_files();
// "manifest.json", the one file of this table.
std::span<const EmbeddedFile> builtin_manifest_files();

}  // namespace qv::core
