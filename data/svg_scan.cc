/*
 * Checks an SVG asset in one forward pass over pull-reader events, stopping at the first fault.
 * The bytes must be UTF-8 before the XML reader sees them. scan_svg_asset tracks the root and the
 * nesting depth, compares element names with a fixed list and hands each attribute to
 * check_attribute, whose verdict it turns into an error. Names are compared by their lower-cased
 * local part, so a namespace prefix or capitals make no difference.
 */
#include "data/svg_scan.h"

#include <array>
#include <string>

#include "contract/error/catalogue_gen.h"
#include "platform/text/utf8.h"
#include "platform/text/white_space.h"
#include "platform/xml/pull_reader.h"

namespace qv::data {

namespace {

using qv::xml::EventKind;

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  return out;
}

// The text after the first ":", lower-cased (ASCII letters only).
std::string local_name(std::string_view name) {
  const size_t colon = name.find(':');
  return ascii_lower(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

// Entries must be lower case and without a prefix, since they are compared with the output of
// local_name; "foreignObject" here would never match.
constexpr std::array<std::string_view, 10> kForbiddenElements = {
    "set", "style", "embed", "script", "iframe", "object", "animate", "foreignobject", "animatemotion",
    "animatetransform"};

enum class AttributeFault { kNone, kForbidden, kExternal };

AttributeFault check_attribute(std::string_view name, std::string_view value) {
  const std::string local = local_name(name);
  if (local.size() >= 2 && local.starts_with("on")) return AttributeFault::kForbidden;
  const std::string lower = ascii_lower(value);
  // CSS lets a backslash escape stand for a letter, so u\72l( means url( without matching the
  // search below. A value with a backslash is therefore refused outright.
  if (lower.find('\\') != std::string::npos || lower.find("javascript:") != std::string::npos ||
      lower.find("@import") != std::string::npos) {
    return AttributeFault::kForbidden;
  }
  const std::string whole = ascii_lower(name);
  // Namespace names are identifiers, and the SVG one itself contains "http:", so declarations skip
  // this one test but still face the others.
  const bool namespace_declaration = whole == "xmlns" || whole.starts_with("xmlns:");
  if (!namespace_declaration && (lower.find("http:") != std::string::npos ||
                                 lower.find("https:") != std::string::npos ||
                                 lower.find("data:") != std::string::npos)) {
    return AttributeFault::kForbidden;
  }
  if (local == "href") {
    const std::string_view trimmed = text::trim_unicode_white_space(value);
    if (trimmed.empty() || trimmed[0] != '#') return AttributeFault::kExternal;
  }
  // Each url( is checked, not just the first: url(#a) url(b) fails on the second. White space and
  // then quotes are skipped, so url( "#a") passes.
  for (size_t at = lower.find("url("); at != std::string::npos; at = lower.find("url(", at + 4)) {
    std::string_view rest = text::trim_unicode_white_space_start(std::string_view(lower).substr(at + 4));
    while (!rest.empty() && (rest[0] == '\'' || rest[0] == '"')) rest.remove_prefix(1);
    if (rest.empty() || rest[0] != '#') return AttributeFault::kExternal;
  }
  return AttributeFault::kNone;
}

}  // namespace

qv::Result<void, CoreError> scan_svg_asset(std::string_view bytes, std::string_view label) {
  if (auto fault = text::utf8_fault(bytes)) return qv::Err(err_asset_upload_svg_encoding_invalid(label, *fault));
  qv::xml::PullReader reader(bytes);
  // Counts elements not yet closed. Together with root_seen it tells apart the time before the
  // root, inside it and after it, when the count is 0 again. An svg holding one empty g takes it
  // through 1, 1 and 0.
  size_t open = 0;
  bool root_seen = false;
  while (true) {
    auto event = reader.next();
    if (!event) return qv::Err(err_asset_upload_svg_xml_invalid(label, event.error().text));
    switch (event->kind) {
      case EventKind::kStartTag: {
        const std::string name = local_name(event->name);
        if (!root_seen && name != "svg") return qv::Err(err_asset_upload_svg_root_invalid(label));
        if (root_seen && open == 0) return qv::Err(err_asset_upload_svg_multiple_roots(label));
        if (root_seen) {
          for (std::string_view forbidden : kForbiddenElements) {
            if (name == forbidden) return qv::Err(err_asset_upload_svg_element_forbidden(label));
          }
        }
        while (true) {
          auto attribute = reader.next_attribute();
          if (!attribute) return qv::Err(err_asset_upload_svg_xml_invalid(label, attribute.error().text));
          if (!*attribute) break;
          switch (check_attribute((*attribute)->name, (*attribute)->value)) {
            case AttributeFault::kForbidden: return qv::Err(err_asset_upload_svg_attribute_forbidden(label));
            case AttributeFault::kExternal: return qv::Err(err_asset_upload_svg_external_reference(label));
            case AttributeFault::kNone: break;
          }
        }
        root_seen = true;
        // An empty tag brings no end event to lower the count again. This is asked after the
        // attributes are drained, because the closing slash comes after them.
        if (!reader.tag_was_empty()) ++open;
        break;
      }
      case EventKind::kEndTag:
        if (open == 0) return qv::Err(err_asset_upload_svg_structure_invalid(label));
        --open;
        break;
      case EventKind::kDoctype:
      case EventKind::kReference:
        return qv::Err(err_asset_upload_svg_declaration_forbidden(label));
      case EventKind::kEnd:
        if (root_seen && open == 0) return qv::Ok();
        return qv::Err(err_asset_upload_svg_structure_invalid(label));
      default:
        break;  // character data, CDATA, comments, declarations, processing instructions
    }
  }
}

}  // namespace qv::data
