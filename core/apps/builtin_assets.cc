/*
 * Reads the embedded asset manifest and joins each entry to the bytes of the file its path names.
 * Entries pass through a custom reader that settles the path first and decodes the remaining
 * metadata from a buffer afterwards. A lookup by id and version repeats that whole process and
 * picks one result. Faults in the embedded data end the program through builtin_fatal, while
 * reader errors are reported through the codec source.
 */
#include "core/apps/builtin_assets.h"

#include <cstdlib>
#include <iostream>

#include "contract/codec/codec.h"
#include "contract/codec/describe.h"
#include "contract/codec/nested_read.h"
#include "contract/codec/source.h"
#include "core/apps/builtin_files.h"

namespace qv::core {

namespace {

// The eight metadata members of a manifest entry, read from the entry's other members.
struct AssetMetaFields {
  std::string id;
  std::uint32_t version = 0;
  decl::AssetFormat format = decl::AssetFormat::Svg;
  std::string sha256;
  std::string source;
  std::string license;
  std::uint64_t byte_size = 0;
  std::string created_at;
};

// Built on the first call and shared afterwards. A member added here must also be listed in
// is_meta_key, or read_bundled_asset skips it before this description is applied.
const codec::TypeDesc& qv_describe(const AssetMetaFields*) {
  static const codec::TypeDesc d = codec::Record<AssetMetaFields>("AssetMeta")
                                       .field<&AssetMetaFields::id>("id")
                                       .field<&AssetMetaFields::version>("version")
                                       .field<&AssetMetaFields::format>("format")
                                       .field<&AssetMetaFields::sha256>("sha256")
                                       .field<&AssetMetaFields::source>("source")
                                       .field<&AssetMetaFields::license>("license")
                                       .field<&AssetMetaFields::byte_size>("byte_size")
                                       .field<&AssetMetaFields::created_at>("created_at")
                                       .build();
  return d;
}

bool is_meta_key(std::string_view key) {
  for (std::string_view k : {"id", "version", "format", "sha256", "source", "license", "byte_size", "created_at"})
    if (key == k) return true;
  return false;
}

// An entry is an object only. `path` is the entry's own; the metadata members are held in their
// order (repeats included) and read once the object has ended, so a missing `path` is reported
// before any fault of theirs. Other members are passed over.
bool read_bundled_asset(codec::Source& src, void* obj) {
  auto& out = *static_cast<BundledAsset*>(obj);
  // Tested before entering, so an entry of another kind, such as an array, fails with a type error
  // naming the struct.
  if (src.peek() != codec::Next::Map) return codec::fail_invalid_type_next(src, "struct BundledAsset");
  std::size_t length = 0;
  if (!src.enter_map(length)) return false;
  // Being optional, it tells a path not yet seen from one that was present but empty.
  std::optional<std::string> path;
  codec::Content meta = codec::Content::object();
  for (;;) {
    std::string_view key;
    // Negative means the read failed, zero that the object has ended, and anything else that `key`
    // holds the next member's name.
    const int next = src.map_next(key);
    if (next < 0) return false;
    if (next == 0) break;
    if (key == "path") {
      // A second path fails at once, whereas repeated metadata members are buffered and left to
      // the later read.
      if (path) return src.fail("duplicate field `path`");
      path.emplace();
      if (!codec::read(src, *path)) {
        codec::note_key(src, "path");
        return false;
      }
      continue;
    }
    if (!is_meta_key(key)) {
      // The value still has to be consumed for the source to reach the next key.
      if (!src.skip()) return false;
      continue;
    }
    // `key` is only a view and buffering the value moves the source on, so the name is copied
    // first.
    const std::string name(key);
    codec::Content value;
    if (!src.buffer(value)) return false;
    meta.append_member(name, std::move(value));
  }
  if (!path) return src.fail("missing field `path`");
  AssetMetaFields f;
  // Has no captures, so it converts to a plain function pointer. The cast inside must match the
  // type of `f`, whose address is passed as an untyped pointer on the next line.
  const codec::ReadFn read_meta = [](codec::Source& s, void* o) { return codec::read(s, *static_cast<AssetMetaFields*>(o)); };
  if (!codec::read_content_owned(src, std::move(meta), read_meta, &f)) return false;
  // The target is assigned only once everything has been read, so a failed entry leaves it as it
  // was. Values are matched by position: the order must follow the members of BundledAsset, as
  // swapping two neighbouring strings, such as source and license, would still compile.
  out = BundledAsset{std::move(f.id),      f.version,   f.format,  std::move(f.sha256), std::move(f.source),
                     std::move(f.license), f.byte_size, std::move(f.created_at), std::move(*path)};
  return true;
}

}  // namespace

// Names all nine members but installs read_bundled_asset as the reader, which is what gives a
// missing path its precedence over metadata faults.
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
                                       .reader(&read_bundled_asset)
                                       .build();
  return d;
}

void builtin_fatal(std::string_view what, std::string_view detail) {
  std::cerr << what << ": " << detail << std::endl;
  // Ends the process without unwinding, so callers may go on using a value they have just tested
  // without a return of their own.
  std::abort();
}

// Takes the entries by value so that their strings can be moved into the result. The bytes are not
// copied: each result views the content of its file, which must outlive it.
std::vector<BuiltinAsset> attach_builtin_asset_contents(std::vector<BundledAsset> entries,
                                                        std::span<const EmbeddedFile> files) {
  std::vector<BuiltinAsset> out;
  out.reserve(entries.size());
  for (BundledAsset& e : entries) {
    // Still null after the search when no file has the entry's path; the first match wins.
    const EmbeddedFile* file = nullptr;
    for (const EmbeddedFile& f : files) {
      if (f.path == e.path) {
        file = &f;
        break;
      }
    }
    if (file == nullptr) builtin_fatal("기본 자산 파일", e.path);
    out.push_back(BuiltinAsset{std::move(e.id), e.version, e.format, std::move(e.sha256), std::move(e.source),
                               std::move(e.license), e.byte_size, std::move(e.created_at), file->content});
  }
  return out;
}

std::vector<BuiltinAsset> builtin_asset_manifest() {
  const auto manifest = builtin_manifest_files();
  // Guards front() below, which is undefined on an empty span.
  if (manifest.empty()) builtin_fatal("기본 자산 목록 형식", "manifest.json");
  auto entries = codec::from_text<std::vector<BundledAsset>>(manifest.front().content);
  if (!entries) builtin_fatal("기본 자산 목록 형식", entries.error().rendered());
  return attach_builtin_asset_contents(std::move(*entries), builtin_asset_files());
}

std::optional<BuiltinAsset> builtin_asset(std::string_view asset_id, std::uint32_t version) {
  // Every call reads the whole manifest and attaches all files, so a fault in any entry stops the
  // program even when another asset was asked for. The temporary list belongs to this loop, so the
  // match can be moved out.
  for (BuiltinAsset& a : builtin_asset_manifest()) {
    if (a.id == asset_id && a.version == version) return std::move(a);
  }
  return std::nullopt;
}

}  // namespace qv::core
