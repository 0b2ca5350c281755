#include "orchestrator/db/storage_keys.h"

#include <algorithm>
#include <cctype>

namespace qv::orch {
namespace {

constexpr std::string_view kPlaceholder = "{workspace_id}";

std::vector<std::string_view> split(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = s.find('/', start);
    if (slash == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, slash - start));
    start = slash + 1;
  }
}

bool template_segment(std::string_view s) {
  if (s == kPlaceholder) return true;
  return is_workspace_segment(s);
}

bool reserved_windows_name(std::string_view s) {
  std::string stem(s.substr(0, s.find('.')));
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  if (stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) && stem[3] >= '1' && stem[3] <= '9')
    return true;
  return false;
}

bool file_name_segment(std::string_view s) {
  if (s.empty() || s == "." || s == ".." || s.size() > 255) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) return false;
    if (c == 0xC2 && i + 1 < s.size()) {
      unsigned char d = static_cast<unsigned char>(s[i + 1]);
      if (d >= 0x80 && d <= 0x9F) return false;
    }
    if (std::string_view("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos) return false;
  }
  if (s.back() == ' ' || s.back() == '.') return false;
  return !reserved_windows_name(s);
}

bool all_file_name_segments(std::string_view s) {
  for (std::string_view seg : split(s)) {
    if (!file_name_segment(seg)) return false;
  }
  return true;
}

bool key_checks(std::string_view t, std::string_view key) {
  return valid_storage_key_template(t) && !key.empty() && key.size() <= 2048 && all_file_name_segments(key);
}

bool segments_match(const std::vector<std::string_view>& ts, const std::vector<std::string_view>& ks) {
  for (std::size_t i = 0; i < ts.size(); ++i) {
    if (ts[i] == kPlaceholder ? !is_workspace_segment(ks[i]) : ts[i] != ks[i]) return false;
  }
  return true;
}

}  // namespace

bool is_workspace_segment(std::string_view s) {
  if (s.empty() || s.size() > 64) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

bool valid_storage_key_template(std::string_view t) {
  if (t.empty() || t.size() > 512) return false;
  int placeholders = 0;
  for (std::string_view seg : split(t)) {
    if (!template_segment(seg)) return false;
    placeholders += seg == kPlaceholder;
  }
  return placeholders <= 1;
}

bool storage_key_matches_template(std::string_view t, std::string_view key) {
  if (!key_checks(t, key)) return false;
  auto ts = split(t);
  auto ks = split(key);
  return ts.size() == ks.size() && segments_match(ts, ks);
}

bool storage_collection_key_matches(std::string_view t, std::string_view key) {
  if (!key_checks(t, key)) return false;
  auto ts = split(t);
  auto ks = split(key);
  if (ts.size() >= ks.size() || !segments_match(ts, ks)) return false;
  std::size_t prefix = 0;
  for (std::size_t i = 0; i < ts.size(); ++i) prefix += ks[i].size() + 1;
  std::string_view doc = key.substr(prefix);
  return !doc.empty() && doc.size() <= 1024;
}

bool valid_collection_document_path(std::string_view collection_key, std::string_view path) {
  if (!valid_storage_key_template(collection_key) || path.empty() || path.size() > 2048 ||
      !all_file_name_segments(path))
    return false;
  if (path.size() <= collection_key.size() + 1 || path.substr(0, collection_key.size()) != collection_key ||
      path[collection_key.size()] != '/')
    return false;
  std::string_view rest = path.substr(collection_key.size() + 1);
  return !rest.empty() && rest.size() <= 1024;
}

std::optional<std::string> workspace_id_in_key(std::string_view t, std::string_view key) {
  auto ts = split(t);
  auto ks = split(key);
  for (std::size_t i = 0; i < ts.size() && i < ks.size(); ++i) {
    if (ts[i] == kPlaceholder) return std::string(ks[i]);
  }
  return std::nullopt;
}

std::optional<std::string> resolve_workspace_storage_key(std::string_view t, std::string_view workspace_id) {
  if (!is_workspace_segment(workspace_id)) return std::nullopt;
  std::string out;
  bool first = true;
  for (std::string_view seg : split(t)) {
    if (!first) out += '/';
    first = false;
    out += seg == kPlaceholder ? workspace_id : seg;
  }
  return out;
}

std::optional<std::string> workspace_of_stored_key(const std::vector<def::StorageEntryDecl>* entries,
                                                   std::string_view key) {
  if (entries == nullptr) return std::nullopt;
  for (const def::StorageEntryDecl& e : *entries) {
    bool covers = e.collection ? storage_collection_key_matches(e.key, key) : storage_key_matches_template(e.key, key);
    if (!covers) continue;
    auto candidate = workspace_id_in_key(e.key, key);
    if (!candidate) return std::nullopt;
    auto resolved = resolve_workspace_storage_key(e.key, *candidate);
    if (!resolved) return std::nullopt;
    if (!e.collection) return *resolved == key ? candidate : std::nullopt;
    return valid_collection_document_path(*resolved, key) ? candidate : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace qv::orch
