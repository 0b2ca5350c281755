#pragma once
// The built-in asset manifest: one entry per picture or client script that the shell carries, with
// the metadata an asset version has on a server (digest and size of the file as carried) and the
// file's path in the table of built-in files. Nothing is cached: every call reads the embedded texts.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contract/declarations/assets.h"

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::core {

struct EmbeddedFile;

// One entry of the manifest text.
struct BundledAsset {
  std::string id;
  std::uint32_t version = 0;
  decl::AssetFormat format = decl::AssetFormat::Svg;
  std::string sha256;  // lower-case hexadecimal SHA-256 of the file
  std::string source;
  std::string license;
  std::uint64_t byte_size = 0;
  std::string created_at;
  std::string path;  // the file's path in the table of built-in files
  bool operator==(const BundledAsset&) const = default;
};
const codec::TypeDesc& qv_describe(const BundledAsset*);

// A manifest entry with its file: the metadata, and the bytes in place of the path.
struct BuiltinAsset {
  std::string id;
  std::uint32_t version = 0;
  decl::AssetFormat format = decl::AssetFormat::Svg;
  std::string sha256;
  std::string source;
  std::string license;
  std::uint64_t byte_size = 0;
  std::string created_at;
  std::string_view bytes;  // held by the program
};

// Each entry with the content of its `path` from `files`, in the entries' order. A path missing from
// the files stops the program ("기본 자산 파일"): only a faulty build can have one.
std::vector<BuiltinAsset> attach_builtin_asset_contents(std::vector<BundledAsset> entries,
                                                        std::span<const EmbeddedFile> files);

// The manifest's entries with their files, in manifest order. A manifest that does not read stops the
// program ("기본 자산 목록 형식").
std::vector<BuiltinAsset> builtin_asset_manifest();

// The manifest entry with that id and version, or none.
std::optional<BuiltinAsset> builtin_asset(std::string_view asset_id, std::uint32_t version);

// Writes "<what>: <detail>" to standard error and ends the program; for faults of the build only.
[[noreturn]] void builtin_fatal(std::string_view what, std::string_view detail);

}  // namespace qv::core
