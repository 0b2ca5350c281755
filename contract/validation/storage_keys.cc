/*
 * Decides which storage key templates, concrete keys and paths are well formed, and which concrete
 * keys a template or collection covers. The work is done on segments split at "/": a template
 * segment is either a plain name or the workspace placeholder, while a key's segments must pass
 * the file name check. Matching validates both sides first, then compares segment by segment, with
 * the placeholder accepting any plain segment. The entry lookups build on these matches, and the
 * last functions detect and fill the placeholder.
 */
#include "contract/validation/storage_keys.h"

#include <vector>

#include "contract/definition/app_definition.h"
#include "contract/validation/file_names.h"

namespace qv::validation {

// The views borrow from `text`. Empty segments are kept: "a//b" gives "a", "" and "b", and an
// empty text gives one empty segment, so the callers' per-segment checks see them.
std::vector<std::string_view> storage_key_segments(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, slash - start));
    start = slash + 1;
  }
}

namespace {

constexpr std::string_view kPlaceholder = kWorkspacePlaceholder;

bool file_name_segments(std::string_view text) {
  for (std::string_view s : storage_key_segments(text)) {
    if (file_name_error(s)) return false;
  }
  return true;
}

// Sizes here are bytes, not characters.
bool bounded(std::string_view text, std::size_t max) { return !text.empty() && text.size() <= max; }

// A key of at most 2,048 bytes whose segments are all usable names, under a valid template.
bool key_and_template_usable(std::string_view key_template, std::string_view key) {
  return valid_storage_key_template(key_template) && bounded(key, 2048) && file_name_segments(key);
}

// Needs `k` to have at least as many segments as `t`, since it is indexed by the positions of `t`;
// further segments of `k` are ignored. Callers compare the sizes first.
bool segments_match(const std::vector<std::string_view>& t, const std::vector<std::string_view>& k) {
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == kPlaceholder) {
      if (!is_plain_segment(k[i])) return false;
    } else if (t[i] != k[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool is_plain_segment(std::string_view s) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
  }
  return true;
}

bool valid_storage_key_template(std::string_view key_template) {
  if (!bounded(key_template, 512)) return false;
  int placeholders = 0;
  for (std::string_view s : storage_key_segments(key_template)) {
    if (s == kPlaceholder) {
      ++placeholders;
    } else if (!is_plain_segment(s)) {
      return false;
    }
  }
  // The placeholder counts only as a whole segment, and at most once.
  return placeholders <= 1;
}

bool valid_storage_key(std::string_view key) { return bounded(key, 1024) && file_name_segments(key); }

bool valid_storage_path(std::string_view path) { return bounded(path, 2048) && file_name_segments(path); }

bool storage_key_matches_template(std::string_view key_template, std::string_view key) {
  if (!key_and_template_usable(key_template, key)) return false;
  const auto t = storage_key_segments(key_template);
  const auto k = storage_key_segments(key);
  return t.size() == k.size() && segments_match(t, k);
}

bool storage_collection_key_matches(std::string_view key_template, std::string_view key) {
  if (!key_and_template_usable(key_template, key)) return false;
  const auto t = storage_key_segments(key_template);
  const auto k = storage_key_segments(key);
  // The key must go at least one segment deeper than the template, so the collection's own key is
  // not a document in it.
  if (t.size() >= k.size() || !segments_match(t, k)) return false;
  // The document path: the key's bytes after the first t.size() segments and their separators.
  std::size_t offset = 0;
  // Measured on the key, because a filled-in workspace segment can differ in length from the
  // placeholder. For "notes" and "notes/a/b" the offset is 6 and the document is "a/b".
  for (std::size_t i = 0; i < t.size(); ++i) offset += k[i].size() + 1;
  std::string_view document = key.substr(offset);
  return bounded(document, 1024) && file_name_segments(document);
}

// Unlike storage_collection_key_matches, this compares the collection key byte for byte, so a
// placeholder in it matches only itself.
bool valid_collection_document_path(std::string_view collection_key, std::string_view path) {
  if (!valid_storage_key_template(collection_key) || !bounded(path, 2048) || !file_name_segments(path)) return false;
  // The length test comes first so that the index below stays inside `path`. The "/" test keeps
  // "notes2/a" out of the collection "notes".
  if (path.size() <= collection_key.size() || path.substr(0, collection_key.size()) != collection_key ||
      path[collection_key.size()] != '/') {
    return false;
  }
  std::string_view rest = path.substr(collection_key.size() + 1);
  return bounded(rest, 1024) && file_name_segments(rest);
}

bool storage_entry_matches_key(const def::StorageEntryDecl& entry, std::string_view key) {
  return storage_key_matches_template(entry.key, key) ||
         (entry.collection && storage_collection_key_matches(entry.key, key));
}

// Tests one direction only: whether `a` covers `b` or something above it in `b`. Equal lengths
// count, but a shorter `b` gives false, so a caller interested in both directions must also swap
// the arguments.
bool storage_prefixes_overlap(std::string_view a, std::string_view b) {
  const auto sa = storage_key_segments(a);
  const auto sb = storage_key_segments(b);
  if (sb.size() < sa.size()) return false;
  for (std::size_t i = 0; i < sa.size(); ++i) {
    if (sa[i] != kPlaceholder && sb[i] != kPlaceholder && sa[i] != sb[i]) return false;
  }
  return true;
}

// The first match in declaration order wins. The pointer refers into `definition`; null means no
// storage section or no matching entry.
const def::StorageEntryDecl* find_storage_entry_for_key(bool collections_only, std::string_view key,
                                                        const def::AppDefinition& definition) {
  if (!definition.storage) return nullptr;
  for (const def::StorageEntryDecl& e : definition.storage->entries) {
    if (collections_only && !e.collection) continue;
    if (storage_entry_matches_key(e, key)) return &e;
  }
  return nullptr;
}

bool is_workspace_scoped(std::string_view key_template) {
  return key_template.find(kWorkspacePlaceholder) != std::string_view::npos;
}

std::string fill_workspace_placeholder(std::string_view key_template, std::string_view workspace_id) {
  std::string out;
  std::size_t from = 0;
  // The search resumes in the template after each placeholder, so placeholder text inside
  // `workspace_id` is not expanded again. Neither argument is validated here.
  for (std::size_t at = key_template.find(kWorkspacePlaceholder); at != std::string_view::npos;
       at = key_template.find(kWorkspacePlaceholder, from)) {
    out.append(key_template.substr(from, at - from));
    out.append(workspace_id);
    from = at + kWorkspacePlaceholder.size();
  }
  out.append(key_template.substr(from));
  return out;
}

}  // namespace qv::validation
