/*
 * Judges and rewrites text that comes with attachments and media addresses. The functions are
 * independent of each other, keep no state and give a fixed fallback text where nothing usable
 * remains.
 */
#include "core/data_runtime/attachment_names.h"

#include <array>
#include <cstdint>

#include "platform/url/url.h"

namespace qv::runtime {

namespace {

constexpr std::array<std::string_view, 24> kBlocked = {
    "exe", "msi", "bat", "cmd", "com",  "scr",  "ps1", "vbs",      "js",       "jse",  "wsf",         "hta",
    "cpl", "lnk", "reg", "command", "tool", "sh", "app", "pkg", "terminal", "workflow", "scpt", "applescript"};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

}  // namespace

// Only the last extension counts: "report.pdf.EXE" yields "EXE", which matches "exe" without
// regard to case.
bool has_blocked_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = name.substr(dot + 1);
  if (ext.empty() || ext.size() > 15) return false;
  for (std::string_view b : kBlocked)
    if (same_ignoring_ascii_case(ext, b)) return true;
  return false;
}

// "a:b?. " first becomes "a_b_. " and then loses the space and the dot, leaving "a_b_". Trimming
// comes last, so the result cannot end in either.
std::string attachment_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    // U+0080 to U+009F are the two bytes C2 80 to C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < name.size()) {
      const auto next = static_cast<unsigned char>(name[i + 1]);
      // C2 85 becomes a single "_", while C2 A0 lies outside the range and is copied unchanged.
      if (next >= 0x80 && next <= 0x9F) {
        out += '_';
        i += 2;
        continue;
      }
    }
    // Bytes from 0x80 up are not matched here, so other multi-byte UTF-8 characters survive whole.
    const bool unsafe = c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == ':' || c == '"' || c == '/' ||
                        c == '\\' || c == '|' || c == '?' || c == '*';
    out += unsafe ? '_' : static_cast<char>(c);
    ++i;
  }
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  if (out.empty()) return "첨부";
  return out;
}

// An address that does not parse and one with an empty host give the same fallback.
std::string media_server_label(std::string_view text) {
  auto u = url::parse(text);
  if (u) {
    std::string host = u->hostname();
    if (!host.empty()) return host;
  }
  return "알 수 없는 서버";
}

}  // namespace qv::runtime
