/*
 * Turns the embedded manifest text and the embedded files into the list of built-in assets. The
 * first manifest file is parsed into entries, and each entry is joined with the file of the same
 * path, whose content takes the place of the path in the result. Nothing is cached, so a lookup of
 * one asset parses and joins the whole manifest again. A manifest that does not parse or an entry
 * without its file ends the process.
 */
#include "core/builtin_assets.h"

#include <cstdlib>
#include <iostream>

#include "contract/codec/codec.h"
#include "contract/codec/describe.h"
#include "core/builtin_files.h"

namespace qv::core {

// The descriptor is built on the first call and shared afterwards; the strings are the keys used
// in the manifest text.
const codec::TypeDesc& qv_describe(const BundledAsset*) {
  static const codec::TypeDesc d = codec::Record<BundledAsset>("BundledAsset")
                                       .field<&BundledAsset::id>("id")
                                       .field<&BundledAsset::version>("version")
                                       .field<&BundledAsset::format>("format")
                                       .field<&BundledAsset::sha256>("sha256")
                                       .field<&BundledAsset::source>("source")
                                       .field<&BundledAsset::license>("license")
                                       .field<&BundledAsset::byte_size>("byte_size")
                                       .field<&BundledAsset::created_at>("created_at")
                                       .field<&BundledAsset::path>("path")
                                       .build();
  return d;
}

void builtin_fatal(std::string_view what, std::string_view detail) {
  std::cerr << what << ": " << detail << std::endl;
  std::abort();
}

std::vector<BuiltinAsset> attach_builtin_asset_contents(std::vector<BundledAsset> entries,
                                                        std::span<const EmbeddedFile> files) {
  std::vector<BuiltinAsset> out;
  out.reserve(entries.size());
  for (BundledAsset& e : entries) {
    // Stays null when no file matches; with duplicate paths the first file wins.
    const EmbeddedFile* file = nullptr;
    for (const EmbeddedFile& f : files) {
      if (f.path == e.path) {
        file = &f;
        break;
      }
    }
    // Does not return, so `file` can be dereferenced below.
    if (file == nullptr) builtin_fatal("기본 자산 파일", e.path);
    out.push_back(BuiltinAsset{std::move(e.id), e.version, e.format, std::move(e.sha256), std::move(e.source),
                               std::move(e.license), e.byte_size, std::move(e.created_at), file->content});
  }
  return out;
}

std::vector<BuiltinAsset> builtin_asset_manifest() {
  const auto manifest = builtin_manifest_files();
  if (manifest.empty()) builtin_fatal("기본 자산 목록 형식", "manifest.json");
  auto entries = codec::from_text<std::vector<BundledAsset>>(manifest.front().content);
  if (!entries) builtin_fatal("기본 자산 목록 형식", entries.error().rendered());
  return attach_builtin_asset_contents(std::move(*entries), builtin_asset_files());
}

std::optional<BuiltinAsset> builtin_asset(std::string_view asset_id, std::uint32_t version) {
  for (BuiltinAsset& a : builtin_asset_manifest()) {
    // Moving is fine here: the list is a temporary that lives just as long as the loop.
    if (a.id == asset_id && a.version == version) return std::move(a);
  }
  return std::nullopt;
}

}  // namespace qv::core
